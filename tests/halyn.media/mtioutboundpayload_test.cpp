#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/MtiOutboundPayload.h"

using namespace HalynCore;
using namespace HalynMedia;
using HalynSystem::String;

namespace {

MtiOutboundPayloadPtr Captured(uint32_t rate) {
    const uint32_t bytes = rate / 50 * 2;
    MediaPayloadPtr pcm(new MediaPayload(MediaFormat(CodecTypeNone, rate, 16, 1), bytes));
    for (uint32_t i = 0; i < bytes; ++i) pcm->GetPayloadData()[i] = uint8_t(i * 7);
    return MtiOutboundPayload::Create(pcm);
}

HnMsOpenalHeader_t HeaderOf(const MediaPayload &frame) {
    HnMsOpenalHeader_t h;
    std::memcpy(&h, frame.GetPayloadData(), sizeof h);
    return h;
}

TEST(MtiOutboundPayload, FrameLayout) {
    MtiOutboundPayloadPtr out = Captured(48000);
    out->SetUserHash(0x11);
    out->SetSessionHash(0x22);
    out->SetPositionalSessionHash(0x33);
    out->SetIsSpeaking(2);
    out->SetFontId(9);
    out->SetSmoothedEnergy(123456u);
    out->SetMouthPosition(Position(1.0, -2.5, 0.125, 90.0));
    out->SetEarsPosition(Position(4.0, 5.0, 6.0, 0.0));
    MediaPayloadPtr frame = out->GetPayloadWithHeader();
    ASSERT_TRUE(frame);
    EXPECT_EQ(out->GetAudioOnlyPayload()->GetMediaFormat(), frame->GetMediaFormat());
    ASSERT_EQ(584u + 1920u, frame->GetPayloadDataSize());
    EXPECT_EQ(0, std::memcmp(out->GetAudioOnlyPayload()->GetPayloadData(), frame->GetPayloadData() + 584, 1920));

    HnMsOpenalHeader_t h = HeaderOf(*frame);
    EXPECT_EQ(2504u, h.bytes_including_header);
    EXPECT_EQ(1920u, h.decoded_data_size_bytes);
    EXPECT_EQ(0x11u, h.user_hash);
    EXPECT_EQ(0x22u, h.session_hash);
    EXPECT_EQ(0x33u, h.positional_session_hash);
    EXPECT_EQ(2, h.speaking);
    EXPECT_EQ(123456u, h.smoothed_energy);
    EXPECT_EQ(9u, h.font_id);
    EXPECT_EQ(0x20000u, h.roster_flags);
    EXPECT_EQ(9u, h.encoding_type);
    EXPECT_EQ(0x20u | 0x100u, h.flags);
    EXPECT_EQ(1.0f, h.mouth_position[0]);
    EXPECT_EQ(-2.5f, h.mouth_position[1]);
    EXPECT_EQ(0.125f, h.mouth_position[2]);
    EXPECT_EQ(4.0f, h.ears_position[0]);
    EXPECT_EQ(6.0f, h.ears_position[2]);
    EXPECT_EQ(0u, h.encoded_data_size_bytes);
    EXPECT_EQ(0u, h.roster_update);
    // The areas nobody writes stay zero.
    for (uint8_t b : h.ears_unused) EXPECT_EQ(0, b);
    for (uint8_t b : h.mouth_unused) EXPECT_EQ(0, b);
}

TEST(MtiOutboundPayload, HeaderFieldsByCase) {
    struct Case {
        const char *name;
        uint32_t rate;
        int speaking;
        bool energy;
        size_t nameLength;
        uint32_t encodedSize;
        uint32_t type;
        uint32_t flags;
        size_t writtenName;
        uint32_t writtenEncoded;
    } cases[] = {
        {"speaking without energy", 32000, 1, false, 5, 0, 1, 0x1000, 5, 0},
        {"silent without energy", 32000, 0, false, 5, 0, 1, 0, 5, 0},
        {"speaking with energy", 32000, 1, true, 5, 0, 1, 0, 5, 0},
        {"48 kHz", 48000, 0, true, 0, 0, 9, 0, 0, 0},
        {"16 kHz", 16000, 0, true, 0, 0, 8, 0, 0, 0},
        {"8 kHz", 8000, 0, true, 0, 0, 1, 0, 0, 0},
        {"display name cut", 32000, 0, true, 100, 0, 1, 0, 64, 0},
        {"display name of 64", 32000, 0, true, 64, 0, 1, 0, 64, 0},
        {"encoded data kept", 16000, 1, true, 0, 160, 8, 0, 0, 160},
        {"encoded data too long", 16000, 1, true, 0, 161, 8, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MtiOutboundPayloadPtr out = Captured(c.rate);
        out->SetIsSpeaking(c.speaking);
        if (c.energy) out->SetSmoothedEnergy(HalynSystem::Nullable<uint32_t>(77u));
        std::string name(c.nameLength, 'n');
        for (size_t i = 0; i < name.size(); ++i) name[i] = char('a' + i % 26);
        out->SetDisplayName(name.c_str());
        uint8_t encoded[200];
        for (int i = 0; i < 200; ++i) encoded[i] = uint8_t(200 - i);
        if (c.encodedSize)
            out->GetAudioOnlyPayload()->SetEncodedData(encoded, c.encodedSize,
                                                       MediaFormat(CodecTypeSiren73d, 16000, 16, 1), 0, 0);
        HnMsOpenalHeader_t h = HeaderOf(*out->GetPayloadWithHeader());
        EXPECT_EQ(c.type, h.encoding_type);
        EXPECT_EQ(c.flags, h.flags);
        EXPECT_EQ(c.energy ? 77u : 0u, h.smoothed_energy);
        EXPECT_EQ(name.substr(0, c.writtenName), std::string(h.display_name));
        EXPECT_EQ(c.writtenEncoded, h.encoded_data_size_bytes);
        if (c.writtenEncoded) {
            EXPECT_EQ(0, std::memcmp(encoded, h.encoded_data, c.writtenEncoded));
        }
    }
}

TEST(MtiOutboundPayload, DefaultsAndText) {
    MtiOutboundPayloadPtr out = Captured(32000);
    EXPECT_FALSE(out->GetSmoothedEnergy().HasValue());
    EXPECT_FALSE(out->GetMouthPosition().HasValue());
    out->SetMouthPosition(Position());
    out->ClearMouthPosition();
    EXPECT_FALSE(out->GetMouthPosition().HasValue());
    out->SetSmoothedEnergy(5u);
    out->SetSmoothedEnergy(HalynSystem::Nullable<uint32_t>());
    EXPECT_FALSE(out->GetSmoothedEnergy().HasValue());
    out->SetUserHash(3);
    out->SetFontId(4);
    EXPECT_EQ(String("MtiOutboundPayload m_refCnt=1 m_userHash=3 m_sessionHash=0 m_isSpeaking=0 m_fontId=4"),
              out->ToString());
    EXPECT_TRUE(out->IsTypeOf("SharedStaObject"));
}

}  // namespace
