// Pitch tracking on the LPC residual and the pitch sources of the stages.
#pragma once

#include "Transform.h"
#include "ZelmMath.h"

class PitchSearchInspector {
public:
    PitchSearchInspector(int rate, Inspector *inspector);
    // Posts pitch (2), peak (3), mean absolute value (4) and voicing (11).
    void Process(const double *x, int n);

    std::vector<double> m_magnitude;
    std::vector<double> m_phase;
    std::vector<double> m_work1;
    std::vector<double> m_work2;
    std::vector<double> m_history;
    RealFFT m_fft;
    HanningWindow m_window;
    Inspector *m_inspector;
    int m_rate;
    int m_M;
    double m_resolution;
    int m_longestLag;
    int m_shortestLag;
    int m_active;
};

// Target pitches in Hz; every result lies in 0..8000.
class PitchGetter {
public:
    virtual ~PitchGetter() {}
    virtual int GetPitch() = 0;
    virtual void SetPitchValue(const double *args) { (void)args; }
};

// The latest tracked pitch of ZelmInspect, truncated.
int ZelmTrackedPitch();

class InspectorPitchGetter : public PitchGetter {
public:
    int GetPitch() override;
};

class FixedPitchGetter : public PitchGetter {
public:
    explicit FixedPitchGetter(double pitch);
    int GetPitch() override { return m_pitch; }
    void SetPitchValue(const double *args) override;
    int m_pitch;
};

class SinPitchGetter : public PitchGetter {
public:
    SinPitchGetter(double low, double high, double rate, double sampleRate);
    int GetPitch() override;
    void SetPitchValue(const double *args) override;
    double m_low, m_high, m_rate, m_sampleRate;
};

class RampPitchGetter : public SinPitchGetter {
public:
    using SinPitchGetter::SinPitchGetter;
    int GetPitch() override;
};

class CompressPitchGetter : public PitchGetter {
public:
    CompressPitchGetter(double centre, double factor);
    int GetPitch() override;
    void SetPitchValue(const double *args) override;
    int m_centre;
    double m_factor;
};

// A target as a bounded ratio to the tracked pitch.
class PitchScaleGetter {
public:
    PitchScaleGetter(PitchGetter *getter, double maximum, double minimum);
    virtual ~PitchScaleGetter() {}
    virtual double GetPitchScale();

    PitchGetter *m_getter;  // not owned
    double m_maximum;
    double m_minimum;
};
