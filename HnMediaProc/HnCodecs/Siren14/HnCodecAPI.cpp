// The codec interface over the transform coder.
#include "HnMediaProc/HnCodecAPI.h"

#include <cmath>
#include <cstring>

#include "HnCodecs/Siren14/SirenCore.h"
#include "HnCodecs/Siren14/SirenTables.h"
#include "halyn.core/ZoRedStats.h"

namespace {

// Sets the layout shared by encoder and decoder: the wide form has 640 coefficients in 28 regions,
// the other 320 in 14. The frame size is rate times duration, so 32000 at 0.02 s gives 640 bits,
// or 80 bytes. A zero, negative or NaN product gives 0 bits.
void CommonInitialize(HnSirenCommon_t *s, uint32_t bitRate, float frameSeconds, bool wide) {
    s->bit_rate = bitRate;
    s->scale = wide ? 33.0f : 22.0f;
    s->number_of_regions = wide ? 28 : 14;
    s->dct_length = wide ? 640 : 320;
    const float bits = static_cast<float>(bitRate) * frameSeconds;
    // A rate beyond the largest frame is held at it; the word buffers are sized for it.
    uint32_t bpf = (bits > 0.0f && bits < static_cast<float>(kHnSirenMaxBitsPerFrame))
                       ? static_cast<uint32_t>(bits)
                       : (bits > 0.0f ? static_cast<uint32_t>(kHnSirenMaxBitsPerFrame) : 0u);
    s->bits_per_frame = bpf;
    s->tables = siren::mlt_based_coder_init();
    s->dct = wide ? siren::dct_type_iv_s14 : siren::dct_type_iv_orig;
    s->window_ready = 0;
}

void DecoderInitialize(HnCodecAPISiren14DecoderState_t *s, uint32_t bitRate, float frameSeconds, bool wide) {
    // The clearing must come before CommonInitialize, or it would wipe the fields set there.
    std::memset(s, 0, sizeof(*s));
    CommonInitialize(&s->common, bitRate, frameSeconds, wide);
    std::memcpy(s->noise_fill_cat5, siren::kNoiseFillCat5, sizeof(s->noise_fill_cat5));
    std::memcpy(s->noise_fill_cat6, siren::kNoiseFillCat6, sizeof(s->noise_fill_cat6));
    for (auto &seed : s->seeds) seed = 1;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Limits are tested before the
// cast because converting an out-of-range float to an integer is undefined; NaN fails both tests
// and becomes 0.
int16_t RoundSample(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    if (!(v == v)) return 0;
    return static_cast<int16_t>(v >= 0 ? v + 0.5f : v - 0.5f);
}

}  // namespace

void HnCodecAPISiren14CommonInitialize(HnSirenCommon_t *state, uint32_t bitRate, float frameSeconds) {
    CommonInitialize(state, bitRate, frameSeconds, true);
}

void HnCodecAPISiren7CommonInitialize(HnSirenCommon_t *state, uint32_t bitRate, float frameSeconds) {
    CommonInitialize(state, bitRate, frameSeconds, false);
}

void HnCodecAPISiren14EncoderInitialize(HnCodecAPISiren14EncoderState_t *state, uint32_t bitRate, float frameSeconds) {
    std::memset(state, 0, sizeof(*state));
    CommonInitialize(&state->common, bitRate, frameSeconds, true);
}

void HnCodecAPISiren7EncoderInitialize(HnCodecAPISiren14EncoderState_t *state, uint32_t bitRate, float frameSeconds) {
    std::memset(state, 0, sizeof(*state));
    CommonInitialize(&state->common, bitRate, frameSeconds, false);
}

void HnCodecAPISiren14DecoderInitialize(HnCodecAPISiren14DecoderState_t *state, uint32_t bitRate, float frameSeconds) {
    DecoderInitialize(state, bitRate, frameSeconds, true);
}

void HnCodecAPISiren7DecoderInitialize(HnCodecAPISiren14DecoderState_t *state, uint32_t bitRate, float frameSeconds) {
    DecoderInitialize(state, bitRate, frameSeconds, false);
}

// Handles one frame of dct_length samples: a shorter input is padded with zeros and a longer one
// cut. out must have room for bits_per_frame / 8 bytes.
void HnCodecAPISiren14Encode(HnCodecAPISiren14EncoderState_t *state, const int16_t *pcm, uint8_t *out,
                             uint32_t sampleCount) {
    HnSirenCommon_t *s = &state->common;
    const uint32_t n = s->dct_length;
    for (uint32_t i = 0; i < n; ++i) state->input[i] = i < sampleCount ? static_cast<float>(pcm[i]) : 0.0f;
    siren::samples_to_rmlt_coefs(s, state->input, state->mlt);
    // The coefficients are divided by the scale chosen in CommonInitialize before they are
    // quantised.
    const float inverse = 1.0f / s->scale;
    for (uint32_t i = 0; i < n; ++i) state->mlt[i] *= inverse;
    siren::encoder(s, state->mlt, state->words);
    // Words as they lie in memory: least significant byte first.
    for (uint32_t i = 0; i < s->bits_per_frame / 8; ++i) {
        const uint16_t w = state->words[i / 2];
        out[i] = static_cast<uint8_t>((i & 1) ? (w >> 8) : (w & 0xFF));
    }
    std::memset(state->input, 0, sizeof(state->input));
}

void HnCodecAPISiren14Decode(HnCodecAPISiren14DecoderState_t *state, const uint8_t *in, int16_t *out,
                             uint32_t sampleCount, int frameErasure) {
    HnSirenCommon_t *s = &state->common;
    const uint32_t bytes = s->bits_per_frame / 8;
    // Bits past the end of the frame, and the whole frame when in is null, read as ones.
    std::memset(state->words, 0xFF, sizeof(state->words));
    // Mirrors the packing in the encoder: even bytes fill the low half of a word and odd bytes the
    // high half, whatever the machine's byte order.
    if (in != nullptr) {
        for (uint32_t i = 0; i < bytes; ++i) {
            uint16_t &w = state->words[i / 2];
            if (i & 1)
                w = static_cast<uint16_t>((w & 0x00FF) | (in[i] << 8));
            else
                w = static_cast<uint16_t>((w & 0xFF00) | in[i]);
        }
    }
    // A null input counts as a lost frame even if frameErasure is 0. The decoder still runs and
    // fills mlt, so output continues.
    const bool erasure = frameErasure != 0 || in == nullptr;
    const bool good = siren::decoder(state, erasure);
    // Only the wide form is counted. The counters are global, so the additions are atomic to let
    // decoders on several threads share them.
    if (s->dct_length == 640) {
        __atomic_fetch_add(&g_mssiren14_stats.totalFrames, 1u, __ATOMIC_RELAXED);
        if (!good) __atomic_fetch_add(&g_mssiren14_stats.badFrames, 1u, __ATOMIC_RELAXED);
    }
    siren::rmlt_coefs_to_samples(s, state->mlt, state->output);
    const uint32_t n = s->dct_length;
    // Samples asked for beyond dct_length are written as zeros.
    for (uint32_t i = 0; i < sampleCount; ++i) out[i] = i < n ? RoundSample(state->output[i]) : 0;
}
