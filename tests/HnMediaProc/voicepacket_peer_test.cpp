// The python voice-packet module against this library's reader and writer:
// it reads every payload vector, relays and parses what our writer sends,
// and sends roster records and G.711 talker blocks that our reader takes.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn/hn_util.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/TextLines.h"
#include "support/Tone.h"
#include "support/Wait.h"

using namespace HalynTest;

namespace {

const std::string kModule = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/voicepacket.py";

std::string Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const uint8_t *payload, uint32_t size) {
    uint8_t h[12] = {0x80,
                     pt,
                     uint8_t(seq >> 8),
                     uint8_t(seq),
                     uint8_t(ts >> 24),
                     uint8_t(ts >> 16),
                     uint8_t(ts >> 8),
                     uint8_t(ts),
                     0x12,
                     0x34,
                     0x56,
                     0x78};
    return std::string(reinterpret_cast<char *>(h), 12) + std::string(reinterpret_cast<const char *>(payload), size);
}

using HalynTest::Has;
using HalynTest::Lines;

}  // namespace

TEST(VoicePacketModule, ReadsEveryVectorAndRewritesEveryClientBlock) {
    ASSERT_EQ(0, RunCommand({"python3", kModule, "check", std::string(HALYN_TEST_FIXTURES) + "/packets"}));
}

TEST(VoicePacketModule, HashesAgreeWithTheLibrary) {
    PeerProcess p;
    const std::string log = TempPath("vp_hash");
    const char *uris[] = {"sip:alice@example.test", "sip:bob@example.test", "sip:confctl-1@example.test", ""};
    std::vector<std::string> args = {"python3", kModule, "hash"};
    for (const char *u : uris) args.push_back(u);
    ASSERT_TRUE(p.Start(args, log));
    ASSERT_EQ(0, p.Wait(30000));
    std::vector<std::string> lines = Lines(p.Log());
    ASSERT_EQ(4u, lines.size());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(uris[i]);
        char want[16];
        snprintf(want, sizeof want, "0x%08lx", hn_str_hash(uris[i]));
        EXPECT_TRUE(Has(lines[i], want)) << lines[i];
    }
}

// Our writer's packets pass the tap unchanged, and it parses each: the RTP
// header and the one client block.
TEST(VoicePacketModule, TapRelaysAndParsesClientPackets) {
    UdpEndpoint client, far;
    ASSERT_TRUE(client.Ok() && far.Ok());
    const int tapPort = FreePort();
    PeerProcess tap;
    ASSERT_TRUE(tap.Start({"python3", kModule, "tap", "--port", std::to_string(tapPort), "--to",
                           "127.0.0.1:" + std::to_string(far.Port()), "--count", "3", "--seconds", "20"},
                          TempPath("vp_tap")));
    ASSERT_TRUE(WaitListening(tapPort, false, 10000));

    VevavOzudBlock b{};
    b.subType = VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU;
    b.header = {0x0c7195ac, 0x3852aac9, 0x00ABCDEF, VEVAVOZUD_FLAG_MOUTH_POSITION};
    b.hasPosition = true;
    b.position[0] = 8;
    b.position[1] = -20;
    b.position[2] = 0;
    std::vector<uint8_t> codec(160, 0xFF);
    b.codec = codec.data();
    b.codecSize = 160;
    uint8_t packet[kVevavOzudMaxPacket];
    const uint32_t size = VevavOzudWritePacket(b, packet, sizeof packet);
    ASSERT_GT(size, 0u);
    for (uint16_t i = 0; i < 2; ++i) {
        const std::string d = Rtp(127, i, i * 640u, packet, size);
        ASSERT_TRUE(client.SendTo(tapPort, d));
        std::string got;
        ASSERT_TRUE(far.Receive(got, 5000));
        EXPECT_EQ(d, got);
    }
    // The far end's answer goes back to the client.
    ASSERT_TRUE(far.SendTo(tapPort, Rtp(111, 9, 0, packet, size)));
    std::string back;
    ASSERT_TRUE(client.Receive(back, 5000));
    EXPECT_EQ(111, back[1]);

    ASSERT_EQ(0, tap.Wait(10000));
    std::vector<std::string> lines = Lines(tap.Log());
    ASSERT_EQ(5u, lines.size()) << tap.Log();  // ready, three datagrams, done
    for (int i = 1; i <= 2; ++i) {
        const std::string &l = lines[i];
        SCOPED_TRACE(l);
        EXPECT_TRUE(Has(l, "\"dir\":\"out\""));
        EXPECT_TRUE(Has(l, "\"payload_type\":127"));
        EXPECT_TRUE(Has(l, "\"header_size\":12"));
        EXPECT_TRUE(Has(l, "\"marker\":false"));
        EXPECT_TRUE(Has(l, "\"timestamp\":" + std::to_string((i - 1) * 640) + ","));
        EXPECT_TRUE(Has(l, "\"status\":\"ok\""));
        EXPECT_TRUE(Has(l, "\"user_hash\":208770476"));  // 0x0c7195ac
        EXPECT_TRUE(Has(l, "\"position\":[8,-20,0]"));
        EXPECT_TRUE(Has(l, "\"subtype\":5"));
    }
    EXPECT_TRUE(Has(lines[3], "\"dir\":\"in\""));
}

// A scripted server packet: roster records with chosen hashes and a G.711
// block of a 1 kHz tone, read by our walker and decoded by our G.711 code.
TEST(VoicePacketModule, PeerSendsRosterRecordsAndToneBlocks) {
    UdpEndpoint client;
    ASSERT_TRUE(client.Ok());
    const std::string script = TempPath("vp_script") + ".json";
    {
        std::ofstream f(script);
        f << "{\"send_to\":\"127.0.0.1:" << client.Port() << "\",\"packets\":[";
        for (int i = 0; i < 3; ++i) {
            f << (i ? "," : "") << "{\"blocks\":[{\"user_uri\":\"sip:alice@example.test\","
              << "\"session_uri\":\"sip:confctl-1@example.test\",\"tone_hz\":1000,\"start\":" << i * 160
              << ",\"word\":536870912}],\"roster\":[{\"uri\":\"sip:bob@example.test\","
              << "\"session_uri\":\"sip:confctl-1@example.test\",\"display_name\":\"Bob\","
              << "\"typing\":true,\"status\":{\"in_audio\":true,\"role\":\"moderator\"}},"
              << "{\"user_hash\":1234,\"session_hash\":5678,\"uri\":\"carol\",\"status\":{\"left_audio\":\"kicked\"}}]"
                 "}";
        }
        f << "]}";
    }
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({"python3", kModule, "peer", "--script", script, "--seconds", "20", "--linger", "0"},
                           TempPath("vp_peer")));
    std::vector<int16_t> pcm;
    for (uint32_t i = 0; i < 3; ++i) {
        std::string d;
        ASSERT_TRUE(client.Receive(d, 10000)) << peer.Log();
        ASSERT_GE(d.size(), 12u);
        const uint8_t *h = reinterpret_cast<const uint8_t *>(d.data());
        EXPECT_EQ(0x80, h[0]);
        EXPECT_EQ(127, h[1]);
        EXPECT_EQ(i * 640, uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7]);
        VevavOzudPayloadWalker w(h + 12, static_cast<uint32_t>(d.size() - 12));
        VevavOzudBlock b;
        VevavOzudRosterRecord r;
        ASSERT_EQ(VevavOzudItemBlock, w.Next(&b, &r));
        EXPECT_EQ(5u, b.subType);
        EXPECT_EQ(0x0c7195acu, b.header.user_hash);
        EXPECT_EQ(0x3852aac9u, b.header.session_hash);
        EXPECT_EQ(0x20000000u, b.header.word);
        ASSERT_EQ(160u, b.codecSize);
        for (uint32_t k = 0; k < b.codecSize; ++k) pcm.push_back(Snack_Mulaw2Lin(b.codec[k]));
        ASSERT_EQ(VevavOzudItemRoster, w.Next(&b, &r));
        EXPECT_EQ(0x0756f3b5u, r.head.user_hash);
        EXPECT_EQ(0x3852aac9u, r.head.session_hash);
        EXPECT_STREQ("sip:bob@example.test", r.uri);
        EXPECT_STREQ("Bob", r.displayName);
        EXPECT_EQ(1u, r.state);  // typing
        EXPECT_EQ(0x1u | 0x400000u | 0x10000u | 0x20000u, r.head.flags);
        ASSERT_EQ(VevavOzudItemRoster, w.Next(&b, &r));
        EXPECT_EQ(1234u, r.head.user_hash);
        EXPECT_EQ(0x40u, r.head.flags);
        EXPECT_STREQ("carol", r.uri);
        EXPECT_EQ(VevavOzudItemEnd, w.Next(&b, &r));
        EXPECT_EQ(VevavOzudReadOk, w.GetStatus());
    }
    const double tone = GoertzelLevel(pcm.data(), pcm.size(), 1000, 8000);
    const double off = GoertzelLevel(pcm.data(), pcm.size(), 1500, 8000);
    EXPECT_NEAR(8000, tone, 400);
    EXPECT_LT(off, tone / 50);
    EXPECT_EQ(0, peer.Wait(10000));
    std::remove(script.c_str());
}
