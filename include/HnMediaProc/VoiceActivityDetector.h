// The media layer's voice activity detector over HnVAD: per captured 20 ms
// frame the speaking decision, the meter level, the smoothed energy for the
// voice packet and the detector's levels. Owned by the real-time audio
// apartment; no lock. ConvertEnergy is a pure function any thread may call.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

class VoiceActivityDetectorImpl;
class VoiceActivityDetector;
typedef HalynSystem::SmartPtr<VoiceActivityDetector> VoiceActivityDetectorPtr;

class VoiceActivityDetector : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceActivityDetector, HalynSystem::SharedStaObject)

    // hangover counts 5 ms segments (100 is 0.5 s). Only 16-bit formats; any
    // other leaves the detector uninitialised (it reports silence).
    static VoiceActivityDetectorPtr Create(const HalynCore::MediaFormat &format, const HalynSystem::TimeSpan &frame,
                                           uint32_t hangover, uint32_t sensitivity, uint32_t noiseFloor, bool automatic,
                                           bool, bool fade);
    ~VoiceActivityDetector() override;

    // One frame; a payload of another format, or longer than 20 ms, is not
    // processed (speaking and energy 0).
    void ComputeFromPayload(HalynCore::MediaPayload &payload, int &speaking, double &energy, uint32_t &smoothedEnergy,
                            float &fastLevel, float &noiseLevel, float &threshold);
    void ComputeFromSilence(int &speaking, double &energy, uint32_t &smoothedEnergy, float &fastLevel,
                            float &noiseLevel, float &threshold);
    void UpdateVADParametersLive(uint32_t sensitivity, uint32_t hangover, uint32_t automatic);
    bool FadingSpeechTransitions() const;
    const HalynCore::MediaFormat &GetMediaFormat() const;
    bool IsInitialized() const;
    void Terminate();

    // The meter level of a smoothed energy word (2^30 is full scale).
    static double ConvertEnergy(uint32_t energyWord, bool speaking);

private:
    VoiceActivityDetector();
    VoiceActivityDetectorImpl *m_impl;
};

}  // namespace HalynMedia
