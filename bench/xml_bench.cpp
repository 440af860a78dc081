// Parsing and querying the XML that every reader handles: a 2 KB response
// document, and a search to the end of a 500-element list.
#include <benchmark/benchmark.h>

#include <string>

#include "halyn.system/XmlDocument.h"

using namespace HalynSystem;

namespace {

// BM_XmlParseAndQuery2KB names these elements in its paths, so renaming or moving one here means
// changing the query there.
std::string ResponseDocument() {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Response requestId=\"0000000000000000000000000000000000000042\" action=\"Account.Login.1\">"
        "<ReturnCode>0</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>OK</StatusString>"
        "<AccountHandle>sip:.user.name.@example.invalid</AccountHandle>"
        "<NumberOfAliases>0</NumberOfAliases><DisplayName>A User</DisplayName>"
        "<Buddies>";
    // The eight entries supply much of the text, and the &amp; in each gives the parser an entity
    // to decode.
    for (int i = 0; i < 8; ++i) {
        s += "<Buddy><BuddyURI>sip:.buddy" + std::to_string(i) + ".@example.invalid</BuddyURI><DisplayName>Buddy " +
             std::to_string(i) +
             "</DisplayName><BuddyData>data &amp; more</BuddyData><Presence online=\"true\"/></Buddy>";
    }
    s += "</Buddies><Settings><Timeout>30</Timeout><Ratio>0.75</Ratio><Enabled>true</Enabled>"
         "</Settings></Results><InputXml><Request requestId=\"42\" action=\"Account.Login.1\">"
         "<ConnectorHandle>c1</ConnectorHandle><AccountName>user.name</AccountName>"
         "<AccountPassword>***</AccountPassword></Request></InputXml></Response>";
    return s;
}

void BM_XmlParse2KB(benchmark::State &state) {
    const String text = ResponseDocument().c_str();
    for (auto _ : state) {
        // Declared inside the loop, so every pass parses into an empty document and its
        // construction and destruction are timed too.
        XmlDocument document;
        benchmark::DoNotOptimize(Parse(document, text).GetError());
    }
    // Total bytes parsed, which the library divides by time: 1000 passes over 2000 characters
    // count as 2,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_XmlParse2KB);

void BM_XmlParseAndQuery2KB(benchmark::State &state) {
    const String text = ResponseDocument().c_str();
    for (auto _ : state) {
        XmlDocument document;
        Parse(document, text);
        // The starting values differ from what the document holds (0, 30, 0.75 and true), so a
        // value that was not read would change the sum below.
        int code = -1, timeout = 0;
        double ratio = 0;
        bool enabled = false;
        String action, handle;
        // The type of the last argument selects the conversion: the same call fills a String, an
        // int, a double or a bool.
        XPathGetValue(document, "//Response/@action", action);
        XPathGetValue(document, "//Response/ReturnCode/text()", code);
        XPathGetValue(document, "//Results/AccountHandle/text()", handle);
        XPathGetValue(document, "//Settings/Timeout/text()", timeout);
        XPathGetValue(document, "//Settings/Ratio/text()", ratio);
        XPathGetValue(document, "//Settings/Enabled/text()", enabled);
        // Matches the eight Buddy elements as a node set, where the calls above each take a single
        // value.
        MethodResult<XmlNodeSet> buddies = XPathGetNodeSet(document, "//Buddies/Buddy");
        benchmark::DoNotOptimize(buddies.GetValue().u_get_nb_node_in_set());
        // Using all four numbers in one sum keeps the compiler from dropping the reads; with the
        // document's values it is 0 + 30 + 0.75 + 1 = 31.75.
        benchmark::DoNotOptimize(code + timeout + ratio + enabled);
    }
    state.SetBytesProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_XmlParseAndQuery2KB);

void BM_XPathQuery500(benchmark::State &state) {
    std::string s = "<List>";
    // 499 Item elements plus the one Last make the 500. Each Item has a Name as well, so only the
    // parent's name tells the wanted node apart, and it stands at the very end.
    for (int i = 0; i < 499; ++i) s += "<Item><Name>n</Name></Item>";
    s += "<Last><Name>end</Name></Last></List>";
    XmlDocument document;
    // Parsed outside the loop, so only the query is timed.
    Parse(document, s.c_str());
    for (auto _ : state) {
        String value;
        benchmark::DoNotOptimize(XPathGetValue(document, "//Last/Name/text()", value).GetError());
    }
}
BENCHMARK(BM_XPathQuery500);

}  // namespace
