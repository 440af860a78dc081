// The SIP glue joins a channel on the media-server stand-in through
// kamailio: the offer to sip:confctl-... is answered with the one voice
// payload and the channel's attributes, the RTP session it builds hears its
// own voice back from an echo channel, and a BYE ends the membership.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/GlueEvents.h"
#include "support/MediaServerPeer.h"
#include "support/Net.h"
#include "support/RtpOwner.h"
#include "support/SipPeers.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

const am_media_callbacks_t kCallbacks = {HalynTest::RtpOwner::Start, HalynTest::RtpOwner::Stop};

using HalynTest::WaitEvent;

// One client block by hand: version 3 mode 1, G.711, speech.
std::string Packet(uint8_t fill) {
    std::string p = {'\x60', '\x01', static_cast<char>(178 >> 2), static_cast<char>(((178 & 3) << 6) | 5)};
    for (uint32_t w : {0x11111111u, 0u, 0x00100000u, 1u})
        for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<char>((w >> s) & 0xFF));
    return p + std::string(160, static_cast<char>(fill));
}

TEST(ChannelJoin, GlueJoinsAnEchoChannelThroughKamailio) {
    if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
    HalynTest::MediaServerPeer server;
    ASSERT_TRUE(server.Start({"--domain", "halyn.test"}));
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start(nullptr, {"MEDIA_SERVER=\"sip:" + server.SipAddress() + "\""})) << kam.process.Log();
    ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
    am_option_set_ipv4_for_gateway("127.0.0.1");
    const int audio = HalynTest::FreePort() & ~1;
    am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 10));
    ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
    const std::string proxy = "sip:127.0.0.1:" + std::to_string(kam.port);

    HalynTest::RtpOwner owner;
    const int cid = am_session_start("\"Ann\" <sip:ann@halyn.test>", "<sip:confctl-echo@halyn.test>", proxy.c_str(),
                                     nullptr, nullptr, "a=hn_join_audio:1\r\na=hn_join_text:0\r\na=hn_jc:60\r\n",
                                     &kCallbacks, &owner, 0, 0, time(nullptr) + 10);
    ASSERT_GT(cid, 0);
    eXosip_event_t answered{};
    ASSERT_TRUE(WaitEvent(EXOSIP_CALL_ANSWERED, answered)) << server.Log().substr(0, 4000);
    ASSERT_NE(nullptr, answered.response);
    osip_body_t *body = nullptr;
    osip_message_get_body(answered.response, 0, &body);
    ASSERT_NE(nullptr, body);
    const std::string sdp(body->body, body->length);
    EXPECT_NE(std::string::npos, sdp.find("a=hn_chan_type:echo\r\na=hn_media_cookie:c-confctl-echo\r\n")) << sdp;
    EXPECT_EQ(1, owner.starts);
    EXPECT_EQ("VEVAVOZUD", owner.payload);
    ASSERT_NE(nullptr, owner.session);
    const std::string dump = server.Command(R"({"cmd":"dump"})");
    EXPECT_NE(std::string::npos, dump.find("\"hn_jc\": \"60\"")) << dump;

    // Our own voice comes back, relayed under our identity.
    const std::string sent = Packet(0x42);
    bool heard = false;
    for (uint32_t f = 0; f < 100 && !heard; ++f) {
        rtp_session_send_with_ts(owner.session, reinterpret_cast<const uint8_t *>(sent.data()),
                                 static_cast<int>(sent.size()), f * 640);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (mblk_t *m; !heard && (m = rtp_session_recvm_with_ts(owner.session, f * 640)) != nullptr;) {
            uint8_t *payload = nullptr;
            int n = rtp_get_payload(m, &payload);
            std::string got(reinterpret_cast<char *>(payload), n > 0 ? static_cast<size_t>(n) : 0);
            heard = got.size() > 2 && got[1] == 3 && got.find(std::string(160, '\x42')) != std::string::npos;
            freemsg(m);
        }
    }
    EXPECT_TRUE(heard);

    EXPECT_EQ(0, am_session_stop(answered.cid, answered.did, 0));
    EXPECT_TRUE(
        HalynTest::WaitUntil([&] { return server.Log().find("\"ev\":\"member_left\"") != std::string::npos; }, 5000));
    am_event_release(&answered);
    for (int i = 0; i < 50; ++i) am_event_get(nullptr);
    am_quit();
}

}  // namespace
