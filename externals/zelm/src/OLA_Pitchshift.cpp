/*
 * Lowers pitch by stretching sample blocks and raises it by squeezing them, then makes up the
 * length by skipping or repeating input where the waveform matches. ola_process cuts queued input
 * into epochs; process_epoch adds each one to S, the input history, and takes finished samples
 * from the front of O, the output line. The splice made in one epoch leaves the tail that findcor
 * matches in the next.
 */
#include "OLA_Pitchshift.h"

#include <cstring>

#include "ZelmMath.h"

OLA_Pitchshift::OLA_Pitchshift(int frame, double factor, PitchGetter *getter, Transform *inner, bool active)
    : Transform(frame, frame, inner),
      m_F(frame),
      m_resampler(frame, 16, 1, 0.9, 0.9),
      m_in(4096, 0),
      m_out(4096, 0),
      m_S(6 * frame, 0.0),
      m_SLength(6 * frame),
      m_O(4 * frame, 0.0),
      m_OLength(4 * frame),
      m_epoch(2 * frame, 0.0),
      m_result(2 * frame + 8, 0.0),
      m_fade(32, 1),
      m_scale(getter, 1.75, 0.6000000238418579),
      m_factor(factor) {
    m_active = active ? 1 : 0;
}

int OLA_Pitchshift::Process(double *in, double *out, int n) {
    ForwardTransform(in, out, n);
    Modify(in, out, n);
    InverseTransform(in, out, n);
    return m_F;
}

int OLA_Pitchshift::Modify(double *x, double *y, int n) {
    // The epoch buffers hold 2F: the combined factor stays within 0.5..2.
    double s = ZelmClamp(m_factor * m_scale.GetPitchScale(), 0.5, 2.0);
    if (m_active)
        ola_process(x, y, n, s);
    else if (x != y)
        std::memmove(y, x, sizeof(double) * n);
    if (m_inner) m_inner->Process(x, y, n);
    return n;
}

int OLA_Pitchshift::Modify(double *x, int n) {
    double s = ZelmClamp(m_factor * m_scale.GetPitchScale(), 0.5, 2.0);
    if (m_active) ola_process(x, x, n, s);
    if (m_inner) m_inner->Process(x, x, n);
    return n;
}

void OLA_Pitchshift::ola_process(double *x, double *y, int n, double s) {
    const int F = m_F;
    int Lp = (int)(F * s + 0.5);
    int L = Lp > F ? Lp : F;
    // An epoch is the larger of F and Lp: with F = 128, s = 1.5 takes 192 samples and gives 192,
    // while s = 0.5 takes 128 and stretches 64 to 128.
    m_in.Write(x, n);
    while (m_in.Count() >= L) {
        m_in.Read(m_epoch.data(), L);
        int c = process_epoch(m_epoch.data(), m_result.data(), s);
        m_out.Write(m_result.data(), c);
    }
    if (m_out.Count() >= n) m_out.Read(y, n);
}

int OLA_Pitchshift::findcor(const double *a, const double *b, int Lp) {
    // r[k] pairs a[x] with b[x + Lp - k]: the output tail with the signal k
    // samples back. The 200-sample window is the last one inside O (a has
    // Lp valid samples, 4F - Lp before it), so every term lies within O and S.
    const int W = 200;
    int best = 0;
    double bestR = 0.0;
    for (int k = 0; k < 200; ++k) {
        double r = 0.0;
        for (int p = 0; p < W; ++p) r += a[Lp - W + p] * b[Lp - W - k + p];
        if (k == 0 || r > bestR) {
            bestR = r;
            best = k;
        }
    }
    return best == 0 ? 1 : best;
}

int OLA_Pitchshift::process_epoch(const double *epoch, double *result, double s) {
    const int F = m_F;
    int Lp = (int)(F * s + 0.5);
    double *S = m_S.data(), *O = m_O.data();
    std::memmove(S, S + F, sizeof(double) * 5 * F);
    if (Lp > F) {
        double tmp[2 * 128 + 8];
        // Larger frames borrow m_result, which is free until the output is written below.
        double *t = F <= 128 ? tmp : m_result.data();
        int c = m_resampler.process(epoch, t, Lp, Lp);
        if (c > F) c = F;
        std::memcpy(S + 5 * F, t, sizeof(double) * c);
    } else {
        std::memcpy(S + 5 * F, epoch, sizeof(double) * F);
    }
    // The match lines up the end of O with S at 6F - Lp - lag. The next Lp samples of S follow
    // from there, and the 16 before them, from j0, cross-fade into the old end of O.
    int lag = findcor(O + 4 * F - Lp, S + 6 * F - 2 * Lp, Lp);
    int j0 = 6 * F - 16 - Lp - lag;
    int count;
    if (Lp <= F) {
        count = m_resampler.process(O, result, Lp, Lp);
        if (count > 2 * F) count = 2 * F;
    } else {
        std::memcpy(result, O, sizeof(double) * Lp);
        count = Lp;
    }
    // Must follow the copy to result, as it overwrites the samples just given out.
    std::memmove(O, O + Lp, sizeof(double) * (4 * F - Lp));
    const double *w = m_fade.m_values.data();
    for (int i = 0; i < 16; ++i) {
        double &o = O[4 * F - Lp - 16 + i];
        o = w[i] * S[j0 + i] + (1.0 - w[i]) * o;
    }
    std::memcpy(O + 4 * F - Lp, S + j0 + 16, sizeof(double) * Lp);
    return count;
}
