/*
 * Changes a sample rate by a factor of 2 or 3 with cascaded biquad low-pass filters, and wraps two
 * factor-2 stages into a 20 ms frame resampler for 8000, 16000 and 32000 Hz. Going down, the
 * signal is filtered and then thinned; going up, zeros are inserted and the filter smooths them.
 * Filter memory and thinning phase persist between calls, so one resampler_state serves one
 * continuous stream whose frames arrive in order. resampler_process leaves its result in the
 * state's work buffer.
 */
#include "HnMediaProc/ReSample.h"

#include <cmath>
#include <complex>
#include <new>

#include "halyn/hn_memory.h"

namespace HnResample {

// Four sections of three numerator values each. The matching denominator table holds two per
// section, the leading 1 being implied.
const double DS_NumCoefs2[12] = {0.007751706056296825,
                                 0.01419524010270834,
                                 0.007751706056296825,
                                 1.0,
                                 1.0466691255569458,
                                 1.0,
                                 1.0,
                                 0.5155700445175171,
                                 1.0,
                                 1.0,
                                 0.3070313036441803,
                                 1.0};
const double DS_DenCoefs2[8] = {-1.2285449504852295, 0.472247451543808,  -0.7539191246032715,  0.6755235195159912,
                                -0.3650546967983246, 0.8521568179130554, -0.19468356668949127, 0.9587163925170898};
// The same filter with each section scaled by about 1.1892, or about 2 over four sections. That
// makes up for the level lost when UpSample inserts a zero after every sample.
const double DS_NumCoefs2Up[12] = {0.009218357503414154, 0.016881031915545464, 0.009218357503414154,
                                   1.1892037391662598,   1.2447028160095215,   1.1892037391662598,
                                   1.1892037391662598,   0.6131178140640259,   1.1892037391662598,
                                   1.1892037391662598,   0.3651227653026581,   1.1892037391662598};
const double DS_NumCoefs3[12] = {0.09027013182640076,  -0.07291445136070251, 0.09027013182640076, 0.260468065738678,
                                 -0.15948693454265594, 0.260468065738678,    0.30983009934425354, 0.003619341878220439,
                                 0.30983009934425354,  0.21943174302577972,  0.3324374556541443,  0.21943174302577972};
const double DS_DenCoefs3[8] = {-1.4636090993881226, 0.5724968314170837, -1.3395200967788696, 0.7052072882652283,
                                -1.2195453643798828, 0.8501328229904175, -1.1753538846969604, 0.9556983113288879};
// Scaled by about 1.3158 per section, close to 3 in total, to suit two inserted zeros per sample.
const double DS_NumCoefs3Up[12] = {0.11877679079771042, -0.09594030678272247, 0.11877679079771042,
                                   0.34272199869155884, -0.20985175669193268, 0.34272199869155884,
                                   0.4076722264289856,  0.00476230401545763,  0.4076722264289856,
                                   0.28872668743133545, 0.43741878867149353,  0.28872668743133545};

// Transposed direct form II: two stored values carry the past. Each input is read before its
// output is written, so in and out may be the same buffer.
void Biquad::Process(const double *in, double *out, int n) {
    double a = s1, b = s2;
    for (int i = 0; i < n; ++i) {
        double x = in[i];
        double y = b0 * x + a;
        a = b1 * x + na1 * y + b;
        b = b2 * x + na2 * y;
        out[i] = y;
    }
    s1 = a;
    s2 = b;
}

IIRFilter::IIRFilter(int sections, const double *num, const double *den)
    : m_count(sections), m_sections(new Biquad[sections]) {
    for (int i = 0; i < sections; ++i) {
        Biquad &q = m_sections[i];
        q.b0 = num[3 * i];
        q.b1 = num[3 * i + 1];
        q.b2 = num[3 * i + 2];
        // Stored negated, so Process only adds; Magnitude has to subtract them for the same
        // reason.
        q.na1 = -den[2 * i];
        q.na2 = -den[2 * i + 1];
        q.s1 = q.s2 = q.spare = 0.0;
    }
}

IIRFilter::~IIRFilter() { delete[] m_sections; }

void IIRFilter::Process(const double *in, double *out, int n) {
    if (m_count < 1) return;
    // The first section moves the signal from in to out, and the others then work on out in place.
    m_sections[0].Process(in, out, n);
    for (int i = 1; i < m_count; ++i) m_sections[i].Process(out, out, n);
}

// Evaluates the cascade's gain at w radians per sample by multiplying the section responses; the
// running filter state is not touched.
double IIRFilter::Magnitude(double w) const {
    std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1, h = 1.0;
    for (int i = 0; i < m_count; ++i) {
        const Biquad &q = m_sections[i];
        h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 - q.na1 * z1 - q.na2 * z2);
    }
    return std::abs(h);
}

ReSample_F::ReSample_F(int factor, const double *downNum, const double *upNum, const double *den)
    : m_decimation(new IIRFilter(4, downNum, den)),
      m_interpolation(new IIRFilter(4, upNum, den)),
      m_phase(0),
      m_factor(factor) {}

ReSample_F::~ReSample_F() {
    delete m_decimation;
    delete m_interpolation;
}

// Filters in place, so the contents of in are lost. m_phase is the index of the next sample to
// keep, carried over between calls: with factor 3 and blocks of 320, the calls return 107, 107 and
// 106 samples, 320 out of 960.
int ReSample_F::DownSample(double *in, double *out, int n) {
    if (n <= 0) return 0;
    m_decimation->Process(in, in, n);
    if (m_phase >= n) {
        m_phase -= n;
        return 0;
    }
    int taken = 0, i = m_phase;
    // The write index never passes the read index, so out may be the same buffer as in.
    for (; i < n; i += m_factor) out[taken++] = in[i];
    m_phase = i - n;
    return taken;
}

int ReSample_F::UpSample(double *in, double *out, int n) {
    if (n <= 0) return 0;
    const int F = m_factor;
    // Runs from the end and reads each sample before writing, so it can expand within one buffer.
    // out needs room for F * n values.
    for (int i = n - 1; i >= 0; --i) {
        double v = in[i];
        for (int j = F - 1; j >= 1; --j) out[F * i + j] = 0.0;
        out[F * i] = v;
    }
    m_interpolation->Process(out, out, F * n);
    return F * n;
}

ReSample_2::ReSample_2() : ReSample_F(2, DS_NumCoefs2, DS_NumCoefs2Up, DS_DenCoefs2) {}
ReSample_3::ReSample_3() : ReSample_F(3, DS_NumCoefs3, DS_NumCoefs3Up, DS_DenCoefs3) {}

// ---------------------------------------------------------------------------

namespace {
bool KnownRate(uint32_t r) { return r == 8000 || r == 16000 || r == 32000; }
}  // namespace

resampler_state *new_resampler(uint32_t inputRate, uint32_t outputRate) {
    if (!KnownRate(inputRate) || !KnownRate(outputRate)) return nullptr;
    auto *s = static_cast<resampler_state *>(hn_malloc_internal(sizeof(resampler_state)));
    if (!s) return nullptr;
    s->input_rate = inputRate;
    s->output_rate = outputRate;
    s->input_frame = (uint32_t)(int)(inputRate * 0.02);
    s->output_frame = (uint32_t)(int)(outputRate * 0.02);
    s->output_count = 0;
    // Both buffers take the larger frame, since the work buffer must hold the result when going up
    // and the first stage's input length when going down.
    uint32_t larger = s->input_frame > s->output_frame ? s->input_frame : s->output_frame;
    s->input = static_cast<double *>(hn_malloc_internal(sizeof(double) * larger));
    s->work = static_cast<double *>(hn_malloc_internal(sizeof(double) * larger));
    // Set to null before the try block, so that delete_resampler can tidy up if either allocation
    // throws.
    s->first = nullptr;
    s->second = nullptr;
    try {
        s->first = new ReSample_2();
        s->second = new ReSample_2();
    } catch (const std::bad_alloc &) {
    }
    if (!s->input || !s->work || !s->first || !s->second) {
        delete_resampler(s);
        return nullptr;
    }
    return s;
}

int resampler_process(resampler_state *s, const int16_t *pcm, uint32_t n) {
    if (!s) return 1;
    // Cleared first, so a rejected frame also leaves no output count behind.
    s->output_count = 0;
    if (n != s->input_frame) return 1;
    for (uint32_t i = 0; i < n; ++i) s->input[i] = pcm[i];
    const uint32_t in = s->input_rate, out = s->output_rate;
    int count = 0;
    if ((in == 32000 && out == 16000) || (in == 16000 && out == 8000)) {
        count = s->first->DownSample(s->input, s->work, (int)n);
    } else if (in == 32000 && out == 8000) {
        count = s->first->DownSample(s->input, s->work, (int)n);
        // The second stage has its own filter memory because it runs at half the rate: 640 samples
        // become 320, then 160, within the same work buffer.
        count = s->second->DownSample(s->work, s->work, count);
    } else if ((in == 16000 && out == 32000) || (in == 8000 && out == 16000)) {
        count = s->first->UpSample(s->input, s->work, (int)n);
    } else if (in == 8000 && out == 32000) {
        count = s->first->UpSample(s->input, s->work, (int)n);
        count = s->second->UpSample(s->work, s->work, count);
    }
    s->output_count = (uint32_t)count;
    return 0;
}

void delete_resampler(resampler_state *s) {
    if (!s) return;
    delete s->first;
    delete s->second;
    hn_free_internal(s->input);
    hn_free_internal(s->work);
    hn_free_internal(s);
}

}  // namespace HnResample
