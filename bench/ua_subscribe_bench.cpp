// Subscriptions set up per second through the SIP user agent against a
// sipp notifier on loopback: each one is our SUBSCRIBE, its 200, the
// notifier's NOTIFY and our 200 to it (the events 38 and 43), after which
// the subscription is forgotten; 1, 16 and 64 kept in flight for
// HALYN_UA_BENCH_SECONDS (10 by default), beside sipp's own subscriber
// doing the same at 64. Past the agent's cap of answers kept for
// retransmissions (8192 NOTIFYs, a second's worth), every answer kept
// pushes out the oldest: a run this long measures that steady state.
#include <benchmark/benchmark.h>

#include "ua_bench_support.h"

#include <chrono>
#include <string>

namespace {

int Seconds() { return BenchSeconds(10); }

void BM_SubscriptionsPerSecond(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    const double seconds = Seconds();
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        bool ok = StartSippUas(sipp, "subscribe_uas.xml", port, {"-nr"});
        AgentScope agent;
        if (!ok || !agent.ok) {
            state.SkipWithError("sipp or the agent did not start");
            return;
        }
        std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
        auto start = std::chrono::steady_clock::now();
        CpuWatch cpu;
        int64_t done = DriveSubscriptions(to, inFlight, [&](int64_t) {
            return std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
        });
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sipp.Stop();
        if (done < 0) {
            state.SkipWithError("a subscription failed");
            return;
        }
        cpu.Finish(state, "subs_per_s", "cpu_us_per_sub", done, elapsed);
    }
}
BENCHMARK(BM_SubscriptionsPerSecond)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_SippSubscriptionsPerSecond(benchmark::State &state) {
    SippReference(state, "subscribe_uas.xml", "bench_subscribe_uac.xml", Seconds(), "subs_per_s", "cpu_us_per_sub");
}
BENCHMARK(BM_SippSubscriptionsPerSecond)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
