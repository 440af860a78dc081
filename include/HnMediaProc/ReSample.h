// Integer-factor resamplers (2 and 3) with eighth-order IIR low-passes, for
// the voice-font engine's conversions to and from 16 kHz, and a small
// plain-function interface over two factor-2 resamplers for 16-bit PCM.
// Objects are used by one thread; nothing here locks.
#pragma once

#include <cstdint>

#include "halyn.system/MemoryAllocator.h"

namespace HnResample {

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), transposed direct form II.
struct Biquad {
    double na1, na2;  // -a1, -a2
    double b0, b1, b2;
    double s1, s2;
    double spare;
    void Process(const double *in, double *out, int n);
};

class IIRFilter : public HalynSystem::MemoryAllocator {
public:
    // num: 3 values per section, den: (a1, a2) per section.
    IIRFilter(int sections, const double *num, const double *den);
    ~IIRFilter();
    IIRFilter(const IIRFilter &) = delete;
    IIRFilter &operator=(const IIRFilter &) = delete;
    // First section from in to out, the others in place on out.
    void Process(const double *in, double *out, int n);
    // Response at normalised angular frequency w (radians per sample).
    double Magnitude(double w) const;

    int m_count;
    Biquad *m_sections;
};

class ReSample_N {
public:
    virtual ~ReSample_N() {}
    // Filters in place, keeps every F-th sample; returns the count kept.
    virtual int DownSample(double *in, double *out, int n) = 0;
    // Spreads (may run in place; out holds F * n), filters; returns F * n.
    virtual int UpSample(double *in, double *out, int n) = 0;
};

class ReSample_F : public ReSample_N, public HalynSystem::MemoryAllocator {
public:
    ReSample_F(int factor, const double *downNum, const double *upNum, const double *den);
    ~ReSample_F() override;
    int DownSample(double *in, double *out, int n) override;
    int UpSample(double *in, double *out, int n) override;

    IIRFilter *m_decimation;
    IIRFilter *m_interpolation;
    int m_phase;
    int m_factor;
};

class ReSample_2 : public ReSample_F {
public:
    ReSample_2();
};

class ReSample_3 : public ReSample_F {
public:
    ReSample_3();
};

extern const double DS_NumCoefs2[12];
extern const double DS_DenCoefs2[8];
extern const double DS_NumCoefs2Up[12];
extern const double DS_NumCoefs3[12];
extern const double DS_DenCoefs3[8];
extern const double DS_NumCoefs3Up[12];

// The plain-function interface for 16-bit PCM at 8, 16 and 32 kHz, 20 ms frames.
struct resampler_state {
    uint32_t input_rate;
    uint32_t output_rate;
    uint32_t input_frame;
    uint32_t output_frame;
    uint32_t output_count;
    double *input;
    double *work;  // the results, output_count of them
    ReSample_2 *first;
    ReSample_2 *second;
};

// Null for a rate other than 8000, 16000, 32000, or when allocation fails.
resampler_state *new_resampler(uint32_t inputRate, uint32_t outputRate);
// 0 on success; 1 when n is not the input frame.
int resampler_process(resampler_state *state, const int16_t *pcm, uint32_t n);
void delete_resampler(resampler_state *state);

}  // namespace HnResample
