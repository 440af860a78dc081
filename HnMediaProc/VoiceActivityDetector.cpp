#include "HnMediaProc/VoiceActivityDetector.h"

#include <cstring>

#include "HnMediaProc/HnVAD.h"
#include "HnMediaProc/HnVADMeter.h"
#include "halyn.system/Log.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;

namespace HalynMedia {

class VoiceActivityDetectorImpl : public HalynSystem::Object {
public:
    HnVADObj obj{};
    MediaFormat format;
    HalynCore::MediaPayloadPtr silence;
    uint32_t hangover = 0, sensitivity = 0, noiseFloor = 0;
    bool automatic = false;
    bool initialized = false;
    bool fade = false;
    bool tooLongLogged = false;
};

VoiceActivityDetector::VoiceActivityDetector() : m_impl(new VoiceActivityDetectorImpl) {}

VoiceActivityDetector::~VoiceActivityDetector() {
    Terminate();
    delete m_impl;
}

VoiceActivityDetectorPtr VoiceActivityDetector::Create(const MediaFormat &format, const HalynSystem::TimeSpan &frame,
                                                       uint32_t hangover, uint32_t sensitivity, uint32_t noiseFloor,
                                                       bool automatic, bool, bool fade) {
    VoiceActivityDetectorPtr d = VoiceActivityDetectorPtr::FromNew(new VoiceActivityDetector);
    VoiceActivityDetectorImpl &i = *d->m_impl;
    i.format = format;
    i.hangover = hangover;
    i.sensitivity = sensitivity;
    i.noiseFloor = noiseFloor;
    i.automatic = automatic;
    i.fade = fade;
    if (!HN_CHECK(format.GetBitsPerChannel() == 16, "format.GetBitsPerChannel() == 16")) return d;
    i.silence.Reset(new MediaPayload(format, format.GetFrameSizeBytes(frame)));
    i.obj.sampleRate = format.GetSamplesPerSecond();
    i.obj.hangover = hangover;
    i.obj.sensitivity = sensitivity;
    i.obj.noiseFloor = noiseFloor;
    i.obj.fadeSpeechTransitions = fade ? 1 : 0;
    i.obj.levelMeterWanted = 1;
    i.obj.noDecision = 0;
    i.obj.automaticMode = automatic ? 1 : 0;
    i.initialized = HnVADInitialize(&i.obj) == 0;
    return d;
}

void VoiceActivityDetector::ComputeFromPayload(MediaPayload &payload, int &speaking, double &energy,
                                               uint32_t &smoothedEnergy, float &fastLevel, float &noiseLevel,
                                               float &threshold) {
    VoiceActivityDetectorImpl &i = *m_impl;
    speaking = 0;
    energy = 0.0;
    if (!i.initialized) return;
    if (!HN_CHECK(payload.GetMediaFormat() == i.format, "payload->GetMediaFormat() == m_mediaFormat")) return;
    // The detector copies one 20 ms frame at most.
    const uint32_t samples = payload.GetPayloadDataSize() / 2;
    if (samples > i.obj.sampleRate / 50) {
        if (!i.tooLongLogged) HN_LOG_WARNING("VAD frame longer than 20 ms ignored: " << samples << " samples");
        i.tooLongLogged = true;
        smoothedEnergy = 0;
        fastLevel = noiseLevel = threshold = 0.0f;
        return;
    }
    HnVADProcess(&i.obj, reinterpret_cast<int16_t *>(payload.GetPayloadData()), samples);
    speaking = i.obj.decision;
    energy = i.obj.level;
    smoothedEnergy = i.obj.smoothedEnergy;
    fastLevel = i.obj.fastLevel;
    noiseLevel = i.obj.noiseLevel;
    threshold = i.obj.threshold;
}

void VoiceActivityDetector::ComputeFromSilence(int &speaking, double &energy, uint32_t &smoothedEnergy,
                                               float &fastLevel, float &noiseLevel, float &threshold) {
    VoiceActivityDetectorImpl &i = *m_impl;
    if (!i.silence) {
        speaking = 0;
        energy = 0.0;
        return;
    }
    // A fade must not leave its mark on the stored silence.
    std::memset(i.silence->GetPayloadData(), 0, i.silence->GetPayloadDataSize());
    ComputeFromPayload(*i.silence, speaking, energy, smoothedEnergy, fastLevel, noiseLevel, threshold);
}

void VoiceActivityDetector::UpdateVADParametersLive(uint32_t sensitivity, uint32_t hangover, uint32_t automatic) {
    if (m_impl->initialized) HnVADUpdateLive(&m_impl->obj, sensitivity, hangover, automatic);
}

bool VoiceActivityDetector::FadingSpeechTransitions() const { return m_impl->obj.fadeSpeechTransitions == 1; }
const MediaFormat &VoiceActivityDetector::GetMediaFormat() const { return m_impl->format; }
bool VoiceActivityDetector::IsInitialized() const { return m_impl->initialized; }

void VoiceActivityDetector::Terminate() {
    if (m_impl->initialized) HnVADDestroy(&m_impl->obj);
    m_impl->initialized = false;
}

double VoiceActivityDetector::ConvertEnergy(uint32_t energyWord, bool speaking) {
    return HnVADNormalizedEnergyToVuMeterLevel(double(energyWord) / 1073741824.0, speaking ? 1 : 0);
}

}  // namespace HalynMedia
