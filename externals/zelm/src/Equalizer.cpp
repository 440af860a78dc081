/*
 * Shapes the voice after synthesis: per-bin gains on the spectrum, a feedback echo, a delayed
 * second voice and a slow level correction. A Unison chains a delay line, an equaliser and an echo
 * over one work buffer, then blends the result into the caller's output. GainNormalize stands
 * apart and derives its gain from two level histories that it reads but does not fill.
 */
#include "Equalizer.h"

#include <cmath>
#include <cstring>

#include "ZelmMath.h"

double BinLocations[33];

void ComputeBinLocations(int rate, int bands) { ComputeBinLocations(rate, bands, BinLocations); }

void ComputeBinLocations(int rate, int bands, double *edges) {
    if (bands < 1) bands = 1;
    if (bands > 32) bands = 32;
    edges[0] = 0.0;
    // Spaces the edges evenly in log frequency from 25 Hz to half the rate; the top edge itself is
    // set directly to 0.5 below.
    double step = bands > 1 ? (std::log10(rate / 2.0) - std::log10(25.0)) / (bands - 1) : 0.0;
    for (int b = 0; b <= bands - 2; ++b) {
        double L = std::log10(25.0) + b * step;
        double f = std::pow(10.0, L);
        int d = (int)L;
        // Rounds an edge to a tidy step: half a decade unit when L's fraction is 0.5 or more,
        // otherwise a tenth. At rate 16000 with 31 bands, the third edge above zero is 36.7 Hz,
        // which rounds in steps of 5 to 35.
        double unit = (int)(L + 0.5) != d ? std::pow(10.0, d) / 2.0 : std::pow(10.0, d - 1);
        edges[b + 1] = (int)(f / unit + 0.5) * unit / rate;
    }
    edges[bands] = 0.5;
}

namespace {
// Levels come from font documents: bounded so a band cannot reach infinity.
double LevelFactor(double level) { return std::pow(10.0, ZelmClamp(level, -1000.0, 20.0) / 10.0); }
}  // namespace

EqualizerDecorator::EqualizerDecorator(FrequencyDomainProcess *inner, const double *levels, int bands)
    : FrequencyDomianDecorator(inner),
      m_gain(inner->m_N / 2 + 1, 0.0),
      m_bands(bands),
      m_master(1.0),
      m_bypass(4 * inner->m_N, 2 * inner->m_N) {
    SetEqualizerDecorator(levels, bands);
}

void EqualizerDecorator::SetEqualizerDecorator(const double *levels, int bands) {
    if (bands < 1) bands = 1;
    if (bands > 32) bands = 32;
    m_bands = bands;
    // Must precede the SetBinGain calls, which multiply m_master into each bin. The master is the
    // entry after the last band, counted after bands has been limited.
    m_master = LevelFactor(levels[bands]);
    double edges[33];
    ComputeBinLocations(m_rate, bands, edges);
    for (int b = 0; b < bands; ++b) SetBinGain(levels[b], b, edges);
    m_gain[0] = 0.0;
    m_gain[m_N / 2] = 0.0;
}

void EqualizerDecorator::SetBinGain(double level, int band, const double *edges) {
    // A band at -29.9 or below is muted outright; above that, 10 units are a factor of ten, so -10
    // gives 0.1.
    double factor = level <= -29.9 ? 0.0 : LevelFactor(level);
    // Neighbouring bands share an edge and hi is exclusive, so they do not overlap. A narrow band
    // may hold no bin: 25 to 30 Hz at rate 16000 with m_N 256 truncates to 0 and 0.
    int lo = (int)(edges[band] * m_N), hi = (int)(edges[band + 1] * m_N);
    if (hi > m_N / 2 + 1) hi = m_N / 2 + 1;
    for (int k = lo; k < hi; ++k) m_gain[k] = factor * m_master;
}

void EqualizerDecorator::Equalizer(double *magnitude, double *frequency, int n) {
    (void)frequency, (void)n;
    for (int k = 0; k <= m_N / 2; ++k) magnitude[k] *= m_gain[k];
}

// The gains are applied before the base class sees the spectrum; an inactive equaliser passes it
// on unchanged.
int EqualizerDecorator::Modify(double *magnitude, double *frequency, int n) {
    if (m_active) Equalizer(magnitude, frequency, n);
    return FrequencyDomianDecorator::Modify(magnitude, frequency, n);
}

int EqualizerDecorator::Process(double *in, double *out, int n) {
    if (m_active) return DecoratorLoop(in, out, n);
    m_bypass.Write(in, n);
    m_bypass.Read(out, n);
    return n;
}

// ---------------------------------------------------------------------------

EchoGen::EchoGen(double gain, int delay, int frame)
    : Transform(frame, frame),
      m_line(32000, ZelmClampToInt(delay, 0, 31999)),
      m_state(0.0),
      m_gain(gain),
      m_delay(ZelmClampToInt(delay, 0, 31999)) {}

int EchoGen::ForwardTransform(double *in, double *out, int n) {
    // Goes sample by sample because each output is fed back through the line. With m_gain 0.5 and
    // a line still returning 0, inputs 1 and 0 give outputs 1 and -0.25.
    for (int i = 0; i < n; ++i) {
        double x = in[i];
        double y = x + m_gain * m_state;
        double d = 0.0;
        m_line.Write(&y, 1);
        m_line.Read(&d, 1);
        m_state = d - m_gain * x;
        out[i] = y;
    }
    return n;
}

int EchoGen::Process(double *in, double *out, int n) {
    if (m_active) {
        ForwardTransform(in, out, n);
        return InverseTransform(out, out, n);
    }
    if (in != out) std::memmove(out, in, sizeof(double) * n);
    return n;
}

void EchoGen::Reconfigure(double gain, int delay) {
    m_gain = gain;
    m_delay = ZelmClampToInt(delay, 0, 31999);
    m_line.ResetDelay(m_delay);
    // The state was formed from the old gain and delay, so it is dropped along with them.
    m_state = 0.0;
}

// ---------------------------------------------------------------------------

Unison::Unison(const double *levels, int bands, int delay, double echoGain, int echoDelay, int rate, int frame, int n,
               int hop)
    : m_line(16000, ZelmClampToInt(delay, 0, 15999)),
      m_process(n, n / hop, n / hop, rate),
      m_equalizer(&m_process, levels, bands),
      m_echo(echoGain, echoDelay, frame),
      m_work(frame > n ? frame : n, 0.0),
      m_enabled(1) {}

// out must already hold the signal to blend with; a disabled voice leaves it untouched, and an n
// beyond the work buffer returns 0 before anything is written.
int Unison::Process(double *in, double *out, int n) {
    if (!m_enabled) return n;
    if (n > (int)m_work.size()) return 0;
    double *w = m_work.data();
    m_line.Write(in, n);
    m_line.Read(w, n);
    m_equalizer.Process(w, w, n);
    m_echo.Process(w, w, n);
    // Each call halves what out held, so after two voices in turn the original signal has a weight
    // of one quarter.
    for (int i = 0; i < n; ++i) out[i] = (w[i] + out[i]) * 0.5;
    return n;
}

void Unison::SetUnison(const double *levels, int bands, int delay, double echoGain, int echoDelay) {
    m_line.ResetDelay(ZelmClampToInt(delay, 0, 15999));
    m_equalizer.SetEqualizerDecorator(levels, bands);
    m_echo.Reconfigure(echoGain, echoDelay);
}

// ---------------------------------------------------------------------------

GainNormalize::GainNormalize(int frame, double normGain, int window, double masterGain)
    : Transform(frame, frame), m_normGain(normGain), m_window((uint16_t)window), m_masterGain(masterGain) {}

// Finds the lag at which the input levels best match the output levels, scoring correlation over
// input energy. Without a positive score, or with no room to shift the window, the lag is 0.
int GainNormalize::FindMaxCor(const double *in, const double *out, int window, int history) {
    if (window >= history) return 0;
    int best = 0;
    double bestScore = 0.0;
    for (int lag = 0; lag < history - window; ++lag) {
        double corr = 0.0, e = 0.0;
        for (int i = 0; i < window; ++i) {
            corr += in[lag + i] * out[i];
            e += in[lag + i] * in[lag + i];
        }
        double score = e > 0 ? corr / e : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

int GainNormalize::ForwardTransform(double *in, double *out, int n) {
    const double *hin = m_inLevels.m_history;
    const double *hout = m_outLevels.m_history;
    int W = m_window;
    int lag = FindMaxCor(hin, hout, W, 15);
    // Applies just to a window above 15, for which the lag is 0; shorter windows already fit
    // within the 15 levels.
    if (lag + W > 15) W = 15 - lag;
    double sin = 0.0, sout = 0.0;
    for (int i = 0; i < W; ++i) {
        sin += hin[lag + i];
        sout += hout[i];
    }
    // When either average level is below 0.005, the current gain stands in for the ratio, so near
    // silence leaves the gain practically where it was instead of dividing by a tiny sum.
    double ratio = (sin < 0.005 * W || sout < 0.005 * W) ? m_normGain : sin / sout;
    // Moves about 0.5 percent of the way per call: a gain of 1 with a ratio of 2 becomes about
    // 1.005.
    double g = 0.9950000047683716 * m_normGain + 0.004999995231628418 * ratio;
    m_normGain = ZelmClamp(g, 0.0, 10.0);
    OutputInspect.m_channel[8]->Add(m_normGain);
    double k = m_normGain * m_masterGain;
    for (int i = 0; i < n; ++i) out[i] = in[i] * k;
    return n;
}

int GainNormalize::Process(double *in, double *out, int n) {
    ForwardTransform(in, out, n);
    return InverseTransform(out, out, n);
}
