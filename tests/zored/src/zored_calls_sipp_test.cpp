// The call table's handlers against sipp: early media then the final SDP
// (start, stop, start), a 486 that releases the record, and refused
// re-INVITEs (481 releases, 488 keeps).
// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/GlueEvents.h"
#include "support/Net.h"
#include "support/RtpOwner.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"
#include "zored.rtpext/rtpext.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using Owner = HalynTest::RtpOwner;
const am_media_callbacks_t kCallbacks = {HalynTest::RtpOwner::Start, HalynTest::RtpOwner::Stop};

// Gives each test a fresh stack with four call records and a free range of audio ports. sipp plays
// the called side, and a test follows its call through Pump and the owner's counters.
class CallsSipp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HalynTest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
        am_option_set_ipv4_for_gateway("127.0.0.1");
        int audio = HalynTest::FreePort() & ~1;
        am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 10));
        ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
    }
    void TearDown() override {
        // Takes the events still under way for 200 ms before the stack is shut down.
        Pump(200);
        am_quit();
    }
    Owner m_owner;  // outlives am_quit, which may still stop it
    // Takes events for up to ms; stops at the first of type (then its copy).
    eXosip_event_t Pump(int ms, int type = -1) {
        eXosip_event_t kept{};
        // Releases every event it takes and copies out only the type and the ids. The returned
        // event therefore has no request or response to read, and callers have nothing to release.
        bool found = HalynTest::PollGlueEvents(ms, [&](eXosip_event_t &e) {
            // Kept in a local because the type is compared after the event has been released.
            int t = e.type;
            kept.type = static_cast<eXosip_event_type_t>(t);
            kept.cid = e.cid;
            kept.did = e.did;
            kept.tid = e.tid;
            am_event_release(&e);
            return t == type;
        });
        // Type -1 tells the caller that the wanted event never came. With the default argument
        // this is the normal result: no event matches, so Pump runs for the whole time.
        if (!found) kept.type = static_cast<eXosip_event_type_t>(-1);
        return kept;
    }
    // Starts sipp with the scenario on free ports and calls it as alice. Returns what
    // am_session_start returns, a call id above zero on success.
    int Call(HalynTest::PeerProcess &sipp, const char *scenario, Owner &owner,
             const std::vector<std::string> &extra = {}) {
        int port = HalynTest::FreePort();
        int media = HalynTest::FreePort();
        std::vector<std::string> args = {"-mp", std::to_string(media)};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_TRUE(HalynTest::StartSipp(sipp, scenario, port, false, "", scenario, args));
        // The INVITE goes out only once sipp has its port open, so the first request cannot be
        // lost.
        EXPECT_TRUE(HalynTest::WaitListening(port, false));
        std::string to = "<sip:sipp@127.0.0.1:" + std::to_string(port) + ">";
        return am_session_start("<sip:alice@halyn.test>", to.c_str(), "sip:127.0.0.1", nullptr, nullptr, nullptr,
                                &kCallbacks, &owner, 0, 0, time(nullptr) + 10);
    }
    int InUse() {
        int n = 0;
        // Any state but 0 counts as taken, including the negative one that a new outgoing record
        // begins with.
        for (int i = 0; i < palometc.max_calls; ++i) n += palometc.calls[i].state != 0;
        return n;
    }
};

TEST_F(CallsSipp, EarlyMediaThenTheFinalSdp) {
    HalynTest::PeerProcess sipp;
    Owner &owner = m_owner;
    int cid = Call(sipp, "glue_uas_early_media.xml", owner);
    ASSERT_GT(cid, 0);
    ASSERT_EQ(EXOSIP_CALL_RINGING, Pump(5000, EXOSIP_CALL_RINGING).type) << sipp.Log();
    // The SDP of the provisional answer has already started the media, before the call is
    // answered.
    EXPECT_EQ(1, owner.starts);
    EXPECT_EQ(0, owner.stops);
    eXosip_event_t answered = Pump(5000, EXOSIP_CALL_ANSWERED);
    ASSERT_EQ(EXOSIP_CALL_ANSWERED, answered.type) << sipp.Log();
    // The final SDP replaces the early session: the first is stopped and a second started, hence
    // one stop and two starts.
    EXPECT_EQ(1, owner.stops);
    EXPECT_EQ(2, owner.starts);
    EXPECT_EQ(0, am_session_stop(answered.cid, answered.did, 0));
    EXPECT_EQ(2, owner.stops);
    Pump(3000, EXOSIP_CALL_RELEASED);
    EXPECT_EQ(0, InUse());
    EXPECT_EQ(0, sipp.Wait(10000)) << sipp.Log();
}

TEST_F(CallsSipp, BusyReleasesTheRecord) {
    HalynTest::PeerProcess sipp;
    Owner &owner = m_owner;
    ASSERT_GT(Call(sipp, "glue_uas_busy.xml", owner), 0);
    // The record is taken as soon as the call is placed, before any answer. That makes the zero
    // after the 486 a real release.
    EXPECT_EQ(1, InUse());
    ASSERT_EQ(EXOSIP_CALL_REQUESTFAILURE, Pump(5000, EXOSIP_CALL_REQUESTFAILURE).type) << sipp.Log();
    EXPECT_EQ(0, InUse());
    EXPECT_EQ(0, owner.starts);
    EXPECT_EQ(0, sipp.Wait(10000)) << sipp.Log();
}

TEST_F(CallsSipp, RefusedReInvite) {
    struct Case {
        const char *code;
        int inUse;
    } cases[] = {{"481", 0}, {"488", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        HalynTest::PeerProcess sipp;
        Owner &owner = m_owner;
        // The owner is shared by both cases, so its session and counters are reset before the next
        // call.
        owner.Drop();
        owner.starts = owner.stops = 0;
        ASSERT_GT(Call(sipp, (std::string("glue_uas_reinvite_") + c.code + ".xml").c_str(), owner), 0);
        eXosip_event_t answered = Pump(5000, EXOSIP_CALL_ANSWERED);
        ASSERT_EQ(EXOSIP_CALL_ANSWERED, answered.type) << sipp.Log();
        EXPECT_EQ(1, owner.starts);
        ASSERT_GT(am_session_modify_bitrate(answered.did, "PCMU", 0, time(nullptr) + 10), 0);
        // The agent numbers a re-INVITE's failure among the in-dialog answers.
        ASSERT_EQ(EXOSIP_CALL_MESSAGE_REQUESTFAILURE, Pump(5000, EXOSIP_CALL_MESSAGE_REQUESTFAILURE).type)
            << sipp.Log();
        // After 481 the record is gone, after 488 the call goes on with its record.
        EXPECT_EQ(c.inUse, InUse());
        // Ends the call that 488 left running. After 481 there may be nothing left to stop, so the
        // result is not checked.
        am_session_stop(answered.cid, answered.did, 0);
        Pump(1500);
        sipp.Wait(10000);
    }
}

}  // namespace
