// The render mixer: one source per talker, each placed in space (distance
// gain and left/right pan, computed once per 20 ms block), summed into one
// 16-bit stereo frame at the device's rate. Contexts and sources live on
// their device's apartment (the real-time audio thread); nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "halyn.core/MediaPayload.h"
#include "halyn.core/Position.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/Resampler.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Set.h"
#include "halyn.system/Vector.h"

namespace HalynMediaHna {

struct Vector3 {
    float x, y, z;
};
Vector3 cross(const Vector3 &a, const Vector3 &b);
float dot(const Vector3 &a, const Vector3 &b);

// One talker's 3D state and gains. A source gain of 0 is silent in every
// distance model.
class TDStream {
public:
    TDStream() { Reset(); }
    void Reset();

    // n mono samples into 2n interleaved stereo samples with the gains for
    // the listener at l facing a with up u. Models outside 0..3 act as 0.
    void Compute(const Vector3 &l, const Vector3 &a, const Vector3 &u, HalynCore::ChannelRolloffCurveType model,
                 float gainFactor, const int16_t *in, uint32_t n, int16_t *out);
    // The same gains, with the scaled samples added into 2n interleaved
    // float stereo samples, unclamped.
    void Accumulate(const Vector3 &l, const Vector3 &a, const Vector3 &u, HalynCore::ChannelRolloffCurveType model,
                    float gainFactor, const int16_t *in, uint32_t n, float *sum);
    void UpdateAppliedGain(const Vector3 &l, const Vector3 &a, const Vector3 &u,
                           HalynCore::ChannelRolloffCurveType model, float gainFactor);

    bool relative;
    Vector3 position;
    float referenceDistance;
    float rolloffFactor;
    float maxDistance;
    float gain;
    float appliedLeftGain;
    float appliedRightGain;
    float gainCeiling;
};

class HnaRenderSource : public HalynMedia::RenderDeviceSourceBase {
    HALYN_CLASS_NAME(HnaRenderSource, HalynMedia::RenderDeviceSourceBase)

    // At most this many payloads wait; a writer that runs ahead loses its
    // oldest ones rather than growing the queue without bound.
    static const uint32_t kMaxQueued = 5;

    static HalynSystem::SmartPtr<HnaRenderSource> Create();
    ~HnaRenderSource() override;

    HalynSystem::VoidMethodResult SetSpeakingPosition(const HalynCore::Position &position, bool relative) override;
    HalynSystem::VoidMethodResult SetReferenceDistance(double distance) override;
    HalynSystem::VoidMethodResult SetRolloffFactor(double factor) override;
    HalynSystem::VoidMethodResult SetMaxDistance(double distance) override;
    HalynSystem::VoidMethodResult SetGain(double gain) override;
    HalynSystem::VoidMethodResult Write(HalynCore::MediaPayloadPtr &payload, bool unused) override;
    HalynSystem::VoidMethodResult Close() override;

    // The oldest payload, taken off the queue; null when none waits.
    HalynCore::MediaPayloadPtr PopFront();
    // The oldest payload's rate, 0 when none waits.
    uint32_t FrontRate() const;
    // n mono samples at from into exactly outCount samples at rate with this
    // talker's resampler; what it cannot produce yet is silence.
    void Resample(const int16_t *in, uint32_t n, uint32_t from, uint32_t rate, int16_t *out, uint32_t outCount);
    // Places samples mono samples for the listener and adds them into 2 x
    // samples interleaved stereo floats.
    void RenderInto(const HalynCore::Position &listener, HalynCore::ChannelRolloffCurveType model, float gainFactor,
                    const int16_t *input, uint32_t samples, float *sum);

    uint32_t QueuedCount() const { return uint32_t(m_queue.size()); }
    const TDStream &GetStream() const { return m_stream; }

private:
    HnaRenderSource();

    HalynSystem::Vector<HalynCore::MediaPayload *> m_queue;
    TDStream m_stream;
    HalynMedia::Resampler m_resampler;
};

class HnaRenderContext : public HalynMedia::RenderContextBase {
    HALYN_CLASS_NAME(HnaRenderContext, HalynMedia::RenderContextBase)

    static HalynSystem::SmartPtr<HnaRenderContext> Create(uint32_t rate);

    const HalynCore::Position &GetListeningPosition() const override { return m_listeningPosition; }
    HalynSystem::VoidMethodResult SetListeningPosition(const HalynCore::Position &position) override;
    HalynCore::ChannelRolloffCurveType GetDistanceModel() const override { return m_distanceModel; }
    HalynSystem::VoidMethodResult SetDistanceModel(HalynCore::ChannelRolloffCurveType model) override;
    double GetMaxGain() const override { return m_maxGain; }
    HalynSystem::VoidMethodResult SetMaxGain(double gain) override;
    HalynSystem::MethodResult<HalynMedia::RenderDeviceSourcePtr> CreateSource() override;
    void DeleteSource(const HalynMedia::RenderDeviceSourcePtr &source) override;
    // The context keeps its sources.
    HalynSystem::VoidMethodResult Close() override { return 0; }
    HalynSystem::String ToString() const override { return HalynSystem::String(); }

    // One 20 ms 16-bit stereo frame at the output rate from every source
    // with a payload waiting; null (and 0) when none has one. The talkers
    // are summed in the context's own buffers: the result is the only
    // payload a warm mix allocates.
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix();
    uint32_t GetOutputRate() const { return m_outputRate; }

    // The buffers made at Create hold this much at the higher of the output
    // rate and 48 kHz; a longer block grows them once. Default: 60 ms.
    static const uint32_t kBufferedMs = 60;

private:
    explicit HnaRenderContext(uint32_t rate);
    // Grows the buffers to hold frames stereo frames (talker: mono samples).
    void ReserveSum(uint32_t frames);
    void ReserveTalker(uint32_t samples);

    uint32_t m_outputRate;
    HalynCore::Position m_listeningPosition;
    HalynCore::ChannelRolloffCurveType m_distanceModel;  // default: 0, none
    double m_maxGain;                                    // default: 1.0, not applied by the mixer
    HalynSystem::Set<HalynSystem::SmartPtr<HnaRenderSource>> m_sources;
    HalynMedia::Resampler m_resampler;
    std::vector<int16_t> m_talker;  // one talker's block resampled to the mix rate
    std::vector<float> m_sum;       // the talkers' stereo sum at the mix rate
    std::vector<int16_t> m_sum16;   // that sum clamped, when it is resampled
};

}  // namespace HalynMediaHna
