// Whole calls through the glue (am_session_start, the event pump with its
// call table and RTP sessions, am_session_stop) against a sipp UAS, 1 and 8
// at a time, for HALYN_UA_BENCH_SECONDS (10 by default); compare with
// ua_call_bench's BM_CallsPerSecond run beside it. And one call's RTP
// session built and destroyed against oRTP's bare session.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/Net.h"
#include "support/PeerProcess.h"
#include "ua_bench_support.h"
#include "zored.rtpext/rtpext.h"
#include "zored/src/zored.h"

namespace {

// An owner that lets each session go at once.
void Take(void *, void *session, void *profile, const char *, uint32_t) {
    emodel_erase(static_cast<RtpSession *>(session));
    rtp_session_destroy(static_cast<RtpSession *>(session));
    rtp_profile_destroy(static_cast<RtpProfile *>(profile));
}
void Drop(void *) {}
const am_media_callbacks_t kCallbacks = {Take, Drop};
int g_owner;

std::mutex g_wakeLock;
std::condition_variable g_woken;
bool g_wake = false;
void Wakeup(void *) {
    std::lock_guard<std::mutex> hold(g_wakeLock);
    g_wake = true;
    g_woken.notify_one();
}

void BM_GlueCallsPerSecond(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    const double seconds = BenchSeconds(10);
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        if (!StartSippUas(sipp, "call_uas_answer.xml", port, {"-nr"})) {
            state.SkipWithError("sipp did not start");
            return;
        }
        bool ok = am_init("Bench", 64, nullptr, 0, 0, malloc, free, realloc) == 0;
        am_option_set_ipv4_for_gateway("127.0.0.1");
        am_option_set_initial_audio_port(30250, 30250 + 64);  // the provider's port search does this
        // The UAS checks for a PCMU offer, as it does for the agent's.
        palometc.codecs[0].enabled = 0;
        palometc.codecs[1].enabled = 0;
        ok = ok && am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10) == 1;
        if (!ok) {
            am_quit();
            state.SkipWithError("the glue did not start");
            return;
        }
        eXosip_set_wakeup_callback(&Wakeup, nullptr);
        std::string to = "<sip:bench@127.0.0.1:" + std::to_string(port) + ">";
        auto place = [&] {
            return am_session_start("<sip:alice@halyn.test>", to.c_str(), "sip:127.0.0.1", nullptr, nullptr, nullptr,
                                    &kCallbacks, &g_owner, 0, 0, time(nullptr) + 10) > 0;
        };
        auto start = std::chrono::steady_clock::now();
        double cpu0 = CpuSeconds();
        int64_t done = 0;
        int running = 0;
        bool failed = false;
        for (; running < inFlight && !failed; ++running) failed = !place();
        while (!failed && running > 0) {
            eXosip_event_t e{};
            if (am_event_get(&e) != 0) {
                // As the provider: wait for the agent's wake-up, not a timer.
                std::unique_lock<std::mutex> hold(g_wakeLock);
                g_woken.wait_for(hold, std::chrono::milliseconds(5), [] { return g_wake; });
                g_wake = false;
                continue;
            }
            if (e.type == EXOSIP_CALL_ANSWERED) {
                am_session_stop(e.cid, e.did, 0);
            } else if (e.type == EXOSIP_CALL_RELEASED) {
                ++done;
                --running;
                bool more = std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
                if (more) {
                    failed = !place();
                    running += failed ? 0 : 1;
                }
            } else if (e.type == EXOSIP_CALL_REQUESTFAILURE || e.type == EXOSIP_CALL_TIMEOUT) {
                failed = true;
            }
            am_event_release(&e);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = CpuSeconds() - cpu0;
        eXosip_set_wakeup_callback(nullptr, nullptr);
        am_quit();
        sipp.Stop();
        if (failed) {
            state.SkipWithError("a call failed");
            return;
        }
        SetRateCounters(state, "calls_per_s", "cpu_us_per_call", done, elapsed, cpu);
    }
}
BENCHMARK(BM_GlueCallsPerSecond)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

const char kAnswer[] =
    "v=0\r\no=ms 0 0 IN IP4 127.0.0.5\r\ns=-\r\nc=IN IP4 127.0.0.5\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 127 0 101\r\na=rtpmap:127 VEVAVOZUD/32000\r\na=fmtp:127 bitrate=32000\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=hn_rtcp:0\r\n";
const char kOffer[] =
    "v=0\r\no=zored 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 30250 RTP/AVP 127 111 0 101\r\n";

void BM_SoundStartAndDestroy(benchmark::State &state) {
    am_init("Bench", 2, nullptr, 0, 0, malloc, free, realloc);
    am_call_t call{};
    for (auto _ : state) {
        call.media_callbacks = &kCallbacks;
        call.user_data = &g_owner;
        call.audio_state = 0;
        benchmark::DoNotOptimize(os_sound_start(&call, kAnswer, kOffer, 0, "127.0.0.5", 40000));
    }
    am_quit();
}
BENCHMARK(BM_SoundStartAndDestroy);

void BM_OrtpSessionNewAndDestroy(benchmark::State &state) {
    am_init("Bench", 2, nullptr, 0, 0, malloc, free, realloc);
    for (auto _ : state) {
        RtpSession *s = rtp_session_new(RTP_SESSION_SENDRECV);
        rtp_session_set_local_addr(s, "0.0.0.0", 0, 0);
        rtp_session_set_remote_addr(s, "127.0.0.5", 40000);
        rtp_session_destroy(s);
    }
    am_quit();
}
BENCHMARK(BM_OrtpSessionNewAndDestroy);

}  // namespace
