// SipUri parsing and the comparisons that every participant and buddy map
// makes on each lookup.
#include <benchmark/benchmark.h>

#include "halyn.core/SipUri.h"
#include "halyn.system/Map.h"

using HalynCore::SipUri;
using HalynSystem::String;

static void BM_SipUriParse(benchmark::State &state) {
    String text("sip:confctl-2-Channel1234@voice.example.net:5060");
    for (auto _ : state) {
        HalynSystem::MethodResult<SipUri> r = SipUri::Parse(text);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SipUriParse);

static void BM_SipUriCompare(benchmark::State &state) {
    SipUri a(String("Participant-00042"), String("voice.example.net"));
    SipUri b(String("participant-00042"), String("VOICE.example.net"));
    for (auto _ : state) {
        bool less = a < b;
        bool equal = a == b;
        benchmark::DoNotOptimize(less);
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_SipUriCompare);

// A participant map lookup: the binary search is all SipUri comparisons.
static void BM_SipUriMapFind(benchmark::State &state) {
    HalynSystem::Map<SipUri, int> map;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        char user[32];
        snprintf(user, sizeof user, "participant-%05d", i);
        map.insert(SipUri(String(user), String("voice.example.net")), i);
    }
    SipUri key(String("participant-00007"), String("voice.example.net"));
    for (auto _ : state) benchmark::DoNotOptimize(map.bsearch(key));
}
BENCHMARK(BM_SipUriMapFind)->Arg(8)->Arg(64)->Arg(512);
