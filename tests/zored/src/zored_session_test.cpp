// The call operations on the wire, against a raw peer: the INVITE's route,
// headers, offer and cleaned To, the refusals that send nothing, and the
// answers to an incoming call (183 with Require and RSeq, 415, 603, 200
// with media); events taken through am_event_get.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/GlueEvents.h"
#include "support/Net.h"
#include "support/RtpOwner.h"
#include "support/SipPeers.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using HalynTest::RawUdpPeer;

using Owner = HalynTest::RtpOwner;
const am_media_callbacks_t kCallbacks = {HalynTest::RtpOwner::Start, HalynTest::RtpOwner::Stop};

std::string Header(const std::string &text, const char *name) { return RawUdpPeer::HeaderLine(text, name); }

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
        am_option_set_ipv4_for_gateway("127.0.0.1");
        am_option_set_initial_audio_port(static_cast<uint32_t>(HalynTest::FreePort() & ~1), 0);
        palometc.maximum_audio_port = palometc.initial_audio_port + 20;
        m_port = HalynTest::FreePort();
        ASSERT_EQ(1, am_network_start("udp", m_port, time(nullptr) + 10));
    }
    void TearDown() override {
        Pump(100);
        am_quit();
    }
    // Takes events for ms, as the provider does; the last of type is kept.
    eXosip_event_t Pump(int ms, int type = -1) {
        eXosip_event_t kept{};
        HalynTest::PollGlueEvents(ms, [&](eXosip_event_t &e) {
            if (e.type == type && kept.type == 0) {
                kept = e;
                return type >= 0;
            }
            am_event_release(&e);
            return false;
        });
        return kept;
    }
    // The registrar flow that makes the peer a trusted sender.
    void RegisterAt(RawUdpPeer &peer) {
        std::string proxy = "sip:127.0.0.1:" + std::to_string(peer.Port());
        eXosip_lock();
        osip_message_t *reg = nullptr;
        int rid = eXosip_register_build_initial_register("<sip:alice@halyn.test>", proxy.c_str(), nullptr, 300, &reg);
        ASSERT_GT(rid, 0);
        ASSERT_EQ(0, eXosip_register_send_register(rid, reg));
        eXosip_unlock();
        std::string r = peer.Recv(3000);
        ASSERT_FALSE(r.empty());
        peer.Reply(r, 200, "OK", "Expires: 300\r\n");
        eXosip_event_t e = Pump(3000, EXOSIP_REGISTRATION_SUCCESS);
        EXPECT_EQ(EXOSIP_REGISTRATION_SUCCESS, e.type);
        am_event_release(&e);
    }
    std::string Invite(RawUdpPeer &peer, const std::string &sdp, int n) {
        std::string id = std::to_string(n);
        std::string body = sdp;
        return "INVITE sip:alice@127.0.0.1:" + std::to_string(m_port) +
               " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(peer.Port()) + ";branch=z9hG4bKs" + id +
               "\r\n"
               "From: <sip:ms@127.0.0.1>;tag=f" +
               id +
               "\r\nTo: <sip:alice@halyn.test>\r\n"
               "Call-ID: s" +
               id +
               "@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
               "Contact: <sip:ms@127.0.0.1:" +
               std::to_string(peer.Port()) + ">\r\nMax-Forwards: 70\r\n" +
               (body.empty() ? std::string() : "Content-Type: application/sdp\r\n") +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The next SIP text the peer gets (keep-alives skipped), or "".
    // The next SIP text the peer gets for call (any call when ""), without
    // keep-alives, 100 Trying and ACKs.
    static std::string Next(RawUdpPeer &peer, int ms = 3000, const std::string &call = "") {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            std::string d = peer.Recv(50);
            if (d.size() <= 4 || d.find(" 100 ") == 7 || d.compare(0, 4, "ACK ") == 0) continue;
            if (!call.empty() && d.find("Call-ID: " + call + "\r\n") == std::string::npos) continue;
            return d;
        }
        return "";
    }
    static std::string CallOf(int n) { return "s" + std::to_string(n) + "@127.0.0.1"; }
    int m_port = 0;
};

TEST_F(Session, InviteRouteHeadersOfferAndCleanTo) {
    RawUdpPeer peer;
    const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
    struct Case {
        const char *name;
        std::string proxy, route;
        std::string wantRoute;
    } cases[] = {
        {"proxy is the target's host", "sip:127.0.0.1", "", ""},
        {"proxy with a port", "sip:" + at, "", "Route: <sip:" + at + ";lr>"},
        {"explicit route to the target's host", "sip:127.0.0.1", "<sip:" + at + ";lr>", "Route: <sip:" + at + ";lr>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string to = "<sip:bob@" + at + ";line=abc;passwd=secret;alg=md5;pass=x>";
        int cid = am_session_start("<sip:alice@halyn.test>", to.c_str(), c.proxy.c_str(),
                                   c.route.empty() ? nullptr : c.route.c_str(), nullptr, "a=x-halyn:1\r\n", &kCallbacks,
                                   nullptr, 0, 0, time(nullptr) + 10);
        ASSERT_GT(cid, 0);
        std::string invite = Next(peer);
        ASSERT_EQ(0u, invite.find("INVITE ")) << invite;
        EXPECT_EQ(c.wantRoute, Header(invite, "Route"));
        EXPECT_EQ("Supported: path, 100rel", Header(invite, "Supported"));
        std::string toHeader = Header(invite, "To");
        EXPECT_NE(std::string::npos, toHeader.find(";line=abc")) << toHeader;
        EXPECT_EQ(std::string::npos, toHeader.find("passwd")) << toHeader;
        EXPECT_EQ(std::string::npos, toHeader.find("alg=")) << toHeader;
        EXPECT_EQ(std::string::npos, toHeader.find("pass=")) << toHeader;
        EXPECT_NE(std::string::npos, invite.find("o=zored 0 0 IN IP4 127.0.0.1\r\n"));
        EXPECT_NE(std::string::npos, invite.find("a=x-halyn:1\r\na=setup:passive\r\n"));
        peer.Reply(invite, 486, "Busy Here");
        Pump(300);
    }
    // 486 to an unanswered call released its record.
    for (int i = 0; i < palometc.max_calls; ++i) EXPECT_EQ(0, palometc.calls[i].state) << i;
}

TEST_F(Session, RefusalsSendNothing) {
    RawUdpPeer peer;
    std::string to = "<sip:bob@127.0.0.1:" + std::to_string(peer.Port()) + ">";
    struct Case {
        const char *name;
        const char *to, *proxy;
        int result;
    } cases[] = {
        {"no target", "", "sip:127.0.0.1", -1},
        {"no proxy", to.c_str(), "", -1},
        {"target without URI", "not a uri", "sip:127.0.0.1", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, am_session_start("<sip:alice@halyn.test>", c.to, c.proxy, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, 0, 0, time(nullptr) + 10));
    }
    for (int i = 0; i < palometc.max_calls; ++i) palometc.calls[i].state = 5;
    EXPECT_EQ(-3, am_session_start("<sip:alice@halyn.test>", to.c_str(), "sip:127.0.0.1", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0, 0, time(nullptr) + 10));
    for (int i = 0; i < palometc.max_calls; ++i) palometc.calls[i].state = 0;
    am_option_set_initial_audio_port(20000, 20001);
    EXPECT_EQ(-2, am_session_start("<sip:alice@halyn.test>", to.c_str(), "sip:127.0.0.1", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0, 0, time(nullptr) + 10));
    EXPECT_EQ("", Next(peer, 300));
    for (int i = 0; i < palometc.max_calls; ++i) EXPECT_EQ(0, palometc.calls[i].state) << i;
}

TEST_F(Session, AnswersToAnIncomingCall) {
    RawUdpPeer peer;
    RegisterAt(peer);
    const std::string pcmu =
        "v=0\r\no=ms 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio " +
        std::to_string(HalynTest::FreePort()) + " RTP/AVP 0\r\n";
    const std::string pcma =
        "v=0\r\no=ms 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 8\r\n";
    int n = 0;
    auto incoming = [&](const std::string &sdp) {
        peer.SendTo(m_port, Invite(peer, sdp, ++n));
        eXosip_event_t e = Pump(3000, EXOSIP_CALL_INVITE);
        EXPECT_EQ(EXOSIP_CALL_INVITE, e.type);
        return e;
    };

    // 183 with SDP: Require and RSeq, and the owner gets the session.
    Owner owner;
    eXosip_event_t e = incoming(pcmu);
    ASSERT_EQ(EXOSIP_CALL_INVITE, e.type);
    EXPECT_EQ(0, am_session_answer(e.tid, e.did, 183, 1, nullptr, &kCallbacks, &owner, 0, nullptr, time(nullptr) + 10));
    std::string answer = Next(peer, 3000, CallOf(n));
    EXPECT_EQ(0u, answer.find("SIP/2.0 183 ")) << answer;
    EXPECT_EQ("Require: 100rel", Header(answer, "Require"));
    EXPECT_EQ("RSeq: 1", Header(answer, "RSeq"));
    EXPECT_NE(std::string::npos, answer.find("o=palometc 0 0 IN IP4 127.0.0.1\r\n"));
    EXPECT_EQ(1, owner.starts);
    EXPECT_EQ(0, am_session_stop(e.cid, e.did, 0));
    EXPECT_EQ(1, owner.stops);
    am_event_release(&e);

    // No usable codec: 415 and -1.
    e = incoming(pcma);
    ASSERT_EQ(EXOSIP_CALL_INVITE, e.type);
    answer = Next(peer, 3000, CallOf(n));
    EXPECT_EQ(0u, answer.find("SIP/2.0 415 ")) << answer;  // refused by the call table already
    am_event_release(&e);

    // Declined without display name: the agent builds the 603.
    e = incoming("");
    ASSERT_EQ(EXOSIP_CALL_INVITE, e.type);
    EXPECT_EQ(0, am_session_answer(e.tid, e.did, 603, 0, nullptr, nullptr, nullptr, 0, nullptr, time(nullptr) + 10));
    answer = Next(peer, 3000, CallOf(n));
    EXPECT_EQ(0u, answer.find("SIP/2.0 603 ")) << answer;
    am_event_release(&e);

    // An answer with SDP to an offer-less INVITE fails with 415.
    e = incoming("");
    ASSERT_EQ(EXOSIP_CALL_INVITE, e.type);
    EXPECT_EQ(-1,
              am_session_answer(e.tid, e.did, 200, 1, nullptr, &kCallbacks, &owner, 0, nullptr, time(nullptr) + 10));
    answer = Next(peer, 3000, CallOf(n));
    EXPECT_EQ(0u, answer.find("SIP/2.0 415 ")) << answer;
    am_event_release(&e);
    EXPECT_EQ(1, owner.starts);
}

TEST_F(Session, IncomingCallPastTheRangeIsAnswered500) {
    RawUdpPeer peer;
    RegisterAt(peer);
    // A range of three pairs taken by three outgoing calls; the fourth
    // record's own pair (initial + 2 x 3) lies past the range.
    am_option_set_initial_audio_port(20000, 20006);
    eXosip_lock();
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, _am_calls_new_audio_connection(nullptr, 0));
    eXosip_unlock();
    const std::string pcmu =
        "v=0\r\no=ms 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0\r\n";
    peer.SendTo(m_port, Invite(peer, pcmu, 77));
    eXosip_event_t e = Pump(3000, EXOSIP_CALL_INVITE);
    ASSERT_EQ(EXOSIP_CALL_INVITE, e.type);
    Owner owner;
    EXPECT_EQ(-1,
              am_session_answer(e.tid, e.did, 200, 1, nullptr, &kCallbacks, &owner, 0, nullptr, time(nullptr) + 10));
    std::string answer = Next(peer, 3000, CallOf(77));
    EXPECT_EQ(0u, answer.find("SIP/2.0 500 ")) << answer;
    EXPECT_EQ(0, owner.starts);
    am_event_release(&e);
}

TEST_F(Session, EmptyQueueAndOptions) {
    eXosip_event_t e;
    std::memset(&e, 0x5a, sizeof e);
    EXPECT_EQ(-1, am_event_get(&e));
    const eXosip_event_t zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &e, sizeof e));
    EXPECT_EQ(-1, am_event_get(nullptr));
    am_event_release(nullptr);

    RawUdpPeer peer;
    RegisterAt(peer);
    peer.SendTo(m_port,
                "OPTIONS sip:alice@127.0.0.1:" + std::to_string(m_port) +
                    " SIP/2.0\r\n"
                    "Via: SIP/2.0/UDP 127.0.0.1:" +
                    std::to_string(peer.Port()) +
                    ";branch=z9hG4bKo1\r\n"
                    "From: <sip:ms@127.0.0.1>;tag=o1\r\nTo: <sip:alice@halyn.test>\r\n"
                    "Call-ID: o1@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    e = Pump(3000, EXOSIP_MESSAGE_NEW);
    ASSERT_EQ(EXOSIP_MESSAGE_NEW, e.type);  // still handed on
    ASSERT_NE(nullptr, e.request);
    EXPECT_STREQ("OPTIONS", e.request->sip_method);
    am_event_release(&e);
    EXPECT_EQ(nullptr, e.request);
    std::string answer = Next(peer);
    EXPECT_EQ(0u, answer.find("SIP/2.0 200 ")) << answer;
}

}  // namespace
