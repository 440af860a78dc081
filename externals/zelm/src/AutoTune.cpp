/*
 * Retunes a frame by measuring its pitch, choosing the closest target and moving the spectrum's
 * bins by the ratio of the two. Process stores the pitch in m_current before it enters the
 * decorator loop, and AutoTune, called from Modify, reads it there.
 */
#include "AutoTune.h"

#include <cmath>
#include <cstring>

#include "ZelmMath.h"

AutoTuneDecorator::AutoTuneDecorator(FrequencyDomainProcess *inner, const double *targets)
    : FrequencyDomianDecorator(inner),
      m_lpc(24, 256, 16000, nullptr, 0, nullptr, &m_inInspector, &m_outInspector),
      m_targets(257, 0.0),
      m_count(0),
      m_current(0.0),
      m_M(2 * inner->m_N, 0.0),
      m_F(2 * inner->m_N, 0.0),
      m_residual(2 * 256, 0.0) {
    SetAutoTuneDecorator(targets);
}

void AutoTuneDecorator::SetAutoTuneDecorator(const double *targets) {
    int c = 0;
    // The list ends at the first value that is not positive, so a shorter one needs such a
    // terminator.
    while (c < 256 && targets[c] > 0) {
        m_targets[c] = ZelmClamp(targets[c], 1.0, 8000.0);
        ++c;
    }
    m_count = c;
}

double AutoTuneDecorator::GetPitch(double *x, int n) {
    // The tracker works on the LPC residual, so this transform has to fill m_residual first.
    m_lpc.Lpc::ForwardTransform(x, m_residual.data(), n);
    m_lpc.m_tracker.Process(m_residual.data(), n);
    return m_inInspector.m_channel[2]->Latest();
}

int AutoTuneDecorator::Process(double *in, double *out, int n) {
    if (!m_active) {
        m_current = 0.0;
        if (in != out) std::memmove(out, in, sizeof(double) * n);
        return n;
    }
    if (n > 256) return 0;
    m_current = GetPitch(in, n);
    if (n > 0) return DecoratorLoop(in, out, n);
    return n;
}

int AutoTuneDecorator::Modify(double *magnitude, double *frequency, int n) {
    if (m_active) AutoTune(magnitude, frequency);
    return FrequencyDomianDecorator::Modify(magnitude, frequency, n);
}

void AutoTuneDecorator::AutoTune(double *magnitude, double *frequency) {
    const int N = m_N;
    double ratio = 1.0;
    // Without targets the spectrum keeps its pitch.
    if (m_count > 0 && m_current != 0.0) {
        int best = 0;
        double dist = 9e9;
        for (int i = 0; i < m_count; ++i) {
            double d = std::fabs(m_current - m_targets[i]);
            // The distance is in plain pitch units, and a tie keeps the earlier target.
            if (d < dist) {
                dist = d;
                best = i;
            }
        }
        ratio = ZelmClamp(m_targets[best] / m_current, 0.0, 1024.0);
    }
    double *M = m_M.data(), *F = m_F.data();
    for (int k = 0; k <= N; ++k) M[k] = F[k] = 0.0;
    for (int k = 0; k <= N / 2; ++k) {
        // Moves bin k to the nearest scaled bin. For pitch 110 and target 120, bin 11 lands on 12.
        // A ratio below 1 can send several bins to one place: their magnitudes add up, and the
        // last frequency stays.
        int j = (int)std::floor(k * ratio + 0.5);
        if (j <= N / 2) {
            M[j] += magnitude[k];
            F[j] = frequency[k] * ratio;
        }
    }
    // The two lowest bins are cleared even when the ratio is 1.
    M[0] = M[1] = 0.0;
    std::memcpy(magnitude, M, sizeof(double) * N);
    std::memcpy(frequency, F, sizeof(double) * N);
}
