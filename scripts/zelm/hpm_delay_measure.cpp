// Measures the HPM shifter's own delay, in samples at 16 kHz, for every
// quantised factor q = 0.5 + i/128 (i = 0..448), with no compensation delay.
// The input is a steady low-level noise floor (which keeps the shifter's
// activity count up) with Gaussian-enveloped low-passed noise bursts, one
// per second; the delay is the mean shift of the output's energy centroids.
// Prints "i delay" lines. Built by scripts/zelm/hpm_delay_table.py.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "zelm/src/PitchShift.h"
#include "zelm/src/ZelmMath.h"

namespace {

const int kRate = 16000, kFrame = 128, kBursts = 6;
const double kSigma = 240.0;

std::vector<double> Input() {
    std::mt19937 gen(1234);
    std::normal_distribution<double> g;
    const int n = (kBursts + 2) * kRate;
    std::vector<double> raw(n), x(n, 0.0);
    for (double &v : raw) v = g(gen);
    // Two 8-tap moving averages: the burst stays below ~1.5 kHz, so even
    // four times higher it is inside the band.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> y(n, 0.0);
        for (int i = 7; i < n; ++i) {
            double s = 0;
            for (int k = 0; k < 8; ++k) s += raw[i - k];
            y[i] = s / 8;
        }
        raw.swap(y);
    }
    for (int i = 0; i < n; ++i) {
        int centre = kRate * std::max(1, std::min(kBursts, (i + kRate / 2) / kRate));
        double env = std::exp(-0.5 * std::pow((i - centre) / kSigma, 2));
        x[i] = 0.002 * raw[i] + env * raw[i];
    }
    return x;
}

double Measure(double q, const std::vector<double> &x) {
    ZelmInspect.Reset();  // no tracked pitch: the pitch scale is 1
    FrequencyDomainProcess inner(512, 4, 4, kRate);
    InspectorPitchGetter getter;
    HPMPitchShiftDecorator hpm(&inner, q, 0.0, &getter, 0);
    std::vector<double> out, a(4 * 512), b(4 * 512);
    for (size_t p = 0; p + kFrame <= x.size(); p += kFrame) {
        std::copy(x.begin() + p, x.begin() + p + kFrame, a.begin());
        hpm.Process(a.data(), b.data(), kFrame);
        out.insert(out.end(), b.begin(), b.begin() + kFrame);
    }
    double total = 0.0;
    for (int b = 1; b <= kBursts; ++b) {
        const int centre = b * kRate;
        // Background energy from the quarter second before the burst region.
        double bg = 0.0;
        int bgFrom = centre - 6000, bgTo = centre - 2000;
        for (int i = bgFrom; i < bgTo; ++i) bg += out[i] * out[i];
        bg /= (bgTo - bgFrom);
        double num = 0.0, den = 0.0;
        for (int i = centre - 1500; i < centre + 3000; ++i) {
            double e = out[i] * out[i] - bg;
            if (e <= 0) continue;
            num += e * i;
            den += e;
        }
        total += den > 0 ? num / den - centre : 0.0;
    }
    return total / kBursts;
}

}  // namespace

int main() {
    std::vector<double> x = Input();
    for (int i = 0; i <= 448; ++i) {
        double q = 0.5 + i / 128.0;
        std::printf("%d %.1f\n", i, Measure(q, x));
    }
    return 0;
}
