// Scales 20 ms PCM payloads in place by a volume on the 0..100 scale (50 is
// unchanged), optionally with a linear gain, a mute and an extra factor.
// Used by one audio thread; no lock.
#pragma once

#include <cstdint>

#include "halyn.core/MediaPayload.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynMedia {

class VolumeTransformer;
typedef HalynSystem::SmartPtr<VolumeTransformer> VolumeTransformerPtr;

class VolumeTransformer : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VolumeTransformer, HalynSystem::SharedStaObject)

    static VolumeTransformerPtr Create();

    // gain[0] = 0, gain[v] = 10^((v - 50) / 20); volumes above 100 act as 100.
    double ConvertVolumeToGain(uint32_t volume) const;
    // Whether the last counting Transform clipped more than 2.5% of its samples.
    bool GetHadOverflow() const { return m_hadOverflow; }
    double GetLastGain() const { return m_lastGain; }

    void Transform(HalynCore::MediaPayload &payload, uint32_t volume);
    void Transform(HalynCore::MediaPayload &payload, double gain, uint32_t volume, bool muted);
    // The counting form: also records whether too many samples clipped.
    void Transform(HalynCore::MediaPayload &payload, double gain, uint32_t volume, bool muted, double extra);

private:
    VolumeTransformer();
    // Scales by factor; returns the clipped count (16-bit samples only).
    uint32_t Scale(HalynCore::MediaPayload &payload, double factor);
    static void Zero(HalynCore::MediaPayload &payload);

    const double m_overflowThreshold;
    bool m_hadOverflow;
    double m_gain[101];
    double m_lastGain;
};

}  // namespace HalynMedia
