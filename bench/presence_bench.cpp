// Presence bodies on the command handler's apartment: an XPIDF body built,
// XPIDF bodies of 1 and 16 atoms read, and winfo bodies of 10 to 1000
// watchers read, each beside a bare TinyXML parse (and print) of the same
// text, the floor any reader over a parsed document pays.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "halyn.client/PresenceDocument.h"
#include "halyn.client/WatcherInfoDocument.h"

using namespace HalynClient;
using HalynSystem::String;

namespace {

String T(const std::string &s) { return String(s.data(), s.size()); }

std::string XpidfBody(int atoms) {
    std::string body =
        "<?xml version=\"1.0\"?>\r\n<presence><presentity uri=\"sip:alice@example.test;method=SUBSCRIBE\" "
        "/><display name=\"Alice\" />";
    for (int i = 0; i < atoms; ++i) {
        char atom[512];
        std::snprintf(
            atom, sizeof atom,
            "<atom id=\"a%d\"><address uri=\"sip:alice@10.0.0.%d:5060;user=ip\" priority=\"0.80\"><status "
            "status=\"inactive\" /><msnsubstatus substatus=\"away\" /><note>&lt;properties&gt;&lt;notes&gt;"
            "Back at %d&lt;/notes&gt;&lt;/properties&gt;</note><application>App</application></address></atom>",
            i, i % 250, i);
        body += atom;
    }
    return body + "</presence>";
}

std::string WinfoBody(int watchers) {
    std::string body =
        "<?xml version=\"1.0\"?>\n<watcherinfo version=\"0\" state=\"full\"><watcher-list "
        "resource=\"sip:alice@example.test\" package=\"presence\">";
    for (int i = 0; i < watchers; ++i) {
        char watcher[256];
        std::snprintf(watcher, sizeof watcher,
                      "<watcher id=\"w%d\" status=\"%s\" event=\"subscribe\" app=\"App\" "
                      "name=\"&quot;User %d&quot;\">sip:user%d@example.test</watcher>",
                      i, i % 3 == 0 ? "pending" : "active", i, i);
        body += watcher;
    }
    return body + "</watcher-list></watcherinfo>";
}

void TinyXmlParsePrint(benchmark::State &state, const std::string &text, bool print) {
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (print) {
            TiXmlPrinter printer;
            printer.SetStreamPrinting();
            document.Accept(&printer);
            benchmark::DoNotOptimize(printer.CStr());
        }
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_PresenceDocumentBuild(benchmark::State &state) {
    for (auto _ : state) {
        PresenceDocumentPtr document =
            PresenceDocument::Create(PresenceStateAway, "Back at 3", "sip:alice@example.test", "a0",
                                     "sip:alice@10.0.0.1:5060", "Alice", "0.80", "App", true);
        benchmark::DoNotOptimize(document->GetNotifyBody().c_str());
    }
}
BENCHMARK(BM_PresenceDocumentBuild);

void BM_TinyXmlParsePrint_Built(benchmark::State &state) {
    PresenceDocumentPtr document =
        PresenceDocument::Create(PresenceStateAway, "Back at 3", "sip:alice@example.test", "a0",
                                 "sip:alice@10.0.0.1:5060", "Alice", "0.80", "App", true);
    TinyXmlParsePrint(state, std::string(document->GetNotifyBody().c_str(), document->GetNotifyBody().length()), true);
}
BENCHMARK(BM_TinyXmlParsePrint_Built);

void BM_PresenceDocumentParse(benchmark::State &state) {
    const String body = T(XpidfBody(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        HalynSystem::MethodResult<PresenceDocumentPtr> read = PresenceDocument::Create(body);
        if (read.GetError() != 0 || read.GetValue()->GetPresenceAtoms().size() != size_t(state.range(0)))
            state.SkipWithError("unexpected read");
        benchmark::DoNotOptimize(read.GetValue().Get());
    }
}
BENCHMARK(BM_PresenceDocumentParse)->Arg(1)->Arg(16);

void BM_TinyXmlParsePrint_Xpidf(benchmark::State &state) {
    TinyXmlParsePrint(state, XpidfBody(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_TinyXmlParsePrint_Xpidf)->Arg(1)->Arg(16);

// 256 is the most one body may name; the 1000-watcher body (125 KB) is over
// the body bound and is refused before any parse.
void BM_WatcherInfoParse(benchmark::State &state) {
    const String body = T(WinfoBody(static_cast<int>(state.range(0))));
    size_t read = 0;
    for (auto _ : state) {
        HalynSystem::Vector<WatcherInfoDocumentPtr> watchers = WatcherInfoDocument::CreateAll(body);
        read = watchers.size();
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetLabel(std::to_string(read) + " read");
}
BENCHMARK(BM_WatcherInfoParse)->Arg(10)->Arg(100)->Arg(256)->Arg(1000);

void BM_TinyXmlParse_Winfo(benchmark::State &state) {
    TinyXmlParsePrint(state, WinfoBody(static_cast<int>(state.range(0))), false);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TinyXmlParse_Winfo)->Arg(10)->Arg(100)->Arg(256)->Arg(1000);

}  // namespace
