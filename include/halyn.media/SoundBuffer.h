// Devices over a CircularMediaBuffer: a recorder (a render device whose one
// source writes every payload into the buffer as it is) and a player (a
// capture device that replays the buffer 20 ms at a time). They live on the
// apartment that opened them; the buffer itself is free-threaded, so a copy
// of a recording may be taken elsewhere while it is written.
#pragma once

#include <cstdint>

#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/DeviceInterfaces.h"

namespace HalynMedia {

class SoundBufferRecorderSource : public RenderDeviceSourceBase {
    HALYN_CLASS_NAME(SoundBufferRecorderSource, RenderDeviceSourceBase)

    static HalynSystem::SmartPtr<SoundBufferRecorderSource> Create(const CircularMediaBufferPtr &buffer);

    // Positions and gains do not apply to a recording.
    HalynSystem::VoidMethodResult SetSpeakingPosition(const HalynCore::Position &, bool) override { return 0; }
    HalynSystem::VoidMethodResult SetReferenceDistance(double) override { return 0; }
    HalynSystem::VoidMethodResult SetRolloffFactor(double) override { return 0; }
    HalynSystem::VoidMethodResult SetMaxDistance(double) override { return 0; }
    HalynSystem::VoidMethodResult SetGain(double) override { return 0; }
    // Into the buffer as it is. After Close the payload is dropped and the
    // result is 3002.
    HalynSystem::VoidMethodResult Write(HalynCore::MediaPayloadPtr &payload, bool unused) override;
    // Releases the buffer.
    HalynSystem::VoidMethodResult Close() override;

private:
    explicit SoundBufferRecorderSource(const CircularMediaBufferPtr &buffer) : m_buffer(buffer) {}
    CircularMediaBufferPtr m_buffer;
};

class SoundBufferRecorderContext : public RenderContextBase {
    HALYN_CLASS_NAME(SoundBufferRecorderContext, RenderContextBase)

    static HalynSystem::SmartPtr<SoundBufferRecorderContext> Create(const CircularMediaBufferPtr &buffer);
    ~SoundBufferRecorderContext() override;

    const HalynCore::Position &GetListeningPosition() const override { return m_listeningPosition; }
    HalynSystem::VoidMethodResult SetListeningPosition(const HalynCore::Position &position) override;
    HalynCore::ChannelRolloffCurveType GetDistanceModel() const override { return m_distanceModel; }
    HalynSystem::VoidMethodResult SetDistanceModel(HalynCore::ChannelRolloffCurveType model) override;
    double GetMaxGain() const override { return m_maxGain; }
    HalynSystem::VoidMethodResult SetMaxGain(double gain) override;
    // One source only: a second is 3013 until the first is deleted.
    HalynSystem::MethodResult<RenderDeviceSourcePtr> CreateSource() override;
    void DeleteSource(const RenderDeviceSourcePtr &source) override;
    HalynSystem::VoidMethodResult Close() override;

private:
    explicit SoundBufferRecorderContext(const CircularMediaBufferPtr &buffer);

    CircularMediaBufferPtr m_buffer;
    HalynCore::Position m_listeningPosition;
    RenderDeviceSourcePtr m_source;
    HalynCore::ChannelRolloffCurveType m_distanceModel;  // default: inverse distance clamped
    double m_maxGain;                                    // default: 100.0
};

class SoundBufferRecorder : public RenderDeviceBase {
    HALYN_CLASS_NAME(SoundBufferRecorder, RenderDeviceBase)

    static HalynSystem::SmartPtr<SoundBufferRecorder> Create(const CircularMediaBufferPtr &buffer);

    const DeviceId &GetDeviceId() const override { return m_deviceId; }
    void Close() override {}
    // A recorder has no open state.
    bool GetIsOpen() const override { return false; }
    // The mixing path is not a recorder's: 3007.
    HalynSystem::MethodResult<void *> GetBuffer(uint32_t frames) override;
    HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *buffer, void *data) override;
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix() override;
    void GetStats(RenderDeviceStats &stats) override { stats = RenderDeviceStats(); }
    // Made on first use and kept.
    RenderContextPtr GetContext() override;
    // The buffer's rate; 32000 without a buffer.
    uint32_t GetNativeSampleRate() const override;
    // A deep copy of what was recorded so far.
    CircularMediaBufferPtr GetBuffer() const override;
    bool HasClock() const override { return false; }

private:
    explicit SoundBufferRecorder(const CircularMediaBufferPtr &buffer) : m_buffer(buffer) {}

    DeviceId m_deviceId;
    CircularMediaBufferPtr m_buffer;
    RenderContextPtr m_context;
};

class SoundBufferPlayer : public CaptureDeviceBase {
    HALYN_CLASS_NAME(SoundBufferPlayer, CaptureDeviceBase)

    static HalynSystem::SmartPtr<SoundBufferPlayer> Create(const CircularMediaBufferPtr &buffer);
    ~SoundBufferPlayer() override;

    // Mono 16-bit PCM at rate, from the oldest stored payload; 3002 when
    // open already. bufferMs and echoCancel do not apply.
    HalynSystem::VoidMethodResult Open(uint32_t rate, uint32_t bufferMs, bool echoCancel) override;
    HalynSystem::VoidMethodResult Close() override;
    bool GetIsOpen() const override { return m_isOpen; }
    // The next stored payload when it holds samples samples; at the end (or
    // on a payload of another size) the player closes itself: 3091 once,
    // then 3002.
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Read(uint32_t samples) override;
    const DeviceId &GetDeviceId() const override { return m_deviceId; }
    const HalynCore::MediaFormat &GetMediaFormat() const override { return m_mediaFormat; }
    bool IsPreloadedSource() const override { return true; }
    void GetStats(CaptureDeviceStats &stats) const override { stats = CaptureDeviceStats(); }
    bool HasEmbeddedAEC() const override { return false; }
    bool HasClock() const override { return false; }
    void Monitor(const HalynSystem::String &, const HalynCore::MediaPayloadPtr &) override {}
    void CloseAllMonitorFiles() override {}

    HalynSystem::String ToString() const override;

private:
    explicit SoundBufferPlayer(const CircularMediaBufferPtr &buffer) : m_buffer(buffer), m_isOpen(false) {}

    CircularMediaBufferPtr m_buffer;
    bool m_isOpen;
    DeviceId m_deviceId;
    HalynCore::MediaFormat m_mediaFormat;
};

}  // namespace HalynMedia
