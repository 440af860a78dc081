/*
 * Provides the sample-level maths for voice detection: a cascaded second-order filter, a limiter,
 * fades and conversions between linear level and dB. A derumbler is looked up by corner and rate,
 * gets its own heap storage from SOSFilterInitialize, is run sample by sample through
 * SOSFilterProcess, and is released by SOSFilterFreeHeap. A filter with zero sections is valid and
 * passes samples through unchanged, which is how an unknown corner or rate ends up. The limiter is
 * set up once and keeps no signal history.
 */
#include "HnMediaProc/HnVADFilters.h"

#include <cmath>
#include <cstring>

#include "halyn/hn_memory.h"

namespace {

// Level of the value 1 against full scale: 20 * log10(1 / 32767).
constexpr double kBottomDb = -90.30873;

// One table row, with room for up to four sections; only the first `sections` rows of coefficients
// are copied.
struct DerumblerDesign {
    int corner;
    uint32_t rate;
    int sections;
    double coefficients[4][6];
};

const DerumblerDesign kDesigns[] = {
#include "DerumblerCoefficients.inc"
};

// Fade gains g[i] = 10^(-(60 - i) / 30), i = 0..59.
const double *FadeGains() {
    // Filled once, on the first call, through the initializer of `made`. Gains run from 0.01 at
    // index 0 to about 0.926 at index 59.
    static double gains[60];
    static bool made = [] {
        for (int i = 0; i < 60; ++i) gains[i] = std::pow(10.0, -(60.0 - i) / 30.0);
        return true;
    }();
    (void)made;
    return gains;
}

// Saturates instead of wrapping: 30000 at gain 2 gives 32767, not a negative sample.
int16_t Scaled(int16_t s, double gain) {
    const double v = std::round(double(s) * gain);  // half away from zero
    return int16_t(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
}

void CreateFromTable(SOSFilter *filter, int corner, uint32_t rate) {
    // Start from the empty filter, so a missing design or a failed allocation leaves a
    // pass-through.
    SOSFilterInitialize(filter, 0);
    for (const DerumblerDesign &d : kDesigns) {
        if (d.corner != corner || d.rate != rate) continue;
        if (!SOSFilterInitialize(filter, d.sections)) return;
        for (int s = 0; s < d.sections; ++s)
            std::memcpy(filter->coefficients[s], d.coefficients[s], sizeof d.coefficients[s]);
        return;
    }
}

}  // namespace

bool SOSFilterInitialize(SOSFilter *filter, int sections) {
    // Blocks the filter already holds are forgotten here, not freed, so a filter in use must go
    // through SOSFilterFreeHeap first.
    std::memset(filter, 0, sizeof *filter);
    if (sections <= 0) return true;
    // One block holds all four histories, x1, x2, y1 and y2, each `sections` long; x1 is the
    // pointer to free.
    filter->x1 = static_cast<double *>(hn_calloc_internal(size_t(sections) * 4, sizeof(double)));
    filter->coefficients = static_cast<double(*)[6]>(hn_calloc_internal(size_t(sections), sizeof(double[6])));
    if (!filter->x1 || !filter->coefficients) {
        SOSFilterFreeHeap(filter);
        return false;
    }
    filter->x2 = filter->x1 + sections;
    filter->y1 = filter->x2 + sections;
    filter->y2 = filter->y1 + sections;
    filter->sections = sections;
    return true;
}

void SOSFilterFreeHeap(SOSFilter *filter) {
    hn_free_internal(filter->x1);
    hn_free_internal(filter->coefficients);
    std::memset(filter, 0, sizeof *filter);
}

// Direct form I: c[0] scales the feed-forward part c[3] to c[5], while c[1] and c[2] weight the
// past outputs. Each section's output is the next one's input.
double SOSFilterProcess(SOSFilter *filter, double x) {
    for (int s = 0; s < filter->sections; ++s) {
        const double *c = filter->coefficients[s];
        const double y = c[0] * (c[3] * x + c[4] * filter->x1[s] + c[5] * filter->x2[s]) - c[1] * filter->y1[s] -
                         c[2] * filter->y2[s];
        // The older value must be moved before the newer one overwrites it.
        filter->x2[s] = filter->x1[s];
        filter->x1[s] = x;
        filter->y2[s] = filter->y1[s];
        filter->y1[s] = y;
        x = y;
    }
    return x;
}

void SOSFilterCreateDerumbler(SOSFilter *filter, int corner, uint32_t rate) {
    switch (corner) {
    case Derumbler100Hz:
        SOSFilterCreateDerumbler100Hz(filter, rate);
        break;
    case Derumbler60Hz:
        SOSFilterCreateDerumbler60Hz(filter, rate);
        break;
    case Derumbler15Hz:
        SOSFilterCreateDerumbler15Hz(filter, rate);
        break;
    default:
        SOSFilterInitialize(filter, 0);
        break;
    }
}

void SOSFilterCreateDerumbler15Hz(SOSFilter *filter, uint32_t rate) { CreateFromTable(filter, 15, rate); }
void SOSFilterCreateDerumbler60Hz(SOSFilter *filter, uint32_t rate) { CreateFromTable(filter, 60, rate); }
void SOSFilterCreateDerumbler100Hz(SOSFilter *filter, uint32_t rate) { CreateFromTable(filter, 100, rate); }

int ConvertIntToDerumblerStopbandCornerFrequencyEnum(int hz) {
    return hz == 100 ? Derumbler100Hz : hz == 60 ? Derumbler60Hz : hz == 15 ? Derumbler15Hz : DerumblerNone;
}

void LimiterInitialize(Limiter *limiter, double thresholdDb, double ratio, double minimum, double maximum) {
    limiter->thresholdDb = thresholdDb;
    // A threshold of -6 dB with a maximum of 32767 gives about 16422.
    limiter->threshold = std::pow(10.0, thresholdDb / 20.0) * maximum;
    limiter->minimum = minimum;
    limiter->maximum = maximum;
    limiter->ratio = ratio;
    limiter->slope = 1.0 / ratio / 20.0;
}

double LimiterProcess(const Limiter *limiter, double x) {
    const double m = std::fabs(x);
    // Returning here also keeps zero input away from the logarithm.
    if (m <= limiter->threshold) return x;
    // Multiplies by (m / threshold)^(-1 / ratio). With ratio 2, an input at four times the
    // threshold is halved to twice the threshold.
    double y = x * std::pow(10.0, -20.0 * std::log10(m / limiter->threshold) * limiter->slope);
    if (y > limiter->maximum) y = limiter->maximum;
    if (y < limiter->minimum) y = limiter->minimum;
    return y;
}

void FadeIn(int16_t *samples, uint32_t count) {
    const double *g = FadeGains();
    // 960 samples give a step of 16, so samples 0 to 15 use g[0] and the last 16 use g[59]. The
    // index moves at most once per sample, so fewer than 60 samples stop short of g[59].
    const double step = double(count) / 60.0;
    int k = 0;
    double next = step;
    for (uint32_t i = 0; i < count; ++i) {
        if (double(i) >= next && k < 59) {
            ++k;
            next += step;
        }
        samples[i] = Scaled(samples[i], g[k]);
    }
}

void FadeOut(int16_t *samples, uint32_t count) {
    const double *g = FadeGains();
    const double step = double(count) / 60.0;
    int k = 59;
    double next = step;
    for (uint32_t i = 0; i < count; ++i) {
        if (double(i) >= next && k > 0) {
            --k;
            next += step;
        }
        samples[i] = Scaled(samples[i], g[k]);
    }
}

void Silence(int16_t *samples, uint32_t count) { std::memset(samples, 0, count * sizeof(int16_t)); }

double Linear2dB(double v, double binWidthDb) {
    // Anything below 1 lands one bin under the bottom, which dB2Linear turns back into 0 for a
    // positive bin width.
    return v < 1.0 ? kBottomDb - binWidthDb : 20.0 * std::log10(v / 32767.0);
}

double dB2Linear(double db) { return db < kBottomDb ? 0.0 : std::pow(10.0, db / 20.0) * 32767.0; }

// Maps 1 to 0.0 and 32767 to 1.0; larger inputs exceed 1.
double ConvertLinearTodB_Bounded(double v) { return v < 1.0 ? 0.0 : 20.0 * std::log10(v / 32767.0) / -kBottomDb + 1.0; }

double AlphaFilter(double a, double b, double k) { return (1.0 - k) * a + k * b; }
