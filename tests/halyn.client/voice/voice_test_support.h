// Shared by the voice processor's unit tests: tone frames, the real mixer
// behind a stand-in audio unit, received items and roster updates, and a
// hand-driven voice clock.
#pragma once

#include <cmath>
#include <cstdint>

#include "halyn.client/voice/VoiceClock.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/MtiInboundPayload.h"
#include "support/Tone.h"

namespace VoiceTest {

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

// 20 ms of a sine (amplitude 0: silence) at rate, from sample offset.
inline MediaPayloadPtr Tone(uint32_t rate, double hz, double amplitude, uint64_t offset = 0) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(0, rate, 16, 1), rate / 50 * 2));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < rate / 50; ++i)
        s[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(offset + i) / rate));
    return p;
}

inline HalynSystem::SmartPtr<HalynMedia::MtiInboundAudioPayload> Item(MediaPayloadPtr pcm, uint32_t userHash,
                                                                      uint32_t sessionHash = 0) {
    auto item = HalynMedia::MtiInboundAudioPayload::Create(pcm, MediaPayloadPtr());
    item->SetUserHash(userHash);
    item->SetSessionHash(sessionHash);
    return item;
}

// Level of hz in a mixed stereo frame, left plus right (a talker's pan
// moves it between them); 0 without a frame.
inline double MixLevel(HalynMediaHna::HnaRenderContext &context, double hz = 1000) {
    auto mixed = context.Mix();
    if (mixed.GetError() || !mixed.GetValue()) return 0;
    const MediaPayloadPtr &m = mixed.GetValue();
    const int16_t *s = reinterpret_cast<const int16_t *>(m->GetPayloadData());
    const size_t frames = m->GetPayloadDataSize() / 4;
    const double rate = context.GetOutputRate();
    return HalynTest::GoertzelLevel(s, frames, hz, rate, 2) + HalynTest::GoertzelLevel(s + 1, frames, hz, rate, 2);
}

// An audio unit that is only its render side: the real mixer.
class MixerUnit : public HalynMedia::AudioUnit {
public:
    static HalynSystem::SmartPtr<MixerUnit> Create(uint32_t rate = 32000) {
        return HalynSystem::SmartPtr<MixerUnit>::FromNew(new MixerUnit(rate));
    }
    HalynSystem::SmartPtr<HalynMediaHna::HnaRenderContext> m_context;
    bool m_openForRender = true;

    uint32_t Open(const HalynMedia::DeviceId &, uint32_t, const HalynMedia::DeviceId &, uint32_t, uint32_t, bool,
                  bool) override {
        return 0;
    }
    void Close() override {}
    bool GetIsOpenForCapture() const override { return false; }
    bool GetIsOpenForRender() const override { return m_openForRender; }
    const HalynMedia::DeviceId &GetCaptureDeviceId() const override { return m_id; }
    uint32_t GetNativeSampleRate() const override { return m_context->GetOutputRate(); }
    const HalynMedia::DeviceId &GetRenderDeviceId() const override { return m_id; }
    HalynSystem::MethodResult<void *> GetBuffer(uint32_t) override { return HalynSystem::VoidMethodResult(3091); }
    HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t, void *, void *) override { return 0; }
    HalynSystem::MethodResult<MediaPayloadPtr> Mix() override { return m_context->Mix(); }
    HalynMedia::RenderContextPtr GetContext() override { return m_context; }
    HalynSystem::MethodResult<MediaPayloadPtr> Read(uint32_t) override { return HalynSystem::VoidMethodResult(3091); }
    bool HasEmbeddedAEC() const override { return false; }
    bool IsPreloadedSource() const override { return false; }
    void GetStats(HalynMedia::CaptureDeviceStats &, HalynMedia::RenderDeviceStats &) override {}
    void Monitor(const HalynSystem::String &, const MediaPayloadPtr &) override {}
    void CloseAllMonitorFiles() override {}

private:
    explicit MixerUnit(uint32_t rate) : m_context(HalynMediaHna::HnaRenderContext::Create(rate)) {}
    HalynMedia::DeviceId m_id;
};

// The voice clock, moved by hand while a test holds it: from a fixed start,
// or (realBase) the monotonic tick plus what the test added, for stamps
// that the RTP layer takes from the real clock.
class ManualVoiceClock {
public:
    explicit ManualVoiceClock(bool realBase = false) {
        s_realBase = realBase;
        s_offset = realBase ? 0 : 1000000000;
        HalynClient::VoiceClock::SetNowFunction(&Now);
    }
    ~ManualVoiceClock() { HalynClient::VoiceClock::SetNowFunction(nullptr); }
    void AdvanceMs(int64_t ms) { s_offset += uint64_t(ms) * 1000; }
    // Back to where it started.
    void Reset() { s_offset = s_realBase ? 0 : 1000000000; }

private:
    static HalynSystem::DateTime Now() {
        const uint64_t base = s_realBase ? HalynSystem::DateTime::GetTickCount().GetTotalMicroseconds() : 0;
        return HalynSystem::DateTime(base + s_offset);
    }
    static inline bool s_realBase = false;
    static inline uint64_t s_offset = 0;
};

}  // namespace VoiceTest
