// The source-filter chain: 24th-order LPC analysis and re-synthesis, the
// envelope warp, the residual oscillator and the noise mix.
#pragma once

#include "GaussianRand.h"
#include "Pitch.h"
#include "Transform.h"

class Lpc : public Transform {
public:
    Lpc(int order, int frame, int delay);
    using Transform::ForwardTransform;
    using Transform::InverseTransform;
    // Residual of n new samples; A becomes the polynomial of D frames ago.
    int ForwardTransform(double *in, double *out, int n) override;
    // Synthesis through B then 1/A, windowed overlap-add.
    int InverseTransform(double *in, double *out, int n) override;
    int Process(double *in, double *out, int n) override;

    void LpcAnalyze(const double *frame);
    void Schur();
    // Reflection coefficients of polynomial a (order p); false when one
    // exceeds 1 in magnitude.
    static bool pctorc(const double *a, int p, double *k, double *scratch);
    static void FirFilter(const double *a, int p, const double *x, double *y, int n);
    static void IirFilter(const double *a, int p, const double *x, double *y, int n);

    int m_order;
    int m_L;
    std::vector<double> m_firState;
    std::vector<double> m_A;
    std::vector<double> m_B;
    std::vector<double> m_unit;
    int m_D;
    std::vector<double> m_iirState;
    std::vector<double> m_fir2State;
    std::vector<double> m_Acopy;
    WindowOverlapAdd m_analysis;
    WindowOverlapAdd m_synthesis;
    Fifo m_coefDelay;
    std::vector<double> m_refl;
    std::vector<double> m_R;
    std::vector<double> m_frame;
    std::vector<double> m_lagWindow;
    std::vector<double> m_scratch;
    std::vector<double> m_filtered;
};

class NoiseMix {
public:
    // levels: the 31 shaping levels (a1..a31 of the feature).
    NoiseMix(double share, const double *levels, int bands, int rate);
    void Process(double *x, int n);

    double m_share;
    GaussianRand m_noise;
    int m_enabled;
};

class LPCDomainProcess : public Lpc {
public:
    LPCDomainProcess(int order, int frame, int rate, Transform *residualTransform, int delay, NoiseMix *noiseMix,
                     Inspector *inInspector, Inspector *outInspector);
    using Lpc::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *residual, int n) override;

    Transform *m_residualTransform;  // not owned, may be none
    int m_order2;
    int m_L2;
    int m_rate;
    PitchSearchInspector m_tracker;
    PitchSearchInspector m_tracker2;  // built inactive and never switched on
    NoiseMix *m_noiseMix;             // not owned, may be none
    std::vector<double> m_residual;
    std::vector<double> m_transformOut;
};

class LPCDomainDecorator : public LPCDomainProcess {
public:
    explicit LPCDomainDecorator(LPCDomainProcess *inner);
    using LPCDomainProcess::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *residual, int n) override;

    LPCDomainProcess *m_innerLpc;  // not owned
};

class LPCWarp : public LPCDomainDecorator {
public:
    LPCWarp(LPCDomainProcess *inner, double warp);
    using LPCDomainDecorator::Modify;
    // The chain's main loop.
    int Process(double *in, double *out, int n) override;
    int Modify(double *residual, int n) override;
    void WarpPoles(double *a, double *b);
    void SetWarp(double warp);

    double m_lambda;
    std::vector<double> m_conv;
    std::vector<double> m_P;
    std::vector<double> m_V;
    std::vector<double> m_T;
};

class RESosc : public LPCDomainDecorator {
public:
    RESosc(LPCDomainProcess *inner, const double *pulse, int count, double share, double pitchScale,
           PitchGetter *getter);
    using LPCDomainDecorator::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *residual, int n) override;
    virtual int GetPitch();
    void SetPulse(const double *pulse, int count);

    PitchGetter *m_getter;  // not owned
    std::vector<double> m_pulse;
    bool m_shaped = false;  // any pulse sample non-zero
    int m_count;
    double m_share;
    double m_pitchScale;
    GaussianRand m_noise;
    int m_pulsePos;
    int m_sinceStart;
    double m_period;
    int m_rateHz;
    std::vector<double> m_excitation;
};
