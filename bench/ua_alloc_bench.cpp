// Heap allocations the SIP user agent makes per MESSAGE transaction, per
// call (INVITE, 180, 200, ACK, BYE, 200) and per subscription (SUBSCRIBE,
// 200, NOTIFY, 200) against sipp on loopback, the application's side of
// each included (building the request, freeing the events). Every malloc,
// calloc and realloc of the process is counted, on every thread, after a
// warm-up.
#include <benchmark/benchmark.h>

#include "ua_bench_support.h"

#include <atomic>
#include <cstddef>
#include <string>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

extern "C" {
void *malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
}

namespace {

constexpr int kWarmUp = 200;
constexpr int kCounted = 2000;
constexpr int kInFlight = 16;

using Driver = int64_t (*)(const std::string &, int, const std::function<bool(int64_t)> &);

void CountAllocations(benchmark::State &state, const char *scenario, const char *user, Driver drive) {
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        bool ok = StartSippUas(sipp, scenario, port, {"-nr"});
        AgentScope agent;
        if (!ok || !agent.ok) {
            state.SkipWithError("sipp or the agent did not start");
            return;
        }
        std::string to = std::string("<sip:") + user + "@127.0.0.1:" + std::to_string(port) + ">";
        uint64_t before = 0;
        int64_t done = drive(to, kInFlight, [&](int64_t n) {
            if (n == kWarmUp) {
                before = g_allocations.load();
            }
            return n < kWarmUp + kCounted;
        });
        uint64_t after = g_allocations.load();
        sipp.Stop();
        if (done < 0) {
            state.SkipWithError("a unit failed");
            return;
        }
        state.counters["allocs_per_unit"] = static_cast<double>(after - before) / kCounted;
    }
}

void BM_AllocationsPerMessage(benchmark::State &state) {
    CountAllocations(state, "message_uas.xml", "bench", &DriveMessages);
}
BENCHMARK(BM_AllocationsPerMessage)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_AllocationsPerCall(benchmark::State &state) {
    CountAllocations(state, "call_uas_answer.xml", "bench", &DriveCalls);
}
BENCHMARK(BM_AllocationsPerCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_AllocationsPerSubscription(benchmark::State &state) {
    CountAllocations(state, "subscribe_uas.xml", "bob", &DriveSubscriptions);
}
BENCHMARK(BM_AllocationsPerSubscription)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
