// The media layer's voice activity detector. For now it offers the energy
// conversion for received frames, a pure function that any thread may call.
#pragma once

#include <cstdint>

namespace HalynMedia {

class VoiceActivityDetector {
public:
    // The meter level of a smoothed energy word (2^30 is full scale).
    static double ConvertEnergy(uint32_t energyWord, bool speaking);
};

}  // namespace HalynMedia
