// The codec filter and RTP glue over a loopback pair built as a call builds
// it, with the python tap parsing every datagram in between.
// ctest-labels: asan
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <sstream>
#include <string>
#include <vector>

#include "HnMediaProc/VevavOzud.h"
#include "halyn.client/voice/RtpGlue.h"
#include "halyn.media/MtiOutboundPayload.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/RtpPair.h"
#include "support/TextLines.h"
#include "support/Wait.h"
#include "voice_test_support.h"
#include "zored.rtpext/rtpext.h"

using namespace HalynClient;
using namespace VoiceTest;
using HalynTest::RtpEnd;
using HalynTest::RtpPair;

namespace {

const std::string kModule = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/voicepacket.py";

// A 32 kHz frame behind its frame header, as the capture chain sends it.
MediaPayloadPtr HeaderedFrame(double amplitude, uint64_t offset, bool speaking) {
    auto header = HalynMedia::MtiOutboundPayload::Create(Tone(32000, 1000, amplitude, offset));
    header->SetUserHash(0x0c7195ac);
    header->SetSessionHash(0x3852aac9);
    header->SetIsSpeaking(speaking ? 1 : 0);
    header->SetSmoothedEnergy(speaking ? 1u << 28 : 0u);
    return header->GetPayloadWithHeader();
}

using HalynTest::Has;
using HalynTest::Lines;

// Runs decode ticks on end until frames came or about two seconds passed.
size_t DecodeUntilFrames(lumo_decoder *d, RtpEnd &end, uint32_t &ts, SimplePayloadPtrQueue &frames) {
    size_t total = 0;
    HalynTest::WaitUntil(
        [&] {
            lumo_recv_and_decode(d, end.session, ts, frames);
            ts += 640;
            for (auto &f : frames)
                if (f->GetPayloadDataSize() > sizeof(HnMsOpenalHeader_t)) ++total;
            return total > 0;
        },
        2000);
    return total;
}

}  // namespace

// What goes on the wire: PT 127, a 12-byte header, M clear, timestamps on
// the 32 kHz clock also across a silent stretch that sends nothing, one
// client block per packet.
TEST(RtpGlue, PacketsThroughTheTap) {
    HalynTest::UdpEndpoint far;
    ASSERT_TRUE(far.Ok());
    const int tapPort = HalynTest::FreePort();
    HalynTest::PeerProcess tap;
    ASSERT_TRUE(tap.Start({"python3", kModule, "tap", "--port", std::to_string(tapPort), "--to",
                           "127.0.0.1:" + std::to_string(far.Port()), "--seconds", "20"},
                          HalynTest::TempPath("glue_tap")));
    ASSERT_TRUE(HalynTest::WaitListening(tapPort, false, 10000));
    RtpEnd a = HalynTest::MakeRtpEnd("VEVAVOZUD", tapPort);
    ASSERT_TRUE(a.session);
    lumo_encoder *e = alloc_lumo_encoder(VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000);
    ASSERT_TRUE(e);
    // Speech, then a long silence (the encoder holds its frames after a
    // while), then speech again.
    uint32_t ts = 0;
    for (int i = 0; i < 120; ++i) {
        const bool speaking = i < 10 || i >= 110;
        MediaPayloadPtr f = HeaderedFrame(speaking ? 8000 : 0, uint64_t(i) * 640, speaking);
        lumo_encode_and_send(e, a.session, f, ts);
        ts += 640;
    }
    std::vector<uint32_t> stamps;
    std::string d;
    while (far.Receive(d, 500)) {
        ASSERT_GE(d.size(), 12u);
        const uint8_t *h = reinterpret_cast<const uint8_t *>(d.data());
        stamps.push_back(uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7]);
    }
    free_lumo_encoder(e);
    HalynTest::FreeRtpEnd(a);
    tap.Stop();
    ASSERT_GE(stamps.size(), 20u);
    EXPECT_LT(stamps.size(), 120u) << "the silent stretch sends less";
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0u, stamps[i] % 640);
        if (i) {
            EXPECT_GT(stamps[i], stamps[i - 1]);
        }
    }
    EXPECT_EQ(0u, stamps.front());
    EXPECT_EQ(119u * 640, stamps.back());
    const std::vector<std::string> lines = Lines(tap.Log());
    size_t parsed = 0;
    for (const std::string &l : lines) {
        if (!Has(l, "\"dir\":\"out\"")) continue;
        SCOPED_TRACE(l);
        ++parsed;
        EXPECT_TRUE(Has(l, "\"payload_type\":127"));
        EXPECT_TRUE(Has(l, "\"header_size\":12"));
        EXPECT_TRUE(Has(l, "\"marker\":false"));
        EXPECT_TRUE(Has(l, "\"status\":\"ok\""));
        // One client block: a speech block is the one item, a held frame's
        // keep-alive is stepped over and gives none.
        EXPECT_FALSE(Has(l, "},{\"codec\""));
    }
    EXPECT_EQ(stamps.size(), parsed);
}

// A packet sent by one end comes out of the other's decoder as frames of
// the 584-byte header and the PCM; the quality counts follow.
TEST(RtpGlue, SendReceiveAndDecode) {
    RtpPair pair;
    ASSERT_TRUE(pair.Ok());
    lumo_encoder *e = alloc_lumo_encoder(VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000);
    lumo_decoder *d = alloc_lumo_decoder();
    SimplePayloadPtrQueue frames;
    uint32_t rts = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        MediaPayloadPtr f = HeaderedFrame(8000, i * 640, true);
        lumo_encode_and_send(e, pair.A().session, f, i * 640);
    }
    ASSERT_GT(DecodeUntilFrames(d, pair.B(), rts, frames), 0u);
    const HnMsOpenalHeader_t *h = reinterpret_cast<const HnMsOpenalHeader_t *>(frames[0]->GetPayloadData());
    EXPECT_EQ(0x0c7195acu, h->user_hash);
    EXPECT_EQ(uint32_t(VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000), h->encoding_type);
    EXPECT_EQ(HalynCore::MediaFormat(0, 32000, 16, 2), frames[0]->GetMediaFormat());
    HalynCore::RtpStats rtp;
    update_rtp_stats(pair.B().session, false, rtp);
    EXPECT_GE(rtp.IncomingReceived, 1);
    EXPECT_EQ(0, rtp.PacketLoss);
    EXPECT_EQ(100.0, rtp.RFactor);
    HalynCore::RtpStats sent;
    update_rtp_stats(pair.A().session, false, sent);
    EXPECT_EQ(5, sent.OutgoingSent);
    auto stats = HalynCore::MediaStats::Create();
    update_lumo_encoder_stats(e, false, *stats);
    EXPECT_EQ(-1, stats->OpusBitRate);  // Siren14 has no Opus parameters
    free_lumo_encoder(e);
    free_lumo_decoder(d);
}

// Losses below 101 expected packets give no loss percentage; above, they do.
TEST(RtpGlue, PacketLossNeedsMoreThanAHundredExpected) {
    struct Case {
        uint16_t received, gapEvery;
        int32_t loss;
    } cases[] = {{40, 2, 0}, {150, 2, 49}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.received);
        RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
        for (uint16_t i = 0; i < c.received; ++i) emodel_recvd_packet(end.session, uint16_t(i * c.gapEvery));
        HalynCore::RtpStats s;
        update_rtp_stats(end.session, false, s);
        EXPECT_EQ(c.loss, s.PacketLoss);
        EXPECT_EQ(c.received, s.IncomingReceived);
        HalynTest::FreeRtpEnd(end);
    }
}

// Silence counts only after a first packet, on the voice clock.
TEST(RtpGlue, NoReceiveFor) {
    ManualVoiceClock clock(true);
    RtpEnd heard = HalynTest::MakeRtpEnd("VEVAVOZUD", 0), silent = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
    EXPECT_FALSE(no_recv_rtp_for(silent.session, 0));
    emodel_recvd_packet(heard.session, 1);
    EXPECT_FALSE(no_recv_rtp_for(heard.session, 90000));
    clock.AdvanceMs(90000);
    EXPECT_FALSE(no_recv_rtp_for(heard.session, 90100));
    clock.AdvanceMs(200);
    EXPECT_TRUE(no_recv_rtp_for(heard.session, 90000));
    clock.AdvanceMs(200000);
    EXPECT_FALSE(no_recv_rtp_for(silent.session, 90000)) << "never received";
    EXPECT_FALSE(no_recv_rtp_for(nullptr, 0));
    HalynTest::FreeRtpEnd(heard);
    HalynTest::FreeRtpEnd(silent);
}

// Freeing the items closes the socket: the port binds again.
TEST(RtpGlue, FreeRtpItemsReleasesThePort) {
    RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
    const int port = end.port;
    ASSERT_GT(port, 0);
    free_rtp_items(end.session, end.profile);
    HalynTest::UdpEndpoint again(port);
    EXPECT_TRUE(again.Ok());
    uint32_t received = 0;
    EXPECT_EQ(-1, emodel_get_counts(end.session, &received, nullptr)) << "no entry left for a reused address";
}

// Null handles and empty frames are refused without sending, and the check
// is not logged on every tick.
TEST(RtpGlue, RefusalsAreLoggedRarely) {
    HalynTest::LogCapture log;
    RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
    lumo_encoder *e = alloc_lumo_encoder(VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU);
    MediaPayloadPtr none;
    for (int i = 0; i < 50; ++i) lumo_encode_and_send(e, end.session, none, 0);
    MediaPayloadPtr f = HeaderedFrame(1000, 0, true);
    lumo_encode_and_send(nullptr, end.session, f, 0);
    lumo_encode_and_send(e, nullptr, f, 0);
    SimplePayloadPtrQueue frames;
    lumo_recv_and_decode(nullptr, end.session, 0, frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(1u, log.CountContaining("!payload.IsNull()"));
    EXPECT_EQ(1u, log.CountContaining("encoder != NULL"));
    EXPECT_EQ(1u, log.CountContaining("rtpsession != NULL"));
    EXPECT_EQ(1u, log.CountContaining("decoder != NULL"));
    free_lumo_encoder(e);
    HalynTest::FreeRtpEnd(end);
}
