// The detector's decision for each 20 ms frame of a signal, as the voice
// detection tests and benchmarks score it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "HnMediaProc/HnVAD.h"

namespace VadTest {

// The detector as it is measured: sensitivity 43, the default noise floor
// 576 and the level meter on; not yet initialized.
inline HnVADObj Settings(uint32_t rate, uint32_t automatic, uint32_t hangover = 100) {
    HnVADObj o{};
    o.sampleRate = rate;
    o.hangover = hangover;
    o.sensitivity = 43;
    o.noiseFloor = 576;
    o.levelMeterWanted = 1;
    o.automaticMode = automatic;
    return o;
}

// 1 for frames reported as speech (not for the frame that ends it), with
// hangover 100.
inline std::vector<uint8_t> Decisions(const std::vector<int16_t> &pcm, uint32_t rate, uint32_t automatic) {
    HnVADObj o = Settings(rate, automatic);
    std::vector<uint8_t> d;
    if (HnVADInitialize(&o) != 0) return d;
    const uint32_t frame = rate / 50;
    std::vector<int16_t> f(frame);
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        std::copy(pcm.begin() + long(at), pcm.begin() + long(at + frame), f.begin());
        HnVADProcess(&o, f.data(), frame);
        d.push_back(o.decision == 1);
    }
    HnVADDestroy(&o);
    return d;
}

}  // namespace VadTest
