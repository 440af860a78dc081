// The channel media-server stand-in's relay delay, p50 and p99, with 20
// members at 50 packets/s, beside a plain python UDP forwarder of the same
// traffic in the same run (tests/fixtures/mediaserver/relay_bench.py); goal:
// p99 within the forwarder's + 20 ms, one mixing period. Also reports the
// stand-in's share of one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "support/PeerProcess.h"

namespace {

double Field(const std::string &json, const std::string &name) {
    size_t at = json.find("\"" + name + "\": ");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + name.size() + 4);
}

void BM_MediaServerRelay20Members(benchmark::State &state) {
    for (auto _ : state) {
        HalynTest::PeerProcess p;
        if (!p.Start({"python3", std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/relay_bench.py", "10"},
                     HalynTest::TempPath("relay_bench"))) {
            state.SkipWithError("python3 did not start");
            return;
        }
        if (p.Wait(120000) != 0) {
            state.SkipWithError(p.Log().c_str());
            return;
        }
        const std::string out = p.Log();
        for (const char *name :
             {"relay_p50_ms", "relay_p99_ms", "forwarder_p50_ms", "forwarder_p99_ms", "relay_core_share"})
            state.counters[name] = Field(out, name);
        state.counters["goal_met"] = out.find("\"goal_met\": true") != std::string::npos ? 1 : 0;
    }
}
BENCHMARK(BM_MediaServerRelay20Members)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
