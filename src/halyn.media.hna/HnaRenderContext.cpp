/*
 * Mixes the queued mono audio of several talkers into one stereo block, placing each by its
 * distance and direction from a listener. HnaRenderSource takes payloads through Write and owns
 * them until HnaRenderContext::Mix pops one per source, brings it to a common rate and has the
 * source's TDStream add it to a float sum. The finished sum is clamped to 16 bits and, where the
 * rates differ, resampled to the output rate. Position and gain settings are read at mix time, so
 * a change applies from the next Mix.
 */
#include "halyn.media.hna/HnaRenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "halyn.media/Module.h"
#include "halyn.system/Log.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::VoidMethodResult;

namespace HalynMediaHna {

Vector3 cross(const Vector3 &a, const Vector3 &b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void TDStream::Reset() {
    relative = false;
    position = Vector3{0, 0, 0};
    referenceDistance = 1.0f;
    rolloffFactor = 1.0f;
    maxDistance = 1.0e17f;
    gain = 1.0f;
    appliedLeftGain = 0.0f;
    appliedRightGain = 0.0f;
    gainCeiling = 1.0f;
}

// Works out a distance gain G first, then splits it between left and right. A relative position is
// already measured from the listener, so l is not subtracted, but the axes a and u still decide
// the panning.
void TDStream::UpdateAppliedGain(const Vector3 &l, const Vector3 &a, const Vector3 &u,
                                 HalynCore::ChannelRolloffCurveType model, float gainFactor) {
    Vector3 d = relative ? position : Vector3{position.x - l.x, position.y - l.y, position.z - l.z};
    float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    float D = std::sqrt(d.z * d.z + horizontal * horizontal);
    float r = referenceDistance, f = rolloffFactor, M = maxDistance;
    float G = 1.0f, E = D;
    switch (model) {
    case HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped: {
        E = std::fmin(M, std::fmax(r, D));
        // With r = 1, f = 1 and D = 4, den is 4 and G is 0.25. Nearer than r, E is held at r and
        // the gain stays at 1.
        float den = r + f * (E - r);
        G = den != 0.0f ? r / den : 1.0f;
        break;
    }
    case HalynCore::ChannelRolloffCurveTypeLinearDistanceClamped:
        E = std::fmin(M, std::fmax(r, D));
        // With r = 1, M = 11, f = 1 and D = 6, G is 1 - 5 / 10 = 0.5. Equal limits would divide by
        // zero, so they mean no attenuation.
        G = (M - r) == 0.0f ? 1.0f : 1.0f - f * (E - r) / (M - r);
        break;
    case HalynCore::ChannelRolloffCurveTypeExponentialDistanceClamped:
        E = std::fmin(M, std::fmax(r, D));
        G = std::pow(E - r, -f);
        break;
    default:  // none, and any number that is no model
        break;
    }
    // A muted talker stays silent even where the distance gain is infinite
    // (inside the exponential model's reference distance): inf x 0 is NaN,
    // which the ceiling's fmin would turn into full level.
    const float level = gain * gainFactor;
    // The linear model goes below zero at long range when f is over 1, so G is floored at 0 before
    // scaling; the ceiling applies after it.
    float applied = level == 0.0f ? 0.0f : std::fmin(gainCeiling, std::fmax(0.0f, G) * level);
    appliedLeftGain = appliedRightGain = applied;
    if (E > 0.0f) {
        // Up cross forward points to the listener's left: u = (0,0,1) and a = (0,1,0) give
        // (-1,0,0). Swapping the arguments would swap the channels.
        Vector3 left = cross(u, a);
        float p = dot(Vector3{d.x / D, d.y / D, d.z / D}, left);
        // D can be 0 while E is not, since the clamped models raise E to r. 0 / 0 then makes p
        // NaN, and a talker at the listener's own spot is split evenly.
        if (std::isnan(p)) {
            appliedLeftGain *= 0.5f;
            appliedRightGain *= 0.5f;
        } else {
            // With unit axes p is 1 at hard left, 0 straight ahead and -1 at hard right, so t runs
            // from 1 to 0 and the two shares add up to 1. The clamp covers longer axes.
            float t = std::fmin(1.0f, std::fmax(0.0f, (p + 1.0f) * 0.5f));
            appliedLeftGain *= t;
            appliedRightGain *= 1.0f - t;
        }
    } else {
        appliedLeftGain *= 0.5f;
        appliedRightGain *= 0.5f;
    }
    // A NaN gain (a NaN position or orientation) plays nothing rather than noise.
    if (std::isnan(appliedLeftGain)) appliedLeftGain = 0.0f;
    if (std::isnan(appliedRightGain)) appliedRightGain = 0.0f;
}

namespace {

// Saturates, then truncates toward zero.
inline int16_t Clamp16(float v) {
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    return int16_t(v);
}

int16_t Scale(int16_t s, float g) { return Clamp16(float(s) * g); }

void ClampAll(const float *in, uint32_t n, int16_t *out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = Clamp16(in[i]);
}

// As MediaPayload::CloneForResample sizes a block: bytes scaled by the rates.
uint32_t ResampledBytes(uint32_t bytes, uint32_t from, uint32_t to) {
    // The product is taken in 64 bits, as 100000 bytes times 48000 would overflow 32. Going from
    // 16000 to 48000, 640 bytes become 1920.
    return from == 0 ? 0 : uint32_t(uint64_t(bytes) * to / from);
}

// A block for the caller to fill whole: not zeroed first.
MediaPayloadPtr NewPcm(const MediaFormat &format, uint32_t bytes) {
    return MediaPayloadPtr(new MediaPayload(format, MediaPayload::AllocateBlock(bytes), bytes));
}

Vector3 ToVector(const double *v) { return Vector3{float(v[0]), float(v[1]), float(v[2])}; }

}  // namespace

void TDStream::Compute(const Vector3 &l, const Vector3 &a, const Vector3 &u, HalynCore::ChannelRolloffCurveType model,
                       float gainFactor, const int16_t *in, uint32_t n, int16_t *out) {
    UpdateAppliedGain(l, a, u, model, gainFactor);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = Scale(in[i], appliedLeftGain);
        out[2 * i + 1] = Scale(in[i], appliedRightGain);
    }
}

// Adds without clamping, so that saturation happens once over all talkers: 30000 + 30000 - 30000
// stays 30000, where clamping at each step would leave 2767. sum must hold 2 * n floats, zeroed
// before the first talker.
void TDStream::Accumulate(const Vector3 &l, const Vector3 &a, const Vector3 &u,
                          HalynCore::ChannelRolloffCurveType model, float gainFactor, const int16_t *in, uint32_t n,
                          float *sum) {
    UpdateAppliedGain(l, a, u, model, gainFactor);
    const float left = appliedLeftGain, right = appliedRightGain;
    for (uint32_t i = 0; i < n; ++i) {
        const float v = float(in[i]);
        sum[2 * i] += v * left;
        sum[2 * i + 1] += v * right;
    }
}

// These rates are only a start; Resample sets the real ones. The resampler carries state between
// blocks, so each source has its own.
HnaRenderSource::HnaRenderSource() : m_resampler(32000, 48000, 1, 3) {}

SmartPtr<HnaRenderSource> HnaRenderSource::Create() {
    return SmartPtr<HnaRenderSource>::FromNew(new HnaRenderSource());
}

HnaRenderSource::~HnaRenderSource() { Close(); }

VoidMethodResult HnaRenderSource::SetSpeakingPosition(const HalynCore::Position &position, bool relative) {
    m_stream.relative = relative;
    m_stream.position = Vector3{float(position.GetX()), float(position.GetY()), float(position.GetZ())};
    return 0;
}

VoidMethodResult HnaRenderSource::SetReferenceDistance(double distance) {
    m_stream.referenceDistance = float(distance);
    return 0;
}

VoidMethodResult HnaRenderSource::SetRolloffFactor(double factor) {
    m_stream.rolloffFactor = float(factor);
    return 0;
}

VoidMethodResult HnaRenderSource::SetMaxDistance(double distance) {
    m_stream.maxDistance = float(distance);
    return 0;
}

VoidMethodResult HnaRenderSource::SetGain(double gain) {
    m_stream.gain = float(gain);
    return 0;
}

// Takes the payload over from the caller and queues it as a raw owning pointer. At kMaxQueued the
// oldest block is deleted, so when mixing lags, old audio is lost instead of the delay growing.
VoidMethodResult HnaRenderSource::Write(MediaPayloadPtr &payload, bool) {
    MediaPayload *p = payload.Release();
    if (p == nullptr) return 0;
    if (m_queue.size() >= kMaxQueued) {
        delete m_queue[0];
        m_queue.pop_front();
    }
    m_queue.push_back(p);
    return 0;
}

VoidMethodResult HnaRenderSource::Close() {
    for (MediaPayload *p : m_queue) delete p;
    m_queue.clear();
    return 0;
}

// 0 stands for an empty queue, and Mix skips such a source when it looks for a common rate.
uint32_t HnaRenderSource::FrontRate() const {
    return m_queue.empty() ? 0 : m_queue[0]->GetMediaFormat().GetSamplesPerSecond();
}

MediaPayloadPtr HnaRenderSource::PopFront() {
    if (m_queue.empty()) return MediaPayloadPtr();
    MediaPayloadPtr p(m_queue[0]);
    m_queue.pop_front();
    return p;
}

void HnaRenderSource::Resample(const int16_t *in, uint32_t n, uint32_t from, uint32_t rate, int16_t *out,
                               uint32_t outCount) {
    m_resampler.maybeResetRate(from, rate);
    uint32_t inCount = n, produced = outCount;
    m_resampler.process(in, inCount, out, produced);
    if (!m_resampler.HasState()) produced = 0;
    // Mix passes a scratch buffer shared by all sources, which may still hold another talker's
    // samples, so whatever the resampler did not write is silenced.
    std::fill(out + produced, out + outCount, int16_t(0));
}

void HnaRenderSource::RenderInto(const HalynCore::Position &listener, HalynCore::ChannelRolloffCurveType model,
                                 float gainFactor, const int16_t *input, uint32_t samples, float *sum) {
    Vector3 l{float(listener.GetX()), float(listener.GetY()), float(listener.GetZ())};
    m_stream.Accumulate(l, ToVector(listener.GetAt()), ToVector(listener.GetUp()), model, gainFactor, input, samples,
                        sum);
}

HnaRenderContext::HnaRenderContext(uint32_t rate)
    : m_outputRate(rate),
      m_listeningPosition(HalynCore::Position::OriginFacingNorth()),
      m_distanceModel(HalynCore::ChannelRolloffCurveType(0)),
      m_maxGain(1.0),
      m_resampler(32000, rate, 2, 3) {
    // Room for kBufferedMs at 48000 Hz or the output rate, whichever is higher, so that Mix has to
    // grow the buffers only for longer blocks.
    const uint32_t frames = (rate > 48000 ? rate : 48000) / 1000 * kBufferedMs;
    ReserveSum(frames);
    ReserveTalker(frames);
}

void HnaRenderContext::ReserveSum(uint32_t frames) {
    // m_sum16 is resized along with m_sum, so testing one covers both.
    if (m_sum.size() >= 2 * size_t(frames)) return;
    m_sum.resize(2 * size_t(frames));
    m_sum16.resize(2 * size_t(frames));
}

void HnaRenderContext::ReserveTalker(uint32_t samples) {
    if (m_talker.size() < samples) m_talker.resize(samples);
}

SmartPtr<HnaRenderContext> HnaRenderContext::Create(uint32_t rate) {
    return SmartPtr<HnaRenderContext>::FromNew(new HnaRenderContext(rate));
}

VoidMethodResult HnaRenderContext::SetListeningPosition(const HalynCore::Position &position) {
    m_listeningPosition = position;
    return 0;
}

VoidMethodResult HnaRenderContext::SetDistanceModel(HalynCore::ChannelRolloffCurveType model) {
    m_distanceModel = model;
    return 0;
}

VoidMethodResult HnaRenderContext::SetMaxGain(double gain) {
    m_maxGain = gain;
    return 0;
}

MethodResult<HalynMedia::RenderDeviceSourcePtr> HnaRenderContext::CreateSource() {
    SmartPtr<HnaRenderSource> s = HnaRenderSource::Create();
    // The set keeps a reference, so the source goes on being mixed until DeleteSource, even if the
    // caller lets go of its pointer.
    m_sources.insert(s);
    return HalynMedia::RenderDeviceSourcePtr(s);
}

void HnaRenderContext::DeleteSource(const HalynMedia::RenderDeviceSourcePtr &source) {
    SmartPtr<HnaRenderSource> s(source);
    if (!s.IsNull()) m_sources.erase(s);
}

MethodResult<MediaPayloadPtr> HnaRenderContext::Mix() {
    uint32_t common = 0;
    bool first = true;
    for (const SmartPtr<HnaRenderSource> &s : m_sources) {
        uint32_t r = s->FrontRate();
        if (r == 0) continue;
        // first is kept apart from common because a mismatch sets common to 0 and it must stay
        // there: 16000, 32000, 32000 ends at 0, and mixing is then done at the output rate.
        if (first)
            common = r;
        else if (r != common)
            common = 0;
        first = false;
    }
    const uint32_t mixRate = common != 0 ? common : m_outputRate;
    // The first talker sets the block's length; a talker of another length
    // is left out, as a sum of unequal blocks has no meaning.
    bool any = false;
    uint32_t frames = 0;
    for (const SmartPtr<HnaRenderSource> &s : m_sources) {
        MediaPayloadPtr p = s->PopFront();
        if (p.IsNull()) continue;
        const uint32_t from = p->GetMediaFormat().GetSamplesPerSecond();
        uint32_t n = p->GetPayloadDataSize() / 2;
        const int16_t *in = reinterpret_cast<const int16_t *>(p->GetPayloadData());
        if (from != mixRate && from != 0) {
            const uint32_t resampled = ResampledBytes(p->GetPayloadDataSize(), from, mixRate) / 2;
            // Growing may move m_talker's storage, so its data pointer is taken only afterwards.
            ReserveTalker(resampled);
            s->Resample(in, n, from, mixRate, m_talker.data(), resampled);
            in = m_talker.data();
            n = resampled;
        }
        if (!any) {
            any = true;
            frames = n;
            ReserveSum(frames);
            // m_sum can be longer than this block and still holds the last mix, so the part in use
            // is zeroed.
            std::fill(m_sum.begin(), m_sum.begin() + 2 * size_t(frames), 0.0f);
        } else if (!HN_CHECK(n == frames, "n == frames")) {
            // The block has already left its queue, so it is lost, not delayed.
            continue;
        }
        s->RenderInto(m_listeningPosition, m_distanceModel, 1.0f, in, n, m_sum.data());
    }
    // When no talker had audio the result is a null payload, not an error.
    if (!any) return MediaPayloadPtr();
    // Codec none: the sum is plain PCM whatever the talkers' codecs were.
    const uint32_t bytes = frames * 4;
    if (mixRate == m_outputRate) {
        MediaPayloadPtr mix = NewPcm(MediaFormat(HalynCore::CodecTypeNone, mixRate, 16, 2), bytes);
        ClampAll(m_sum.data(), 2 * frames, reinterpret_cast<int16_t *>(mix->GetPayloadData()));
        return mix;
    }
    // The resampler takes 16-bit samples, so the sum is clamped before it. For example, 320 stereo
    // frames at 16000 Hz are 1280 bytes and become 3840 at 48000.
    ClampAll(m_sum.data(), 2 * frames, m_sum16.data());
    m_resampler.maybeResetRate(mixRate, m_outputRate);
    const uint32_t outBytes = ResampledBytes(bytes, mixRate, m_outputRate);
    MediaPayloadPtr mix = NewPcm(MediaFormat(HalynCore::CodecTypeNone, m_outputRate, 16, 2), outBytes);
    if (outBytes == 0) return mix;
    int16_t *out = reinterpret_cast<int16_t *>(mix->GetPayloadData());
    // Both counts are samples over the two channels together, not frames.
    uint32_t inCount = 2 * frames, produced = outBytes / 2;
    m_resampler.process(m_sum16.data(), inCount, out, produced);
    if (!m_resampler.HasState()) produced = 0;
    // What the resampler holds back at the start is silence, as is an odd
    // byte at the end.
    std::memset(reinterpret_cast<uint8_t *>(out) + size_t(produced) * 2, 0, outBytes - size_t(produced) * 2);
    return mix;
}

}  // namespace HalynMediaHna
