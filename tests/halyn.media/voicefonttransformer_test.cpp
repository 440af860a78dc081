// The voice-font transformer: the wrapper's Init errors passed on, 16-bit
// payloads only, and the font running in place with the ids kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/VoiceFontTransformer.h"

using namespace HalynMedia;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynSystem::TimeSpan;

namespace {

const char kEcho[] =
    "<voicefont><void property=\"echo\"><void property=\"args\"><void index=\"0\"><float>0.4</float></void>"
    "<void index=\"1\"><float>800</float></void></void><void property=\"type\"><int>1</int></void></void></voicefont>";
const MediaFormat kPcm16k(HalynCore::CodecTypeNone, 16000, 16, 1);

}  // namespace

TEST(VoiceFontTransformer, CreatePassesTheFontsErrorsOn) {
    const std::string badDelta =
        "<FontDeltas><FontDelta><Tag index=\"255\">echo</Tag><Value>1</Value></FontDelta></FontDeltas>";
    const struct {
        const char *what;
        VoiceFontTransform transform;
        MediaFormat format;
        uint32_t error;
    } cases[] = {
        {"a font at 16 kHz", VoiceFontTransform(kEcho, "", 7), kPcm16k, 0},
        {"44.1 kHz", VoiceFontTransform(kEcho, "", 7), MediaFormat(HalynCore::CodecTypeNone, 44100, 16, 1), 3001},
        {"a delta naming nothing", VoiceFontTransform(kEcho, badDelta.c_str(), 7), kPcm16k, 3001},
        {"an unknown property", VoiceFontTransform("<voicefont><void property=\"x\"/></voicefont>", "", 7), kPcm16k,
         3003},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HalynSystem::MethodResult<VoiceFontTransformerPtr> made =
            VoiceFontTransformer::Create(c.transform, c.format, TimeSpan::FromMilliseconds(20));
        EXPECT_EQ(c.error, made.GetError());
        EXPECT_EQ(c.error != 0, made.GetValue().IsNull());
        if (!c.error) {
            EXPECT_EQ(7u, made.GetValue()->GetFontId());
            EXPECT_EQ(c.format, made.GetValue()->GetMediaFormat());
            EXPECT_EQ(20, made.GetValue()->GetFrameInterval().GetTotalMilliseconds());
        }
    }
}

TEST(VoiceFontTransformer, RunsOn16BitPayloadsOnly) {
    VoiceFontTransformerPtr t =
        VoiceFontTransformer::Create(VoiceFontTransform(kEcho, "", 3), kPcm16k, TimeSpan::FromMilliseconds(20))
            .GetValue();
    ASSERT_FALSE(t.IsNull());
    MediaPayload eight(MediaFormat(HalynCore::CodecTypeNone, 16000, 8, 1), 320);
    EXPECT_EQ(3003u, t->Transform(eight));

    // The font's one caller frame of delay: the first frame comes back as
    // the processed silence the wrapper starts with.
    bool changed = false;
    for (int call = 0; call < 40; ++call) {
        MediaPayload frame(kPcm16k, 640);
        int16_t *s = reinterpret_cast<int16_t *>(frame.GetPayloadData());
        for (int i = 0; i < 320; ++i) s[i] = int16_t(8000.0 * std::sin(0.07 * (call * 320 + i)));
        const std::vector<int16_t> before(s, s + 320);
        EXPECT_EQ(0u, t->Transform(frame));
        changed = changed || std::vector<int16_t>(s, s + 320) != before;
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(0u, t->Update(VoiceFontTransform(kEcho, "", 9), 16000).GetError());
    EXPECT_EQ(3u, t->GetFontId());  // Update keeps the id
    EXPECT_EQ(3003u,
              t->Update(VoiceFontTransform("<voicefont><void property=\"x\"/></voicefont>", "", 9), 16000).GetError());
}

TEST(VoiceFontTransformer, ItsFontSoundsOnceTheEngineBuiltBesideItIsThere) {
    // The engine is made beside the audio thread: frames before it is taken
    // in come out silent, then the font runs.
    VoiceFontTransformerPtr t =
        VoiceFontTransformer::Create(VoiceFontTransform(kEcho, "", 3), kPcm16k, TimeSpan::FromMilliseconds(20))
            .GetValue();
    ASSERT_FALSE(t.IsNull());
    int sounding = 0;
    for (int call = 0; call < 500 && sounding < 320 * 5; ++call) {
        MediaPayload frame(kPcm16k, 640);
        int16_t *s = reinterpret_cast<int16_t *>(frame.GetPayloadData());
        for (int i = 0; i < 320; ++i) s[i] = int16_t(8000.0 * std::sin(0.07 * (call * 320 + i)));
        EXPECT_EQ(0u, t->Transform(frame));
        for (int i = 0; i < 320; ++i) sounding += s[i] != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(sounding, 320 * 5);
}
