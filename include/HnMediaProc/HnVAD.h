// HnVAD: the voice activity detector of captured 20 ms frames. An energy
// detector with a level histogram that tracks the noise floor (manual
// mode), or a spectral detector over five bands that learns each band's
// noise (automatic mode). The caller fills the settings, the library the
// results. One object per signal, on one thread; no allocation per frame.
#pragma once

#include <cstdint>

struct HnVADState;

struct HnVADObj {
    uint32_t sampleRate;  // 8000, 16000, 32000 or 48000
    // Manual mode holds a speech decision this many 5 ms segments (100 is
    // 0.5 s) after the level falls below the threshold; 0..500.
    uint32_t hangover;
    uint32_t sensitivity;  // 0..100
    uint32_t noiseFloor;   // a 16-bit amplitude, 0..20000
    uint32_t fadeSpeechTransitions;
    uint32_t levelMeterWanted;
    int32_t noDecision;      // non-zero: energies only
    uint32_t automaticMode;  // 0 or 1
    // Results.
    int32_t decision;         // 0 silence, 1 speech, 2 speech ended in this frame
    double level;             // meter level 0..1
    uint32_t smoothedEnergy;  // 2^30 is full scale
    float fastLevel;          // normalized dB 0..1
    float noiseLevel;
    float threshold;
    HnVADState *state;
};

// 1 without an object, 2 for another rate; out-of-range settings are
// replaced (hangover > 500 by 100, sensitivity > 100 by 43, noise floor >
// 20000 by 576, automatic mode > 1 by 0). 0 on success.
int HnVADInitialize(HnVADObj *obj);
// One mono frame of at most 20 ms, faded in place when fading is on; 1 when
// the object has no valid state (or the frame is too long), else 0.
int HnVADProcess(HnVADObj *obj, int16_t *samples, uint32_t count);
void HnVADDestroy(HnVADObj *obj);
// Live changes while running: sensitivity and hangover (out-of-range values
// replaced as at initialisation); automatic 1 or 0 switches the mode (its
// learning starts afresh), other values leave it.
void HnVADUpdateLive(HnVADObj *obj, uint32_t sensitivity, uint32_t hangover, uint32_t automatic);

// The table weight that sensitivity s selects (for tests and diagnostics).
int HnVADSensitivityIndex(uint32_t sensitivity);
