// The level-meter mapping of the voice activity detector: normalized energy
// (1.0 is full scale) and the frame's decision to a meter level 0..1.
// A pure function; any thread.
#pragma once

// decision: 0 silence, 1 speech, 2 speech in hangover; any other gives 0
// between -68 and -28 dB.
double HnVADNormalizedEnergyToVuMeterLevel(double energy, int decision);
