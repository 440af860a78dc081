#include "Zelm.h"

#include <cmath>
#include <cstring>

#include "AutoTune.h"
#include "Equalizer.h"
#include "HnMediaProc/ReSample.h"
#include "Lpc.h"
#include "OLA_Pitchshift.h"
#include "PitchShift.h"
#include "ZelmMath.h"

namespace {

ZELM_feature_option *Features(ZELM_Ctl &c) { return &c.lpc_warp; }
const ZELM_feature_option *Features(const ZELM_Ctl &c) { return &c.lpc_warp; }

// Bounds on a working copy: font documents come from the service, and every
// value that feeds a delay line, a feedback loop or a cast stays in range.
void Bound(ZELM_Ctl &c) {
    ZELM_feature_option *f = Features(c);
    for (int i = 0; i < 12; ++i)
        for (int a = 0; a < 256; ++a) {
            double &v = f[i].args[a];
            if (!std::isfinite(v)) v = 0.0;
            v = ZelmClamp(v, -1e6, 1e6);
        }
    c.echo.args[0] = ZelmClamp(c.echo.args[0], -0.99, 0.99);
    c.echo.args[1] = ZelmClamp(c.echo.args[1], 0.0, 31999.0);
    for (ZELM_feature_option *u : {&c.unison_1, &c.unison_2}) {
        u->args[32] = ZelmClamp(u->args[32], 0.0, 15999.0);
        u->args[33] = ZelmClamp(u->args[33], -0.99, 0.99);
        u->args[34] = ZelmClamp(u->args[34], 0.0, 31999.0);
    }
    c.master_gain.args[0] = ZelmClamp(c.master_gain.args[0], -1000.0, 40.0);
    c.freq_phase.args[0] = ZelmClamp(c.freq_phase.args[0], -80.0, 80.0);
    c.noisemix.args[0] = ZelmClamp(c.noisemix.args[0], -10.0, 10.0);
    c.res_osc.args[0] = ZelmClamp(c.res_osc.args[0], -10.0, 10.0);
    c.res_osc.args[1] = ZelmClamp(c.res_osc.args[1], -1000.0, 1000.0);
    for (int a = 16; a < 56; ++a) c.res_osc.args[a] = ZelmClamp(c.res_osc.args[a], -1000.0, 1000.0);
}

double Rms(const double *x, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return n > 0 ? std::sqrt(s / n) : 0.0;
}

void Finite(double *x, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) x[i] = 0.0;
}

}  // namespace

int Zelm::CheckCtl(const ZELM_Ctl *ctl) {
    const ZELM_feature_option *f = Features(*ctl);
    for (int i = 0; i < 12; ++i) {
        if (f[i].type == 0) continue;
        for (int a = 0; a < 255; ++a) {
            // freq_mag a7 picks the shifter; a NaN there is a valid choice.
            if (&f[i] == &ctl->freq_mag && a == 7) continue;
            if (!std::isfinite(f[i].args[a])) return 3001;
        }
    }
    return 0;
}

PitchGetter *Zelm::MakeGetter(int type, const double *a) {
    PitchGetter *g;
    switch (type) {
    case 2:
        g = new FixedPitchGetter(a[1]);
        break;
    case 3:
        g = new SinPitchGetter(a[2], a[3], a[4], 16000.0);
        break;
    case 4:
        g = new RampPitchGetter(a[2], a[3], a[4], 16000.0);
        break;
    case 5:
        g = new CompressPitchGetter(a[5], a[6]);
        break;
    // 0, 1 and unknown types: the tracked pitch, so no stage is left
    // without a source.
    default:
        g = new InspectorPitchGetter();
        break;
    }
    m_getters.push_back(g);
    m_current = g;
    return g;
}

Zelm::Zelm(const ZELM_Ctl *ctl) {
    m_getters.reserve(8);
    std::memcpy(&m_ctl, ctl, sizeof(ZELM_Ctl));
    Build(*ctl);
}

void Zelm::Build(const ZELM_Ctl &given) {
    ZELM_Ctl *scratch = new ZELM_Ctl;
    ZELM_Ctl &c = *scratch;
    std::memcpy(&c, &given, sizeof(ZELM_Ctl));
    const bool use32 = !(c.freq_mag.args[7] == 1.0) && c.freq_mag.type != 0;
    Bound(c);

    m_gain = c.master_gain.type != 0 ? std::pow(10.0, c.master_gain.args[0] / 10.0) : 1.0;
    m_main = use32 ? new FrequencyDomainProcess(512, 32, 32, 16000) : new FrequencyDomainProcess(512, 4, 4, 16000);
    if (c.freq_phase.type == 0) c.freq_phase.args[0] = 0.0;

    static const double zeros[256] = {0};
    if (c.equalizer.type == 1) {
        m_eq = new EqualizerDecorator(m_main, c.equalizer.args, 31);
    } else {
        m_eq = new EqualizerDecorator(m_main, zeros, 31);
        m_eq->SetActive(false);
    }

    m_autotuneProcess = new FrequencyDomainProcess(512, 4, 4, 16000);
    if (c.autotune.type != 1) c.autotune.args[0] = -1.0;
    m_autotune = new AutoTuneDecorator(m_autotuneProcess, c.autotune.args);
    m_autotune->SetActive(c.autotune.type == 1);

    if (c.freq_mag.type == 0) c.freq_mag.args[0] = 1.0;
    PitchGetter *fm = MakeGetter(c.freq_mag.type, c.freq_mag.args);
    int D;
    if (use32) {
        m_shift = new PitchShiftDecorator(m_main, c.freq_mag.args[0], c.freq_phase.args[0], fm);
        D = 12;
    } else {
        m_shift = new HPMPitchShiftDecorator(m_main, c.freq_mag.args[0], c.freq_phase.args[0], fm);
        D = 15;
    }

    if (c.noisemix.type != 1) c.noisemix.args[0] = 0.0;
    m_noise = new NoiseMix(c.noisemix.args[0], &c.noisemix.args[1], 31, 16000);
    if (c.noisemix.type != 0 && c.noisemix.type != 1) m_noise->m_enabled = 0;

    m_lpc = new LPCDomainProcess(24, 256, 16000, m_shift, D, m_noise, &ZelmInspect, &OutputInspect);

    PitchGetter *td = MakeGetter(c.TD_pitch.type, c.TD_pitch.args);
    m_td = new OLA_Pitchshift(128, c.TD_pitch.args[0], td, nullptr, true);
    // Only type 0 is off; other types take a pitch source (the tracked
    // pitch for unknown ones).
    if (c.TD_pitch.type == 0) m_td->SetActive(false);

    const int ro = c.res_osc.type;
    const bool oscOn = ro >= 1 && ro <= 5;
    double oscArgs[256];
    std::memcpy(oscArgs, c.res_osc.args + 1, sizeof(double) * 255);
    oscArgs[255] = 0.0;
    if (ro == 5) oscArgs[1] = 0.0;
    m_oscGetter = MakeGetter(ro == 5 ? 2 : (oscOn ? ro : 1), oscArgs);
    double scale = (ro == 1 || !oscOn) ? c.res_osc.args[1] : 1.0;
    m_resosc = new RESosc(m_lpc, &c.res_osc.args[16], 40, c.res_osc.args[0], scale, m_oscGetter);
    m_resosc->SetActive(oscOn);

    m_warp = new LPCWarp(m_resosc, c.lpc_warp.args[0]);
    m_warp->SetActive(c.lpc_warp.type == 1);

    if (c.echo.type == 1) {
        m_echo = new EchoGen(c.echo.args[0], (int)c.echo.args[1], 128);
    } else {
        m_echo = new EchoGen(0.0, 16000, 128);
        m_echo->SetActive(false);
    }

    ZELM_feature_option *us[2] = {&c.unison_1, &c.unison_2};
    Unison **um[2] = {&m_unison1, &m_unison2};
    for (int i = 0; i < 2; ++i) {
        const double *a = us[i]->args;
        *um[i] = new Unison(a, 31, (int)a[32], a[33], (int)a[34], 16000, 128, 512, 128);
        (*um[i])->m_enabled = us[i]->type != 0;
    }

    switch (c.rate_mode) {
    case 0:
    case 2:
        m_resampler = new HnResample::ReSample_2();
        break;
    case 3:
        m_resampler = new HnResample::ReSample_3();
        break;
    default:
        m_resampler = nullptr;
        break;
    }
    m_gainStage = new GainNormalize(128, 1.0, 10, m_gain);
    m_fin.assign(1024 + 128, 0.0);
    m_fout.assign(1024 + 128, 0.0);
    ZelmRandEnsure();
    ZelmTrigEnsure();
    delete scratch;
    ZelmDebugFlush();
}

Zelm::~Zelm() {
    ZelmDebugFlush();
    delete m_main;
    delete m_shift;
    delete m_eq;
    delete m_lpc;
    delete m_resosc;
    delete m_warp;
    delete m_echo;
    for (PitchGetter *g : m_getters) delete g;
    delete m_gainStage;
    delete m_td;
    delete m_noise;
    delete m_unison1;
    delete m_unison2;
    delete m_autotuneProcess;
    delete m_autotune;
    delete m_resampler;
}

int Zelm::ExternalFrame() const {
    switch (m_ctl.rate_mode) {
    case 0:
        return 64;
    case 2:
        return 256;
    case 3:
        return 384;
    default:
        return 128;
    }
}

int Zelm::SetCtl(const ZELM_Ctl *nc) {
    if (nc->rate_mode != m_ctl.rate_mode) return 1;
    const ZELM_feature_option *oldF = Features(m_ctl), *newF = Features(*nc);
    static const int order[11] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    static const int reason[11] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < 11; ++i)
        if (oldF[order[i]].type != newF[order[i]].type) return reason[i];
    if (CheckCtl(nc)) return 3001;

    ZELM_Ctl *scratch = new ZELM_Ctl;
    ZELM_Ctl &c = *scratch;
    std::memcpy(&c, nc, sizeof(ZELM_Ctl));
    Bound(c);

    m_gain = c.master_gain.type != 0 ? std::pow(10.0, c.master_gain.args[0] / 10.0) : 1.0;
    if (c.freq_phase.type == 0) c.freq_phase.args[0] = 0.0;

    static const double zeros[256] = {0};
    if (c.equalizer.type == 1) {
        m_eq->SetEqualizerDecorator(c.equalizer.args, 31);
    } else {
        m_eq->SetEqualizerDecorator(zeros, 31);
        m_eq->SetActive(false);
    }
    if (c.autotune.type == 1) {
        m_autotune->SetAutoTuneDecorator(c.autotune.args);
    } else {
        double none[1] = {-1.0};
        m_autotune->SetAutoTuneDecorator(none);
        m_autotune->SetActive(false);
    }
    if (c.freq_mag.type != 0 || c.freq_phase.type != 0) {
        ZelmInspect.m_clock[1] = 0;
        // The same factor as a build from this record.
        double factor = c.freq_mag.type != 0 ? c.freq_mag.args[0] : 1.0;
        m_shift->SetPitchFactor(factor, c.freq_phase.args[0]);
        m_shift->Getter()->SetPitchValue(c.freq_mag.args);
    }
    if (c.noisemix.type != 0) {
        m_noise->m_share = c.noisemix.type == 1 ? c.noisemix.args[0] : 0.0;
        m_noise->m_noise.m_pos = 0;
    }
    if (c.TD_pitch.type != 0) {
        ZelmInspect.m_clock[1] = 0;
        m_td->m_factor = c.TD_pitch.args[0];
        m_td->Getter()->SetPitchValue(c.TD_pitch.args);
    }
    const int ro = c.res_osc.type;
    if (ro != 0) {
        double oscArgs[256];
        std::memcpy(oscArgs, c.res_osc.args + 1, sizeof(double) * 255);
        oscArgs[255] = 0.0;
        if (ro == 5) oscArgs[1] = 0.0;
        m_oscGetter->SetPitchValue(oscArgs);
        // As a build: the scale applies to the tracked pitch only.
        m_resosc->m_pitchScale = (ro == 1 || ro < 0 || ro > 5) ? c.res_osc.args[1] : 1.0;
        m_resosc->SetPulse(&c.res_osc.args[16], 40);
        m_resosc->m_noise.m_pos = 0;
        m_resosc->m_share = c.res_osc.args[0];
    }
    if (c.lpc_warp.type != 0) m_warp->SetWarp(c.lpc_warp.args[0]);
    if (c.echo.type != 0) m_echo->Reconfigure(c.echo.args[0], (int)c.echo.args[1]);
    ZELM_feature_option *us[2] = {&c.unison_1, &c.unison_2};
    Unison *um[2] = {m_unison1, m_unison2};
    for (int i = 0; i < 2; ++i)
        if (us[i]->type != 0) {
            const double *a = us[i]->args;
            um[i]->SetUnison(a, 31, (int)a[32], a[33], (int)a[34]);
        }
    m_gainStage->m_masterGain = m_gain;
    // Rebuilt here so that no audio frame pays for the table.
    ZelmRandRebuild();
    std::memcpy(&m_ctl, nc, sizeof(ZELM_Ctl));
    if (m_ctl.freq_phase.type == 0) m_ctl.freq_phase.args[0] = 0.0;
    delete scratch;
    ZelmDebugFlush();
    return 0;
}

void Zelm::GetCtl(ZELM_Ctl *ctl) const { std::memcpy(ctl, &m_ctl, sizeof(ZELM_Ctl)); }

int Zelm::Process(double *in, double *out, int n) {
    if (n != ExternalFrame()) return 0;
    Finite(in, n);
    ZelmInspect.m_clock[0] += (uint64_t)(int64_t)(int16_t)n;
    ZelmInspect.m_clock[1] += (uint64_t)(int64_t)(int16_t)n;
    const uint32_t mode = m_ctl.rate_mode;
    if (m_resampler && (mode == 2 || mode == 3))
        n = m_resampler->DownSample(in, in, n);
    else if (m_resampler && mode == 0)
        n = m_resampler->UpSample(in, in, n);
    if (n != 128) return 0;
    const double inLevel = Rms(in, n);
    ZelmInspect.m_channel[0]->Add(inLevel);
    m_gainStage->m_inLevels.Add(inLevel);
    m_warp->Process(in, out, n);
    m_td->Process(out, in, n);
    m_autotune->Process(in, out, n);
    m_eq->Process(out, out, n);
    m_echo->Process(out, out, n);
    m_unison1->Process(in, out, n);
    m_unison2->Process(in, out, n);
    const double outLevel = Rms(out, n);
    OutputInspect.m_channel[0]->Add(outLevel);
    m_gainStage->m_outLevels.Add(outLevel);
    m_gainStage->Process(out, out, n);
    if (m_resampler && (mode == 2 || mode == 3))
        n = m_resampler->UpSample(out, out, n);
    else if (m_resampler && mode == 0)
        n = m_resampler->DownSample(out, out, n);
    Finite(out, n);
    return n;
}

int Zelm::Process(float *in, float *out, int count) {
    if (count < 1 || count > 1024) return 0;
    double *a = m_fin.data(), *b = m_fout.data();
    for (int i = 0; i < count; ++i) a[i] = in[i];
    int n = Process(a, b, count);
    for (int i = 0; i < n && i < 1024; ++i) out[i] = (float)ZelmClamp(b[i], -3e38, 3e38);
    return n;
}
