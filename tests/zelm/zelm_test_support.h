// Signals and measurements shared by the engine's tests.
#pragma once

#include <cmath>
#include <complex>
#include <kissfft/kissfft.hh>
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

// Fundamental from a one-second FFT (1 Hz bins, Hann window): the lowest
// spectral peak that reaches 30% of the strongest one between lo and hi
// (the test signals have equal harmonics), refined by a parabola.
inline double Fundamental(const std::vector<double> &x, int rate, size_t from, double lo = 60, double hi = 800) {
    const size_t N = (size_t)rate;
    if (x.size() < from + N) return 0.0;
    std::vector<std::complex<double>> in(N), out(N);
    for (size_t i = 0; i < N; ++i) in[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / N));
    kissfft<double>(N, false).transform(in.data(), out.data());
    int a = (int)lo, b = (int)hi;
    std::vector<double> m(b + 2);
    double best = 0.0;
    for (int k = a - 1; k <= b + 1; ++k) m[k] = std::abs(out[k]);
    for (int k = a; k <= b; ++k) best = std::max(best, m[k]);
    for (int k = a; k <= b; ++k)
        if (m[k] >= 0.3 * best && m[k] >= m[k - 1] && m[k] >= m[k + 1]) {
            double l = m[k - 1], c = m[k], r = m[k + 1];
            double d = (l - 2 * c + r) != 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0.0;
            return (k + d) * rate / (double)N;
        }
    return 0.0;
}

}  // namespace ZelmTest
