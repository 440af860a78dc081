#include "halyn.media.hna/HnaRenderContext.h"

#include <cmath>

#include "halyn.media/Module.h"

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
        float den = r + f * (E - r);
        G = den != 0.0f ? r / den : 1.0f;
        break;
    }
    case HalynCore::ChannelRolloffCurveTypeLinearDistanceClamped:
        E = std::fmin(M, std::fmax(r, D));
        G = (M - r) == 0.0f ? 1.0f : 1.0f - f * (E - r) / (M - r);
        break;
    case HalynCore::ChannelRolloffCurveTypeExponentialDistanceClamped:
        E = std::fmin(M, std::fmax(r, D));
        G = std::pow(E - r, -f);
        break;
    default:  // none, and any number that is no model
        break;
    }
    float applied = std::fmin(gainCeiling, std::fmax(0.0f, G) * gain * gainFactor);
    appliedLeftGain = appliedRightGain = applied;
    if (E > 0.0f) {
        Vector3 left = cross(u, a);
        float p = dot(Vector3{d.x / D, d.y / D, d.z / D}, left);
        if (std::isnan(p)) {
            appliedLeftGain *= 0.5f;
            appliedRightGain *= 0.5f;
        } else {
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

int16_t Scale(int16_t s, float g) {
    float v = float(s) * g;
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return int16_t(v);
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

HnaRenderSource::HnaRenderSource() : m_resampler(32000, 48000, 1, 3) {}

SmartPtr<HnaRenderSource> HnaRenderSource::Create() { return SmartPtr<HnaRenderSource>::FromNew(new HnaRenderSource()); }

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

uint32_t HnaRenderSource::FrontRate() const {
    return m_queue.empty() ? 0 : m_queue[0]->GetMediaFormat().GetSamplesPerSecond();
}

MediaPayloadPtr HnaRenderSource::PopFrontPayloadAtRate(uint32_t rate) {
    if (m_queue.empty()) return MediaPayloadPtr();
    MediaPayloadPtr p(m_queue[0]);
    m_queue.pop_front();
    uint32_t from = p->GetMediaFormat().GetSamplesPerSecond();
    if (from == rate || from == 0) return p;
    m_resampler.maybeResetRate(from, rate);
    MediaPayloadPtr out = p->CloneForResample(rate);
    uint32_t inCount = p->GetPayloadDataSize() / 2, outCount = out->GetPayloadDataSize() / 2;
    m_resampler.process(reinterpret_cast<const int16_t *>(p->GetPayloadData()), inCount,
                        reinterpret_cast<int16_t *>(out->GetPayloadData()), outCount);
    return out;
}

void HnaRenderSource::RenderToBuffer(const HalynCore::Position &listener, HalynCore::ChannelRolloffCurveType model,
                                     float gainFactor, const int16_t *input, uint32_t samples, int16_t *output) {
    Vector3 l{float(listener.GetX()), float(listener.GetY()), float(listener.GetZ())};
    m_stream.Compute(l, ToVector(listener.GetAt()), ToVector(listener.GetUp()), model, gainFactor, input, samples,
                     output);
}

HnaRenderContext::HnaRenderContext(uint32_t rate)
    : m_outputRate(rate), m_listeningPosition(HalynCore::Position::OriginFacingNorth()),
      m_distanceModel(HalynCore::ChannelRolloffCurveType(0)), m_maxGain(1.0), m_resampler(32000, rate, 2, 3) {}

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
        if (first) common = r;
        else if (r != common) common = 0;
        first = false;
    }
    const uint32_t mixRate = common != 0 ? common : m_outputRate;
    MediaPayloadPtr mix;
    for (const SmartPtr<HnaRenderSource> &s : m_sources) {
        MediaPayloadPtr p = s->PopFrontPayloadAtRate(mixRate);
        if (p.IsNull()) continue;
        // Codec none: the sum is plain PCM whatever the talkers' codecs were.
        MediaFormat format(HalynCore::CodecTypeNone, mixRate, 16, 2);
        uint32_t n = p->GetPayloadDataSize() / 2;
        const int16_t *in = reinterpret_cast<const int16_t *>(p->GetPayloadData());
        if (mix.IsNull()) {
            mix = MediaPayloadPtr(new MediaPayload(format, n * 4));
            s->RenderToBuffer(m_listeningPosition, m_distanceModel, 1.0f, in, n,
                              reinterpret_cast<int16_t *>(mix->GetPayloadData()));
        } else {
            MediaPayloadPtr part(new MediaPayload(format, n * 4));
            s->RenderToBuffer(m_listeningPosition, m_distanceModel, 1.0f, in, n,
                              reinterpret_cast<int16_t *>(part->GetPayloadData()));
            mix->Mix(*part);
        }
    }
    if (!mix.IsNull() && mixRate != m_outputRate) {
        m_resampler.maybeResetRate(mixRate, m_outputRate);
        MediaPayloadPtr out = mix->CloneForResample(m_outputRate);
        m_resampler.process_interleaved(reinterpret_cast<const int16_t *>(mix->GetPayloadData()),
                                        mix->GetPayloadDataSize(), reinterpret_cast<int16_t *>(out->GetPayloadData()),
                                        out->GetPayloadDataSize());
        mix = out;
    }
    return mix;
}

}  // namespace HalynMediaHna
