// Real calls through kamailio: between two registrations of ours (both
// media callbacks get an RTP session, and a 1 kHz PCMU tone sent on each
// reaches the other), and with baresip both ways (its 440 Hz file reaches
// us, our 1 kHz its recording, read back through sox).
// ctest-labels: asan tsan
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "support/GlueEvents.h"
#include "support/Net.h"
#include "support/RtpOwner.h"
#include "support/SipPeers.h"
#include "support/Tone.h"
#include "zored.rtpext/rtpext.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using Owner = HalynTest::RtpOwner;
// Passed with an RtpOwner as the user pointer when a call is started or answered. The tests then
// read the session, the payload name and the start and stop counts from that owner.
const am_media_callbacks_t kCallbacks = {HalynTest::RtpOwner::Start, HalynTest::RtpOwner::Stop};

// G.711 mu-law (ITU-T G.711), enough for a test tone.
uint8_t Ulaw(int16_t pcm) {
    int sign = pcm < 0 ? 0x80 : 0;
    // Widened to int before the sign is turned, since -32768 has no positive counterpart in 16
    // bits.
    int v = pcm < 0 ? -static_cast<int>(pcm) : pcm;
    // 32635 is the largest magnitude that still fits once the bias is added: 32635 + 132 = 32767.
    // Bit 0x4000 is therefore the highest that can be set, which is where the search below begins.
    if (v > 32635) v = 32635;
    v += 0x84;
    int exponent = 7;
    // Finds the highest set bit. The bias guarantees at least bit 7, so exponent 0 is a valid end.
    // For 1000 the biased value is 1132, its top bit is 1024, the exponent is 3 and the mantissa
    // 1, which gives the byte 0xCE.
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (v >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}
// Inverse of Ulaw up to the rounding of the code. 0xCE inverts to 0x31: mantissa 1 gives 8 + 132 =
// 140, shifted by exponent 3 it is 1120, and less the bias 988, for the 1000 that went in.
int16_t Linear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

using HalynTest::WaitEvent;

// Sends a second of 1 kHz on a and b at once and returns the 1 kHz level
// each received.
void Exchange(RtpSession *a, RtpSession *b, double &levelAtA, double &levelAtB) {
    std::vector<int16_t> gotA, gotB;
    uint8_t frame[160];
    // 60 frames of 160 samples are 9600 samples, or 1.2 seconds at 8 kHz. The surplus lets the
    // measurement below leave out the start of the stream.
    for (int f = 0; f < 60; ++f) {
        for (int i = 0; i < 160; ++i) {
            // The sample index runs on across frames, so the sine has no phase jump at a frame
            // border that would spread its energy to other frequencies.
            double t = (f * 160 + i) / 8000.0;
            frame[i] = Ulaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t)));
        }
        uint32_t ts = static_cast<uint32_t>(f * 160);
        rtp_session_send_with_ts(a, frame, sizeof frame, ts);
        rtp_session_send_with_ts(b, frame, sizeof frame, ts);
        // Paces the loop at one 20 ms frame per turn, the rate at which the timestamps advance by
        // 160.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto [s, got] : {std::make_pair(a, &gotA), std::make_pair(b, &gotB)}) {
            // Takes everything that is due at this timestamp, not just one packet, so packets that
            // arrived late or together do not pile up from turn to turn. A null message means
            // nothing more is due.
            for (;;) {
                mblk_t *m = rtp_session_recvm_with_ts(s, ts);
                if (m == nullptr) break;
                uint8_t *payload = nullptr;
                // The payload pointer leads into the message itself, so the samples are decoded
                // and copied before freemsg.
                int n = rtp_get_payload(m, &payload);
                for (int i = 0; i < n; ++i) got->push_back(Linear(payload[i]));
                freemsg(m);
            }
        }
    }
    // Only the last 1600 samples count, which is 200 ms or 200 whole periods of 1 kHz. With fewer
    // samples the level is 0, so a stream that hardly arrived fails the caller's threshold instead
    // of reading before the start of the vector.
    levelAtA = gotA.size() >= 1600 ? HalynTest::GoertzelLevel(gotA.data() + gotA.size() - 1600, 1600, 1000, 8000) : 0;
    levelAtB = gotB.size() >= 1600 ? HalynTest::GoertzelLevel(gotB.data() + gotB.size() - 1600, 1600, 1000, 8000) : 0;
}

// Sends 1 kHz on s for frames x 20 ms and returns what came back.
std::vector<int16_t> ToneBothWays(RtpSession *s, int frames) {
    std::vector<int16_t> got;
    uint8_t frame[160];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 160; ++i) {
            frame[i] = Ulaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * (f * 160 + i) / 8000.0)));
        }
        uint32_t ts = static_cast<uint32_t>(f * 160);
        rtp_session_send_with_ts(s, frame, sizeof frame, ts);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The message is freed in the loop's step, after the body has copied its samples, and the
        // condition then fetches the next one.
        for (mblk_t *m; (m = rtp_session_recvm_with_ts(s, ts)) != nullptr; freemsg(m)) {
            uint8_t *payload = nullptr;
            int n = rtp_get_payload(m, &payload);
            for (int i = 0; i < n; ++i) got.push_back(Linear(payload[i]));
        }
    }
    return got;
}

// Measures the final 4000 samples, half a second at 8 kHz. Both tones used here fit it in whole
// periods, 220 for 440 Hz and 500 for 1 kHz. A shorter recording gives 0 and so fails the
// comparison.
double LevelOfLastSecond(const std::vector<int16_t> &pcm, double hz) {
    return pcm.size() >= 4000 ? HalynTest::GoertzelLevel(pcm.data() + pcm.size() - 4000, 4000, hz, 8000) : 0;
}

// The recording as 8 kHz mono samples, converted by sox.
std::vector<int16_t> ReadThroughSox(const std::string &wav) {
    std::string raw = HalynTest::TempPath("baresip_rec.raw");
    std::vector<int16_t> pcm;
    // The output has no header, so the file can be read straight into 16-bit samples. If sox
    // fails, the vector stays empty and the level computed from it is 0.
    if (HalynTest::RunCommand({"sox", wav, "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", raw}) ==
        0) {
        FILE *f = fopen(raw.c_str(), "rb");
        int16_t buf[1024];
        size_t n;
        while (f != nullptr && (n = fread(buf, sizeof buf[0], 1024, f)) > 0) pcm.insert(pcm.end(), buf, buf + n);
        if (f != nullptr) fclose(f);
    }
    unlink(raw.c_str());
    return pcm;
}

TEST(CallMedia, BaresipBothWaysThroughKamailio) {
    if (!HalynTest::HaveProgram("kamailio") || !HalynTest::BaresipPeer::Available()) {
        GTEST_SKIP() << "kamailio, baresip and sox are needed";
    }
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start()) << kam.process.Log();
    const std::string registrar = "127.0.0.1:" + std::to_string(kam.port);
    const std::string proxy = "sip:" + registrar;
    // Both directions share one kamailio, but each pass initialises the stack anew and ends it
    // with am_quit, so no call or registration of ours is carried over in the stack.
    for (bool weCall : {true, false}) {
        SCOPED_TRACE(weCall ? "we call baresip" : "baresip calls us");
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
        am_option_set_ipv4_for_gateway("127.0.0.1");
        // Clearing the lowest bit makes the first RTP port even, so 40001 becomes 40000. The range
        // of ten ports then holds five pairs.
        int audio = HalynTest::FreePort() & ~1;
        am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 10));
        palometc.codecs[0].enabled = 0;  // PCMU only: baresip speaks G.711 here
        palometc.codecs[1].enabled = 0;
        ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
        ASSERT_EQ(0, am_option_set_password("halyn.test", "alice", "secret", "", 0, 0, 0));
        ASSERT_GT(am_register_start("<sip:alice@halyn.test>", proxy.c_str(), 0, 3600, nullptr, nullptr), 0);
        eXosip_event_t e{};
        bool registered = false;
        // An event of this type counts only if its response carries status 200, so up to three are
        // taken. The status is read before the release, which ends the use of the response.
        for (int i = 0; i < 3 && !registered; ++i) {
            ASSERT_TRUE(WaitEvent(EXOSIP_REGISTRATION_SUCCESS, e));
            registered = e.response != nullptr && e.response->status_code == 200;
            am_event_release(&e);
        }
        ASSERT_TRUE(registered);

        HalynTest::BaresipPeer baresip;
        // Started only after alice is registered, because in the second pass baresip calls her
        // through the registrar and needs her binding to be there.
        ASSERT_TRUE(
            baresip.StartRegistered(HalynTest::FreePort(), 6.0, 14, registrar, weCall ? "" : "sip:alice@halyn.test"));
        Owner owner;
        eXosip_event_t call{};
        if (weCall) {
            // Until baresip's binding is there, kamailio answers 404.
            bool answered = false;
            // Each attempt places a new call after a pause of 200 ms and follows its events for at
            // most three seconds, so a first call that comes before baresip's registration does
            // not fail the test.
            for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ASSERT_GT(am_session_start("<sip:alice@halyn.test>", "<sip:carol@halyn.test>", proxy.c_str(), nullptr,
                                           nullptr, nullptr, &kCallbacks, &owner, 0, 0, time(nullptr) + 10),
                          0);
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (!answered && std::chrono::steady_clock::now() < until) {
                    eXosip_event_t x{};
                    if (am_event_get(&x) != 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    if (x.type == EXOSIP_CALL_ANSWERED) {
                        // The copy takes over what the event holds, so x is not released on this
                        // path. The call is released once, after the hang-up has used its ids.
                        call = x;
                        answered = true;
                        continue;
                    }
                    // A failed or released call ends this attempt at once, and the outer loop
                    // dials again instead of waiting out the three seconds.
                    bool failed = x.type == EXOSIP_CALL_REQUESTFAILURE || x.type == EXOSIP_CALL_RELEASED;
                    am_event_release(&x);
                    if (failed) break;
                }
            }
            ASSERT_TRUE(answered) << baresip.Log();
        } else {
            ASSERT_TRUE(WaitEvent(EXOSIP_CALL_INVITE, call, 8000)) << baresip.Log();
            ASSERT_EQ(0, am_session_answer(call.tid, call.did, 200, 1, nullptr, &kCallbacks, &owner, 0, nullptr,
                                           time(nullptr) + 10));
            eXosip_event_t ack{};
            EXPECT_TRUE(WaitEvent(EXOSIP_CALL_ACK, ack));
            am_event_release(&ack);
        }
        ASSERT_NE(nullptr, owner.session);
        EXPECT_EQ("PCMU", owner.payload);
        // 100 frames take about two seconds. Our tone goes out while baresip's is collected, so
        // this one run feeds both level checks: the one just below and the one on the recording.
        std::vector<int16_t> heard = ToneBothWays(owner.session, 100);
        EXPECT_GT(LevelOfLastSecond(heard, 440), 3000) << "baresip's file at us";
        EXPECT_EQ(0, am_session_stop(call.cid, call.did, 0));
        am_event_release(&call);
        // Keeps polling for at least half a second, so that the hang-up can be carried through
        // before am_quit takes the stack down.
        for (int i = 0; i < 100; ++i) {
            am_event_get(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        am_quit();
        baresip.Stop();
        // Looked up only after baresip has stopped, when nothing is being added to the recording
        // any more.
        std::string wav = baresip.RecordedWav();
        ASSERT_FALSE(wav.empty()) << baresip.Log();
        EXPECT_GT(LevelOfLastSecond(ReadThroughSox(wav), 1000), 2000) << "our tone in baresip's recording";
    }
}

TEST(CallMedia, TwoRegistrationsCallEachOtherThroughKamailio) {
    if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start()) << kam.process.Log();
    ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
    am_option_set_ipv4_for_gateway("127.0.0.1");
    int audio = HalynTest::FreePort() & ~1;
    am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 10));
    // PCMU only, so that the tone can be read back plainly.
    palometc.codecs[0].enabled = 0;
    palometc.codecs[1].enabled = 0;
    ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
    const std::string proxy = "sip:127.0.0.1:" + std::to_string(kam.port);
    ASSERT_EQ(0, am_option_set_password("halyn.test", "alice", "secret", "", 0, 0, 0));
    ASSERT_EQ(0, am_option_set_password("halyn.test", "bob", "secret", "", 0, 0, 0));
    // Both users register from the same stack and port, so the INVITE that alice sends to bob
    // comes back to this process through kamailio and shows up in the same event queue.
    for (const char *who : {"<sip:alice@halyn.test>", "<sip:bob@halyn.test>"}) {
        SCOPED_TRACE(who);
        ASSERT_GT(am_register_start(who, proxy.c_str(), 0, 3600, nullptr, nullptr), 0);
        eXosip_event_t e{};
        bool ok = false;
        for (int i = 0; i < 3 && !ok; ++i) {
            ASSERT_TRUE(WaitEvent(EXOSIP_REGISTRATION_SUCCESS, e)) << kam.process.Log();
            ok = e.response != nullptr && e.response->status_code == 200;
            am_event_release(&e);
        }
        ASSERT_TRUE(ok);
    }

    Owner caller, callee;
    int cid = am_session_start("<sip:alice@halyn.test>", "<sip:bob@halyn.test>", proxy.c_str(), nullptr, nullptr,
                               nullptr, &kCallbacks, &caller, 0, 0, time(nullptr) + 10);
    ASSERT_GT(cid, 0);
    eXosip_event_t invite{};
    ASSERT_TRUE(WaitEvent(EXOSIP_CALL_INVITE, invite)) << kam.process.Log();
    EXPECT_EQ(0, am_session_answer(invite.tid, invite.did, 200, 1, nullptr, &kCallbacks, &callee, 0, nullptr,
                                   time(nullptr) + 10));
    // No event was taken since the answer, so the callee's media start must have run inside
    // am_session_answer.
    EXPECT_EQ(1, callee.starts);
    eXosip_event_t answered{};
    ASSERT_TRUE(WaitEvent(EXOSIP_CALL_ANSWERED, answered));
    // The caller's media start runs no later than the delivery of the answered event.
    EXPECT_EQ(1, caller.starts);
    ASSERT_NE(nullptr, caller.session);
    ASSERT_NE(nullptr, callee.session);
    EXPECT_EQ("PCMU", caller.payload);
    EXPECT_EQ("PCMU", callee.payload);

    // Zero at first, and Exchange leaves zero for a side that got too few samples, so both checks
    // fail if no audio flows.
    double atCaller = 0, atCallee = 0;
    Exchange(caller.session, callee.session, atCaller, atCallee);
    EXPECT_GT(atCaller, 3000) << "the callee's tone at the caller";
    EXPECT_GT(atCallee, 3000) << "the caller's tone at the callee";

    EXPECT_EQ(0, am_session_stop(answered.cid, answered.did, 0));
    // The side that hangs up is stopped within am_session_stop, while the callee's stop is checked
    // only after its closed event.
    EXPECT_EQ(1, caller.stops);
    // The callee's side gets the BYE to answer, as the media session does.
    eXosip_event_t bye{};
    ASSERT_TRUE(WaitEvent(EXOSIP_CALL_MESSAGE_NEW, bye));
    ASSERT_NE(nullptr, bye.request);
    EXPECT_STREQ("BYE", bye.request->sip_method);
    // The transaction and dialog ids come from the BYE event, so the answer is sent before that
    // event is released.
    EXPECT_EQ(0, am_session_answer_request(bye.tid, bye.did, 200));
    am_event_release(&bye);
    eXosip_event_t closed{};
    EXPECT_TRUE(WaitEvent(EXOSIP_CALL_CLOSED, closed));
    am_event_release(&closed);
    EXPECT_EQ(1, callee.stops);  // its record was released with the close
    // The answered event was kept because its ids were needed for the hang-up; it and the invite
    // are released before the stack goes down.
    am_event_release(&answered);
    am_event_release(&invite);
    for (int i = 0; i < 50; ++i) am_event_get(nullptr);
    am_quit();
}

}  // namespace
