// The engine's frame processors and the framing they share: the FFT, the
// Hann window, the sample FIFO, windowed overlap-add and the phase vocoder.
// Buffers are allocated in the constructors only; nothing here is locked.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include <kissfft/kissfft.hh>

class Transform {
public:
    Transform(int frameSize, int outFrameSize, Transform *inner = nullptr);
    virtual ~Transform();

    virtual int ForwardTransform(double *in, double *out, int n) {
        (void)in, (void)out;
        return n;
    }
    virtual int InverseTransform(double *in, double *out, int n) {
        (void)in, (void)out;
        return n;
    }
    virtual int ForwardTransform(double *buffer) {
        (void)buffer;
        return m_frameSize;
    }
    virtual int InverseTransform(double *buffer) {
        (void)buffer;
        return m_frameSize;
    }
    virtual int Process(double *in, double *out, int n) {
        (void)in, (void)out, (void)n;
        return m_frameSize;
    }
    virtual int Modify(double *buffer, int n);
    virtual int Modify(double *a, double *b, int n);

    void SetActive(bool on) { m_active = on ? 1 : 0; }
    bool IsActive() const { return m_active != 0; }

    int m_frameSize;
    int m_outFrameSize;
    Transform *m_inner;  // not owned
    int m_active;
};

// Complex FFT of N points in place on interleaved (re, im) doubles: forward
// with e^(-2*pi*i*n*k/N), inverse with e^(+...), neither scaled.
class FFT : public Transform {
public:
    explicit FFT(int n);
    using Transform::ForwardTransform;
    using Transform::InverseTransform;
    int ForwardTransform(double *buffer) override;
    int InverseTransform(double *buffer) override;
    // Copy at most 2N values (zero-padded to 2N) into out, transform there.
    int ForwardTransform(double *in, double *out, int n) override;
    int InverseTransform(double *in, double *out, int n) override;
    void CplxToMagPhase(const double *cplx, double *magnitude, double *phase) const;
    void MagPhaseToCplx(double *cplx, const double *magnitude, const double *phase) const;
    void BitReverse(double *buffer) const;
    void MakeTwiddleFactors();

    int m_n;

private:
    kissfft<double> m_forward;
    kissfft<double> m_inverse;
    std::vector<std::complex<double>> m_scratch;
};

class RealFFT : public FFT {
public:
    explicit RealFFT(int n) : FFT(n) {}
    using FFT::ForwardTransform;
    using FFT::InverseTransform;
    // The first N reals become N complex values, then the forward FFT.
    int ForwardTransform(double *buffer) override;
    // Upper half cleared, inverse FFT, the N real parts at the start.
    int InverseTransform(double *buffer) override;
    int ForwardTransform(double *in, double *out, int n) override;
    int InverseTransform(double *in, double *out, int n) override;
    virtual void ForceRealSpectrum(double *buffer);
};

class HanningWindow {
public:
    // mode 1: a rising half window, then flat; any other mode: symmetric.
    HanningWindow(int n, int mode);
    std::vector<double> m_values;  // N + 1
    int m_n;
};

// A ring of doubles. Writes that do not fit are refused whole.
class Fifo {
public:
    Fifo(int capacity, int latency);
    int Write(const double *samples, int n);
    int Read(double *out, int n, int advance);
    int Read(double *out, int n);
    void ModifyLatency(int latency);
    // Readable count becomes delay, the write position delay samples ahead
    // of the read position.
    void ResetDelay(int delay);
    int Count() const { return m_count; }

    std::vector<double> m_buffer;
    int m_capacity;
    int m_count;
    int m_read;
    int m_write;
};

class WindowOverlapAdd : public Transform {
public:
    WindowOverlapAdd(int n, int inputHop, int outputHop);
    using Transform::ForwardTransform;
    using Transform::InverseTransform;
    int ForwardEnqueueData(double *in, double *frame, int n);
    int ForwardTransform(double *in, double *frame, int n) override;
    int InverseTransform(double *frame, double *out, int n) override;

    HanningWindow m_window;
    Fifo m_inFifo;
    std::vector<double> m_overlap;
    Fifo m_outFifo;
    int m_highLatency;
    int m_outHop;
    int m_inHop;
    int m_pos;
    int m_nMinusHop;
    int m_n;
    double m_outScale;
};

class WindowOverlapAddRealFFT : public WindowOverlapAdd {
public:
    WindowOverlapAddRealFFT(int n, int ov1, int ov2, int rate);
    using WindowOverlapAdd::ForwardTransform;
    using WindowOverlapAdd::InverseTransform;
    // Windowed frame, activity count, forward real FFT in place in out.
    int ForwardTransform(double *in, double *out, int n) override;
    // Inverse real FFT in place in in, window, overlap-add.
    int InverseTransform(double *in, double *out, int n) override;
    // Phase-vocoder analysis into magnitudes and instantaneous frequencies.
    virtual int ForwardTransform(double *in, double *magnitude, double *frequency, int n);
    virtual int InverseTransform(double *out, double *magnitude, double *frequency, int n);

    RealFFT m_fft;
    std::vector<double> m_prevPhase;
    std::vector<double> m_anaAdvance;
    std::vector<double> m_synAdvance;
    std::vector<double> m_binFreq;
    std::vector<double> m_accPhase;
    std::vector<double> m_work;
    std::vector<double> m_phaseScratch;
    double m_rateOverN;
    double m_nOverRate;
    double m_ov1;
    double m_ov2;
    double m_invOv2;
    int m_activity;
};

class FrequencyDomainProcess : public WindowOverlapAddRealFFT {
public:
    FrequencyDomainProcess(int n, int ov1, int ov2, int rate);
    using WindowOverlapAddRealFFT::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *a, double *b, int n) override {
        (void)a, (void)b;
        return n;
    }

    std::vector<double> m_magnitude;
    std::vector<double> m_frequency;
    int m_N;
    int m_ov1i;
    int m_ov2i;
    int m_rate;
};

class FrequencyDomianDecorator : public FrequencyDomainProcess {
public:
    explicit FrequencyDomianDecorator(FrequencyDomainProcess *inner);
    using FrequencyDomainProcess::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *a, double *b, int n) override;

protected:
    // Forward with the new samples, Modify, inverse, until n samples come out.
    int DecoratorLoop(double *in, double *out, int n);

    FrequencyDomainProcess *m_innerProcess;  // not owned
};
