// The output-side stages: the 31-band equaliser on the phase-vocoder
// spectrum, the feedback echo, the unison voices and the gain normaliser.
#pragma once

#include "Transform.h"
#include "ZelmMath.h"

// Band edges as fractions of the rate: the process-wide table that the
// two-argument ComputeBinLocations fills. Equalisers compute their own copy,
// so that one built on another thread never races with one being retuned.
extern double BinLocations[33];
void ComputeBinLocations(int rate, int bands);
// The same edges into edges (33 values); what every equaliser uses, so that
// equalisers built on another thread never share a table being written.
void ComputeBinLocations(int rate, int bands, double *edges);

class EqualizerDecorator : public FrequencyDomianDecorator {
public:
    // levels: bands + 1 values, the last the master level (dB/10 scale).
    EqualizerDecorator(FrequencyDomainProcess *inner, const double *levels, int bands);
    using FrequencyDomianDecorator::Modify;
    void SetEqualizerDecorator(const double *levels, int bands);
    void SetBinGain(double level, int band, const double *edges);
    int Modify(double *magnitude, double *frequency, int n) override;
    void Equalizer(double *magnitude, double *frequency, int n);
    // Active: the decorator loop. Inactive: a 2N-sample bypass delay.
    int Process(double *in, double *out, int n) override;

    std::vector<double> m_gain;  // N/2 + 1
    int m_bands;
    double m_master;
    Fifo m_bypass;
};

class EchoGen : public Transform {
public:
    // delay in samples, kept within the 32000-sample line.
    EchoGen(double gain, int delay, int frame);
    using Transform::ForwardTransform;
    int ForwardTransform(double *in, double *out, int n) override;
    int Process(double *in, double *out, int n) override;
    void Reconfigure(double gain, int delay);

    Fifo m_line;
    double m_state;
    double m_gain;
    int m_delay;
};

class Unison {
public:
    Unison(const double *levels, int bands, int delay, double echoGain, int echoDelay, int rate, int frame, int n,
           int hop);
    // Mixes the voice built from in into out, half and half.
    int Process(double *in, double *out, int n);
    void SetUnison(const double *levels, int bands, int delay, double echoGain, int echoDelay);

    Fifo m_line;
    FrequencyDomainProcess m_process;
    EqualizerDecorator m_equalizer;
    EchoGen m_echo;
    std::vector<double> m_work;
    int m_enabled;
};

class GainNormalize : public Transform {
public:
    GainNormalize(int frame, double normGain, int window, double masterGain);
    using Transform::ForwardTransform;
    int ForwardTransform(double *in, double *out, int n) override;
    int Process(double *in, double *out, int n) override;
    static int FindMaxCor(const double *in, const double *out, int window, int history);

    // The level histories the gain follows: this engine's own, so one
    // talker's level never moves another's gain.
    Stats m_inLevels;   // RMS of the 16 kHz input frames
    Stats m_outLevels;  // RMS of the frames before this stage
    double m_normGain;
    uint16_t m_window;
    double m_masterGain;
};
