// Frequency-domain pitch shifters of the LPC residual and the polyphase
// interpolator they (and the time-domain shifter) resample with.
#pragma once

#include "Pitch.h"
#include "Transform.h"

// Windowless-sinc polyphase interpolator: U phases of T taps, K cutoffs.
class MRFilter {
public:
    MRFilter(int phases, int taps, int filters, double lowCutoff, double highCutoff);
    // About count * U / step samples out; count is at most 4096.
    int process(const double *in, double *out, int count, int step);

    std::vector<std::vector<double>> m_filters;
    const double *m_current;
    std::vector<double> m_cutoff;
    int m_U;
    int m_T;
    int m_TU;
    std::vector<double> m_history;
    std::vector<double> m_work;
    int m_phase;
    int m_K;
    double m_low, m_high, m_step;
};

class PitchShiftDecorator : public FrequencyDomianDecorator {
public:
    PitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter, PitchGetter *getter);
    using FrequencyDomianDecorator::ForwardTransform;
    using FrequencyDomianDecorator::InverseTransform;
    using FrequencyDomianDecorator::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *magnitude, double *frequency, int n) override;
    virtual void SetPitchFactor(double factor, double jitter);
    virtual void PitchShift(double *magnitude, double *frequency, int n);
    PitchGetter *Getter() const { return m_scale.m_getter; }

    double m_factor;
    PitchScaleGetter m_scale;
    double m_jitter;
    std::vector<double> m_M;
    std::vector<double> m_F;
    int m_NN;
};

// The shifter's own delay in samples per quantised factor (q - 0.5) * 128.
extern const int HPMDelayTable[449];
int HPMTableIndex(double q);

class HPMPitchShiftDecorator : public PitchShiftDecorator {
public:
    HPMPitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter, PitchGetter *getter);
    // Tools that measure the shifter's own delay build it with this one.
    HPMPitchShiftDecorator(FrequencyDomainProcess *inner, double factor, double jitter, PitchGetter *getter,
                           int compensationDelay);
    using PitchShiftDecorator::ForwardTransform;
    using PitchShiftDecorator::InverseTransform;
    int Process(double *in, double *out, int n) override;
    void SetPitchFactor(double factor, double jitter) override;
    void PitchShift(double *magnitude, double *frequency, int n) override;
    int ForwardTransform(double *in, double *magnitude, double *deviation, int n) override;
    // spectrum: interleaved complex, lower half filled.
    int InverseSpectrum(double *spectrum, double *out, int n);
    virtual void ForceRealSpectrum(double *spectrum);
    int CompensationDelay() const { return m_compensation.Count(); }

    Fifo m_compensation;
    Fifo m_outFifo2;
    MRFilter m_resampler;
    double m_hpmJitter;
    std::vector<double> m_prevMag;
    std::vector<double> m_prevPhase2;
    std::vector<double> m_interpMag;
    std::vector<double> m_resampleBuf;
    std::vector<double> m_deviation;
    std::vector<double> m_phase;
    double m_position;
    double m_q;
    double m_prevQ;

private:
    // The compensation for q; a negative one is logged (as from line) and is 0.
    static int DelayFor(double q, int line);
};
