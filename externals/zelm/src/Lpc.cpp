/*
 * Splits each windowed frame into a prediction polynomial and a residual, lets a chain of objects
 * alter them, and rebuilds sound from both. ForwardTransform must run before InverseTransform on
 * the same object, because it leaves in m_A the polynomial that synthesis uses, and both work in
 * m_frame and m_filtered. Between the two, the longer Process loops post pitch and level to an
 * Inspector and then call Modify, which the decorators pass inward.
 */
#include "Lpc.h"

#include <cmath>
#include <cstring>

#include "ZelmMath.h"

Lpc::Lpc(int order, int frame, int delay)
    : Transform(frame, frame),
      m_order(order),
      m_L(frame),
      m_firState(order + 1, 0.0),
      m_A(2 * order + 2, 0.0),
      m_B(2 * order + 2, 0.0),
      m_unit(order + 1, 0.0),
      m_D(delay < 0 ? 0 : delay),
      m_iirState(order + 1, 0.0),
      m_fir2State(order + 1, 0.0),
      m_Acopy(order + 1, 0.0),
      m_analysis(frame, frame / 2, frame / 2),
      m_synthesis(frame, frame / 2, frame / 2),
      m_coefDelay((m_D + 2) * (order + 1), 0),
      m_refl(order + 1, 0.0),
      m_R(order + 1, 0.0),
      m_frame(frame, 0.0),
      m_lagWindow(order + 1),
      m_scratch(4 * (order + 2), 0.0),
      m_filtered(frame, 0.0) {
    m_unit[0] = 1.0;
    m_A[0] = 1.0;
    m_B[0] = 1.0;
    m_analysis.m_outScale = 1.0;
    m_synthesis.m_outScale = 1.0;
    // Queues D unit polynomials, so that a Write followed by a Read returns A from D frames back;
    // with D = 2 the first two reads give the unit polynomial.
    for (int d = 0; d < m_D; ++d) m_coefDelay.Write(m_unit.data(), order + 1);
    for (int k = 0; k <= order; ++k) m_lagWindow[k] = std::pow(0.999644, (double)k * k);
}

// Treats samples before x[0] as zero, so nothing carries over between frames. x and y must be
// different buffers, because later outputs still read earlier x values.
void Lpc::FirFilter(const double *a, int p, const double *x, double *y, int n) {
    for (int i = 0; i < n; ++i) {
        double acc = a[0] * x[i];
        for (int k = 1; k <= p && k <= i; ++k) acc += a[k] * x[i - k];
        y[i] = acc;
    }
}

// Undoes FirFilter for the same a when a[0] is 1, since a[0] acts as a gain on the input. For a =
// {1, -0.5} the input 1, 0, 0 gives 1, 0.5, 0.25.
void Lpc::IirFilter(const double *a, int p, const double *x, double *y, int n) {
    for (int i = 0; i < n; ++i) {
        double acc = a[0] * x[i];
        for (int k = 1; k <= p && k <= i; ++k) acc -= a[k] * y[i - k];
        y[i] = acc;
    }
}

// Derives the reflection coefficients from m_R by reducing two rows, P and K, once per order. P[0]
// is the prediction error left so far; when it is 0 the coefficient becomes 0 instead of a
// division by zero. For order 2 and R = 1, 0.5, 0.25 the results are -0.5 and 0.
void Lpc::Schur() {
    const int p = m_order;
    double *P = m_scratch.data();
    double *K = P + (p + 2);
    for (int i = 0; i <= p; ++i) P[i] = m_R[i];
    for (int i = 1; i < p; ++i) K[i] = m_R[i];
    for (int n = 1; n <= p; ++n) {
        double r = P[0] != 0.0 ? -P[1] / P[0] : 0.0;
        m_refl[n] = r;
        if (n == p) break;
        P[0] = P[0] + P[1] * r;
        for (int m = 1; m <= p - n; ++m) {
            double pm1 = P[m + 1];
            P[m] = pm1 + K[m] * r;
            K[m] = K[m] + pm1 * r;
        }
    }
}

void Lpc::LpcAnalyze(const double *x) {
    const int p = m_order, L = m_L;
    for (int k = 0; k <= p; ++k) {
        double s = 0.0;
        for (int i = 0; i + k < L; ++i) s += x[i] * x[i + k];
        m_R[k] = s;
    }
    // A silent frame has zero in all lags, so a nominal energy of 1 leads to the unit polynomial.
    if (m_R[0] == 0.0) m_R[0] = 1.0;
    // Infinite or NaN energy also falls back to the unit polynomial, which keeps such values out
    // of the coefficients.
    if (!std::isfinite(m_R[0])) {
        for (int k = 0; k <= p; ++k) m_R[k] = 0.0;
        m_R[0] = 1.0;
    }
    Schur();
    // Shrinking the other lags against m_R[0] acts like adding white noise to the frame and pulls
    // the coefficients towards 0. It repeats until none exceeds 1 in magnitude, or the guard ends
    // it.
    for (int guard = 0; guard < 20000; ++guard) {
        bool over = false;
        for (int i = 1; i <= p; ++i)
            if (std::fabs(m_refl[i]) > 1.0) over = true;
        if (!over) break;
        for (int i = 1; i <= p; ++i) m_R[i] /= 1.0010000467300415;
        Schur();
    }
    double *a = m_A.data();
    double *prev = m_scratch.data();
    a[0] = 1.0;
    for (int i = 1; i <= p; ++i) a[i] = 0.0;
    a[1] = m_refl[1];
    // Step-up recursion, one order per round: coefficients -0.5 and 0.2 give a[1] = -0.5 + 0.2 *
    // -0.5 = -0.6 and a[2] = 0.2.
    for (int m = 2; m <= p; ++m) {
        for (int i = 0; i <= m; ++i) prev[i] = a[i];
        for (int i = 1; i <= m - 1; ++i) a[i] = prev[i] + m_refl[m] * prev[m - i];
        a[m] = m_refl[m];
    }
    for (int i = 0; i <= p; ++i) m_Acopy[i] = a[i];
}

// Undoes the step-up recursion from the highest order down: {1, -0.6, 0.2} gives k[2] = 0.2, then
// k[1] = (-0.6 + 0.12) / 0.96 = -0.5. scratch needs 2p + 1 values.
bool Lpc::pctorc(const double *a, int p, double *k, double *scratch) {
    double *c = scratch;
    double *t = scratch + (p + 1);
    for (int i = 0; i <= p; ++i) c[i] = a[i];
    bool stable = true;
    for (int m = p; m >= 1; --m) {
        double km = c[m];
        k[m] = km;
        if (!(std::fabs(km) <= 1.0)) stable = false;
        double den = 1.0 - km * km;
        // A coefficient of exactly 1 or -1 ends here with false too, as the lower orders cannot be
        // recovered from it.
        if (den == 0.0 || !std::isfinite(den)) {
            for (int i = 1; i < m; ++i) k[i] = 0.0;
            return false;
        }
        for (int i = 1; i < m; ++i) t[i] = (c[i] - km * c[m - i]) / den;
        for (int i = 1; i < m; ++i) c[i] = t[i];
    }
    return stable;
}

namespace {
double Rms(const double *x, int n) {
    if (n <= 0) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return std::sqrt(s / n);
}
}  // namespace

// Returns 0 when n is out of range or the analysis stage yields no frame. The residual belongs to
// the current polynomial, so m_A may be exchanged for the delayed one only after FirFilter.
int Lpc::ForwardTransform(double *in, double *out, int n) {
    const int p = m_order, L = m_L;
    if (n < 0 || n > L) return 0;
    double *frame = m_frame.data();
    if (!m_analysis.ForwardTransform(in, frame, n)) return 0;
    LpcAnalyze(frame);
    double e1 = Rms(frame, n);
    double *res = m_filtered.data();
    FirFilter(m_A.data(), p, frame, res, L);
    double e2 = Rms(res, n);
    ZelmInspect.m_channel[1]->Add(e2 != 0.0 ? e1 / e2 : 1.0);
    m_analysis.InverseTransform(res, out, n);
    m_coefDelay.Write(m_A.data(), p + 1);
    m_coefDelay.Read(m_A.data(), p + 1);
    return L;
}

int Lpc::InverseTransform(double *in, double *out, int n) {
    const int p = m_order, L = m_L;
    if (n < 0 || n > L) return 0;
    double *frame = m_frame.data();
    if (!m_synthesis.ForwardEnqueueData(in, frame, n)) return 0;
    double *tmp = m_filtered.data();
    FirFilter(m_B.data(), p, frame, tmp, L);
    IirFilter(m_A.data(), p, tmp, frame, L);
    // The window comes after the recursion, so the filter's start from an empty state is weighted
    // too before frames are added.
    for (int i = 0; i < L; ++i) frame[i] *= m_synthesis.m_window.m_values[i];
    m_synthesis.InverseTransform(frame, out, n);
    return n;
}

int Lpc::Process(double *in, double *out, int n) {
    ForwardTransform(in, out, n);
    return InverseTransform(out, out, n);
}

// ---------------------------------------------------------------------------

NoiseMix::NoiseMix(double share, const double *levels, int bands, int rate)
    : m_share(share), m_noise(levels, 31, bands, rate), m_enabled(1) {}

// Scales the noise by the block's RMS: with share 0.25 and RMS 200, a sample of 100 and a noise
// value of 1.5 give 75 + 75 = 150. Slice is called before the early return, so the table position
// advances even while the mix is off.
void NoiseMix::Process(double *x, int n) {
    const double *noise = m_noise.Slice(n);
    if (!m_enabled || n < 1) return;
    double r = Rms(x, n);
    for (int i = 0; i < n; ++i) x[i] = (1.0 - m_share) * x[i] + m_share * noise[i] * r;
}

// ---------------------------------------------------------------------------

LPCDomainProcess::LPCDomainProcess(int order, int frame, int rate, Transform *residualTransform, int delay,
                                   NoiseMix *noiseMix, Inspector *inInspector, Inspector *outInspector)
    : Lpc(order, frame, delay),
      m_residualTransform(residualTransform),
      m_order2(order),
      m_L2(frame),
      m_rate(rate),
      m_tracker(rate, inInspector),
      m_tracker2(rate, outInspector),
      m_noiseMix(noiseMix),
      m_residual(2 * frame, 0.0) {
    m_outFrameSize = frame / 2;
    m_tracker2.m_active = 0;
    if (residualTransform) m_transformOut.assign(4 * residualTransform->m_frameSize, 0.0);
}

// A block longer than four frames of the transform would overrun m_transformOut, so it passes
// unchanged.
int LPCDomainProcess::Modify(double *residual, int n) {
    if (m_residualTransform && n > 0 && 4 * m_residualTransform->m_frameSize >= n) {
        m_residualTransform->Process(residual, m_transformOut.data(), n);
        std::memcpy(residual, m_transformOut.data(), sizeof(double) * n);
    }
    return n;
}

// The tracker must see the residual before Modify, because stages called from there can read the
// pitch and levels it posts.
int LPCDomainProcess::Process(double *in, double *out, int n) {
    double *res = m_residual.data();
    Lpc::ForwardTransform(in, res, n);
    m_tracker.Process(res, n);
    Modify(res, n);
    if (m_noiseMix) m_noiseMix->Process(res, n);
    m_tracker2.Process(res, n);
    return Lpc::InverseTransform(res, out, n);
}

// Takes over the inner object's settings and pointers but builds its own filters, queues and
// trackers. inner must outlive this object.
LPCDomainDecorator::LPCDomainDecorator(LPCDomainProcess *inner)
    : LPCDomainProcess(inner->m_order, inner->m_L, inner->m_rate, inner->m_residualTransform, inner->m_D,
                       inner->m_noiseMix, &ZelmInspect, &OutputInspect),
      m_innerLpc(inner) {}

int LPCDomainDecorator::Process(double *in, double *out, int n) { return m_innerLpc->Process(in, out, n); }

int LPCDomainDecorator::Modify(double *residual, int n) { return m_innerLpc->Modify(residual, n); }

// ---------------------------------------------------------------------------

LPCWarp::LPCWarp(LPCDomainProcess *inner, double warp)
    : LPCDomainDecorator(inner),
      m_lambda(0.0),
      m_conv(2 * inner->m_order + inner->m_L, 0.0),
      m_P(inner->m_order + 2, 0.0),
      m_V(inner->m_order + 2, 0.0),
      m_T(inner->m_order + 2, 0.0) {
    SetWarp(warp);
}

void LPCWarp::SetWarp(double warp) {
    // Beyond about 0.6 the warped 24th-order polynomial is too ill-conditioned
    // to stay stable in doubles (the nominal range is -0.5..0.5).
    m_lambda = ZelmClamp(warp, -0.6, 0.6);
}

int LPCWarp::Process(double *in, double *out, int n) {
    if (n < 0 || n > m_L) return 0;
    double *res = m_residual.data();
    Lpc::ForwardTransform(in, res, n);
    m_tracker.Process(res, n);
    Modify(res, n);
    if (m_noiseMix) m_noiseMix->Process(res, n);
    m_tracker2.Process(res, n);
    return Lpc::InverseTransform(res, out, n);
}

// Replaces z^-1 by (z^-1 - l) / (1 - l z^-1) in A, where a[0] must be 1 on entry. Clearing the
// denominators leaves a numerator, which goes to b, and new poles, which go to a. With p = 1, a =
// {1, -0.5} and l = 0.2, P is {1.1, -0.7}, so the pole moves from 0.5 to about 0.636. Positive l
// lowers resonances and negative l raises them.
void LPCWarp::WarpPoles(double *a, double *b) {
    const int p = m_order;
    const double l = m_lambda;
    double *P = m_P.data(), *V = m_V.data(), *T = m_T.data();
    for (int i = 0; i <= p; ++i) P[i] = V[i] = 0.0;
    P[0] = 1.0;
    V[0] = -l;
    V[1] = 1.0;
    for (int m = 1; m <= p; ++m) {
        // P = P * (1 - l z^-1), truncated to degree p
        for (int i = p; i >= 1; --i) P[i] = P[i] - l * P[i - 1];
        // V holds (z^-1 - l)^m at this point, so each round brings in one coefficient of A.
        for (int i = 0; i <= p; ++i) P[i] += a[m] * V[i];
        // V = V * (z^-1 - l)
        for (int i = 0; i <= p; ++i) T[i] = -l * V[i] + (i > 0 ? V[i - 1] : 0.0);
        for (int i = 0; i <= p; ++i) V[i] = T[i];
    }
    double p0 = P[0] != 0.0 ? P[0] : 1.0;
    for (int i = 0; i <= p; ++i) a[i] = P[i] / p0;
    // B = (1 - l z^-1)^p / P[0]
    for (int i = 0; i <= p; ++i) T[i] = 0.0;
    T[0] = 1.0;
    for (int m = 1; m <= p; ++m)
        for (int i = m; i >= 1; --i) T[i] = T[i] - l * T[i - 1];
    for (int i = 0; i <= p; ++i) b[i] = T[i] / p0;
}

// Changes this object's own m_A and m_B, so the warp is heard when this object runs the loop and
// its InverseTransform follows.
int LPCWarp::Modify(double *residual, int n) {
    const int p = m_order;
    for (int i = 0; i <= p; ++i) ZelmInspect.m_coefs[0][i] = m_A[i];
    // m_B outlives the block, so it is reset first; an inactive warp would otherwise keep the last
    // numerator.
    for (int i = 0; i < 2 * p + 2; ++i) m_B[i] = i <= p ? m_unit[i] : 0.0;
    if (m_active) WarpPoles(m_A.data(), m_B.data());
    double *k = m_conv.data();
    bool stable = pctorc(m_A.data(), p, k, k + p + 1);
    OutputInspect.m_channel[9]->Add(stable ? 0.0 : 1.0);
    for (int i = 0; i <= p; ++i) {
        ZelmInspect.m_coefs[1][i] = m_A[i];
        ZelmInspect.m_coefs[2][i] = m_B[i];
    }
    ZelmInspect.m_coefLength = p + 1;
    return m_innerLpc->Modify(residual, n);
}

// ---------------------------------------------------------------------------

namespace {
const double kOscNoiseLevels[16] = {-30, -30, -30, -30, -30, -20, -10, -6, -3, 0, 0, 0, 0, 0, 0, -3};
}

RESosc::RESosc(LPCDomainProcess *inner, const double *pulse, int count, double share, double pitchScale,
               PitchGetter *getter)
    : LPCDomainDecorator(inner),
      m_getter(getter),
      m_pulse(count > 0 ? count : 1, 0.0),
      m_count(count),
      m_share(share),
      m_pitchScale(pitchScale),
      m_noise(kOscNoiseLevels, 16, 16, inner->m_rate),
      m_pulsePos(0),
      m_sinceStart(0),
      m_period(200.0),
      m_rateHz(inner->m_rate),
      m_excitation(inner->m_L, 0.0) {
    SetPulse(pulse, count);
}

// The constructor fixes the table size: a longer pulse is cut to it, and m_count hides old samples
// behind a shorter one.
void RESosc::SetPulse(const double *pulse, int count) {
    if (count > (int)m_pulse.size()) count = (int)m_pulse.size();
    m_shaped = false;
    for (int i = 0; i < count; ++i) {
        m_pulse[i] = pulse[i];
        m_shaped = m_shaped || pulse[i] != 0.0;
    }
    m_count = count;
}

int RESosc::GetPitch() { return m_getter ? m_getter->GetPitch() : ZelmTrackedPitch(); }

int RESosc::Process(double *in, double *out, int n) {
    if (n < 0 || n > m_L) return 0;
    double *res = m_residual.data();
    Lpc::ForwardTransform(in, res, n);
    m_tracker.Process(res, n);
    Modify(res, n);
    return Lpc::InverseTransform(res, out, n);
}

int RESosc::Modify(double *residual, int n) {
    if (n < 0 || n > m_L) return 0;
    // A pitch of 0 (or a non-positive pitch times scale) silences the pulses.
    if (GetPitch() * m_pitchScale <= 0.0) {
        // The -1 keeps the pulses off until SetPulse sets the count again.
        m_period = 0.0;
        m_count = -1;
    }
    // With no pulse that can sound and no noise share the excitation is
    // silence: a font that leaves both unset keeps the talker's residual.
    const bool excites = m_share != 0.0 || (m_shaped && m_count > 0);
    if (m_active && excites) {
        double *exc = m_excitation.data();
        // Plays the pulse at the start of each period and zeros after it. Pitch is read again only
        // when a period ends, so a new pitch takes effect at the next pulse.
        for (int i = 0; i < n; ++i) {
            exc[i] = (m_pulsePos >= 0 && m_pulsePos < m_count) ? m_pulse[m_pulsePos] : 0.0;
            ++m_pulsePos;
            ++m_sinceStart;
            if (m_sinceStart >= m_period) {
                double f = GetPitch() * m_pitchScale;
                // At 16000 Hz a pitch of 150 Hz gives 107 samples. A period of 0 ends at every
                // sample, so the pitch is then polled each time.
                m_period = f > 0 ? ZelmClampToInt(m_rateHz / f + 0.5, 1, 1 << 24) : 0.0;
                m_pulsePos = 0;
                m_sinceStart = 0;
            }
        }
        const double *noise = m_noise.Slice(n);
        double M = ZelmInspect.m_channel[4]->Latest();
        double P = ZelmInspect.m_channel[3]->Latest();
        // With share 0.25, M 100, P 400, noise 1 and pulse 0.5 this is 2 * (25 + 150) = 350.
        for (int i = 0; i < n; ++i) residual[i] = 2.0 * (noise[i] * M * m_share + exc[i] * P * (1.0 - m_share));
    }
    return m_innerLpc->Modify(residual, n);
}
