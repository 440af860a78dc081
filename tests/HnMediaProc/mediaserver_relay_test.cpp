// The channel media-server stand-in's voice relay: its python checks (five
// members on the voice-packet module: loudest three, no own voice, roster
// records on join, mute, kick and leave, silence blocks, ads, the payload
// key, a kick through SIP, malformed input, stop), and a library RTP session
// keyed by ortp_set_rtp_key that talks to it through an echo channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halyn/hn_util.h"
#include "support/MediaServerPeer.h"
#include "support/PeerProcess.h"
#include "support/RtpPair.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"

using namespace HalynTest;

namespace {

// The check's name prints as itself in the test's name.
class MediaServerChecks : public ::testing::TestWithParam<std::string> {};

TEST_P(MediaServerChecks, Passes) {
    PeerProcess p;
    ASSERT_TRUE(p.Start({"python3", MediaServerFixture("mediaserver_check.py"), GetParam()},
                        TempPath("mscheck_" + GetParam())));
    EXPECT_EQ(0, p.Wait(120000)) << p.Log();
}

INSTANTIATE_TEST_SUITE_P(Relay, MediaServerChecks,
                         ::testing::Values("relay", "changes", "echo_silence_ad_stop", "key", "sip", "rejoin", "web", "control"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// A client packet by hand: version 3 mode 1, one G.711 block with speech.
std::string ClientPacket(uint32_t user, uint8_t fill) {
    std::string codec(160, static_cast<char>(fill));
    const uint32_t octets = 2 + 16 + 160;
    std::string p;
    p.push_back(static_cast<char>(0x60));
    p.push_back(static_cast<char>(0x01));
    p.push_back(static_cast<char>(octets >> 2));
    p.push_back(static_cast<char>(((octets & 3) << 6) | 5));
    for (uint32_t w : {user, 0u, 0x01000000u, 1u})
        for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<char>((w >> s) & 0xFF));
    return p + codec;
}

struct KeyInstalled {
    explicit KeyInstalled(const char *key) { ortp_set_rtp_key(key, static_cast<int>(std::strlen(key))); }
    ~KeyInstalled() { ortp_set_rtp_key(nullptr, 0); }
};

TEST(MediaServerKey, KeyedLibrarySessionHearsItselfInAnEchoChannel) {
    MediaServerPeer server;
    ASSERT_TRUE(server.Start({"--domain", "halyn.test", "--key", "shared-test-key"}));
    KeyInstalled key("shared-test-key");
    RtpEnd end = MakeRtpEnd("VEVAVOZUD", 0);
    ASSERT_NE(nullptr, end.session);
    const std::string reply =
        server.Command(R"({"cmd":"attach","channel":"sip:confctl-echo@halyn.test","uri":"sip:keyed@halyn.test",)"
                       R"("encrypted":true,"rtp":"127.0.0.1:)" +
                       std::to_string(end.port) + "\"}");
    const size_t at = reply.find("\"rtp_port\": ");
    ASSERT_NE(std::string::npos, at) << reply;
    const int serverPort = std::stoi(reply.substr(at + 12));
    rtp_session_set_remote_addr_and_port(end.session, "127.0.0.1", serverPort, serverPort + 1);

    const std::string sent = ClientPacket(0x0BADCAFE, 0x5A);
    std::string got;
    uint32_t ts = 0;
    for (int i = 0; i < 100 && got.empty(); ++i, ts += 640) {
        mblk_t *m =
            rtp_session_create_packet(end.session, 12, reinterpret_cast<const uint8_t *>(sent.data()), sent.size());
        ASSERT_GT(rtp_session_sendm_with_ts(end.session, m, ts), 0);
        WaitUntil(
            [&] {
                mblk_t *in = rtp_session_recvm_with_ts(end.session, ts);
                if (in == nullptr) return false;
                uint8_t *start = nullptr;
                int n = rtp_get_payload(in, &start);
                std::string payload(reinterpret_cast<char *>(start), n > 0 ? static_cast<size_t>(n) : 0);
                if (payload.find(std::string(160, static_cast<char>(0x5A))) != std::string::npos) got = payload;
                freemsg(in);
                return !got.empty();
            },
            20);
    }
    FreeRtpEnd(end);
    ASSERT_FALSE(got.empty()) << server.Log().substr(0, 3000);
    // The server's payload: version 3, mode 3, our block under the hash of
    // our URI (the server names talkers by their identity, not by what they
    // write).
    EXPECT_EQ(0x60, static_cast<uint8_t>(got[0]));
    EXPECT_EQ(0x03, static_cast<uint8_t>(got[1]));
    const uint32_t h = static_cast<uint32_t>(hn_str_hash("sip:keyed@halyn.test"));
    const char be[4] = {static_cast<char>(h >> 24), static_cast<char>(h >> 16), static_cast<char>(h >> 8),
                        static_cast<char>(h)};
    EXPECT_EQ(4u, got.find(std::string(be, 4)));
}

}  // namespace
