/*
 * Maps a normalized energy to a meter level along straight lines in dB, with the voice decision
 * choosing the curve between -68 and -28 dB.
 */
#include "HnMediaProc/HnVADMeter.h"

#include <cmath>

double HnVADNormalizedEnergyToVuMeterLevel(double energy, int decision) {
    if (!(energy >= 0.0)) return 0.0;  // NaN too
    const double dB = 10.0 * std::log10(energy);
    if (dB < -100.0) return 0.0;
    if (dB < -68.0) return (dB + 100.0) * 0.003125;
    // Decisions 0, 1 and 2 all approach 0.6 at -28 dB, where this line starts.
    if (dB >= -28.0) return 0.75 + dB * 0.005357142857142858;
    if (decision == 0) return 0.1 + (dB + 68.0) * 0.0125;
    if (decision == 1 || decision == 2) {
        if (dB < -58.0) return 0.1 + (dB + 68.0) * 0.03;
        return 0.4 + (dB + 58.0) * 0.2 / 30.0;
    }
    return 0.0;
}
