// The voice-changing engine: built from one control record, it runs its
// stages on 8 ms frames at 16 kHz and converts 8, 32 and 48 kHz frames to
// and from that rate. One engine is used by one thread (the audio thread);
// the inspectors and the random table it uses are shared by every engine.
// Everything is allocated while building or in SetCtl; Process allocates
// nothing.
#pragma once

#include <vector>

#include "ZELM_Ctl.h"

class AutoTuneDecorator;
class EchoGen;
class EqualizerDecorator;
class FrequencyDomainProcess;
class GainNormalize;
class LPCDomainProcess;
class LPCWarp;
class NoiseMix;
class OLA_Pitchshift;
class PitchGetter;
class PitchShiftDecorator;
class RESosc;
class Unison;
namespace HnResample {
class ReSample_N;
}

class Zelm {
public:
    // The record is read only; out-of-range and non-finite arguments are
    // bounded on a working copy.
    explicit Zelm(const ZELM_Ctl *ctl);
    ~Zelm();
    Zelm(const Zelm &) = delete;
    Zelm &operator=(const Zelm &) = delete;

    // 0: applied in place, effective from the next frame. Otherwise nothing
    // changes and the result says why the engine must be rebuilt: 1 rate
    // mode; 2..9 the type of lpc_warp, res_osc, echo, freq_mag, freq_phase,
    // equalizer, noisemix, TD_pitch; 10, 11, 12 unison_1, unison_2,
    // autotune. 3001: an argument in use is NaN or infinite.
    int SetCtl(const ZELM_Ctl *ctl);
    void GetCtl(ZELM_Ctl *ctl) const;

    // One frame of ExternalFrame() samples at the record's rate; in is
    // scratch, and both arrays need room for max(frame, 128) samples.
    // Returns the output count, 0 (nothing done) for another count.
    int Process(double *in, double *out, int count);
    // Counts 1..1024; any other count does nothing and returns 0.
    int Process(float *in, float *out, int count);
    int ExternalFrame() const;

    void validate_range(double value, double low, double high, const char *name) {
        (void)value, (void)low, (void)high, (void)name;
    }

    // The stages as built, for diagnostics.
    const PitchShiftDecorator *Shifter() const { return m_shift; }
    const LPCDomainProcess *LpcProcess() const { return m_lpc; }
    const FrequencyDomainProcess *MainProcess() const { return m_main; }
    const RESosc *Oscillator() const { return m_resosc; }
    const OLA_Pitchshift *TimeShifter() const { return m_td; }
    const GainNormalize *GainStage() const { return m_gainStage; }

    // 3001 when an argument that the record's types put to use is NaN or
    // infinite, else 0.
    static int CheckCtl(const ZELM_Ctl *ctl);

private:
    PitchGetter *MakeGetter(int type, const double *args);
    void Build(const ZELM_Ctl &given);

    std::vector<PitchGetter *> m_getters;
    FrequencyDomainProcess *m_main = nullptr;
    PitchShiftDecorator *m_shift = nullptr;
    RESosc *m_resosc = nullptr;
    LPCDomainProcess *m_lpc = nullptr;
    LPCWarp *m_warp = nullptr;
    EqualizerDecorator *m_eq = nullptr;
    EchoGen *m_echo = nullptr;
    PitchGetter *m_current = nullptr;
    HnResample::ReSample_N *m_resampler = nullptr;
    GainNormalize *m_gainStage = nullptr;
    OLA_Pitchshift *m_td = nullptr;
    Unison *m_unison1 = nullptr;
    Unison *m_unison2 = nullptr;
    AutoTuneDecorator *m_autotune = nullptr;
    NoiseMix *m_noise = nullptr;
    double m_gain = 1.0;
    ZELM_Ctl m_ctl;
    FrequencyDomainProcess *m_autotuneProcess = nullptr;
    PitchGetter *m_oscGetter = nullptr;
    std::vector<double> m_fin;
    std::vector<double> m_fout;
};
