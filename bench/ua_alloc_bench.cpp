// Heap allocations the SIP user agent makes per MESSAGE transaction, per
// call (INVITE, 180, 200, ACK, BYE, 200) and per subscription (SUBSCRIBE,
// 200, NOTIFY, 200) against sipp on loopback, and per MESSAGE that sipp
// sends and the application answers 200, the application's side of
// each included (building the request, freeing the events). Every malloc,
// calloc and realloc of the process is counted, on every thread, after a
// warm-up; so are the deep copies of a whole message (osip_message_clone),
// which an event that takes its transaction's messages does without.
#include <benchmark/benchmark.h>

#include "UaCore.h"
#include "ua_bench_support.h"

#include <dlfcn.h>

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
std::atomic<uint64_t> g_clones{0};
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

// Counted here, copied by libosip2's own.
int osip_message_clone(const osip_message_t *sip, osip_message_t **dest) {
    using Clone = int (*)(const osip_message_t *, osip_message_t **);
    static Clone real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "osip_message_clone"));
    g_clones.fetch_add(1, std::memory_order_relaxed);
    return real(sip, dest);
}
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
        uint64_t before = 0, clonesBefore = 0;
        int64_t done = drive(to, kInFlight, [&](int64_t n) {
            if (n == kWarmUp) {
                before = g_allocations.load();
                clonesBefore = g_clones.load();
            }
            return n < kWarmUp + kCounted;
        });
        uint64_t after = g_allocations.load();
        uint64_t clones = g_clones.load() - clonesBefore;
        sipp.Stop();
        if (done < 0) {
            state.SkipWithError("a unit failed");
            return;
        }
        state.counters["allocs_per_unit"] = static_cast<double>(after - before) / kCounted;
        state.counters["message_clones_per_unit"] = static_cast<double>(clones) / kCounted;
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

// sipp's UAC sends MESSAGEs kInFlight at a time; each is answered 200 from
// its event.
void BM_AllocationsPerIncomingMessage(benchmark::State &state) {
    for (auto _ : state) {
        AgentScope agent;
        if (!agent.ok) {
            state.SkipWithError("the agent did not start");
            return;
        }
        HalynZoRed::Ua::Core::s_trustAllSenders = true;
        int agentPort = HalynZoRed::Ua::GetCore()->UdpPort();
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        bool ok = sipp.Start({"sipp", "-sf", SipFixture("message_uac.xml"), "-i", "127.0.0.1", "-p",
                              std::to_string(port), "127.0.0.1:" + std::to_string(agentPort), "-l",
                              std::to_string(kInFlight), "-m", std::to_string(kWarmUp + kCounted), "-r", "1000000",
                              "-rp", "1000", "-nostdin", "-t", "u1", "-deadcall_wait", "1000"});
        uint64_t before = 0, clonesBefore = 0;
        int done = 0, idle = 0;
        while (ok && done < kWarmUp + kCounted && idle < 25) {
            eXosip_event_t *e = eXosip_event_wait(0, 200);
            if (e == nullptr) {
                ++idle;
                continue;
            }
            idle = 0;
            if (e->type == EXOSIP_MESSAGE_NEW) {
                eXosip_lock();
                ok = eXosip_message_send_answer(e->tid, 200, nullptr) == 0;
                eXosip_unlock();
                if (++done == kWarmUp) {
                    before = g_allocations.load();
                    clonesBefore = g_clones.load();
                }
            }
            eXosip_event_free(e);
        }
        uint64_t after = g_allocations.load();
        uint64_t clones = g_clones.load() - clonesBefore;
        HalynZoRed::Ua::Core::s_trustAllSenders = false;
        sipp.Stop();
        if (!ok || done < kWarmUp + kCounted) {
            state.SkipWithError("sipp did not start or a MESSAGE went unanswered");
            return;
        }
        state.counters["allocs_per_unit"] = static_cast<double>(after - before) / kCounted;
        state.counters["message_clones_per_unit"] = static_cast<double>(clones) / kCounted;
    }
}
BENCHMARK(BM_AllocationsPerIncomingMessage)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
