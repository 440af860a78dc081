/*
 * Measures pitch, level and voicing of the latest samples and offers target pitches taken from
 * that measurement, a fixed value or a clock. PitchSearchInspector posts to the Inspector it was
 * given, while the getters read ZelmInspect, so the tracker that feeds ZelmInspect must run before
 * them in each block.
 */
#include "Pitch.h"

#include <cmath>
#include <cstring>

namespace {
int ClampPitch(double p) { return ZelmClampToInt(p, 0, 8000); }
}  // namespace

PitchSearchInspector::PitchSearchInspector(int rate, Inspector *inspector)
    : m_fft(2 << (int)std::log2(rate / 16.0)), m_window(2 << (int)std::log2(rate / 16.0), 1) {
    // A power of two above rate / 16: 1024 at 16000 Hz, where lags 40 to 319 are searched. Two
    // periods of the longest lag, 638 samples, fit in it, and the loops at the end of Process rely
    // on that.
    m_M = 2 << (int)std::log2(rate / 16.0);
    m_magnitude.assign(m_M, 0.0);
    m_phase.assign(m_M, 0.0);
    m_work1.assign(2 * m_M, 0.0);
    m_work2.assign(2 * m_M, 0.0);
    m_history.assign(m_M, 0.0);
    m_inspector = inspector;
    m_rate = rate;
    m_resolution = (double)rate / (2 * m_M);
    m_longestLag = (int)(2 * m_M * m_resolution / 50);
    m_shortestLag = (int)(2 * m_M * m_resolution / 400);
    m_active = 1;
}

// Finds the period as a peak in the spectrum of the magnitude spectrum: harmonics are evenly
// spaced, and the index of the peak is the lag in samples.
void PitchSearchInspector::Process(const double *x, int n) {
    if (!m_active || n <= 0) return;
    const int M = m_M;
    if (n > M) {
        x += n - M;
        n = M;
    }
    double *h = m_history.data();
    std::memmove(h, h + n, sizeof(double) * (M - n));
    std::memcpy(h + M - n, x, sizeof(double) * n);

    double *w = m_work1.data();
    for (int i = 0; i < M; ++i) w[i] = h[i] * m_window.m_values[i];
    m_fft.ForwardTransform(w);
    for (int k = 0; k < M; ++k) m_magnitude[k] = k < M / 2 ? std::hypot(w[2 * k], w[2 * k + 1]) : 0.0;
    double *w2 = m_work2.data();
    std::memcpy(w2, m_magnitude.data(), sizeof(double) * M);
    m_fft.ForwardTransform(w2);

    // Kept when every searched value is 0: silence at 16000 Hz reports 16000 / 39, about 410 Hz.
    int bestLag = m_shortestLag - 1;
    double best = 0.0;
    for (int lag = m_shortestLag; lag < m_longestLag; ++lag) {
        double v = std::hypot(w2[2 * lag], w2[2 * lag + 1]);
        if (v > best) {
            best = v;
            bestLag = lag;
        }
    }
    double pitch = (double)m_rate / bestLag;
    m_inspector->m_channel[2]->Add(pitch);

    int P = (int)(m_rate / pitch + 0.5), W = 2 * P;
    int newest = M - 1;
    double sum = 0.0, peak = 0.0;
    for (int i = newest - W; i < newest; ++i) {
        double a = std::fabs(h[i]);
        sum += a;
        if (a > peak) peak = a;
    }
    m_inspector->m_channel[4]->Add(sum / W);
    m_inspector->m_channel[3]->Add(peak);

    // Starts 4 samples early so that the longest lag, P + 3, stays inside the history.
    const double *s = h + (newest - W - 4);
    double voicing = 0.0;
    for (int lag = P - 4; lag <= P + 3; ++lag) {
        double corr = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i < P; ++i) {
            corr += s[i] * s[i + lag];
            e0 += s[i] * s[i];
            e1 += s[i + lag] * s[i + lag];
        }
        double root = std::sqrt(e0 * e1);
        // Comparing before dividing keeps a zero root out of the division.
        if (corr > 0 && corr > voicing * root) voicing = corr / root;
    }
    m_inspector->m_channel[11]->Add(std::sqrt(voicing));
}

int ZelmTrackedPitch() { return ClampPitch(ZelmInspect.m_channel[2]->Latest()); }

int InspectorPitchGetter::GetPitch() { return ZelmTrackedPitch(); }

FixedPitchGetter::FixedPitchGetter(double pitch) : m_pitch(ClampPitch(pitch)) {}

// The getters share one argument layout: slot 1 here, 2 to 4 for the sine and ramp, 5 and 6 for
// compression.
void FixedPitchGetter::SetPitchValue(const double *args) { m_pitch = ClampPitch(args[1]); }

SinPitchGetter::SinPitchGetter(double low, double high, double rate, double sampleRate)
    : m_low(low), m_high(high), m_rate(rate), m_sampleRate(sampleRate) {}

int SinPitchGetter::GetPitch() {
    double t = (double)ZelmInspect.m_clock[1];
    double v = m_low + (m_high - m_low) * 0.5 * (std::sin(t * 6.2838 * m_rate / m_sampleRate) + 1.0);
    return ClampPitch(v);
}

void SinPitchGetter::SetPitchValue(const double *args) {
    m_low = args[2];
    m_high = args[3];
    m_rate = args[4];
}

int RampPitchGetter::GetPitch() {
    double t = (double)ZelmInspect.m_clock[1];
    double period = m_sampleRate / m_rate;
    double v = m_low + (m_high - m_low) * std::fmod(t, period) / period;
    return ClampPitch(v);
}

CompressPitchGetter::CompressPitchGetter(double centre, double factor)
    : m_centre(ClampPitch(centre)), m_factor(ZelmClamp(factor, -1e6, 1e6)) {}

// Scales the distance from the centre: centre 120, factor 0.5 and a tracked 160 give 140. The
// 40..400 limit applies only when the factor is not 1.
int CompressPitchGetter::GetPitch() {
    double p = ZelmInspect.m_channel[2]->Latest();
    if (m_factor == 1.0) return ClampPitch(p);
    double v = m_factor * (p - m_centre) + m_centre;
    return ClampPitch(ZelmClamp(v, 40.0, 400.0));
}

void CompressPitchGetter::SetPitchValue(const double *args) {
    m_centre = ClampPitch(args[5]);
    m_factor = ZelmClamp(args[6], -1e6, 1e6);
}

PitchScaleGetter::PitchScaleGetter(PitchGetter *getter, double maximum, double minimum)
    : m_getter(getter), m_maximum(maximum), m_minimum(minimum) {}

double PitchScaleGetter::GetPitchScale() {
    // Floored to match the truncated tracked pitch, so that without a getter a pitch of 1 to 8000
    // gives a ratio of exactly 1.
    double p = std::floor(ZelmInspect.m_channel[2]->Latest());
    double t = m_getter ? m_getter->GetPitch() : ZelmTrackedPitch();
    double s = p > 0 ? t / p : 1.0;
    if (!(s == s)) s = 1.0;
    s = s < m_maximum ? s : m_maximum;
    s = s > m_minimum ? s : m_minimum;
    OutputInspect.m_channel[10]->Add(s);
    return s;
}
