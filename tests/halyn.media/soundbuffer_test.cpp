#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halyn.media/Module.h"
#include "halyn.media/SoundBuffer.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.system/Errors.h"

using namespace HalynMedia;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::MethodResult;

namespace {

const MediaFormat kMono16k(0, 16000, 16, 1);

MediaPayloadPtr Frame(int16_t value) {
    MediaPayloadPtr p(new MediaPayload(kMono16k, 640));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (int i = 0; i < 320; ++i) s[i] = value;
    return p;
}

int16_t First(const MediaPayloadPtr &p) { return reinterpret_cast<const int16_t *>(p->GetPayloadData())[0]; }

TEST(SoundBufferRecorder, RecordsIntoTheBufferAndCopiesOnRequest) {
    CircularMediaBufferPtr buffer = CircularMediaBuffer::Create(10);
    HalynSystem::SmartPtr<SoundBufferRecorder> rec = SoundBufferRecorder::Create(buffer);
    EXPECT_TRUE(rec->IsTypeOf("RenderDeviceBase"));
    EXPECT_FALSE(rec->GetIsOpen());
    EXPECT_FALSE(rec->HasClock());
    EXPECT_EQ(32000u, SoundBufferRecorder::Create(CircularMediaBufferPtr())->GetNativeSampleRate());
    RenderContextPtr ctx = rec->GetContext();
    EXPECT_EQ(ctx, rec->GetContext());
    EXPECT_EQ(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, ctx->GetDistanceModel());
    EXPECT_EQ(100.0, ctx->GetMaxGain());

    MethodResult<RenderDeviceSourcePtr> src = ctx->CreateSource();
    ASSERT_TRUE(src.Succeeded());
    MethodResult<RenderDeviceSourcePtr> second = ctx->CreateSource();
    EXPECT_EQ(HalynSystem::kErrorSourceAlreadyExists, second.GetError());
    EXPECT_TRUE(second.GetValue().IsNull());
    for (int16_t v = 1; v <= 3; ++v) {
        MediaPayloadPtr p = Frame(v);
        EXPECT_TRUE(src.GetValue()->Write(p, false).Succeeded());
        EXPECT_TRUE(p.IsNull());
    }
    EXPECT_EQ(16000u, rec->GetNativeSampleRate());
    CircularMediaBufferPtr copy = rec->GetBuffer();
    MediaPayloadPtr more = Frame(4);
    src.GetValue()->Write(more, false);
    for (int16_t v = 1; v <= 3; ++v) {
        MediaPayloadPtr p = copy->Read();
        ASSERT_FALSE(p.IsNull());
        EXPECT_EQ(v, First(p));
    }
    EXPECT_TRUE(copy->Read().IsNull());  // the fourth frame went to the original only

    ctx->DeleteSource(src.GetValue());
    EXPECT_TRUE(ctx->CreateSource().Succeeded());
    // A closed source drops what it is given.
    src.GetValue()->Close();
    MediaPayloadPtr late = Frame(9);
    EXPECT_EQ(HalynSystem::kErrorInvalidState, src.GetValue()->Write(late, false).GetError());
    EXPECT_TRUE(late.IsNull());

    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, rec->GetBuffer(960).GetError());
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, rec->Mix().GetError());
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, rec->ReleaseBuffer(960, nullptr, nullptr).GetError());
}

TEST(SoundBufferPlayer, ReplaysEveryFrameThenEnds) {
    std::vector<int16_t> data(100 * 320);
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i / 320 + 1);
    CircularMediaBufferPtr buffer = CircularMediaBuffer::Create(data.data(), uint32_t(data.size() * 2), kMono16k);
    HalynSystem::SmartPtr<SoundBufferPlayer> player = SoundBufferPlayer::Create(buffer);
    EXPECT_EQ(HalynSystem::kErrorInvalidState, player->Read(320).GetError());
    for (int pass = 0; pass < 2; ++pass) {  // reopening starts over
        SCOPED_TRACE(pass);
        ASSERT_TRUE(player->Open(16000, 60, true).Succeeded());
        EXPECT_EQ(HalynSystem::kErrorInvalidState, player->Open(16000, 60, true).GetError());
        EXPECT_EQ(kMono16k, player->GetMediaFormat());
        for (int16_t f = 1; f <= 100; ++f) {
            MethodResult<MediaPayloadPtr> r = player->Read(320);
            ASSERT_TRUE(r.Succeeded()) << f;
            EXPECT_EQ(f, First(r.GetValue()));
        }
        EXPECT_EQ(HalynSystem::kErrorNoDataNow, player->Read(320).GetError());
        EXPECT_FALSE(player->GetIsOpen());
        EXPECT_EQ(HalynSystem::kErrorInvalidState, player->Read(320).GetError());
    }
    // A frame of another size ends the replay the same way.
    ASSERT_TRUE(player->Open(32000, 60, true).Succeeded());
    EXPECT_EQ(HalynSystem::kErrorNoDataNow, player->Read(640).GetError());
    EXPECT_TRUE(player->IsPreloadedSource());
    EXPECT_NE(std::string::npos, std::string(player->ToString().c_str()).find(" m_isOpen=0 m_deviceId=DeviceId"));
}

TEST(VoiceFontTransform, EmptinessEqualityAndText) {
    VoiceFontTransform none("", "delta", 5);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_STREQ("Empty VoiceFontTransform", none.ToString().c_str());
    VoiceFontTransform a("def", "delta", 1), b("def", "delta", 2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, VoiceFontTransform("def", "other", 1));
    EXPECT_STREQ("Active VoiceFontTransorm", a.ToString().c_str());
    HalynSystem::SmartPtr<AudioProcessedEvent> e = AudioProcessedEvent::Create(0.5, 1.f, 2.f, 3.f, true);
    HalynSystem::SmartPtr<AudioProcessedEvent> copy(e->DeepCopy());
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(e.Get(), copy.Get());
    EXPECT_TRUE(copy->GetIsSpeaking());
    EXPECT_EQ(0.5, copy->GetEnergy());
    EXPECT_EQ(3.f, copy->GetSpeechThresholdMeter());
}

}  // namespace
