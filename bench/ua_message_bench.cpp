// MESSAGE transactions through the SIP user agent against a sipp UAS on
// loopback, with 1, 16 and 64 in flight for HALYN_UA_BENCH_SECONDS (30 by
// default): the rate in each third of the run (the last must stay within
// 10% of the first) and the process CPU per transaction. Beside it, in the
// same run: sipp's own UAC at 64 in flight, what libosip2 alone costs for
// the same two messages (parse and write both) and a UDP round trip of
// them on loopback.
#include <benchmark/benchmark.h>

#include "ua_bench_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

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
        // CPU at each third's end: whether a slower third cost us more, or
        // the peer answered slower.
        double cpuAt[3] = {0, 0, 0};
        size_t heapAt[3] = {0, 0, 0};
        int lastThird = 0;
        bool failed = false;
        double start = Now();
        double cpu0 = CpuSeconds();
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
                    cpuAt[lastThird] = CpuSeconds();
                    heapAt[lastThird] = mallinfo2().uordblks;
                    ++lastThird;
                }
                done[third]++;
                failed = StartBenchMessage(to) <= 0;
            }
            eXosip_event_free(e);
        }
        double cpu = CpuSeconds() - cpu0;
        cpuAt[2] = cpu0 + cpu;
        heapAt[2] = mallinfo2().uordblks;
        agent.reset();
        sipp.Stop();
        if (failed) {
            state.SkipWithError("a transaction failed");
            return;
        }
        int64_t total = done[0] + done[1] + done[2];
        double third = seconds / 3;
        state.counters["tx_per_s"] = static_cast<double>(total) / seconds;
        state.counters["first_third_per_s"] = static_cast<double>(done[0]) / third;
        state.counters["last_third_per_s"] = static_cast<double>(done[2]) / third;
        state.counters["last_vs_first"] = done[0] > 0 ? static_cast<double>(done[2]) / static_cast<double>(done[0]) : 0;
        state.counters["cpu_us_per_tx"] = total > 0 ? cpu * 1e6 / static_cast<double>(total) : 0;
        if (done[0] > 0 && done[2] > 0 && cpuAt[1] > 0) {
            state.counters["first_third_cpu_us"] = (cpuAt[0] - cpu0) * 1e6 / static_cast<double>(done[0]);
            state.counters["last_third_cpu_us"] = (cpuAt[2] - cpuAt[1]) * 1e6 / static_cast<double>(done[2]);
            state.counters["heap_growth_kb"] = (static_cast<double>(heapAt[2]) - static_cast<double>(heapAt[0])) / 1024;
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
