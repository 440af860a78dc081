// The channel media-server stand-in against sipp: joins of each channel kind
// carry exactly the channel's attributes, refusals (403, 404, 488), CANCEL,
// retransmissions both ways, a kick's BYE with its reason and a channel text
// relayed to the other member. sipp checks each exchange; its message trace
// shows what came back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/MediaServerPeer.h"
#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/Wait.h"

using namespace HalynTest;

namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// The body lines of the last 200 to an INVITE in a sipp message trace that
// begin with "a=hn_".
std::vector<std::string> AnswerAttributes(const std::string &trace) {
    std::vector<std::string> out;
    for (size_t start = trace.find("SIP/2.0 200 OK"); start != std::string::npos;
         start = trace.find("SIP/2.0 200 OK", start + 1)) {
        size_t end = trace.find("-----", start);
        std::string message = trace.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (message.find("CSeq: 1 INVITE") == std::string::npos) continue;
        out.clear();
        std::istringstream in(message);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.compare(0, 5, "a=hn_") == 0) out.push_back(l);
        }
    }
    return out;
}

class MediaServerSipp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
        ASSERT_TRUE(m_server.Start({"--domain", "halyn.test"}));
    }

    // Runs a scenario to its end; its exit status, the trace in trace.
    int Run(const std::string &scenario, const std::string &user, const std::string &channel, std::string &trace,
            const std::vector<std::string> &keys = {}, const std::string &pause = "200") {
        PeerProcess sipp;
        const std::string messages = TempPath("ms_" + user + ".msg");
        std::vector<std::string> extra = {"-key", "user", user,         "-key",          "channel", channel,
                                          "-d",   pause,  "-trace_msg", "-message_file", messages};
        bool toParams = false;
        for (const std::string &k : keys) toParams = toParams || k == "to_params";
        if (!toParams) extra.insert(extra.end(), {"-key", "to_params", ";x=1"});
        extra.insert(extra.end(), keys.begin(), keys.end());
        if (!StartSipp(sipp, scenario, FreePort(), false, m_server.SipAddress(), "ms_" + user, extra)) return -2;
        int rc = sipp.Wait(30000);
        trace = ReadAll(messages);
        unlink(messages.c_str());
        if (rc != 0) ADD_FAILURE() << sipp.Log();
        return rc;
    }

    MediaServerPeer m_server;
};

TEST_F(MediaServerSipp, JoinsCarryExactlyTheChannelsAttributes) {
    struct Case {
        const char *channel;
        const char *toParams;
        std::vector<std::string> attributes;
    } cases[] = {
        {"confctl-static", ";x=1", {"a=hn_media_cookie:c-confctl-static"}},
        {"confctl-positional",
         ";x=1",
         {"a=hn_chan_type:positional", "a=hn_threshold_distance:60", "a=hn_clamping_distance:5", "a=hn_max_gain:1.2",
          "a=hn_rolloff:3 1.5", "a=hn_media_cookie:c-confctl-positional"}},
        {"confctl-echo", ";x=1", {"a=hn_chan_type:echo", "a=hn_media_cookie:c-confctl-echo"}},
        // SHA-1 over "letmein" and sip:sippa@127.0.0.1, base64 without "=".
        {"confctl-protected",
         ";passwd=NdBbgTk8Rs0qi8k33TM6d8bilhw;alg=sha1-1",
         {"a=hn_media_cookie:c-confctl-protected"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        std::string trace;
        ASSERT_EQ(0, Run("channel_join_uac.xml", "sippa", c.channel, trace, {"-key", "to_params", c.toParams}));
        EXPECT_EQ(c.attributes, AnswerAttributes(trace)) << trace;
    }
    const std::string log = m_server.Log();
    // The join lines and headers are recorded.
    EXPECT_NE(std::string::npos, log.find("\"HnTok\":\"H.eyJhIjoiMSJ9.S\"")) << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find("\"hn_jc\":\"60\""));
    EXPECT_EQ(4u, Count(log, "\"ev\":\"member_left\""));
}

TEST_F(MediaServerSipp, RefusesWrongPasswordUnknownChannelAndUnfitOffers) {
    struct Case {
        const char *name;
        const char *channel;
        const char *toParams;
        const char *codec;
        const char *rtpe;
        const char *status;
    } cases[] = {
        {"wrong password", "confctl-protected", ";passwd=AAAABBBBCCCCDDDDEEEEFFFFGGG;alg=sha1-1", "VEVAVOZUD", "0",
         "SIP/2.0 403"},
        {"no password", "confctl-protected", ";x=1", "VEVAVOZUD", "0", "SIP/2.0 403"},
        {"unknown channel", "confctl-nowhere", ";x=1", "VEVAVOZUD", "0", "SIP/2.0 404"},
        {"no VEVAVOZUD", "confctl-static", ";x=1", "OTHER", "0", "SIP/2.0 488"},
        {"payload key asked, none set", "confctl-static", ";x=1", "VEVAVOZUD", "1", "SIP/2.0 488"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string trace;
        ASSERT_EQ(0, Run("channel_refused_uac.xml", "sippb", c.channel, trace,
                         {"-key", "to_params", c.toParams, "-key", "codec", c.codec, "-key", "rtpe", c.rtpe}));
        EXPECT_NE(std::string::npos, trace.find(c.status)) << trace;
        EXPECT_EQ(std::string::npos, trace.find("SIP/2.0 200")) << trace;
    }
    EXPECT_EQ(std::string::npos, m_server.Log().find("\"ev\":\"member_added\""));
}

TEST_F(MediaServerSipp, CancelBeforeTheAnswerEndsTheJoin) {
    ASSERT_NE(std::string::npos,
              m_server.Command(R"({"cmd":"answer","channel":"sip:confctl-static@halyn.test","delay_ms":5000})")
                  .find("\"ok\": true"));
    std::string trace;
    ASSERT_EQ(0, Run("channel_cancel_uac.xml", "sippc", "confctl-static", trace));
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 487"));
    EXPECT_EQ(std::string::npos, m_server.Log().find("\"ev\":\"member_added\""));
}

TEST_F(MediaServerSipp, RetransmitsTheAnswerUntilAcknowledged) {
    std::string trace;
    ASSERT_EQ(0, Run("channel_noack_uac.xml", "sippd", "confctl-static", trace));
    // Two answers to the INVITE at least, and the BYE's.
    EXPECT_GE(Count(trace, "SIP/2.0 200 OK"), 3u) << trace;
    EXPECT_EQ(1u, Count(m_server.Log(), "\"ev\":\"member_added\""));
}

TEST_F(MediaServerSipp, KickEndsTheDialogWithItsReason) {
    struct Case {
        const char *command;
        const char *reason;
    } cases[] = {{"kick", "Hnreason: kick"}, {"ban", "Hnreason: ban"}, {"timeout", "Hnreason: timeout"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string user = std::string("sippk") + c.command;
        PeerProcess sipp;
        const std::string messages = TempPath("ms_" + user + ".msg");
        ASSERT_TRUE(StartSipp(sipp, "channel_bye_uas.xml", FreePort(), false, m_server.SipAddress(), "ms_kick",
                              {"-key", "user", user, "-key", "channel", "confctl-static", "-key", "to_params", ";x=1",
                               "-trace_msg", "-message_file", messages}));
        const std::string uri = "sip:" + user + "@127.0.0.1";
        ASSERT_TRUE(
            WaitUntil([&] { return m_server.Command(R"({"cmd":"dump"})").find(uri) != std::string::npos; }, 10000));
        EXPECT_NE(std::string::npos,
                  m_server
                      .Command(std::string(R"({"cmd":")") + c.command +
                               R"(","channel":"sip:confctl-static@halyn.test","uri":")" + uri + "\"}")
                      .find("\"ok\": true"));
        EXPECT_EQ(0, sipp.Wait(30000)) << sipp.Log();
        const std::string trace = ReadAll(messages);
        unlink(messages.c_str());
        EXPECT_NE(std::string::npos, trace.find(c.reason)) << trace;
    }
    // A banned member's next join is refused.
    std::string trace;
    ASSERT_EQ(0, Run("channel_refused_uac.xml", "sippkban", "confctl-static", trace,
                     {"-key", "codec", "VEVAVOZUD", "-key", "rtpe", "0"}));
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 403")) << trace;
}

TEST_F(MediaServerSipp, ChannelTextReachesTheOtherMemberWithItsId) {
    PeerProcess receiver;
    const std::string messages = TempPath("ms_sippr.msg");
    ASSERT_TRUE(
        StartSipp(receiver, "channel_join_uac.xml", FreePort(), false, m_server.SipAddress(), "ms_recv",
                  {"-key", "user", "sippr", "-key", "channel", "confctl-static", "-key", "to_params", ";x=1", "-d",
                   "2500", "-oocsf", SipFixture("channel_text_ooc.xml"), "-trace_msg", "-message_file", messages}));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_server.Command(R"({"cmd":"dump"})").find("sip:sippr@127.0.0.1") != std::string::npos; }, 10000));
    std::string trace;
    ASSERT_EQ(0, Run("channel_message_uac.xml", "sipps", "confctl-static", trace, {"-key", "message_id", "m1"}, "300"));
    ASSERT_EQ(0, receiver.Wait(30000)) << receiver.Log();
    const std::string got = ReadAll(messages);
    unlink(messages.c_str());
    EXPECT_NE(std::string::npos, got.find("MESSAGE sip:sippr@127.0.0.1")) << got;
    // The relayed request and sipp's 200 to it.
    EXPECT_EQ(2u,
              Count(got, "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(m_server.SipPort()) + ";branch=z9hG4bK-ms-"));
    EXPECT_NE(std::string::npos, got.find("From: <sip:confctl-static@halyn.test>"));
    EXPECT_NE(std::string::npos, got.find("HnMessageId: m1"));
    EXPECT_NE(std::string::npos, got.find("HnFrom: \"Sipp sipps\" <sip:sipps@127.0.0.1>"));
    EXPECT_NE(std::string::npos, got.find("hello channel"));
    // The sender does not get its own text back.
    EXPECT_EQ(std::string::npos, trace.find("MESSAGE sip:sipps@"));
}

}  // namespace

namespace {

// Behind kamailio: the registrar's accounts, and the confctl- route to the
// media server, both ways (the server's BYE follows the record route).
TEST_F(MediaServerSipp, BehindKamailioAccountsRegisterAndJoinsReachTheServer) {
    if (!HaveProgram("kamailio") || !HaveProgram("kamcmd")) GTEST_SKIP() << "kamailio is not installed";
    KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start(nullptr, {"WITH_ACCOUNTS", "MEDIA_SERVER=\"sip:" + m_server.SipAddress() + "\""}));
    ASSERT_TRUE(kam.SetAccount("ann", "pw-ann"));
    const std::string registrar = "127.0.0.1:" + std::to_string(kam.port);
    struct Case {
        const char *password;
        int status;
    } cases[] = {{"pw-ann", 0}, {"wrong", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        PeerProcess sipp;
        ASSERT_TRUE(StartSipp(sipp, "register_uac.xml", FreePort(), false, registrar, "ms_register",
                              {"-key", "user", "ann", "-au", "ann", "-ap", c.password}));
        EXPECT_EQ(c.status, sipp.Wait(30000)) << sipp.Log();
    }
    EXPECT_NE(std::string::npos, kam.Lookup("ann").find("127.0.0.1"));

    PeerProcess join;
    ASSERT_TRUE(StartSipp(
        join, "channel_join_uac.xml", FreePort(), false, registrar, "ms_kam_join",
        {"-key", "user", "ann", "-key", "channel", "confctl-positional", "-key", "to_params", ";x=1", "-d", "300"}));
    EXPECT_EQ(0, join.Wait(30000)) << join.Log();
    PeerProcess kicked;
    const std::string messages = TempPath("ms_kam_kick.msg");
    ASSERT_TRUE(StartSipp(kicked, "channel_bye_uas.xml", FreePort(), false, registrar, "ms_kam_kick",
                          {"-key", "user", "bea", "-key", "channel", "confctl-static", "-key", "to_params", ";x=1",
                           "-trace_msg", "-message_file", messages}));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_server.Command(R"({"cmd":"dump"})").find("sip:bea@127.0.0.1") != std::string::npos; }, 10000));
    m_server.Command(R"({"cmd":"kick","channel":"sip:confctl-static@halyn.test","uri":"sip:bea@127.0.0.1"})");
    EXPECT_EQ(0, kicked.Wait(30000)) << kicked.Log();
    const std::string trace = ReadAll(messages);
    unlink(messages.c_str());
    EXPECT_NE(std::string::npos, trace.find("Hnreason: kick")) << trace;
    const std::string log = m_server.Log();
    // Each request came through the proxy, and the server's BYE went back
    // through it.
    EXPECT_GE(Count(log, "Record-Route: <sip:127.0.0.1:" + std::to_string(kam.port)), 2u);
    EXPECT_NE(std::string::npos, log.find("Route: <sip:127.0.0.1:" + std::to_string(kam.port)));
    EXPECT_EQ(2u, Count(log, "\"ev\":\"member_left\""));

    // Channel text to a registered member goes out through the proxy, which
    // finds the member by its registration.
    ASSERT_NE(std::string::npos,
              m_server.Command(R"({"cmd":"proxy","address":")" + registrar + "\"}").find("\"ok\": true"));
    const int bobPort = FreePort();
    PeerProcess reg;
    ASSERT_TRUE(kam.SetAccount("bob", "pw-bob"));
    ASSERT_TRUE(StartSipp(reg, "register_uac.xml", bobPort, false, registrar, "ms_bob_register",
                          {"-key", "user", "bob", "-au", "bob", "-ap", "pw-bob"}));
    ASSERT_EQ(0, reg.Wait(30000)) << reg.Log();
    PeerProcess receiver;
    const std::string got = TempPath("ms_kam_text.msg");
    ASSERT_TRUE(
        StartSipp(receiver, "channel_join_uac.xml", bobPort, false, registrar, "ms_kam_recv",
                  {"-key", "user", "bob", "-key", "channel", "confctl-static", "-key", "to_params", ";x=1", "-d",
                   "2500", "-oocsf", SipFixture("channel_text_ooc.xml"), "-trace_msg", "-message_file", got}));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_server.Command(R"({"cmd":"dump"})").find("sip:bob@127.0.0.1") != std::string::npos; }, 10000));
    PeerProcess sender;
    ASSERT_TRUE(StartSipp(sender, "channel_message_uac.xml", FreePort(), false, registrar, "ms_kam_send",
                          {"-key", "user", "cid", "-key", "channel", "confctl-static", "-key", "to_params", ";x=1",
                           "-key", "message_id", "k7", "-d", "300"}));
    EXPECT_EQ(0, sender.Wait(30000)) << sender.Log();
    EXPECT_EQ(0, receiver.Wait(30000)) << receiver.Log();
    const std::string text = ReadAll(got);
    unlink(got.c_str());
    EXPECT_NE(std::string::npos, text.find("HnMessageId: k7")) << text;
    EXPECT_NE(std::string::npos, text.find("Record-Route: <sip:127.0.0.1:" + std::to_string(kam.port)));
}

}  // namespace
