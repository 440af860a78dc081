// Tone detection for tests that follow audio through a path: the Goertzel
// level of one frequency, so a test compares levels, never samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace HalynTest {

// Amplitude of hz in n samples taken every stride-th from s (stride 2 reads
// one channel of an interleaved stereo buffer); a full-scale sine at hz gives
// about its amplitude.
inline double GoertzelLevel(const int16_t *s, size_t n, double hz, double rate, size_t stride = 1) {
    if (n == 0) return 0;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        const double v = s[i * stride] + k * a - b;
        b = a;
        a = v;
    }
    return std::sqrt(std::fabs(a * a + b * b - k * a * b)) * 2 / static_cast<double>(n);
}

// First sample index from which a window of `window` samples carries hz at
// least at `level`, scanning in steps of `step`; -1 when none does.
inline long ToneOnset(const int16_t *s, size_t n, double hz, double rate, double level, size_t window = 160,
                      size_t step = 16, size_t stride = 1) {
    for (size_t i = 0; i + window <= n; i += step)
        if (GoertzelLevel(s + i * stride, window, hz, rate, stride) >= level) return static_cast<long>(i);
    return -1;
}

}  // namespace HalynTest
