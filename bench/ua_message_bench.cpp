// MESSAGE transactions through the SIP user agent against a sipp UAS on
// loopback, with 1, 16 and 64 in flight for HALYN_UA_BENCH_SECONDS (30 by
// default): the rate in each third of the run (the last must stay within
// 10% of the first) and the process CPU per transaction. Each third also
// shows sipp's CPU per transaction, both sides' context switches and how
// busy the whole machine was, and the run the datagrams the kernel dropped
// at either socket: a slower last third is then told to be ours, the
// peer's, the machine's or a lost answer's. Beside it, in the
// same run: sipp's own UAC at 64 in flight, what libosip2 alone costs for
// the same two messages (parse and write both) and a UDP round trip of
// them on loopback.
#include <benchmark/benchmark.h>

#include "UaCore.h"
#include "ua_bench_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Context switches of pid (its main thread: sipp's only one) so far.
double ProcessSwitches(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        return 0;
    }
    char line[256];
    double total = 0;
    unsigned long v = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        if (sscanf(line, "voluntary_ctxt_switches: %lu", &v) == 1 ||
            sscanf(line, "nonvoluntary_ctxt_switches: %lu", &v) == 1) {
            total += static_cast<double>(v);
        }
    }
    fclose(f);
    return total;
}

// Datagrams the kernel dropped for want of room at the UDP socket bound to
// port: a lost answer leaves its transaction waiting for timer F (32 s,
// past the run), one fewer in flight from then on.
double UdpDrops(int port) {
    FILE *f = fopen("/proc/net/udp", "r");
    if (f == nullptr) {
        return 0;
    }
    char line[512];
    double drops = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        unsigned addr = 0, localPort = 0;
        const char *last = strrchr(line, ' ');
        if (sscanf(line, " %*d: %x:%x", &addr, &localPort) == 2 && static_cast<int>(localPort) == port &&
            last != nullptr) {
            drops += std::atof(last + 1);
        }
    }
    fclose(f);
    return drops;
}

// The whole machine's CPU time so far, busy and all, in clock ticks: a third
// that ran slower while the machine was busier was slowed by others.
struct MachineTicks {
    double busy = 0, total = 0;
};
MachineTicks ReadMachineTicks() {
    MachineTicks t;
    FILE *f = fopen("/proc/stat", "r");
    if (f == nullptr) {
        return t;
    }
    unsigned long long v[8] = {};
    if (fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
               &v[7]) == 8) {
        for (unsigned long long x : v) {
            t.total += static_cast<double>(x);
        }
        t.busy = t.total - static_cast<double>(v[3] + v[4]);  // less idle and I/O wait
    }
    fclose(f);
    return t;
}
double BusyShare(const MachineTicks &from, const MachineTicks &to) {
    return to.total > from.total ? (to.busy - from.busy) / (to.total - from.total) : 0;
}

// What a run's thirds are told apart by, read at one moment: our CPU and
// context switches (every thread), the peer's, our heap and the machine's.
struct Reading {
    double cpu = 0, peerCpu = 0, switches = 0, peerSwitches = 0;
    size_t heap = 0;
    MachineTicks machine;
};
Reading Take(pid_t peer) {
    Reading r;
    r.cpu = CpuSeconds();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    r.switches = static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw);
    r.peerCpu = std::max(0.0, HalynTest::CpuSecondsOf(peer));
    r.peerSwitches = ProcessSwitches(peer);
    r.heap = mallinfo2().uordblks;
    r.machine = ReadMachineTicks();
    return r;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int Seconds() { return BenchSeconds(30); }

// The two messages of one transaction, as the agent and sipp wrote them.
std::string g_requestText;
std::string g_responseText;

std::string Text(const osip_message_t *m) {
    char *t = nullptr;
    size_t len = 0;
    if (m == nullptr || osip_message_to_str(const_cast<osip_message_t *>(m), &t, &len) != 0) {
        return std::string();
    }
    std::string s(t, len);
    osip_free(t);
    return s;
}

void MessageRate(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    const double seconds = Seconds();
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        bool ok = StartSippUas(sipp, "message_uas.xml", port, {"-nr"});
        std::unique_ptr<AgentScope> agent(new AgentScope());
        if (!ok || !agent->ok) {
            state.SkipWithError("sipp or the agent did not start");
            return;
        }
        std::string to = "<sip:bench@127.0.0.1:" + std::to_string(port) + ">";
        int64_t done[3] = {0, 0, 0};
        // Readings at the start and at each third's end: whether a slower
        // third cost us more, cost the peer more, or came with a busier
        // machine.
        Reading at0 = Take(sipp.Pid());
        Reading at[3];
        int lastThird = 0;
        bool failed = false;
        double start = Now();
        int ourPort = HalynZoRed::Ua::GetCore()->UdpPort();
        double drops0 = UdpDrops(ourPort), peerDrops0 = UdpDrops(port);
        for (int i = 0; i < inFlight; ++i) {
            failed = failed || StartBenchMessage(to) <= 0;
        }
        double now = start;
        while (!failed && (now = Now()) - start < seconds) {
            eXosip_event_t *e = eXosip_event_wait(0, 200);
            if (e == nullptr) {
                continue;
            }
            if (e->type != EXOSIP_MESSAGE_ANSWERED) {
                failed = true;
            } else {
                if (g_requestText.empty()) {
                    g_requestText = Text(e->request);
                    g_responseText = Text(e->response);
                }
                int third = static_cast<int>((now - start) * 3 / seconds);
                third = third < 3 ? third : 2;
                while (lastThird < third) {
                    at[lastThird++] = Take(sipp.Pid());
                }
                done[third]++;
                failed = StartBenchMessage(to) <= 0;
            }
            eXosip_event_free(e);
        }
        at[2] = Take(sipp.Pid());
        state.counters["udp_drops"] = UdpDrops(ourPort) - drops0;
        state.counters["peer_udp_drops"] = UdpDrops(port) - peerDrops0;
        agent.reset();
        sipp.Stop();
        if (failed) {
            state.SkipWithError("a transaction failed");
            return;
        }
        int64_t total = done[0] + done[1] + done[2];
        double third = seconds / 3;
        double cpu = at[2].cpu - at0.cpu;
        state.counters["tx_per_s"] = static_cast<double>(total) / seconds;
        state.counters["first_third_per_s"] = static_cast<double>(done[0]) / third;
        state.counters["last_third_per_s"] = static_cast<double>(done[2]) / third;
        state.counters["last_vs_first"] = done[0] > 0 ? static_cast<double>(done[2]) / static_cast<double>(done[0]) : 0;
        state.counters["cpu_us_per_tx"] = total > 0 ? cpu * 1e6 / static_cast<double>(total) : 0;
        if (done[0] > 0 && done[2] > 0 && lastThird == 2) {
            for (int t : {0, 2}) {
                const Reading &from = t == 0 ? at0 : at[1];
                const Reading &to = at[t];
                double n = static_cast<double>(done[t]);
                std::string name = t == 0 ? "first_third_" : "last_third_";
                state.counters[name + "cpu_us"] = (to.cpu - from.cpu) * 1e6 / n;
                state.counters[name + "peer_cpu_us"] = (to.peerCpu - from.peerCpu) * 1e6 / n;
                state.counters[name + "switches"] = (to.switches - from.switches) / n;
                state.counters[name + "peer_switches"] = (to.peerSwitches - from.peerSwitches) / n;
                state.counters[name + "machine_busy"] = BusyShare(from.machine, to.machine);
            }
            state.counters["heap_growth_kb"] =
                (static_cast<double>(at[2].heap) - static_cast<double>(at[0].heap)) / 1024;
        }
        state.SetItemsProcessed(total);
    }
}

BENCHMARK(MessageRate)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// sipp's own UAC sending the same kind of MESSAGE to the same sipp UAS.
void SippMessageRate(benchmark::State &state) {
    SippReference(state, "message_uas.xml", "message_uac.xml", Seconds(), "tx_per_s", "cpu_us_per_tx");
}
BENCHMARK(SippMessageRate)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// libosip2 alone: parse and write the request and its answer.
void RawOsipParseAndWrite(benchmark::State &state) {
    if (g_requestText.empty()) {
        state.SkipWithError("no messages captured: run MessageRate first");
        return;
    }
    parser_init();
    double cpu0 = CpuSeconds();
    int64_t n = 0;
    for (auto _ : state) {
        for (const std::string *text : {&g_requestText, &g_responseText}) {
            osip_message_t *m = nullptr;
            osip_message_init(&m);
            osip_message_parse(m, text->c_str(), text->size());
            char *out = nullptr;
            size_t len = 0;
            osip_message_to_str(m, &out, &len);
            benchmark::DoNotOptimize(out);
            osip_free(out);
            osip_message_free(m);
        }
        ++n;
    }
    state.counters["cpu_us_per_tx"] = (CpuSeconds() - cpu0) * 1e6 / static_cast<double>(n);
}

BENCHMARK(RawOsipParseAndWrite);

// The two messages there and back on loopback UDP.
void UdpRoundTrip(benchmark::State &state) {
    if (g_requestText.empty()) {
        state.SkipWithError("no messages captured: run MessageRate first");
        return;
    }
    int a = socket(AF_INET, SOCK_DGRAM, 0);
    int b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t l = sizeof addr;
    getsockname(b, reinterpret_cast<sockaddr *>(&addr), &l);
    char buf[65536];
    double cpu0 = CpuSeconds();
    int64_t n = 0;
    for (auto _ : state) {
        sendto(a, g_requestText.data(), g_requestText.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        sendto(b, g_responseText.data(), g_responseText.size(), 0, reinterpret_cast<sockaddr *>(&from), fl);
        recv(a, buf, sizeof buf, 0);
        ++n;
    }
    state.counters["cpu_us_per_tx"] = (CpuSeconds() - cpu0) * 1e6 / static_cast<double>(n);
    close(a);
    close(b);
}

BENCHMARK(UdpRoundTrip);

}  // namespace
