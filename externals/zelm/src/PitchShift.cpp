/*
 * Resamples audio and shifts pitch in two ways. PitchShiftDecorator moves spectral bins up or
 * down, while HPMPitchShiftDecorator makes more or fewer synthesis frames than it analyses and has
 * MRFilter bring the stretched signal back to its old length. The second way carries a position,
 * phases and previous magnitudes from block to block, so SetPitchFactor resets them together.
 */
#include "PitchShift.h"

#include <cmath>
#include <cstring>

#include "ZelmMath.h"

// Builds one sinc of T * U points per cutoff, with the cutoffs spread evenly from low to high.
// Points U apart belong to the same output phase, which is how process steps through them.
MRFilter::MRFilter(int phases, int taps, int filters, double lowCutoff, double highCutoff)
    : m_U(phases),
      m_T(taps),
      m_TU(phases * taps),
      m_history(taps, 0.0),
      m_work(taps + 4096, 0.0),
      m_phase(0),
      m_K(filters < 1 ? 1 : filters),
      m_low(lowCutoff),
      m_high(highCutoff) {
    m_step = m_K >= 2 ? (highCutoff - lowCutoff) / (m_K - 1) : 0.0;
    m_cutoff.resize(m_K);
    m_filters.resize(m_K);
    for (int j = 0; j < m_K; ++j) {
        double c = lowCutoff + j * m_step;
        m_cutoff[j] = c;
        m_filters[j].resize(m_TU);
        for (int i = 0; i < m_TU; ++i) {
            int m = i - m_TU / 2;
            double x = m * M_PI * c / m_U;
            m_filters[j][i] = (x == 0.0 ? 1.0 : std::sin(x) / x) / m_U;
        }
    }
    m_current = m_filters[0].data();
}

// Raises the rate by U and lowers it by step. Each input adds U to m_phase and each output removes
// step, so U = 128 and step = 192 give two outputs for three inputs. Input past 4096 samples is
// dropped, and out needs room for about count * U / step values.
int MRFilter::process(const double *in, double *out, int count, int step) {
    if (count < 1) return 0;
    if (count > 4096) count = 4096;
    if (step < 1) step = 1;
    double *w = m_work.data();
    std::memcpy(w, m_history.data(), sizeof(double) * m_T);
    std::memcpy(w + m_T, in, sizeof(double) * count);
    double r = (double)m_U / step;
    int sel = m_K - 1;
    // Ends on the highest cutoff that the ratio reaches: 0.5 with 20 filters from 0.25 to 0.9
    // picks index 7, at about 0.489.
    for (int j = 0; j < m_K; ++j)
        if (r >= m_cutoff[j]) sel = j;
    m_current = m_filters[sel].data();
    int emitted = 0;
    for (int i = 0; i < count; ++i) {
        while (m_phase >= step) {
            m_phase -= step;
            const double *h = m_current + m_phase;
            const double *x = w + i;
            double acc = 0.0;
            for (int t = 0; t < m_T; ++t) acc += h[t * m_U] * x[t];
            out[emitted++] = m_U * acc;
        }
        m_phase += m_U;
    }
    // Taken from the joined buffer, so it is right even when count is smaller than T.
    std::memcpy(m_history.data(), w + count, sizeof(double) * m_T);
    return emitted;
}

// ---------------------------------------------------------------------------

namespace {
// A factor a font left unset reads 0, which would move every bin to DC and
// mute the talker: such factors take the HPM shifter's floor instead.
double UsableFactor(double factor) { return factor > 0.0 ? factor : 0.5; }
}  // namespace

PitchShiftDecorator::PitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter,
                                         PitchGetter *getter)
    : FrequencyDomianDecorator(inner),
      m_factor(UsableFactor(factor)),
      m_scale(getter, 4.0, 0.25),
      m_jitter(jitter),
      m_M(2 * inner->m_N, 0.0),
      m_F(2 * inner->m_N, 0.0),
      m_NN(inner->m_N) {}

void PitchShiftDecorator::SetPitchFactor(double factor, double jitter) {
    m_factor = UsableFactor(factor);
    m_jitter = jitter;
}

int PitchShiftDecorator::Process(double *in, double *out, int n) { return DecoratorLoop(in, out, n); }

int PitchShiftDecorator::Modify(double *magnitude, double *frequency, int n) {
    if (m_active) PitchShift(magnitude, frequency, n);
    return FrequencyDomianDecorator::Modify(magnitude, frequency, n);
}

// Builds the moved spectrum in scratch, since writing in place would overwrite bins not read yet.
// At r = 0.5 bins 4 and 5 both land in bin 2: the magnitudes add, and the frequency of bin 5 wins.
// At r = 1.5 bins 3 and 4 go to 4 and 6, so bin 5 stays empty.
void PitchShiftDecorator::PitchShift(double *magnitude, double *frequency, int n) {
    (void)n;
    const int N = m_NN;
    double r = ZelmClamp(m_factor * m_scale.GetPitchScale(), 0.0, 16.0);
    double *M = m_M.data(), *F = m_F.data();
    for (int k = 0; k < N; ++k) M[k] = F[k] = 0.0;
    for (int k = 0; k <= N / 2; ++k) {
        int j = (int)(k * r);
        if (j <= N / 2) {
            M[j] += magnitude[k];
            F[j] = frequency[k] * r;
        }
    }
    M[0] = M[1] = 0.0;
    double jit = m_jitter * 100.0 / 32768.0;
    for (int k = 0; k < N; ++k) {
        magnitude[k] = M[k];
        frequency[k] = F[k] + ZelmRand() * jit;
    }
}

// ---------------------------------------------------------------------------

int HPMTableIndex(double q) { return ZelmClampToInt(std::floor((q - 0.5) * 128.0 + 0.5), 0, 448); }

// Fills the table's delay up to 1088 samples; a larger entry is logged and gives 0. The line
// argument only selects the message.
int HPMPitchShiftDecorator::DelayFor(double q, int line) {
    int d = 1088 - HPMDelayTable[HPMTableIndex(q)];
    if (d < 0) {
        ZelmDebugLog(ZelmDebugNegativeDelay,
                     line == 74 ? "NEGATIVE DELAY in PitchShift.h line 74" : "NEGATIVE DELAY in PitchShift.h line 99");
        d = 0;
    }
    return d;
}

namespace {
// Factors from font documents are bounded to the shifter's working range
// before they are quantised.
double Quantise(double factor) { return std::floor(ZelmClamp(factor, 0.5, 4.0) * 128.0) / 128.0; }
}  // namespace

HPMPitchShiftDecorator::HPMPitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter,
                                               PitchGetter *getter)
    : HPMPitchShiftDecorator(inner, factor, jitter, getter, DelayFor(Quantise(factor), 74)) {}

HPMPitchShiftDecorator::HPMPitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter,
                                               PitchGetter *getter, int compensationDelay)
    : PitchShiftDecorator(inner, factor, jitter, getter),
      m_compensation(inner->m_N / 4 + 2176, compensationDelay),
      m_outFifo2(5 * inner->m_N + 5, 256),
      m_resampler(inner->m_N / 4, 64, 20, 0.25, 0.9),
      m_hpmJitter(jitter),
      m_prevMag(inner->m_N + 1, 0.0),
      m_prevPhase2(inner->m_N + 1, 0.0),
      m_interpMag(inner->m_N + 1, 0.0),
      m_resampleBuf(4 * inner->m_N, 0.0),
      m_deviation(inner->m_N + 1, 0.0),
      m_phase(inner->m_N + 1, 0.0),
      m_position(0.0) {
    m_highLatency = 0;
    m_q = m_prevQ = Quantise(factor);
    for (double &a : m_accPhase) a = 0.0;
}

void HPMPitchShiftDecorator::SetPitchFactor(double factor, double jitter) {
    m_hpmJitter = jitter;
    m_jitter = jitter;
    double q = Quantise(factor);
    DelayFor(q, 99);
    m_position = 0.0;
    // Process compares against the previous factor: the retuned one, so the
    // first block after a retune synthesises from position 0.
    m_q = m_prevQ = q;
    m_factor = q;
    for (double &a : m_accPhase) a = 0.0;
    for (double &m : m_prevMag) m = 0.0;
    m_outFifo2.ModifyLatency(256);
}

// Left empty because Process does the shifting, so a call through Modify must not move bins as
// well.
void HPMPitchShiftDecorator::PitchShift(double *magnitude, double *frequency, int n) {
    (void)magnitude, (void)frequency, (void)n;
}

// Gives the phase advance since the last frame less the expected one, wrapped to -pi..pi: 5
// becomes about -1.28. The previous phase is stored for quiet frames too, since Process restarts
// from it.
int HPMPitchShiftDecorator::ForwardTransform(double *in, double *magnitude, double *deviation, int n) {
    int r = WindowOverlapAddRealFFT::ForwardTransform(in, m_work.data(), n);
    if (!r) return r;
    const int N = m_N;
    for (int k = 0; k <= N / 2; ++k) {
        double re = m_work[2 * k], im = m_work[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
        double ph = std::atan2(im, re);
        double d = ph - m_prevPhase2[k] - m_anaAdvance[k];
        m_prevPhase2[k] = ph;
        d -= 2 * M_PI * std::floor(d / (2 * M_PI) + 0.5);
        deviation[k] = d;
    }
    return r;
}

// Bins above N/2 become conjugates of those below, which makes the inverse transform real; bins 0
// and N/2 have no partner.
void HPMPitchShiftDecorator::ForceRealSpectrum(double *spectrum) {
    const int N = m_N;
    for (int k = 1; k < N / 2; ++k) {
        spectrum[2 * (N - k)] = spectrum[2 * k];
        spectrum[2 * (N - k) + 1] = -spectrum[2 * k + 1];
    }
}

int HPMPitchShiftDecorator::InverseSpectrum(double *spectrum, double *out, int n) {
    const int N = m_N;
    ForceRealSpectrum(spectrum);
    m_fft.FFT::InverseTransform(spectrum);
    // Packs the real parts in place; reading at 2i stays ahead of writing at i, so nothing is
    // lost.
    for (int i = 0; i < N; ++i) spectrum[i] = spectrum[2 * i] * m_window.m_values[i];
    return WindowOverlapAdd::InverseTransform(spectrum, out, n);
}

// Stretches time by q in the spectrum and then resamples by 1/q, so the pitch changes and the
// duration stays. It scales the input buffer itself, so the caller's samples are changed.
int HPMPitchShiftDecorator::Process(double *in, double *out, int n) {
    const int N = m_N;
    const int U = N / 4;
    if (n < 0 || n > N) return 128;
    double r = ZelmClamp(m_factor * m_scale.GetPitchScale(), 0.5, 4.0);
    // Whole steps of 1/U make U * q an integer, which the resampler needs as its step.
    double q = std::floor(r * U) / U;
    double prev = std::floor(m_prevQ * U) / U;
    if (q != prev) {
        m_position -= (1.0 / q - 1.0 / prev);
        m_prevQ = q;
    }
    if (m_position < 0) m_position = 0;
    for (int i = 0; i < n; ++i) in[i] *= 1.0 / 3.0;

    double *mag = m_magnitude.data();
    double *dev = m_deviation.data();
    const int blocks = (m_ov2i * n) / N;
    const int t = (int)std::floor(n * q);
    const double jit = m_hpmJitter * 100.0 / 32768.0;
    const double twoPi = 2 * M_PI;
    for (int b = 0; b < blocks; ++b) {
        if (!ForwardTransform(b == 0 ? in : nullptr, mag, dev, b == 0 ? n : 0)) continue;
        if (m_activity >= 5) {
            // Bounded: one synthesis frame per 1/q step of the position.
            for (int guard = 0; m_position < 1.0 && guard < 8; ++guard) {
                double *spectrum = m_work.data();
                for (int k = 0; k <= N / 2; ++k) {
                    // m_position lies between the previous frame at 0 and the current one at 1.
                    // Starting from 0, q = 2 makes frames at 0 and 0.5, while q = 0.5 makes one
                    // for every second analysis frame.
                    double m = m_position * mag[k] + (1.0 - m_position) * m_prevMag[k];
                    double &a = m_accPhase[k];
                    a += ZelmRand() * jit;
                    a = twoPi * ZelmFmod(a, twoPi);
                    spectrum[2 * k] = m * std::cos(a);
                    spectrum[2 * k + 1] = m * std::sin(a);
                }
                InverseSpectrum(spectrum, out, n);
                // Advancing by the measured step, however many frames are made, keeps each bin's
                // frequency while time is stretched.
                for (int k = 0; k <= N / 2; ++k) m_accPhase[k] += dev[k] + m_anaAdvance[k];
                m_position += 1.0 / q;
                m_outFifo2.Write(out, n);
            }
            m_position -= 1.0;
            for (int k = 0; k <= N / 2; ++k) m_prevMag[k] = mag[k];
        } else {
            // Quiet frames copy the input's phases, so synthesis later resumes from measured ones,
            // and zeros are queued in place of synthesised frames.
            for (int k = 0; k <= N / 2; ++k) {
                m_accPhase[k] = m_prevPhase2[k];
                m_prevMag[k] = mag[k];
            }
            m_position = 0.0;
            std::memset(out, 0, sizeof(double) * n);
            double *z = m_resampleBuf.data();
            std::memset(z, 0, sizeof(double) * t);
            m_outFifo2.Write(z, t);
        }
    }
    double *buf = m_resampleBuf.data();
    int got = m_outFifo2.Read(buf, t) ? t : 0;
    double *res = m_interpMag.data();  // N + 1 >= the resampler's ~n outputs
    int made = m_resampler.process(buf, res, got, (int)(U * q));
    if (made >= 121) {
        // The resampler's yield can vary from block to block; the queue evens it out to 128.
        m_compensation.Write(res, made);
        if (m_compensation.Count() < 128) {
            ZelmDebugLog(ZelmDebugStarve, "starve ");
            std::memcpy(out, res, sizeof(double) * made);
        } else {
            m_compensation.Read(out, 128);
        }
    } else if (made > 0) {
        std::memcpy(out, res, sizeof(double) * made);
    }
    return 128;
}
