#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halyn.core/CoreStats.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Log.h"
#include "halyn/hn_memory.h"
#include "support/LogCapture.h"

#include <unistd.h>

using namespace HalynCore;
using HalynSystem::String;

namespace {

MediaFormat Pcm(uint32_t rate, uint32_t bits, uint32_t channels) {
    return MediaFormat(CodecTypeNone, rate, bits, channels);
}

MediaPayloadPtr FromSamples(const MediaFormat &format, const std::vector<int16_t> &samples) {
    uint32_t size = static_cast<uint32_t>(samples.size() * 2);
    MediaPayloadPtr p(new MediaPayload(format, size));
    std::memcpy(p->GetPayloadData(), samples.data(), size);
    return p;
}

std::vector<int16_t> Samples(const MediaPayload &p) {
    std::vector<int16_t> out(p.GetPayloadDataSize() / 2);
    if (!out.empty()) std::memcpy(out.data(), p.GetPayloadData(), out.size() * 2);
    return out;
}

// A 20 ms tone made by sox: raw signed 16-bit samples, undithered.
std::vector<int16_t> SoxTone(uint32_t rate, uint32_t channels, const char *synth) {
    char dir[] = "/tmp/halyn_tone_XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string path = std::string(dir) + "/tone.raw";
    std::string cmd = "sox -D -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) +
                      " -e signed-integer -t raw " + path + " synth 0.02 " + synth + " 2>/dev/null";
    std::vector<int16_t> samples;
    if (std::system(cmd.c_str()) == 0) {
        if (FILE *f = std::fopen(path.c_str(), "rb")) {
            int16_t s;
            while (std::fread(&s, sizeof s, 1, f) == 1) samples.push_back(s);
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
    return samples;
}

int16_t ReferenceSum(int16_t a, int16_t b) {
    float sum = float(a) + float(b);
    if (sum > 32767.f) return 32767;
    if (sum < -32768.f) return -32768;
    return int16_t(sum);
}

}  // namespace

TEST(MediaPayload, BlocksAreAlignedZeroedAndCounted) {
    uint32_t made = HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsAllocated);
    uint32_t freed = HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsFreed);
    {
        MediaPayload p(Pcm(48000, 16, 2), 3840);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p.GetPayloadData()) % 128);
        for (uint32_t i = 0; i < 3840; ++i) ASSERT_EQ(0, p.GetPayloadData()[i]);
        EXPECT_EQ(made + 1, HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsAllocated));
        EXPECT_EQ(freed, HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsFreed));
        MediaPayload empty;
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_EQ(nullptr, empty.GetPayloadData());
    }
    EXPECT_EQ(made + 2, HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsAllocated));
    EXPECT_EQ(freed + 2, HalynSystem::GetStat<uint32_t>(g_stats, StatMediaPayloadsFreed));
    ASSERT_EQ(9u, g_stats.m_nentries);
    EXPECT_STREQ("Media Payloads Allocated", g_stats.m_entries[StatMediaPayloadsAllocated].m_name);
    EXPECT_STREQ("Num Codec Threads", g_stats.m_entries[0].m_name);
    // The first six slots show the configuration record's words.
    EXPECT_EQ(g_hn_sdk_config.processing_mode, HalynSystem::GetStat<uint32_t>(g_stats, StatNumWebThreads));
    EXPECT_EQ(g_hn_sdk_config.spare_word_1, HalynSystem::GetStat<uint32_t>(g_stats, StatUpstreamJitterFrameCount));
}

TEST(MediaPayload, TrimAndDetach) {
    HalynTest::LogCapture log;
    MediaPayload p(Pcm(16000, 16, 1), 640);
    for (int i = 0; i < 640; ++i) p.GetPayloadData()[i] = uint8_t(i);
    p.TrimFront(100);
    EXPECT_EQ(540u, p.GetPayloadDataSize());
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_EQ(20000, p.GetDuration().GetTotalMicroseconds());  // the whole block
    EXPECT_EQ(100, p.GetPayloadData()[0]);
    EXPECT_TRUE(log.Lines().empty());

    uint8_t *block = p.DetachPayloadData();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 128);
    EXPECT_EQ(100, block[0]);
    EXPECT_EQ(uint8_t(639), block[539]);
    MediaPayload::FreeBlock(block);
    EXPECT_EQ(0u, p.GetPayloadDataSize());
    EXPECT_TRUE(p.IsEmpty());

    MediaPayload q(Pcm(16000, 16, 1), 640);
    q.TrimFront(1000);
    EXPECT_EQ(0u, q.GetPayloadDataSize());
    EXPECT_EQ(1u, log.Count());
    uint8_t *whole = MediaPayload(Pcm(16000, 16, 1), 64).DetachPayloadData();
    EXPECT_NE(nullptr, whole);
    MediaPayload::FreeBlock(whole);
}

TEST(MediaPayload, MixEdgeCases) {
    HalynTest::LogCapture log;
    MediaFormat mono = Pcm(32000, 16, 1);
    MediaPayloadPtr a = FromSamples(mono, {30000, -30000, 5, -7});
    MediaPayloadPtr b = FromSamples(mono, {10000, -10000, -2, 3});
    a->Mix(*b);
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, 3, -4}), Samples(*a));

    // Formats that differ leave the payload untouched and log nothing.
    MediaPayloadPtr c = FromSamples(Pcm(48000, 16, 1), {1, 1, 1, 1});
    a->Mix(*c);
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, 3, -4}), Samples(*a));
    EXPECT_TRUE(log.Lines().empty());

    // Size mismatch and encoded formats are contract failures.
    MediaPayloadPtr shorter = FromSamples(mono, {1, 1});
    a->Mix(*shorter);
    MediaFormat opus(CodecTypeOpus, 48000, 16, 1);
    MediaPayloadPtr e1 = FromSamples(opus, {1}), e2 = FromSamples(opus, {2});
    e1->Mix(*e2);
    EXPECT_EQ(2u, log.Count());
    EXPECT_EQ((std::vector<int16_t>{1}), Samples(*e1));

    // 8-bit samples are signed bytes.
    MediaFormat bytes = Pcm(8000, 8, 1);
    MediaPayload x(bytes, 3), y(bytes, 3);
    const int8_t xs[3] = {100, -100, -3}, ys[3] = {100, -100, 1};
    std::memcpy(x.GetPayloadData(), xs, 3);
    std::memcpy(y.GetPayloadData(), ys, 3);
    x.Mix(y);
    EXPECT_EQ(127, int8_t(x.GetPayloadData()[0]));
    EXPECT_EQ(-128, int8_t(x.GetPayloadData()[1]));
    EXPECT_EQ(-2, int8_t(x.GetPayloadData()[2]));

    // A zero format (as a packet might claim) mixes nothing and survives.
    MediaPayload z1(MediaFormat(), 64), z2(MediaFormat(), 64);
    z1.Mix(z2);
    EXPECT_EQ(0, z1.GetDuration().GetTotalMicroseconds());
}

TEST(MediaPayload, MixTonesAgainstFloatReference) {
    for (uint32_t rate : {32000u, 48000u}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> t1 = SoxTone(rate, 1, "sine 1000 vol 0.9");
        std::vector<int16_t> t2 = SoxTone(rate, 1, "sine 1000 vol 0.8");
        if (t1.empty() || t2.empty()) GTEST_SKIP() << "sox is not available";
        ASSERT_EQ(rate / 50, t1.size());
        MediaFormat f = Pcm(rate, 16, 1);
        MediaPayloadPtr a = FromSamples(f, t1), b = FromSamples(f, t2);
        a->Mix(*b);
        std::vector<int16_t> got = Samples(*a);
        size_t clamped = 0;
        for (size_t i = 0; i < t1.size(); ++i) {
            ASSERT_EQ(ReferenceSum(t1[i], t2[i]), got[i]) << i;
            clamped += got[i] == 32767 || got[i] == -32768;
        }
        EXPECT_GT(clamped, 0u);  // two loud tones in phase must clip
    }
}

TEST(MediaPayload, MixAfterOddTrimReadsUnalignedSamples) {
    std::vector<int16_t> tone = SoxTone(48000, 1, "sine 1000 vol 0.5");
    if (tone.empty()) GTEST_SKIP() << "sox is not available";
    MediaFormat f = Pcm(48000, 16, 1);
    uint32_t bytes = uint32_t(tone.size() * 2);
    // The other payload starts one byte into its block.
    MediaPayload odd(f, bytes + 1);
    std::memcpy(odd.GetPayloadData() + 1, tone.data(), bytes);
    odd.TrimFront(1);
    MediaPayloadPtr a = FromSamples(f, tone);
    a->Mix(odd);
    std::vector<int16_t> got = Samples(*a);
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(ReferenceSum(tone[i], tone[i]), got[i]);
}

TEST(MediaPayload, MonoAndStereoConversion) {
    MediaPayloadPtr stereo = FromSamples(Pcm(32000, 16, 2), {3, 4, -3, -4, 32767, 32767});
    MediaPayloadPtr mono = stereo->ConvertToMono();
    EXPECT_EQ(1u, mono->GetMediaFormat().GetChannelsPerSample());
    EXPECT_EQ((std::vector<int16_t>{3, -3, 32767}), Samples(*mono));

    MediaPayload bytes(Pcm(8000, 8, 2), 2);
    bytes.GetPayloadData()[0] = uint8_t(-3);
    bytes.GetPayloadData()[1] = uint8_t(-4);
    MediaPayloadPtr byteMono = bytes.ConvertToMono();
    EXPECT_EQ(-3, int8_t(byteMono->GetPayloadData()[0]));

    MediaPayloadPtr one = FromSamples(Pcm(32000, 16, 1), {7, -8});
    EXPECT_EQ((std::vector<int16_t>{7, 0, -8, 0}), Samples(*one->ConvertToStereo(true, false)));
    EXPECT_EQ((std::vector<int16_t>{0, 7, 0, -8}), Samples(*one->ConvertToStereo(false, true)));
    EXPECT_EQ(2u, one->ConvertToStereo(true, true)->GetMediaFormat().GetChannelsPerSample());

    // Formats already in the asked layout are deep copies.
    EXPECT_TRUE(*one->ConvertToMono() == *one);
    EXPECT_TRUE(*stereo->ConvertToStereo(true, true) == *stereo);
}

TEST(MediaPayload, ConversionOfTonesAgainstFloatReference) {
    std::vector<int16_t> st = SoxTone(48000, 2, "sine 1000 sine 1500 vol 0.9");
    std::vector<int16_t> mo = SoxTone(32000, 1, "sine 1000 vol 0.7");
    if (st.empty() || mo.empty()) GTEST_SKIP() << "sox is not available";
    MediaPayloadPtr stereo = FromSamples(Pcm(48000, 16, 2), st);
    std::vector<int16_t> down = Samples(*stereo->ConvertToMono());
    ASSERT_EQ(st.size() / 2, down.size());
    for (size_t i = 0; i < down.size(); ++i)
        ASSERT_EQ(int16_t((float(st[2 * i]) + float(st[2 * i + 1])) * 0.5f), down[i]) << i;

    MediaPayloadPtr mono = FromSamples(Pcm(32000, 16, 1), mo);
    std::vector<int16_t> up = Samples(*mono->ConvertToStereo(true, true));
    ASSERT_EQ(mo.size() * 2, up.size());
    for (size_t i = 0; i < mo.size(); ++i) {
        ASSERT_EQ(mo[i], up[2 * i]);
        ASSERT_EQ(mo[i], up[2 * i + 1]);
    }
}

TEST(MediaPayload, DeepCopyAppendAndResample) {
    MediaPayloadPtr p = FromSamples(Pcm(32000, 16, 1), {1, 2, 3, 4});
    p->TrimFront(2);
    p->SetIsSpeaking(true);
    p->SetEnergy(0.25);
    p->SetSmoothedEnergy(7u);
    p->SetCurrentIntervalCount(9);
    p->SetParticipantUri(SipUri(String("alice"), String("host1")));
    p->SetSessionHandle(String("s1"));
    const uint8_t enc[3] = {9, 8, 7};
    p->SetEncodedData(enc, 3, MediaFormat(CodecTypeOpus, 48000, 16, 1), 1234, 56);

    MediaPayloadPtr c = p->DeepCopy();
    EXPECT_TRUE(*c == *p);
    EXPECT_EQ(6u, c->GetPayloadDataSize());
    EXPECT_NE(p->GetPayloadData(), c->GetPayloadData());
    EXPECT_TRUE(c->GetIsSpeaking().HasValue() && c->GetIsSpeaking().GetValue());
    EXPECT_EQ(0.25, c->GetEnergy().GetValue());
    EXPECT_EQ(7u, c->GetSmoothedEnergy().GetValue());
    EXPECT_EQ(9u, c->GetCurrentIntervalCount());
    EXPECT_EQ(1234u, c->GetTimeStamp());
    EXPECT_EQ(56u, c->GetSeqno());
    ASSERT_EQ(3u, c->GetEncodedDataSize());
    EXPECT_NE(p->GetEncodedData(), c->GetEncodedData());
    EXPECT_EQ(0, std::memcmp(enc, c->GetEncodedData(), 3));
    EXPECT_TRUE(c->GetParticipantUri() == p->GetParticipantUri());
    EXPECT_TRUE(c->GetSessionHandle().empty());

    p->ClearEnergy();
    EXPECT_FALSE(p->DeepCopy()->GetEnergy().HasValue());
    uint8_t *detached = p->DetachEncodedData();
    EXPECT_EQ(0u, p->GetEncodedDataSize());
    hn_free_internal(detached);

    MediaPayloadPtr tail = FromSamples(Pcm(32000, 16, 1), {5, 6});
    c->Append(*tail);
    EXPECT_EQ((std::vector<int16_t>{2, 3, 4, 5, 6}), Samples(*c));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c->GetPayloadData()) % 128);

    MediaPayload frame(Pcm(32000, 16, 1), 640);
    frame.GetPayloadData()[0] = 1;
    MediaPayloadPtr resampled = frame.CloneForResample(48000);
    EXPECT_EQ(960u, resampled->GetPayloadDataSize());
    EXPECT_EQ(48000u, resampled->GetMediaFormat().GetSamplesPerSecond());
    EXPECT_EQ(0, resampled->GetPayloadData()[0]);
    EXPECT_EQ(0u, MediaPayload(MediaFormat(), 640).CloneForResample(48000)->GetPayloadDataSize());
}
