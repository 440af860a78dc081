// Two- and three-times resamplers, measured with sines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "HnMediaProc/ReSample.h"

using namespace HnResample;

namespace {

// Amplitude of the component at f (Hz) in x at rate, over the tail.
double Amplitude(const std::vector<double> &x, double f, int rate, size_t from) {
    // Correlating with a rotating phasor at f is a one-bin Fourier sum. The starting offset turns
    // its phase but leaves its magnitude alone, so a filter delay does not affect the reading.
    // from must lie below x.size(), since the subtraction is unsigned.
    std::complex<double> s = 0;
    size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i) s += x[from + i] * std::polar(1.0, -2 * M_PI * f * (double)(from + i) / rate);
    // A sine of amplitude A sums to about n * A / 2, hence the factor 2. That holds when the tail
    // spans whole cycles, as the one-second and 1.5-second tails used below do. At f = 0 the
    // result is twice the mean.
    return 2.0 * std::abs(s) / n;
}

// Amplitude ratio in decibels: 0.5 gives about -6.02. Zero gives minus infinity, which passes an
// upper bound and fails a lower one.
double Db(double a) { return 20 * std::log10(a); }

// Where a tone at f lands after sampling at 16 kHz.
double Alias16k(double f) { return std::fabs(f - 16000.0 * std::round(f / 16000.0)); }

// Feeds one sine through r frame by frame, in place. The sample index runs on over frames, so the
// tone has no jump at a frame edge, and r must keep its state between calls.
std::vector<double> Down(ReSample_N &r, int rate, double f, int frames) {
    // 32000 / 125 = 256 and 48000 / 125 = 384, so either rate yields 128 samples per frame at 16
    // kHz.
    const int n = rate / 125;  // one 8 ms frame
    std::vector<double> buf(n), out;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < n; ++i) buf[i] = std::sin(2 * M_PI * f * (double)(k * n + i) / rate);
        int m = r.DownSample(buf.data(), buf.data(), n);
        // Past the first m places buf still holds leftovers. The next round rewrites all n places,
        // so they do not leak into later input.
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    }
    return out;
}

std::vector<double> Up(ReSample_N &r, int factor, double f, int frames) {
    // The buffer has room for the output, factor times the input, because the call expands in
    // place; just its first 128 places are loaded with input.
    std::vector<double> buf(128 * factor), out;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < 128; ++i) buf[i] = std::sin(2 * M_PI * f * (double)(k * 128 + i) / 16000);
        int m = r.UpSample(buf.data(), buf.data(), 128);
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    }
    return out;
}

}  // namespace

TEST(ReSample, DownSamplePhasesCarryAcrossCalls) {
    ReSample_2 two;
    double in[5] = {0, 0, 0, 0, 0}, out[5];
    EXPECT_EQ(two.DownSample(in, out, 5), 3);  // 0, 2, 4
    // m_phase is the index of the next sample to take, counted from the start of the next call.
    // After 0, 2 and 4 comes 6, and 6 - 5 = 1.
    EXPECT_EQ(two.m_phase, 1);
    EXPECT_EQ(two.DownSample(in, out, 5), 2);  // 1, 3
    EXPECT_EQ(two.m_phase, 0);
    EXPECT_EQ(two.DownSample(in, out, 1), 1);
    EXPECT_EQ(two.m_phase, 1);
    EXPECT_EQ(two.DownSample(in, out, 1), 0);  // phase >= n: nothing, phase drops by n
    EXPECT_EQ(two.m_phase, 0);

    ReSample_3 three;
    // 384 is 3 * 128, so the phase comes back to 0 and a following frame would start on its first
    // sample.
    std::vector<double> b(384, 0.0);
    EXPECT_EQ(three.DownSample(b.data(), b.data(), 384), 128);
    EXPECT_EQ(three.m_phase, 0);

    // Up-sampling in place: each input sample lands at every second place
    // before the filter, so an impulse comes out as the filter's response.
    ReSample_2 up;
    std::vector<double> u(128, 0.0);
    u[0] = 1.0;
    EXPECT_EQ(up.UpSample(u.data(), u.data(), 64), 128);
    // With zero state, the first output of a cascade is the product of the sections' leading
    // coefficients, here four of them lying three entries apart.
    EXPECT_NEAR(u[0], DS_NumCoefs2Up[0] * DS_NumCoefs2Up[3] * DS_NumCoefs2Up[6] * DS_NumCoefs2Up[9], 1e-15);
}

TEST(ReSample, DecimationResponse) {
    struct Case {
        int factor;
        double passRippleDb;                           // 100 Hz..7 kHz within 0..-ripple
        std::vector<std::pair<double, double>> stops;  // from f on, at least dB down
    } cases[] = {
        {2, 1.1, {{8500, 55}, {9000, 75}}},
        {3, 0.5, {{8500, 55}}},
    };
    for (const Case &c : cases) {
        // Names the factor in any failure message, as both cases share the same checks.
        SCOPED_TRACE(c.factor);
        const int rate = 16000 * c.factor;
        for (double f : {100.0, 1000.0, 3000.0, 5000.0, 6000.0, 6500.0, 7000.0}) {
            // Fresh resamplers for each tone keep the filter memory of one frequency out of the
            // next reading.
            ReSample_2 two;
            ReSample_3 three;
            // The casts give both branches the common base type; without them the conditional has
            // no single type to bind.
            ReSample_N &r = c.factor == 2 ? (ReSample_N &)two : (ReSample_N &)three;
            // 250 frames of 128 make 32000 samples, two seconds. The first is skipped as settling
            // time and the second is measured.
            double g = Db(Amplitude(Down(r, rate, f, 250), f, 16000, 16000));
            EXPECT_LE(g, 0.02) << f;
            EXPECT_GE(g, -c.passRippleDb) << f;
        }
        // The ranges overlap: in the two-times case a tone from 9000 Hz up must meet both 55 and
        // 75 dB. 9000 Hz folds to 7000 Hz, so from there on aliases land in the pass band.
        for (const auto &stop : c.stops)
            for (double f = stop.first; f < rate / 2.0; f += 500) {
                ReSample_2 two;
                ReSample_3 three;
                ReSample_N &r = c.factor == 2 ? (ReSample_N &)two : (ReSample_N &)three;
                // The output is searched where the tone folds to: 8500 Hz is read at 7500 Hz.
                double g = Db(Amplitude(Down(r, rate, f, 250), Alias16k(f), 16000, 16000));
                EXPECT_LE(g, -stop.second) << f << " Hz";
            }
    }
}

TEST(ReSample, InterpolationResponse) {
    struct Case {
        int factor;
        double passRippleDb;
        double imageDb;  // images from 8.5 kHz on
    } cases[] = {{2, 1.1, 55}, {3, 0.5, 55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        const int rate = 16000 * c.factor;
        for (double f : {100.0, 1000.0, 4000.0, 6000.0, 7000.0}) {
            ReSample_2 two;
            ReSample_3 three;
            ReSample_N &r = c.factor == 2 ? (ReSample_N &)two : (ReSample_N &)three;
            std::vector<double> y = Up(r, c.factor, f, 250);
            // The output runs at the higher rate, so skipping rate / 2 samples drops half a second
            // and leaves 1.5 seconds.
            double g = Db(Amplitude(y, f, rate, rate / 2));
            EXPECT_LE(g, 0.05) << f;
            EXPECT_GE(g, -c.passRippleDb) << f;
            // Raising the rate leaves copies of the tone around multiples of 16 kHz. For factor 2
            // and f = 1000 the copy at 15000 Hz is checked, while 17000 Hz lies above half the
            // output rate and is skipped.
            for (int k = 1; k < c.factor; ++k)
                for (double image : {16000.0 * k - f, 16000.0 * k + f}) {
                    if (image < 8500 || image >= rate / 2.0) continue;
                    EXPECT_LE(Db(Amplitude(y, image, rate, rate / 2)), -c.imageDb) << f << " image " << image;
                }
        }
    }
}

TEST(ReSample, PlainFunctionInterface) {
    // A rate pair without a converter is reported by a null state, not by a later processing
    // error.
    EXPECT_EQ(new_resampler(44100, 16000), nullptr);
    EXPECT_EQ(new_resampler(16000, 48000), nullptr);
    struct Case {
        // count is the output for 20 ms: 32000 to 8000 takes 640 samples and gives 160. Equal
        // rates still give a valid state, but its output_count stays 0.
        uint32_t in, out, count;
    } cases[] = {
        {16000, 16000, 0},   {32000, 16000, 320}, {16000, 8000, 160}, {32000, 8000, 160},
        {16000, 32000, 640}, {8000, 16000, 320},  {8000, 32000, 640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        resampler_state *s = new_resampler(c.in, c.out);
        ASSERT_NE(s, nullptr);
        std::vector<int16_t> pcm(c.in / 50, 1000);
        EXPECT_EQ(resampler_process(s, pcm.data(), (uint32_t)pcm.size()), 0);
        EXPECT_EQ(s->output_count, c.count);
        // A block of half the length is refused with 1, and output_count is cleared so the
        // previous call's count cannot be taken for new output.
        EXPECT_EQ(resampler_process(s, pcm.data(), (uint32_t)pcm.size() / 2), 1);  // 10 ms
        EXPECT_EQ(s->output_count, 0u);
        delete_resampler(s);
    }
}
