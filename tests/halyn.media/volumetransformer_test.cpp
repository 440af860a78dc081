// Volume scaling of PCM payloads: the gain table, the forms of Transform,
// clipping and the overflow count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/VolumeTransformer.h"
#include "support/LogCapture.h"

using namespace HalynMedia;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;

namespace {

const MediaFormat kPcm(HalynCore::CodecTypeNone, 32000, 16, 1);

std::vector<int16_t> Apply(VolumeTransformer &t, const std::vector<int16_t> &in,
                           void (*apply)(VolumeTransformer &, MediaPayload &), const MediaFormat &format = kPcm) {
    MediaPayload p(format, uint32_t(in.size() * 2));
    std::memcpy(p.GetPayloadData(), in.data(), in.size() * 2);
    apply(t, p);
    const int16_t *s = reinterpret_cast<const int16_t *>(p.GetPayloadData());
    return std::vector<int16_t>(s, s + in.size());
}

}  // namespace

TEST(VolumeTransformer, GainTable) {
    VolumeTransformerPtr t = VolumeTransformer::Create();
    EXPECT_EQ(0.0, t->ConvertVolumeToGain(0));
    EXPECT_EQ(1.0, t->ConvertVolumeToGain(50));
    EXPECT_NEAR(316.23, t->ConvertVolumeToGain(100), 0.01);
    EXPECT_EQ(t->ConvertVolumeToGain(100), t->ConvertVolumeToGain(150));
    EXPECT_NEAR(-49.0, 20.0 * std::log10(t->ConvertVolumeToGain(1)), 1e-9);
}

TEST(VolumeTransformer, FormsOfTransform) {
    VolumeTransformerPtr t = VolumeTransformer::Create();
    const std::vector<int16_t> in = {1000, -1000, 20000, -20000, 3};
    const struct {
        const char *what;
        void (*apply)(VolumeTransformer &, MediaPayload &);
        std::vector<int16_t> out;
    } cases[] = {
        {"volume 50 leaves it", [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 50u); }, in},
        {"volume 0 zeroes", [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 0u); }, {0, 0, 0, 0, 0}},
        {"gain 2 doubles, clipped at the limits",
         [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 2.0, 50u, false); },
         {2000, -2000, 32767, -32768, 6}},
        {"gain 0 zeroes",
         [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 0.0, 50u, false); },
         {0, 0, 0, 0, 0}},
        {"muted zeroes",
         [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 1.0, 70u, true); },
         {0, 0, 0, 0, 0}},
        {"volume 44 is -6 dB, truncated toward zero",
         [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 44u); },
         {int16_t(1000 * std::pow(10.0, -0.3)), int16_t(-1000 * std::pow(10.0, -0.3)),
          int16_t(20000 * std::pow(10.0, -0.3)), int16_t(-20000 * std::pow(10.0, -0.3)), 1}},
        {"the extra factor multiplies",
         [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 2.0, 50u, false, 0.5); }, in},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.out, Apply(*t, in, c.apply));
    }
    // 8-bit samples are signed and limited to 127/-128.
    MediaPayload eight(MediaFormat(HalynCore::CodecTypeNone, 8000, 8, 1), 3);
    int8_t *b = reinterpret_cast<int8_t *>(eight.GetPayloadData());
    b[0] = 100, b[1] = -100, b[2] = 10;
    t->Transform(eight, 2.0, 50, false);
    EXPECT_EQ(127, b[0]);
    EXPECT_EQ(-128, b[1]);
    EXPECT_EQ(20, b[2]);
    // Non-PCM payloads are refused with the check.
    HalynTest::LogCapture log;
    std::vector<int16_t> coded = Apply(
        *t, in, [](VolumeTransformer &v, MediaPayload &p) { v.Transform(p, 70u); },
        MediaFormat(HalynCore::CodecTypeOpus, 48000, 16, 1));
    EXPECT_EQ(in, coded);
    EXPECT_TRUE(log.SawAssert("payload->GetMediaFormat().GetCodecType() == CodecTypeNone"));
}

TEST(VolumeTransformer, OverflowCountsClippedSamples) {
    VolumeTransformerPtr t = VolumeTransformer::Create();
    for (int clipped : {16, 17}) {
        SCOPED_TRACE(clipped);
        MediaPayload p(kPcm, 640 * 2);
        int16_t *s = reinterpret_cast<int16_t *>(p.GetPayloadData());
        for (int i = 0; i < 640; ++i) s[i] = i < clipped ? 20000 : 100;
        t->Transform(p, 2.0, 50, false, 1.0);
        EXPECT_EQ(clipped > 16, t->GetHadOverflow());  // more than truncate(0.025 x 640)
        EXPECT_EQ(2.0, t->GetLastGain());
    }
    MediaPayload p(kPcm, 640 * 2);
    t->Transform(p, 1.0, 50, false, 1.0);
    EXPECT_FALSE(t->GetHadOverflow());  // cleared, even when nothing is scaled
}

TEST(VolumeTransformer, NotANumberGainGivesSilence) {
    // A NaN product has no integer value: it becomes 0, never a full-scale
    // sample, and it is not counted as clipped.
    struct Case {
        double gain, extra;
        uint32_t bits;
    } cases[] = {{NAN, 1.0, 16}, {1.0, NAN, 16}, {-NAN, 2.0, 16}, {NAN, 1.0, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.extra << " bits " << c.bits);
        VolumeTransformerPtr t = VolumeTransformer::Create();
        const MediaFormat format(HalynCore::CodecTypeNone, 32000, c.bits, 1);
        MediaPayload p(format, 640 * 2);
        uint8_t *bytes = p.GetPayloadData();
        for (uint32_t i = 0; i < 640 * 2; ++i) bytes[i] = uint8_t(i * 37 + 11);
        t->Transform(p, c.gain, 60, false, c.extra);
        for (uint32_t i = 0; i < 640 * 2; ++i) ASSERT_EQ(bytes[i], 0) << i;
        EXPECT_FALSE(t->GetHadOverflow());
    }
}
