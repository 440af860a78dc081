// Time-domain pitch shift: correlation-aligned overlap-add of epochs with
// resampling, so the pitch changes and the duration stays.
#pragma once

#include "Pitch.h"
#include "PitchShift.h"
#include "Transform.h"

// Keeps sample queues on both sides of the epoch code, so the caller's block size n need not match
// the frame size m_F. Blocks go through ola_process and then, if set, the inner Transform.
class OLA_Pitchshift : public Transform {
public:
    OLA_Pitchshift(int frame, double factor, PitchGetter *getter, Transform *inner, bool active);
    using Transform::Modify;
    int Process(double *in, double *out, int n) override;
    int Modify(double *x, double *y, int n) override;
    int Modify(double *x, int n) override;
    void ola_process(double *x, double *y, int n, double s);
    int process_epoch(const double *epoch, double *result, double s);
    int findcor(const double *a, const double *b, int Lp);
    PitchGetter *Getter() const { return m_scale.m_getter; }

    int m_F;
    MRFilter m_resampler;
    Fifo m_in;
    Fifo m_out;
    // Input history of six frames, newest last.
    std::vector<double> m_S;
    int m_SLength;
    // Output line of four frames; finished samples leave at the front.
    std::vector<double> m_O;
    int m_OLength;
    std::vector<double> m_epoch;
    std::vector<double> m_result;
    HanningWindow m_fade;
    PitchScaleGetter m_scale;
    double m_factor;
};
