/*
 * Turns a stream of samples into overlapping Hann-windowed frames, analyses each frame into
 * magnitude and frequency per bin, and rebuilds sound from those after a processor has changed
 * them. Samples enter a ring, come out as frames one input hop apart, pass through the FFT, and
 * are later windowed again and summed into an overlap buffer. Analysis remembers the previous
 * phase of a bin and synthesis accumulates its own, so frames must be handled in stream order by
 * one object per stream. Decorators reuse this path or hand the work to a wrapped process.
 */
#include "Transform.h"

#include <cmath>
#include <cstring>

#include "ZelmMath.h"

Transform::Transform(int frameSize, int outFrameSize, Transform *inner)
    : m_frameSize(frameSize), m_outFrameSize(outFrameSize), m_inner(inner), m_active(1) {}

Transform::~Transform() {}

// Runs the inner processor in place; without one the buffer stays as it is and n is returned as if
// it had been handled.
int Transform::Modify(double *buffer, int n) { return m_inner ? m_inner->Process(buffer, buffer, n) : n; }

int Transform::Modify(double *a, double *b, int n) { return m_inner ? m_inner->Process(a, b, n) : n; }

// ---------------------------------------------------------------------------

FFT::FFT(int n) : Transform(n, n), m_n(n), m_forward(n, false), m_inverse(n, true), m_scratch(n) {}

int FFT::ForwardTransform(double *buffer) {
    auto *c = reinterpret_cast<std::complex<double> *>(buffer);
    // The transform reads c while it writes, so the result goes to m_scratch and is copied back.
    // The cast relies on std::complex<double> being laid out as two adjacent doubles.
    m_forward.transform(c, m_scratch.data());
    std::memcpy(buffer, m_scratch.data(), sizeof(double) * 2 * m_n);
    return m_n;
}

int FFT::InverseTransform(double *buffer) {
    auto *c = reinterpret_cast<std::complex<double> *>(buffer);
    m_inverse.transform(c, m_scratch.data());
    std::memcpy(buffer, m_scratch.data(), sizeof(double) * 2 * m_n);
    return m_n;
}

int FFT::ForwardTransform(double *in, double *out, int n) {
    // Here n counts doubles, not complex points, and out must have room for 2 * m_n of them
    // whatever n is.
    if (n > 2 * m_n || n < 0) return 0;
    if (in != out) std::memmove(out, in, sizeof(double) * n);
    for (int i = n; i < 2 * m_n; ++i) out[i] = 0.0;
    return ForwardTransform(out);
}

int FFT::InverseTransform(double *in, double *out, int n) {
    if (n > 2 * m_n || n < 0) return 0;
    if (in != out) std::memmove(out, in, sizeof(double) * n);
    for (int i = n; i < 2 * m_n; ++i) out[i] = 0.0;
    return InverseTransform(out);
}

void FFT::CplxToMagPhase(const double *cplx, double *magnitude, double *phase) const {
    for (int k = 0; k < m_n; ++k) {
        double re = cplx[2 * k], im = cplx[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
        phase[k] = std::atan2(im, re);
    }
}

void FFT::MagPhaseToCplx(double *cplx, const double *magnitude, const double *phase) const {
    for (int k = 0; k < m_n; ++k) {
        cplx[2 * k] = magnitude[k] * std::cos(phase[k]);
        cplx[2 * k + 1] = magnitude[k] * std::sin(phase[k]);
    }
}

// Reorders the complex points by reversed index bits: with 8 points, index 1 (001) trades places
// with 4 (100). m_n must be a power of two, or a reversed index could lie past the end.
void FFT::BitReverse(double *buffer) const {
    int bits = 0;
    while ((1 << bits) < m_n) ++bits;
    for (int i = 0; i < m_n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        // Swapping only when r is larger handles a pair once; a second swap would undo the first.
        if (r > i) {
            std::swap(buffer[2 * i], buffer[2 * r]);
            std::swap(buffer[2 * i + 1], buffer[2 * r + 1]);
        }
    }
}

// Rebuilds both plans for the current m_n; m_scratch keeps the size it was constructed with.
void FFT::MakeTwiddleFactors() {
    m_forward.assign(m_n, false);
    m_inverse.assign(m_n, true);
}

// ---------------------------------------------------------------------------

int RealFFT::ForwardTransform(double *buffer) {
    // Runs from the top down because the reals spread out within the same buffer: going upwards,
    // writing slot 1 would destroy the second sample before it was read. The buffer must hold 2 *
    // m_n doubles.
    for (int i = m_n - 1; i >= 0; --i) {
        buffer[2 * i] = buffer[i];
        buffer[2 * i + 1] = 0.0;
    }
    return FFT::ForwardTransform(buffer);
}

int RealFFT::InverseTransform(double *buffer) {
    ForceRealSpectrum(buffer);
    FFT::InverseTransform(buffer);
    for (int i = 0; i < m_n; ++i) buffer[i] = buffer[2 * i];
    return m_n;
}

int RealFFT::ForwardTransform(double *in, double *out, int n) {
    if (n < 0 || n > m_n) return 0;
    if (in != out) std::memmove(out, in, sizeof(double) * n);
    for (int i = n; i < m_n; ++i) out[i] = 0.0;
    return ForwardTransform(out);
}

// Unlike in FFT, n counts complex bins here, so 2 * n doubles are copied. Passing m_n / 2 + 1 bins
// is enough, as the rest are cleared anyway.
int RealFFT::InverseTransform(double *in, double *out, int n) {
    if (n < 0 || n > m_n) return 0;
    if (in != out) std::memmove(out, in, sizeof(double) * 2 * n);
    for (int i = 2 * n; i < 2 * m_n; ++i) out[i] = 0.0;
    return InverseTransform(out);
}

// Keeps bins 0 to m_n / 2, so the real part of the inverse has half the usual height for the bins
// in between. With 8 points, a unit cosine in bin 2 gives 4 in bins 2 and 6; once bin 6 is
// cleared, the unscaled inverse peaks at 4, not 8. Callers make up for this in their output scale.
void RealFFT::ForceRealSpectrum(double *buffer) {
    for (int k = m_n / 2 + 1; k < m_n; ++k) buffer[2 * k] = buffer[2 * k + 1] = 0.0;
}

// ---------------------------------------------------------------------------

HanningWindow::HanningWindow(int n, int mode) : m_values(n + 1, 0.0), m_n(n) {
    int half = n / 2;
    // Fills from the peak down to the start: for n = 8, index 4 gets 1, index 2 gets 0.5 and index
    // 0 gets 0. The next loop mirrors this, so index 5 equals index 3. n must be at least 2, since
    // half is a divisor.
    for (int k = 0; k <= half; ++k) m_values[half - k] = (std::cos(M_PI * k / half) + 1.0) / 2.0;
    for (int i = half + 1; i < n; ++i) m_values[i] = mode == 1 ? 1.0 : m_values[n - i];
    m_values[n] = 0.0;
}

// ---------------------------------------------------------------------------

Fifo::Fifo(int capacity, int latency)
    : m_buffer(capacity > 0 ? capacity : 1, 0.0), m_capacity(capacity > 0 ? capacity : 1) {
    // A latency outside the ring would put the write position outside it.
    if (latency < 0) latency = 0;
    if (latency > m_capacity) latency = m_capacity;
    // The latency is made of zeros that can be read at once. A full ring and an empty one both
    // have equal read and write positions, so m_count alone tells them apart.
    m_count = latency;
    m_read = 0;
    m_write = latency % m_capacity;
}

int Fifo::Write(const double *samples, int n) {
    if (n < 0 || m_capacity - m_count < n) return 0;
    for (int i = 0; i < n; ++i) {
        m_buffer[m_write] = samples[i];
        if (++m_write >= m_capacity) m_write = 0;
    }
    m_count += n;
    return n;
}

// Copies n samples but consumes advance of them. A smaller advance leaves the tail to be read
// again, which is how successive frames overlap; a refused read leaves out and the position
// untouched.
int Fifo::Read(double *out, int n, int advance) {
    if (n < 0 || m_count < n) return 0;
    int p = m_read;
    for (int i = 0; i < n; ++i) {
        out[i] = m_buffer[p];
        if (++p >= m_capacity) p = 0;
    }
    if (advance > m_count) advance = m_count;
    m_read = (m_read + advance) % m_capacity;
    m_count -= advance;
    return n;
}

int Fifo::Read(double *out, int n) { return Read(out, n, n); }

// Moves the read position and leaves the write position alone, so the newest samples are the ones
// kept. Raising the latency steps back over old ring contents: with capacity 8, count 3 and
// latency 5, move is 6, which is two steps back.
void Fifo::ModifyLatency(int latency) {
    if (latency < 0) latency = 0;
    if (latency > m_capacity) latency = m_capacity;
    int move = ((m_count - latency) % m_capacity + m_capacity) % m_capacity;
    m_read = (m_read + move) % m_capacity;
    m_count = latency;
}

void Fifo::ResetDelay(int delay) {
    if (delay < 0) delay = 0;
    if (delay > m_capacity) delay = m_capacity;
    // The counterpart of ModifyLatency: the read position stays and the write position moves. Ring
    // contents are not cleared, so old values can be read as the delay.
    m_write = (m_read + delay) % m_capacity;
    m_count = delay;
}

// ---------------------------------------------------------------------------

WindowOverlapAdd::WindowOverlapAdd(int n, int inputHop, int outputHop)
    : Transform(n, n),
      m_window(n, 0),
      m_inFifo(16 * n, n - inputHop),
      m_overlap(16 * n, 0.0),
      m_outFifo(3 * n, inputHop + n),
      m_highLatency(1),
      m_outHop(outputHop),
      m_inHop(inputHop),
      m_pos(0),
      m_nMinusHop(n - inputHop),
      m_n(n),
      m_outScale(1.0 / n) {}

// With n = 0, in is not touched and the call only tries to take another frame from samples already
// queued. Returns 0 when fewer than m_n are waiting.
int WindowOverlapAdd::ForwardEnqueueData(double *in, double *frame, int n) {
    if (n > 0) m_inFifo.Write(in, n);
    return m_inFifo.Read(frame, m_n, m_inHop) ? m_n : 0;
}

int WindowOverlapAdd::ForwardTransform(double *in, double *frame, int n) {
    int r = ForwardEnqueueData(in, frame, n);
    if (r)
        for (int i = 0; i < m_n; ++i) frame[i] *= m_window.m_values[i];
    return r;
}

int WindowOverlapAdd::InverseTransform(double *frame, double *out, int n) {
    double *ov = m_overlap.data();
    if (m_highLatency) {
        for (int i = 0; i < m_n; ++i) ov[m_pos + i] += frame[i] * m_outScale;
        m_pos += m_outHop;
        // Later frames start at m_pos or beyond, so the first m_n samples are final and can leave.
        // With m_n 1024 and a hop of 256, this happens on every fourth frame.
        if (m_pos >= m_n) {
            m_outFifo.Write(ov, m_n);
            // Brings the unfinished sums to the front and clears the space behind them, because
            // later frames are added to what is there.
            std::memmove(ov, ov + m_n, sizeof(double) * 2 * m_n);
            std::memset(ov + 2 * m_n, 0, sizeof(double) * m_n);
            m_pos -= m_n;
        }
        return m_outFifo.Read(out, n) ? n : 0;
    }
    if (n < 0 || n > m_n) return 0;
    // In this mode n itself is the hop: the frame is added at the front, n samples leave at once,
    // and the shift pulls in zeros from beyond m_n.
    for (int i = 0; i < m_n; ++i) ov[i] += frame[i] * m_outScale;
    std::memcpy(out, ov, sizeof(double) * n);
    std::memmove(ov, ov + n, sizeof(double) * m_n);
    return n;
}

// ---------------------------------------------------------------------------

WindowOverlapAddRealFFT::WindowOverlapAddRealFFT(int n, int ov1, int ov2, int rate)
    : WindowOverlapAdd(n, n / ov1, n / ov2),
      m_fft(n),
      m_prevPhase(n + 1, 0.0),
      m_anaAdvance(n + 1),
      m_synAdvance(n + 1),
      m_binFreq(2 * n + 1, 0.0),
      m_accPhase(n + 1, 0.0),
      m_work(2 * n + 1, 0.0),
      m_phaseScratch(n + 1, 0.0),
      m_rateOverN((double)rate / n),
      m_nOverRate((double)n / rate),
      m_ov1(ov1),
      m_ov2(ov2),
      m_invOv2(1.0 / ov2),
      m_activity(0) {
    for (int k = 0; k <= n; ++k) {
        // Phase that a tone exactly at the centre of bin k gains over one hop of n / ov1 samples;
        // for k = 1 and ov1 = 4 it is a quarter turn.
        m_anaAdvance[k] = 2 * M_PI * k / ov1;
        m_synAdvance[k] = 2 * M_PI * k / ov2;
        m_binFreq[k] = k * m_rateOverN;
    }
    // Replaces the 1 / n of the base class and shrinks as more frames overlap: n = 1024 and ov2 =
    // 4 give 4 / 4096, or 1 / 1024.
    m_outScale = 4.0 / ((double)n * ov2);
}

int WindowOverlapAddRealFFT::ForwardTransform(double *in, double *out, int n) {
    if (!WindowOverlapAdd::ForwardTransform(in, out, n)) return 0;
    if (n <= 0) {
        m_activity = 0;
    } else {
        // Counts how many chunks of n samples the signal has reached into the frame. With four
        // chunks, sound first seen in the last one gives 1, then 2 and 3 as it moves forward; once
        // it fills the first chunk the count grows by one per frame. The scan must precede the
        // FFT, which overwrites out.
        int chunks = m_n / n;
        int found = -1;
        for (int j = 0; j < chunks && found < 0; ++j)
            for (int i = 0; i < n; ++i)
                if (out[j * n + i] != 0.0) {
                    found = j;
                    break;
                }
        if (found == 0)
            m_activity = m_activity < 32767 ? m_activity + 1 : 32767;
        else if (found > 0)
            m_activity = chunks - found;
        else
            m_activity = 0;
    }
    m_fft.ForwardTransform(out);
    return m_n;
}

int WindowOverlapAddRealFFT::InverseTransform(double *in, double *out, int n) {
    m_fft.InverseTransform(in);
    for (int i = 0; i < m_n; ++i) in[i] *= m_window.m_values[i];
    return WindowOverlapAdd::InverseTransform(in, out, n);
}

int WindowOverlapAddRealFFT::ForwardTransform(double *in, double *magnitude, double *frequency, int n) {
    int r = ForwardTransform(in, m_work.data(), n);
    // Without a new frame the work buffer holds no spectrum: keep the last one.
    if (!r) return r;
    double *phase = m_phaseScratch.data();
    for (int k = 0; k <= m_n / 2; ++k) {
        double re = m_work[2 * k], im = m_work[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
        phase[k] = std::atan2(im, re);
    }
    for (int k = m_n / 2 + 1; k < m_n; ++k) magnitude[k] = magnitude[m_n - k];
    for (int k = 0; k <= m_n / 2; ++k) {
        double d = phase[k] - m_prevPhase[k];
        m_prevPhase[k] = phase[k];
        d -= m_anaAdvance[k];
        // Removes whole turns, leaving d between -pi and pi. The quotient is truncated and an odd
        // one moved away from zero to an even one: 3.5 pi gives 3, then 4, leaving -0.5 pi; 2.5 pi
        // gives 2, leaving 0.5 pi.
        long q = (long)ZelmClamp(d / M_PI, -1e15, 1e15);
        if (q & 1) q += q >= 0 ? 1 : -1;
        d -= q * M_PI;
        // Converts the leftover phase to Hz. With m_n 1024, ov1 4 and rate 48000, bins are 46.875
        // Hz apart; d = pi / 2 is one bin, so bin 10 reports 468.75 + 46.875 = 515.625 Hz. The
        // reach is ov1 / 2 bins either side.
        frequency[k] = (m_ov1 / (2 * M_PI)) * d * m_rateOverN + m_binFreq[k];
    }
    return r;
}

int WindowOverlapAddRealFFT::InverseTransform(double *out, double *magnitude, double *frequency, int n) {
    const double twoPi = 2 * M_PI;
    for (int k = 0; k <= m_n / 2; ++k) {
        double &a = m_accPhase[k];
        // Reverses the analysis formula for the output hop: one bin of deviation at ov2 = 4 adds a
        // quarter turn to the bin's normal advance. The sum carries over between calls, so call
        // this once per output frame.
        a += twoPi * m_invOv2 * (frequency[k] - m_binFreq[k]) * m_nOverRate + m_synAdvance[k];
        // Wrapped in radians; a fraction of a turn used as a phase would click.
        if (a > 6000.0 || a < -6000.0) a -= twoPi * std::floor(a / twoPi);
        // The phase is a running sum, so one infinite or NaN frequency would otherwise spoil this
        // bin in all later frames.
        if (!std::isfinite(a)) a = 0.0;
    }
    // Only the lower half is written; m_work still holds older data above it, which the inverse
    // real FFT clears.
    for (int k = 0; k <= m_n / 2; ++k) {
        m_work[2 * k] = magnitude[k] * std::cos(m_accPhase[k]);
        m_work[2 * k + 1] = magnitude[k] * std::sin(m_accPhase[k]);
    }
    int r = InverseTransform(m_work.data(), out, n);
    if (r != n && r != 0) ZelmDebugLog(ZelmDebugSynthesisError, "error 223 Transform.h");
    return r;
}

// ---------------------------------------------------------------------------

FrequencyDomainProcess::FrequencyDomainProcess(int n, int ov1, int ov2, int rate)
    : WindowOverlapAddRealFFT(n, ov1, ov2, rate),
      m_magnitude(2 * n, 0.0),
      m_frequency(2 * n, 0.0),
      m_N(n),
      m_ov1i(ov1),
      m_ov2i(ov2),
      m_rate(rate) {}

int FrequencyDomainProcess::Process(double *in, double *out, int n) {
    // The qualified calls fix analysis and synthesis to the base versions even if a subclass
    // overrides them; Modify stays virtual and is the place to change the spectrum.
    WindowOverlapAddRealFFT::ForwardTransform(in, m_magnitude.data(), m_frequency.data(), n);
    Modify(m_magnitude.data(), m_frequency.data(), n);
    return WindowOverlapAddRealFFT::InverseTransform(out, m_magnitude.data(), m_frequency.data(), n);
}

// Takes its frame size, overlaps and rate from inner, which must not be null, but has framing
// buffers of its own.
FrequencyDomianDecorator::FrequencyDomianDecorator(FrequencyDomainProcess *inner)
    : FrequencyDomainProcess(inner->m_N, inner->m_ov1i, inner->m_ov2i, inner->m_rate), m_innerProcess(inner) {}

// Leaves framing to the wrapped process, so this object's own rings and phases do not advance.
int FrequencyDomianDecorator::Process(double *in, double *out, int n) { return m_innerProcess->Process(in, out, n); }

int FrequencyDomianDecorator::Modify(double *a, double *b, int n) { return m_innerProcess->Modify(a, b, n); }

int FrequencyDomianDecorator::DecoratorLoop(double *in, double *out, int n) {
    // Each pass analyses one input hop; the bound only guards a ring that
    // cannot deliver (it never binds at the engine's sizes).
    const int maxPasses = 4 * m_N;
    for (int pass = 0; pass < maxPasses; ++pass) {
        // The new samples are queued on the first pass only; later passes work on what the ring
        // already holds, so input is not queued twice.
        WindowOverlapAddRealFFT::ForwardTransform(pass == 0 ? in : nullptr, m_magnitude.data(), m_frequency.data(),
                                                  pass == 0 ? n : 0);
        Modify(m_magnitude.data(), m_frequency.data(), n);
        int r = WindowOverlapAddRealFFT::InverseTransform(out, m_magnitude.data(), m_frequency.data(), n);
        if (r == n) return n;
    }
    return 0;
}
