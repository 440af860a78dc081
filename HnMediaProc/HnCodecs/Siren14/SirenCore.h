// Internals of the transform coder, shared by the codec API and the tests.
#pragma once

#include <cstdint>

#include "HnMediaProc/HnCodecAPI.h"

namespace siren {

struct CodingTables {
    float region_power[64];
    float standard_deviation[64];
    float standard_deviation_inverse[64];
    float region_power_boundary[63];
    float step_size_inverse[8];
    int max_bin_plus_one_inverse[8];
};

// Builds the shared tables and both transform sets once per process.
const CodingTables *mlt_based_coder_init();

// Orthonormal DCT-IV (sqrt(2/N) included), N = 320 or 640.
void dct_type_iv_orig(const float *in, float *out);
void dct_type_iv_s14(const float *in, float *out);

void samples_to_rmlt_coefs(HnSirenCommon_t *state, const float *newSamples, float *coefs);
void rmlt_coefs_to_samples(HnSirenCommon_t *state, const float *coefs, float *samples);

// Codes coefficients (already divided by the scale) into words; returns the
// bits the frame needed, which exceed the frame's bits when its tail was cut.
int encoder(const HnSirenCommon_t *state, const float *coefs, uint16_t *words);
// Decodes the state's words into state->mlt (scaled), concealing on an
// erasure or a failed check; returns true when the frame was good.
bool decoder(HnCodecAPISiren14DecoderState_t *state, bool erasure);

}  // namespace siren
