#include <gtest/gtest.h>

#include "halyn.core/MediaFormat.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "support/LogCapture.h"

using namespace HalynCore;
using HalynSystem::StringStream;
using HalynSystem::TimeSpan;

namespace {

const uint32_t kAll = 0xFFFFFFFFu;

}  // namespace

TEST(CodecTables, BestCodecFromMask) {
    struct Case {
        uint32_t available, allowed;
        uint32_t codec, rate;
    } cases[] = {
        {0, 0, 1, 32000},       {0, kAll, 1, 32000},     {0x27, kAll, 10, 48000}, {0x07, 0x03, 9, 16000},
        {0x07, kAll, 1, 32000}, {0x01, kAll, 2, 8000},   {0x80, kAll, 10, 48000}, {0x10, 0x0F, 0, 32000},
        {0x08, kAll, 0, 32000}, {0x100, kAll, 0, 32000}, {0x03, 0x01, 2, 8000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.available << "/" << c.allowed);
        EXPECT_EQ(c.codec, BestAvailableCodecType(c.available, c.allowed));
        EXPECT_EQ(c.rate, BestAvailableCodecSampleRate(c.available, c.allowed));
    }
}

TEST(CodecTables, LumoSubTypes) {
    struct Case {
        uint32_t mask, subType;
    } best[] = {{0, 1}, {0x20, 9}, {0x06, 1}, {0x01, 5}, {0x08, 0}, {0x02, 8}, {0xF0, 9}};
    for (const Case &c : best) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(c.subType, BestAvailableLumoSubType(c.mask));
    }
    struct Rank {
        uint32_t subType, rank;
    } ranks[] = {{5, 1}, {8, 2}, {1, 3}, {9, 4}, {0, 3}, {2, 3}, {10, 3}, {0xFFFFFFFF, 3}};
    for (const Rank &r : ranks) {
        SCOPED_TRACE(r.subType);
        EXPECT_EQ(r.rank, LumoSubTypeRankOrder(r.subType));
    }
    EXPECT_EQ(8000u, CodecTypeToSampleRate(2));
    EXPECT_EQ(0u, CodecTypeToLumoSubType(4));
    EXPECT_EQ(9u, CodecTypeToLumoSubType(10));
    EXPECT_EQ(CodecTypeSiren73d, LumoSubTypeToCodecType(8));
    EXPECT_EQ(48000u, LumoSubTypeToSampleRate(9));
    EXPECT_EQ(4u, DefaultP2PAvailableCodecs());
}

TEST(CodecTables, UndefinedSubTypeLogsAndContinues) {
    HalynTest::LogCapture log;
    EXPECT_EQ(CodecTypeNone, LumoSubTypeToCodecType(3));
    EXPECT_EQ(32000u, LumoSubTypeToSampleRate(7));
    ASSERT_EQ(2u, log.Count());
    EXPECT_EQ("Assertion Failure - '\"Unhandled case in LumoSubTypeToCodecType\"'", log.Lines()[0]);
    EXPECT_EQ(log.Lines()[0], log.Lines()[1]);
}

TEST(CodecTables, NamesAndPrinter) {
    EXPECT_STREQ("PCM", MediaFormat(0, 0, 0, 0).GetCodecName());
    EXPECT_STREQ("Siren14", GetCodecName(1));
    EXPECT_STREQ("SPEEX", GetCodecName(4));
    EXPECT_STREQ("UnknownCodec", GetCodecName(5));
    EXPECT_STREQ("Opus", GetCodecName(10));
    EXPECT_STREQ("UnknownCodec", GetCodecName(11));
    EXPECT_STREQ("UnknownCodec", GetCodecName(static_cast<uint32_t>(-1)));
    StringStream s;
    s << CodecTypeOpus << "," << static_cast<CodecType>(11);
    EXPECT_STREQ("CodecTypeOpus,11", s.str().c_str());
}

TEST(MediaFormat, StreamTextKeepsItsBlanks) {
    StringStream s;
    s << MediaFormat(CodecTypeSiren143d, 32000, 16, 2);
    EXPECT_STREQ(
        "{ m_codecType=CodecTypeSiren143d,  m_samplesPerSecond=32000, m_bitsPerChannel=16,"
        "m_channelsPerSample=2 }",
        s.str().c_str());
}

TEST(MediaFormat, EqualityAndCodecIndependentParts) {
    MediaFormat a(CodecTypeNone, 32000, 16, 1), b(CodecTypeOpus, 32000, 16, 1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.IsEqualExceptForCodec(b));
    MediaFormat c(CodecTypePcmu, 8000, 8, 2);
    c.SetExceptCodec(a);
    EXPECT_EQ(MediaFormat(CodecTypePcmu, 32000, 16, 1), c);
}

TEST(MediaFormat, ChannelCountOutsideOneOrTwoIsReportedAndKept) {
    HalynTest::LogCapture log;
    MediaFormat f;
    f.SetChannelsPerSample(3);
    EXPECT_EQ(3u, f.GetChannelsPerSample());
    EXPECT_EQ(1u, log.Count());
    f.SetChannelsPerSample(2);
    EXPECT_EQ(1u, log.Count());
}

TEST(MediaFormat, FrameArithmeticThroughFramesPerSecond) {
    struct Case {
        uint32_t rate, bits, channels;
        int64_t frameMs;
        uint32_t samples, bytes;
    } cases[] = {
        {32000, 16, 2, 20, 640, 2560},
        {32000, 16, 1, 30, 969, 1938},
        {48000, 16, 1, 20, 960, 1920},
        {8000, 8, 1, 20, 160, 160},
        {48000, 16, 2, 1000, 48000, 192000},
        // Outside the domain: no frame, or frames longer than a second.
        {32000, 16, 1, 0, 0, 0},
        {32000, 16, 1, 1001, 0, 0},
        {32000, 16, 1, -20, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "Hz " << c.frameMs << "ms");
        MediaFormat f(CodecTypeNone, c.rate, c.bits, c.channels);
        EXPECT_EQ(c.samples, f.GetFrameSizeSamples(TimeSpan::FromMilliseconds(c.frameMs)));
        EXPECT_EQ(c.bytes, f.GetFrameSizeBytes(TimeSpan::FromMilliseconds(c.frameMs)));
    }
}

TEST(MediaFormat, DurationAndSampleConversionNeverDivideByZero) {
    MediaFormat stereo(CodecTypeNone, 32000, 16, 2);
    EXPECT_EQ(20000, stereo.GetDuration(2560).GetTotalMicroseconds());
    EXPECT_EQ(640u, stereo.ConvertBytesToSamples(2560));
    EXPECT_EQ(2560u, stereo.ConvertSamplesToBytes(640));
    struct Case {
        MediaFormat format;
        uint32_t bytes;
    } zero[] = {
        {MediaFormat(), 640},                            // no bits at all
        {MediaFormat(CodecTypeNone, 32000, 4, 1), 640},  // under a byte per sample frame
        {stereo, 0},                                     // no sample frame
        {stereo, 3},                                     // less than one sample frame
        {stereo, 128004},                                // more than a second
        {MediaFormat(CodecTypeNone, 0, 16, 1), 640},     // no rate
    };
    for (const Case &c : zero) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(0, c.format.GetDuration(c.bytes).GetTotalMicroseconds());
    }
    EXPECT_EQ(0u, MediaFormat().ConvertBytesToSamples(640));
}
