// Signals and measurements shared by the engine's tests.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "zelm/src/ZELM_Ctl.h"
#include "zelm/src/Zelm.h"
#include "zelm/src/ZelmMath.h"

namespace ZelmTest {

inline ZELM_Ctl Blank(int rate) {
    ZELM_Ctl c;
    std::memset(&c, 0, sizeof c);
    c.rate_mode = rate == 8000 ? 0 : rate == 16000 ? 1 : rate == 32000 ? 2 : 3;
    return c;
}

inline void ResetShared() {
    ZelmInspect.Reset();
    OutputInspect.Reset();
}

// A band-limited pulse train: equal harmonics of f0 up to 7 kHz.
inline std::vector<double> PulseTrain(double f0, int rate, double seconds, double peak = 0.3) {
    size_t n = (size_t)(rate * seconds);
    std::vector<double> x(n, 0.0);
    int harmonics = (int)(7000.0 / f0);
    for (size_t i = 0; i < n; ++i) {
        double t = (double)i / rate, s = 0.0;
        for (int h = 1; h <= harmonics; ++h) s += std::cos(2 * M_PI * h * f0 * t);
        x[i] = s;
    }
    double m = 0.0;
    for (double v : x) m = std::max(m, std::fabs(v));
    for (double &v : x) v *= peak / m;
    return x;
}

inline std::vector<double> Sine(double f, int rate, size_t n, double amp = 1.0) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2 * M_PI * f * i / rate);
    return x;
}

// Runs whole external frames; the output has the input's length (minus
// a partial last frame).
inline std::vector<double> RunEngine(Zelm &z, const std::vector<double> &in) {
    const int frame = z.ExternalFrame();
    std::vector<double> a(std::max(frame, 128) + 8), b(std::max(frame, 128) + 8), out;
    out.reserve(in.size());
    for (size_t p = 0; p + frame <= in.size(); p += frame) {
        std::copy(in.begin() + p, in.begin() + p + frame, a.begin());
        int r = z.Process(a.data(), b.data(), frame);
        out.insert(out.end(), b.begin(), b.begin() + r);
    }
    return out;
}

inline double Rms(const std::vector<double> &x, size_t from = 0) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += x[i] * x[i];
    return x.size() > from ? std::sqrt(s / (x.size() - from)) : 0.0;
}

// Fundamental by normalised autocorrelation: the first lag whose peak
// reaches 90% of the best one (so a sub-octave never wins), refined by a
// parabola.
inline double Fundamental(const std::vector<double> &x, int rate, size_t from, double lo = 60, double hi = 600) {
    size_t len = std::min<size_t>(x.size() - from, (size_t)rate);
    const double *s = x.data() + from;
    int minLag = (int)(rate / hi), maxLag = (int)(rate / lo);
    std::vector<double> r(maxLag + 2, 0.0);
    double e0 = 0.0;
    size_t W = len - maxLag - 2;
    for (size_t i = 0; i < W; ++i) e0 += s[i] * s[i];
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double c = 0.0, e1 = 0.0;
        for (size_t i = 0; i < W; ++i) {
            c += s[i] * s[i + lag];
            e1 += s[i + lag] * s[i + lag];
        }
        r[lag] = (e0 > 0 && e1 > 0) ? c / std::sqrt(e0 * e1) : 0.0;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            double d = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
            return rate / (lag + d);
        }
    }
    return 0.0;
}

}  // namespace ZelmTest
