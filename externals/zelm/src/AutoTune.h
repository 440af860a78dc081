// The auto-tune stage: tracks the pitch of its input itself and pulls the
// spectrum to the nearest pitch of a target list.
#pragma once

#include "Lpc.h"
#include "Transform.h"

class AutoTuneDecorator : public FrequencyDomianDecorator {
public:
    // targets: the leading positive values (at most 256).
    AutoTuneDecorator(FrequencyDomainProcess *inner, const double *targets);
    using FrequencyDomianDecorator::Modify;
    void SetAutoTuneDecorator(const double *targets);
    double GetPitch(double *x, int n);
    int Process(double *in, double *out, int n) override;
    int Modify(double *magnitude, double *frequency, int n) override;
    void AutoTune(double *magnitude, double *frequency);

    Inspector m_inInspector;
    Inspector m_outInspector;
    LPCDomainProcess m_lpc;
    std::vector<double> m_targets;
    int m_count;
    double m_current;
    std::vector<double> m_M;
    std::vector<double> m_F;
    std::vector<double> m_residual;
};
