#include "HnMediaProc/VoiceActivityDetector.h"

#include "HnMediaProc/HnVADMeter.h"

namespace HalynMedia {

double VoiceActivityDetector::ConvertEnergy(uint32_t energyWord, bool speaking) {
    return HnVADNormalizedEnergyToVuMeterLevel(double(energyWord) / 1073741824.0, speaking ? 1 : 0);
}

}  // namespace HalynMedia
