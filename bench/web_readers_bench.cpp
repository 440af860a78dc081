// The web client's reply readers: a sign-in reply with 50 fonts, parsed and
// read as the completion and EndLogin do, and the font-list reader alone.
// Reported per call and per font.
#include <benchmark/benchmark.h>

#include <string>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/WebClient.h"

using namespace HalynSystem;
using namespace HalynWeb;

namespace {

// Numbers each item i + 1 and names it font plus i, so Fonts(2) holds 1 with font0 and 2 with
// font1. No two items repeat, which matters because the readers return a map and both benchmarks
// compare its size with count. The inner XML is escaped, so it parses as text, not as child
// elements.
std::string Fonts(int count) {
    std::string items;
    for (int i = 0; i < count; ++i)
        items += HalynTest::AccountServiceFixture::FontItem(i + 1, "font" + std::to_string(i),
                                                            "&lt;font&gt;&lt;pitch a1=\"1.2\"/&gt;&lt;/font&gt;");
    return "<fonts>" + items + "</fonts>";
}

// Puts the fonts at response/level0/body/fonts, the same nesting that BM_ExtractVoiceFonts builds
// by hand and queries.
std::string SignInReply(int fonts) {
    return "<response><level0><status>OK</status><auth_token>T1</auth_token><body>"
           "<displayname>Ann</displayname><account_id>42</account_id><sip_uri>sip:ann@service.test</sip_uri>"
           "<sip_password>p</sip_password><sip_proxy><level3>proxy.service.test</level3></sip_proxy>"
           "<AECParams><PCCThreshold>0.8</PCCThreshold></AECParams><forceCrashPosting>0</forceCrashPosting>"
           "<CrashDumpTransferRule><MaxSize>128</MaxSize></CrashDumpTransferRule>" +
           Fonts(fonts) + "</body></level0></response>";
}

// Seconds per call and per font (printed with SI prefixes, "u" for µs).
void PerFont(benchmark::State &state, int fonts) {
    // kIsRate divides the counter by the elapsed time and kInvert flips the quotient into seconds
    // per unit. For 1000 iterations in 0.5 s with 50 fonts, per_call is 0.5 / 1000 = 500 µs and
    // per_font 0.5 / 50000 = 10 µs.
    const auto inverse = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["per_call"] = benchmark::Counter(double(state.iterations()), inverse);
    state.counters["per_font"] = benchmark::Counter(double(state.iterations()) * fonts, inverse);
}

void BM_ParseSignInReply(benchmark::State &state) {
    const int fonts = 50;
    String reply(SignInReply(fonts).c_str());
    // Made with an empty URL, null pool and null cookie manager: the loop hands EndLogin a reply
    // that is already parsed and begins no request.
    WebClientPtr client = WebClient::Create(HttpUrl(), HttpConnectionPoolPtr(), HttpCookieManagerPtr(), String(), 0);
    for (auto _ : state) {
        // A new result for each pass, since Parse fills its reply document and EndLogin then reads
        // from the same object. Creating it is therefore part of per_call.
        ClientRequestAsyncResultPtr result =
            ClientRequestAsyncResult::Create(HttpRequest(HttpUrl(), HttpRequestTypePost), AsyncCallbackPtr(),
                                             SharedStaObjectPtr(), ClientRequestStateFinalRequest, true);
        if (Parse(result->NewReplyDocument(), reply).Failed()) state.SkipWithError("parse");
        MethodResult<LoginConfigurationPtr> end = client->EndLogin(AsyncResultPtr(result));
        // Failed() comes first so that GetValue() is used only on a success.
        if (end.Failed() || end.GetValue()->GetVoiceFonts()->size() != size_t(fonts)) state.SkipWithError("read");
        benchmark::DoNotOptimize(end);
    }
    PerFont(state, fonts);
}
BENCHMARK(BM_ParseSignInReply);

void BM_ExtractVoiceFonts(benchmark::State &state) {
    const int fonts = int(state.range(0));
    XmlDocument document;
    std::string text = "<response><level0><body>" + Fonts(fonts) + "</body></level0></response>";
    // Parsed once, before the timed loop, so the figures cover extraction alone.
    Parse(document, String(text.c_str()));
    for (auto _ : state) {
        MethodResult<VoiceFontMapPtr> read = ExtractVoiceFonts(document, "//response/level0/body/fonts");
        if (read.Failed() || read.GetValue()->size() != size_t(fonts)) state.SkipWithError("read");
        benchmark::DoNotOptimize(read);
    }
    PerFont(state, fonts);
}
// The argument becomes state.range(0); 50 matches BM_ParseSignInReply, which keeps the two
// per_font figures comparable.
BENCHMARK(BM_ExtractVoiceFonts)->Arg(50);

}  // namespace
