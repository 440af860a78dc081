// The glue's start and stop, its record, the codec table and the option
// setters, and what of them reaches the agent and oRTP (user agent, rport,
// probe address, datagram hooks, oRTP's allocator), seen from a raw peer.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "halyn.system/SdkConfig.h"
#include "support/CountingAllocator.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"
#include "zored.stun/StunClient.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using HalynTest::RawUdpPeer;

using HalynTest::CountingFree;
using HalynTest::CountingMalloc;
using HalynTest::CountingRealloc;
using HalynTest::g_allocations;

std::mutex g_kindsLock;
std::vector<int> g_kinds;
int g_cookie;
void Before(void *cookie, int, const void *, int32_t, void **, int32_t *, void **, int32_t *) {
    EXPECT_EQ(&g_cookie, cookie);
}
void After(void *, int kind, const void *, int32_t, void *, int32_t, void *, int32_t, int) {
    std::lock_guard<std::mutex> hold(g_kindsLock);
    g_kinds.push_back(kind);
}
bool SawKind(int kind) {
    std::lock_guard<std::mutex> hold(g_kindsLock);
    for (int k : g_kinds) {
        if (k == kind) return true;
    }
    return false;
}

// Draws of the scripted random source, and how many were taken.
std::deque<uint32_t> g_draws;
int g_drawn = 0;
uint32_t ScriptedRandom() {
    ++g_drawn;
    uint32_t v = g_draws.empty() ? 0 : g_draws.front();
    if (!g_draws.empty()) g_draws.pop_front();
    return v;
}

bool AllZero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

int Init(const char *name, int keepAliveMs = 32000) {
    return am_init(name, 4, nullptr, 0, keepAliveMs, CountingMalloc, CountingFree, CountingRealloc);
}

class Glue : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> hold(g_kindsLock);
            g_kinds.clear();
        }
        g_hn_sdk_config.callback_cookie = &g_cookie;
        g_hn_sdk_config.before_send_hook = Before;
        g_hn_sdk_config.after_send_hook = After;
    }
    void TearDown() override {
        am_quit();
        am_set_random_source(nullptr);
        g_hn_sdk_config.callback_cookie = nullptr;
        g_hn_sdk_config.before_send_hook = nullptr;
        g_hn_sdk_config.after_send_hook = nullptr;
    }
    // The agent listening over UDP on a free port (no STUN).
    int Listen() {
        int port = HalynTest::FreePort();
        EXPECT_EQ(1, am_network_start("udp", port, time(nullptr) + 10));
        return port;
    }
    // One MESSAGE from the agent to peer, as the peer reads it.
    std::string MessageTo(RawUdpPeer &peer) {
        eXosip_lock();
        osip_message_t *m = nullptr;
        std::string to = "<sip:peer@127.0.0.1:" + std::to_string(peer.Port()) + ">";
        EXPECT_EQ(0, eXosip_message_build_request(&m, "MESSAGE", to.c_str(), "<sip:me@127.0.0.1>", nullptr));
        int tid = m != nullptr ? eXosip_message_send_request(m) : -1;
        eXosip_unlock();
        EXPECT_GT(tid, 0);
        return peer.Recv(3000);
    }
};

TEST_F(Glue, NameAndUserAgent) {
    struct Case {
        const char *name;
        const char *expectedName;
        const char *userAgent;
    } cases[] = {
        {"", "zored", ""},
        {nullptr, "zored", ""},
        {"Client", "Client", "Client"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
        ASSERT_EQ(0, Init(c.name));
        EXPECT_STREQ(c.expectedName, palometc.name);
        EXPECT_STREQ(c.userAgent, palometc.user_agent);
        RawUdpPeer peer;
        Listen();
        std::string sent = MessageTo(peer);
        ASSERT_FALSE(sent.empty());
        std::string ua = RawUdpPeer::HeaderLine(sent, "User-Agent");
        if (c.userAgent[0] == '\0') {
            EXPECT_EQ("", ua);
        } else {
            EXPECT_EQ(std::string("User-Agent: ") + c.userAgent, ua);
        }
        am_quit();
    }
}

TEST_F(Glue, StartUpRecordAndCodecTable) {
    ASSERT_EQ(0, Init("Client", 1500));
    struct Row {
        const char *name;
        uint32_t payload, rate, mask;
    } rows[] = {{"VEVAVOZUD", 127, 32000, 39}, {"SIREN14-3D", 111, 32000, 0}, {"PCMU", 0, 8000, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        const am_codec_t &c = palometc.codecs[i];
        EXPECT_EQ(1, c.enabled);
        EXPECT_STREQ(rows[i].name, c.payload_name);
        EXPECT_EQ(rows[i].payload, c.payload);
        EXPECT_EQ(rows[i].rate, c.clock_rate);
        EXPECT_EQ(rows[i].mask, c.available_codecs);
    }
    EXPECT_TRUE(AllZero(&palometc.codecs[3], sizeof(am_codec_t) * 5));
    EXPECT_EQ(30250u, palometc.initial_audio_port);
    EXPECT_EQ(1u, palometc.dont_send_101);
    EXPECT_EQ(1u, palometc.use_rport);
    EXPECT_EQ(1u, palometc.symmetric_rtp);
    EXPECT_STREQ("RTP/AVP", palometc.audio_profile);
    EXPECT_EQ(4, palometc.max_calls);
    EXPECT_EQ(1500u, palometc.keep_alive_ms);
    ASSERT_NE(nullptr, palometc.calls);
    EXPECT_TRUE(AllZero(palometc.calls, sizeof(am_call_t) * 4));

    EXPECT_STREQ("SIREN14-3D", am_option_get_codec_name(111));
    EXPECT_EQ(nullptr, am_option_get_codec_name(8));
    EXPECT_EQ(2, _am_codec_get_definition("pcmu"));
    EXPECT_EQ(-1, _am_codec_get_definition("PCMA"));
}

TEST_F(Glue, VevavozudMaskChangesOnlyItsEntry) {
    ASSERT_EQ(0, Init("Client"));
    palometc_t before = palometc;
    EXPECT_EQ(0, am_option_set_vevavozud_available_codecs(4));
    uint32_t mask = 0;
    EXPECT_EQ(0, am_option_get_vevavozud_available_codecs(&mask));
    EXPECT_EQ(4u, mask);
    before.codecs[0].available_codecs = 4;
    EXPECT_EQ(0, std::memcmp(&before, &palometc, sizeof before));
    palometc.codecs[0].payload_name[0] = '\0';
    EXPECT_EQ(-1, am_option_get_vevavozud_available_codecs(&mask));
}

TEST_F(Glue, StunServerOptions) {
    ASSERT_EQ(0, Init("Client"));
    stunSetTimeout(1234);
    EXPECT_EQ(0, am_option_enable_turn_server("", 1, 700));
    EXPECT_EQ(0u, palometc.stun_enabled);
    EXPECT_STREQ("", palometc.stun_server);
    EXPECT_EQ(1234, stunGetTimeout());
    EXPECT_EQ(0, am_option_enable_turn_server(nullptr, 1, 700));
    EXPECT_EQ(1234, stunGetTimeout());

    EXPECT_EQ(0, am_option_enable_turn_server("127.0.0.1:3478", 1, 700));
    EXPECT_EQ(1u, palometc.stun_enabled);
    EXPECT_EQ(1u, palometc.use_mapped_address);
    EXPECT_STREQ("127.0.0.1:3478", palometc.stun_server);
    EXPECT_EQ(700, stunGetTimeout());

    // The other setter leaves the mapped-address flag alone.
    EXPECT_EQ(0, am_option_enable_stun_server("stun.example", 0));
    EXPECT_EQ(0u, palometc.stun_enabled);
    EXPECT_EQ(1u, palometc.use_mapped_address);
    EXPECT_STREQ("stun.example", palometc.stun_server);
    std::string longName(400, 's');
    EXPECT_EQ(0, am_option_enable_stun_server(longName.c_str(), 1));
    EXPECT_EQ(255u, std::strlen(palometc.stun_server));
    stunSetTimeout(2000);
}

TEST_F(Glue, TextOptionsAreCutAndNoneClears) {
    ASSERT_EQ(0, Init("Client"));
    EXPECT_EQ(0, am_option_enable_outbound_proxy("sip:proxy.example"));
    EXPECT_STREQ("sip:proxy.example", palometc.outbound_proxy);
    EXPECT_EQ(-1, am_option_enable_outbound_proxy(nullptr));
    EXPECT_STREQ("", palometc.outbound_proxy);
    EXPECT_EQ(0, am_option_set_audio_profile(std::string(40, 'p').c_str()));
    EXPECT_EQ(31u, std::strlen(palometc.audio_profile));
    EXPECT_EQ(-1, am_option_set_audio_profile(nullptr));
    EXPECT_STREQ("", palometc.audio_profile);
    EXPECT_EQ(0, am_option_enable_101(1));
    EXPECT_EQ(0u, palometc.dont_send_101);
    EXPECT_EQ(0, am_option_enable_sdp_in_ack(5));
    EXPECT_EQ(1u, palometc.sdp_in_ack);
    EXPECT_EQ(0, am_option_enable_http_proxy("proxy.example", 8080, "sip:out.example", 1));
    EXPECT_EQ(1u, palometc.http_tunnel_enabled);
    EXPECT_EQ(8080u, palometc.http_tunnel_port);
    EXPECT_EQ(0, am_option_enable_http_proxy("", 8080, nullptr, 1));
    EXPECT_EQ(0u, palometc.http_tunnel_enabled);
    EXPECT_EQ(0u, palometc.http_tunnel_port);
    EXPECT_EQ(1, am_option_enable_rtp_encryption("key", 3));
    EXPECT_EQ(1, am_option_enable_rtp_encryption(nullptr, 0));
}

TEST_F(Glue, RandomInitialAudioPort) {
    ASSERT_EQ(0, Init("Client"));
    am_set_random_source(ScriptedRandom);
    // k = r / 2^31 x 15000; from k = 17376 on a second draw at 2^32.
    const uint32_t lastSingle = static_cast<uint32_t>((17376ull << 31) / 15000 - 1);   // k = 17375
    const uint32_t firstDouble = static_cast<uint32_t>((17376ull << 31) / 15000 + 1);  // k = 17376
    struct Case {
        const char *name;
        std::vector<uint32_t> draws;
        uint32_t port;
        int drawn;
    } cases[] = {
        {"zero", {0}, 30250, 1},
        {"half", {0x80000000u}, 30250 + 2 * 15000, 1},
        {"last single draw", {lastSingle}, 30250 + 2 * 17375, 1},
        {"second draw", {firstDouble, 0}, 30250, 2},
        {"second draw at its top", {0xFFFFFFFFu, 0xFFFFFFFFu}, 30250 + 2 * 14999, 2},
        {"second draw at half", {0xFFFFFFFFu, 0x80000000u}, 30250 + 2 * 7500, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_draws.assign(c.draws.begin(), c.draws.end());
        g_drawn = 0;
        EXPECT_EQ(0, am_option_set_initial_audio_port(0, 1));
        EXPECT_EQ(c.port, palometc.initial_audio_port);
        EXPECT_EQ(c.port + 32, palometc.maximum_audio_port);
        EXPECT_EQ(c.drawn, g_drawn);
        EXPECT_LE(palometc.maximum_audio_port, 65535u);
    }
    EXPECT_EQ(0, am_option_set_initial_audio_port(8066, 8100));
    EXPECT_EQ(8066u, palometc.initial_audio_port);
    EXPECT_EQ(8100u, palometc.maximum_audio_port);
    // Without the script: the agent's getrandom source, still on the grid.
    am_set_random_source(nullptr);
    EXPECT_EQ(0, am_option_set_initial_audio_port(0, 0));
    EXPECT_EQ(0u, (palometc.initial_audio_port - 30250) % 2);
    EXPECT_LT(palometc.initial_audio_port, 30250u + 2 * 17376);
}

TEST_F(Glue, QuitZeroesEverythingAndMayComeAnyTime) {
    EXPECT_EQ(0, am_quit());  // before any start
    ASSERT_EQ(0, Init("Client"));
    am_option_enable_turn_server("127.0.0.1", 1, 0);
    palometc.calls[1].state = -1;
    EXPECT_EQ(0, am_quit());
    EXPECT_TRUE(AllZero(&palometc, sizeof palometc));
    EXPECT_EQ(0, am_quit());
    EXPECT_TRUE(AllZero(&palometc, sizeof palometc));
    // And it starts again.
    ASSERT_EQ(0, Init("Again"));
    EXPECT_STREQ("Again", palometc.name);
}

TEST_F(Glue, SecondInitIsRefusedAndKeepsTheCallTable) {
    ASSERT_EQ(0, Init("Client"));
    am_call_t *table = palometc.calls;
    table[2].cid = 7;
    table[2].state = 5;
    EXPECT_EQ(-1, am_init("Other", 8, nullptr, 0, 1000, CountingMalloc, CountingFree, CountingRealloc));
    EXPECT_EQ(table, palometc.calls);
    EXPECT_EQ(4, palometc.max_calls);
    EXPECT_EQ(7, palometc.calls[2].cid);
    EXPECT_STREQ("Client", palometc.name);
}

TEST_F(Glue, ResetStartsTheAgentWithoutCallTable) {
    ASSERT_EQ(0, Init("Client"));
    EXPECT_EQ(0, am_reset("Reset"));
    EXPECT_STREQ("Reset", palometc.name);
    EXPECT_EQ(nullptr, palometc.calls);
    EXPECT_EQ(30250u, palometc.initial_audio_port);
    EXPECT_EQ(30282u, palometc.maximum_audio_port);
    EXPECT_EQ(0u, palometc.keep_alive_ms);
    EXPECT_EQ(1u, palometc.symmetric_rtp);
    RawUdpPeer peer;
    Listen();
    EXPECT_FALSE(MessageTo(peer).empty());
}

TEST_F(Glue, PasswordStoreAnswersAndSecretsStayOut) {
    ASSERT_EQ(0, Init("Client"));
    HalynTest::LogCapture log;
    const char *secret = "s3cr3t-pass";
    EXPECT_EQ(-1, am_option_set_password("halyn", "", secret, "", 0, 0, 0));
    EXPECT_EQ(-1, am_option_set_password("halyn", "alice", "", "", 0, 0, 0));
    EXPECT_EQ(-1, am_option_set_password("halyn", nullptr, secret, "", 0, 0, 0));
    // The store refuses a user that cannot be quoted: its answer comes back.
    EXPECT_LT(am_option_set_password("halyn", "al\"ice", secret, "", 0, 0, 0), 0);

    RawUdpPeer registrar;
    Listen();
    std::string proxy = "sip:127.0.0.1:" + std::to_string(registrar.Port());
    auto challenge = [&](int expectRetry) {
        eXosip_lock();
        osip_message_t *reg = nullptr;
        int rid = eXosip_register_build_initial_register("<sip:alice@halyn>", proxy.c_str(), nullptr, 300, &reg);
        EXPECT_GT(rid, 0);
        EXPECT_EQ(0, eXosip_register_send_register(rid, reg));
        eXosip_unlock();
        std::string first = registrar.Recv(3000);
        ASSERT_FALSE(first.empty());
        registrar.Reply(first, 401, "Unauthorized",
                        "WWW-Authenticate: Digest realm=\"halyn\", nonce=\"abc\", algorithm=MD5\r\n");
        ASSERT_TRUE(HalynTest::WaitUntil([&] {
            eXosip_event_t *e = eXosip_event_wait(0, 20);
            bool failure = e != nullptr && e->type == EXOSIP_REGISTRATION_FAILURE;
            if (e != nullptr) eXosip_event_free(e);
            return failure;
        }));
        eXosip_lock();
        eXosip_automatic_action();
        eXosip_unlock();
        std::string retry;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(expectRetry ? 3000 : 500);
        while (retry.empty() && std::chrono::steady_clock::now() < until) {
            retry = registrar.Recv(50);
            if (retry.size() == 4) retry.clear();  // the registrar's keep-alive
        }
        if (!expectRetry) {
            EXPECT_EQ("", retry);  // nothing was stored
        } else {
            ASSERT_FALSE(retry.empty());
            std::string auth = RawUdpPeer::HeaderLine(retry, "Authorization");
            EXPECT_NE(std::string::npos, auth.find("username=\"alice\"")) << auth;
            EXPECT_EQ(std::string::npos, retry.find(secret));
        }
        eXosip_lock();
        eXosip_register_remove(rid);
        eXosip_unlock();
    };
    challenge(0);
    EXPECT_EQ(0, am_option_set_password("halyn", "alice", secret, "", 1, 1, 0));
    challenge(1);
    EXPECT_EQ(1, am_option_enable_rtp_encryption(secret, static_cast<int>(std::strlen(secret))));
    EXPECT_FALSE(log.Contains(secret));
    am_option_enable_rtp_encryption(nullptr, 0);
}

TEST_F(Glue, RportUserAgentAndProbeReachTheAgent) {
    ASSERT_EQ(0, Init("Client"));
    RawUdpPeer peer;
    Listen();
    std::string with = MessageTo(peer);
    EXPECT_NE(std::string::npos, RawUdpPeer::HeaderLine(with, "Via").find(";rport"));
    EXPECT_EQ(0, am_option_enable_rport(0));
    EXPECT_EQ(0, am_option_set_user_agent("Halyn Test/1.0"));
    EXPECT_STREQ("Halyn Test/1.0", palometc.user_agent);
    std::string without = MessageTo(peer);
    EXPECT_EQ(std::string::npos, RawUdpPeer::HeaderLine(without, "Via").find("rport"));
    EXPECT_EQ("User-Agent: Halyn Test/1.0", RawUdpPeer::HeaderLine(without, "User-Agent"));

    EXPECT_EQ(0, am_option_set_ipv4_for_gateway("127.0.0.1"));
    char local[64] = "";
    EXPECT_EQ(0, eXosip_guess_localip(AF_INET, local, sizeof local));
    EXPECT_STREQ("127.0.0.1", local);
    EXPECT_STREQ("", palometc.ipv4_for_gateway);
    am_option_set_ipv4_for_gateway("192.0.2.1");
}

TEST_F(Glue, HooksSeeSipKeepAliveAndRtpAndOrtpAllocatesThroughTheSdk) {
    ASSERT_EQ(0, Init("Client", 200));
    RawUdpPeer registrar;
    Listen();
    std::string proxy = "sip:127.0.0.1:" + std::to_string(registrar.Port());
    eXosip_lock();
    osip_message_t *reg = nullptr;
    int rid = eXosip_register_build_initial_register("<sip:alice@halyn>", proxy.c_str(), nullptr, 300, &reg);
    ASSERT_GT(rid, 0);
    EXPECT_EQ(0, eXosip_register_send_register(rid, reg));
    eXosip_unlock();
    std::string request = registrar.Recv(3000);
    ASSERT_FALSE(request.empty());
    registrar.Reply(request, 200, "OK", "Expires: 300\r\n");
    bool keepAlive = false;
    for (int i = 0; i < 30 && !keepAlive; ++i) {
        std::string d = registrar.Recv(200);
        keepAlive = d.size() == 4 && std::memcmp(d.data(), "jaK\0", 4) == 0;
    }
    EXPECT_TRUE(keepAlive);
    EXPECT_TRUE(HalynTest::WaitUntil([] { return SawKind(HALYN_UA_DATAGRAM_SIP); }));
    EXPECT_TRUE(HalynTest::WaitUntil([] { return SawKind(HALYN_UA_DATAGRAM_KEEPALIVE); }));
    eXosip_lock();
    eXosip_register_remove(rid);
    eXosip_unlock();

    long before = g_allocations.load();
    RtpSession *s = rtp_session_new(RTP_SESSION_SENDONLY);
    ASSERT_NE(nullptr, s);
    EXPECT_GT(g_allocations.load(), before);
    ASSERT_EQ(0, rtpext_attach_session(s));
    rtp_session_set_scheduling_mode(s, 0);
    rtp_session_set_blocking_mode(s, 0);
    rtp_session_enable_rtcp(s, FALSE);
    rtp_session_set_payload_type(s, 0);
    RawUdpPeer media;
    ASSERT_EQ(0, rtp_session_set_remote_addr(s, "127.0.0.1", media.Port()));
    uint8_t payload[160] = {};
    EXPECT_GT(rtp_session_send_with_ts(s, payload, sizeof payload, 0), 0);
    EXPECT_FALSE(media.Recv(2000).empty());
    EXPECT_TRUE(SawKind(RTPEXT_KIND_RTP));
    emodel_erase(s);
    rtp_session_destroy(s);
}

}  // namespace
