// The wideband transform codecs (16 kHz "Siren7" and 32 kHz "Siren14") and
// the G.711 companding laws. A Siren state is caller-owned memory; one state
// serves one stream on one thread. The coding tables are process-wide and
// built once.
//
// Codec bytes: bits-per-frame / 8 bytes per frame. The coder builds the bit
// stream as 16-bit words, first bit in the most significant bit of the first
// word, unused bits set to one; each word is stored least significant byte
// first.
#pragma once

#include <cstdint>

enum : uint32_t {
    kHnSirenMaxDctLength = 640,
    kHnSirenMaxRegions = 28,
    kHnSirenMaxBitsPerFrame = 960,
    kHnSirenMaxWords = kHnSirenMaxBitsPerFrame / 16,
};

typedef void (*HnSirenDctFunc)(const float *in, float *out);

// Fields shared by encoder and decoder states, first in both.
struct HnSirenCommon_t {
    uint32_t bit_rate;
    float scale;  // coefficients are divided by it before coding
    uint32_t number_of_regions;
    uint32_t bits_per_frame;
    uint32_t dct_length;
    const void *tables;  // the shared coding tables
    HnSirenDctFunc dct;
    uint32_t window_ready;
    float window[kHnSirenMaxDctLength];
    float old_samples[kHnSirenMaxDctLength];  // MLT overlap memory
};

struct HnCodecAPISiren14EncoderState_t {
    HnSirenCommon_t common;
    float input[kHnSirenMaxDctLength];
    float mlt[kHnSirenMaxDctLength];
    uint16_t words[kHnSirenMaxWords];
};

struct HnCodecAPISiren14DecoderState_t {
    HnSirenCommon_t common;
    uint16_t words[kHnSirenMaxWords];
    uint32_t bit_position;
    float mlt[kHnSirenMaxDctLength];
    float previous_mlt[kHnSirenMaxDctLength];
    float noise_fill_cat5[20];
    float noise_fill_cat6[20];
    int16_t seeds[4];
    float output[kHnSirenMaxDctLength];
};

// Siren14 decode calls are counted in g_mssiren14_stats (halyn.core/ZoRedStats.h):
// every call in totalFrames, each erasure or failed frame check in badFrames.

void HnCodecAPISiren14CommonInitialize(HnSirenCommon_t *state, uint32_t bitRate, float frameSeconds);
void HnCodecAPISiren7CommonInitialize(HnSirenCommon_t *state, uint32_t bitRate, float frameSeconds);
void HnCodecAPISiren14EncoderInitialize(HnCodecAPISiren14EncoderState_t *state, uint32_t bitRate, float frameSeconds);
void HnCodecAPISiren7EncoderInitialize(HnCodecAPISiren14EncoderState_t *state, uint32_t bitRate, float frameSeconds);
void HnCodecAPISiren14DecoderInitialize(HnCodecAPISiren14DecoderState_t *state, uint32_t bitRate, float frameSeconds);
void HnCodecAPISiren7DecoderInitialize(HnCodecAPISiren14DecoderState_t *state, uint32_t bitRate, float frameSeconds);

// Codes sampleCount samples (the transform length; fewer are zero-padded)
// into bits-per-frame / 8 bytes.
void HnCodecAPISiren14Encode(HnCodecAPISiren14EncoderState_t *state, const int16_t *pcm, uint8_t *out,
                             uint32_t sampleCount);
// Decodes bits-per-frame / 8 bytes, or conceals when frameErasure is set or
// the frame fails its checks; writes min(sampleCount, transform length)
// samples and zeros after them.
void HnCodecAPISiren14Decode(HnCodecAPISiren14DecoderState_t *state, const uint8_t *in, int16_t *out,
                             uint32_t sampleCount, int frameErasure);

uint8_t Snack_Lin2Mulaw(int16_t sample);
int16_t Snack_Mulaw2Lin(uint8_t code);
uint8_t Snack_Lin2Alaw(int16_t sample);
int16_t Snack_Alaw2Lin(uint8_t code);
uint8_t alaw2ulaw(uint8_t code);
