// Call paths of the SIP user agent: parsing and writing an INVITE with its
// SDP offer (plain and compact header names), and whole calls (INVITE,
// 100, 180, 200, ACK, BYE, 200) set up and torn down per second against a
// sipp UAS on loopback, 1 and 8 at a time, for HALYN_UA_BENCH_SECONDS (10
// by default).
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

const char kOffer[] = "v=0\r\n"
                      "o=zored 1 1 IN IP4 127.0.0.1\r\n"
                      "s=-\r\n"
                      "c=IN IP4 127.0.0.1\r\n"
                      "t=0 0\r\n"
                      "m=audio 40000 RTP/AVP 0 8 101\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n"
                      "a=rtpmap:8 PCMA/8000\r\n"
                      "a=ptime:20\r\n"
                      "a=sendrecv\r\n";

osip_message_t *Invite(const std::string &to)
{
    osip_message_t *inv = nullptr;
    if (eXosip_call_build_initial_invite(&inv, to.c_str(), "\"Alice\" <sip:alice@halyn.test>", nullptr, nullptr) != 0) {
        return nullptr;
    }
    osip_message_set_header(inv, "Supported", "path, 100rel");
    osip_message_set_body(inv, kOffer, std::strlen(kOffer));
    osip_message_set_content_type(inv, "application/sdp");
    return inv;
}

// An INVITE as the agent writes it, parsed and written again.
void BM_InviteParseWrite(benchmark::State &state)
{
    bool compact = state.range(0) != 0;
    AgentScope agent;
    eXosip_lock();
    osip_message_t *inv = Invite("<sip:bob@127.0.0.1:5999>");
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

int StartCall(const std::string &to)
{
    eXosip_lock();
    osip_message_t *inv = Invite(to);
    int cid = inv != nullptr ? eXosip_call_send_initial_invite(inv) : -1;
    eXosip_unlock();
    return cid;
}

// Calls set up and torn down: each one answered is acknowledged and ended
// at once; each release starts the next.
void BM_CallsPerSecond(benchmark::State &state)
{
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
        bool failed = false;
        int64_t done = 0;
        auto start = std::chrono::steady_clock::now();
        double cpu0 = CpuSeconds();
        for (int i = 0; i < inFlight; ++i) {
            failed = failed || StartCall(to) <= 0;
        }
        while (!failed && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            eXosip_event_t *e = eXosip_event_wait(0, 200);
            if (e == nullptr) {
                continue;
            }
            switch (e->type) {
            case EXOSIP_CALL_ANSWERED: {
                eXosip_lock();
                osip_message_t *ack = nullptr;
                failed = eXosip_call_build_ack(e->did, &ack) != 0 || eXosip_call_send_ack(e->did, ack) != 0 ||
                         eXosip_call_terminate(e->cid, e->did) != 0;
                eXosip_unlock();
                break;
            }
            case EXOSIP_CALL_RELEASED:
                ++done;
                failed = StartCall(to) <= 0;
                break;
            case EXOSIP_CALL_PROCEEDING:
            case EXOSIP_CALL_RINGING:
            case EXOSIP_CALL_MESSAGE_ANSWERED:
            case EXOSIP_CALL_CLOSED:
                break;
            default:
                failed = true;
                break;
            }
            eXosip_event_free(e);
        }
        double cpu = CpuSeconds() - cpu0;
        sipp.Stop();
        if (failed) {
            state.SkipWithError("a call failed");
            return;
        }
        state.counters["calls_per_s"] = static_cast<double>(done) / seconds;
        state.counters["cpu_us_per_call"] = done > 0 ? cpu * 1e6 / static_cast<double>(done) : 0;
        state.SetItemsProcessed(done);
    }
}
BENCHMARK(BM_CallsPerSecond)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
