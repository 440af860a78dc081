// The filters and helpers of the voice activity detector: second-order
// section (biquad cascade) filters with the derumbler designs, the limiter,
// fades and dB conversions. Plain functions over caller-owned records; a
// filter belongs to one signal on one thread.
#pragma once

#include <cstdint>

struct SOSFilter {
    int sections;
    // Per section: last input, input before, last output, output before.
    double *x1, *x2, *y1, *y2;
    // Per section g, a1, a2, b0, b1, b2:
    //   y = g (b0 x + b1 x1 + b2 x2) - a1 y1 - a2 y2.
    double (*coefficients)[6];
};

enum DerumblerStopbandCornerFrequency {
    DerumblerNone = 0,
    Derumbler15Hz = 1,
    Derumbler60Hz = 2,
    Derumbler100Hz = 3,
};

// Allocates the state (zeroed) and coefficients of sections sections; false
// when the allocator has nothing to give (the filter then has no sections).
bool SOSFilterInitialize(SOSFilter *filter, int sections);
void SOSFilterFreeHeap(SOSFilter *filter);
// One sample through every section; a filter without sections returns x.
double SOSFilterProcess(SOSFilter *filter, double x);
// The high-pass designs at 8000, 16000, 32000 and 48000 Hz; any other rate
// (or corner) gives a filter with no sections.
void SOSFilterCreateDerumbler(SOSFilter *filter, int corner, uint32_t rate);
void SOSFilterCreateDerumbler15Hz(SOSFilter *filter, uint32_t rate);
void SOSFilterCreateDerumbler60Hz(SOSFilter *filter, uint32_t rate);
void SOSFilterCreateDerumbler100Hz(SOSFilter *filter, uint32_t rate);
// 100 -> 3, 60 -> 2, 15 -> 1, anything else 0.
int ConvertIntToDerumblerStopbandCornerFrequencyEnum(int hz);

struct Limiter {
    double thresholdDb;
    double threshold;
    double minimum;
    double maximum;
    double ratio;
    double slope;
};

void LimiterInitialize(Limiter *limiter, double thresholdDb, double ratio, double minimum, double maximum);
// Samples above the threshold are compressed by the ratio and held to the
// limits.
double LimiterProcess(const Limiter *limiter, double x);

// Ramps in 2/3 dB steps between -40 dB and -0.67 dB.
void FadeIn(int16_t *samples, uint32_t count);
void FadeOut(int16_t *samples, uint32_t count);
void Silence(int16_t *samples, uint32_t count);

// 20 log10(v / 32767); below 1 the bottom of the scale minus binWidthDb.
double Linear2dB(double v, double binWidthDb);
// 0 below -90.30873 dB, else 10^(dB / 20) x 32767.
double dB2Linear(double db);
// 0 below 1, else 20 log10(v / 32767) / 90.30873 + 1.
double ConvertLinearTodB_Bounded(double v);
double AlphaFilter(double a, double b, double k);
