// Call paths of the SIP user agent: parsing and writing an INVITE with its
// SDP offer (plain and compact header names), and whole calls (INVITE,
// 100, 180, 200, ACK, BYE, 200) set up and torn down per second against a
// sipp UAS on loopback, 1, 8 and 64 at a time, for HALYN_UA_BENCH_SECONDS
// (10 by default), beside sipp's own UAC making the same calls at 64.
#include <benchmark/benchmark.h>

#include "UaText.h"
#include "ua_bench_support.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Seconds() { return BenchSeconds(10); }

// An INVITE as the agent writes it, parsed and written again.
void BM_InviteParseWrite(benchmark::State &state) {
    bool compact = state.range(0) != 0;
    AgentScope agent;
    eXosip_lock();
    osip_message_t *inv = BenchInvite("<sip:bob@127.0.0.1:5999>");
    size_t len = 0;
    char *text = inv != nullptr ? HalynZoRed::Ua::WriteMessage(inv, compact, &len) : nullptr;
    osip_message_free(inv);
    eXosip_unlock();
    if (text == nullptr) {
        state.SkipWithError("no INVITE");
        return;
    }
    std::string wire(text, len);
    osip_free(text);
    for (auto _ : state) {
        osip_message_t *m = nullptr;
        osip_message_init(&m);
        osip_message_parse(m, wire.data(), wire.size());
        size_t outLen = 0;
        char *out = HalynZoRed::Ua::WriteMessage(m, compact, &outLen);
        benchmark::DoNotOptimize(out);
        osip_free(out);
        osip_message_free(m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
    state.SetLabel(compact ? "compact" : "plain");
}
BENCHMARK(BM_InviteParseWrite)->Arg(0)->Arg(1);

// Calls set up and torn down: each one answered is acknowledged and ended
// at once; each release starts the next.
void BM_CallsPerSecond(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    const double seconds = Seconds();
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        bool ok = StartSippUas(sipp, "call_uas_answer.xml", port, {"-nr"});
        AgentScope agent;
        if (!ok || !agent.ok) {
            state.SkipWithError("sipp or the agent did not start");
            return;
        }
        std::string to = "<sip:bench@127.0.0.1:" + std::to_string(port) + ">";
        auto start = std::chrono::steady_clock::now();
        CpuWatch cpu;
        int64_t done = DriveCalls(to, inFlight, [&](int64_t) {
            return std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
        });
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sipp.Stop();
        if (done < 0) {
            state.SkipWithError("a call failed");
            return;
        }
        cpu.Finish(state, "calls_per_s", "cpu_us_per_call", done, elapsed);
    }
}
BENCHMARK(BM_CallsPerSecond)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The same calls made by sipp's own UAC against the same sipp UAS, in the
// same run: the reference the agent is held to.
void BM_SippCallsPerSecond(benchmark::State &state) {
    SippReference(state, "call_uas_answer.xml", "bench_call_uac.xml", Seconds(), "calls_per_s", "cpu_us_per_call");
}
BENCHMARK(BM_SippCallsPerSecond)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
