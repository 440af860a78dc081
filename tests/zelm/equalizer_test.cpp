// Equaliser, echo, unison and gain normaliser.
#include <gtest/gtest.h>

#include <cmath>

#include "zelm/src/Equalizer.h"
#include "zelm/src/ZelmMath.h"

// Checks four audio stages by feeding 128-sample frames and comparing the samples or gains that
// come out with worked values. The band edges land in the shared BinLocations table as fractions
// of the sample rate, so they are multiplied back to Hz here. Stages with memory, such as the
// equaliser's bypass delay and the echo line, are run over many frames, because their effect shows
// up only after the delay has passed. The gain stage publishes through the shared inspectors,
// which are reset first.
TEST(ZelmEqualizer, BandEdgesAt16kHz) {
    struct Case {
        int bands;
        std::vector<double> hz;
    } cases[] = {
        {31, {0,   25,  30,  35,  45,  55,   65,   80,   95,   120,  140,  170,  210,  250,  300,  350,
              450, 550, 650, 800, 950, 1200, 1400, 1700, 2100, 2500, 3100, 3500, 4500, 5500, 6500, 8000}},
        {16, {0, 25, 35, 55, 80, 120, 170, 250, 350, 550, 800, 1200, 1700, 2500, 3500, 5500, 8000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bands);
        ComputeBinLocations(16000, c.bands);
        for (int b = 0; b <= c.bands; ++b) EXPECT_NEAR(BinLocations[b] * 16000, c.hz[b], 1e-6) << "edge " << b;
    }
}

TEST(ZelmEqualizer, BinGains) {
    FrequencyDomainProcess inner(512, 4, 4, 16000);
    std::vector<double> levels(32, 0.0);
    levels[0] = levels[1] = -30;  // below 30 Hz: no bin at N = 512
    EqualizerDecorator eq(&inner, levels.data(), 31);
    EXPECT_EQ(eq.m_gain[0], 0.0);
    EXPECT_EQ(eq.m_gain[256], 0.0);
    for (int k = 1; k < 256; ++k) ASSERT_EQ(eq.m_gain[k], 1.0) << k;

    levels.assign(32, 0.0);
    // Bins are 16000 / 512 = 31.25 Hz apart, so bin 35 (1093.75 Hz) falls in this band. A level of
    // -30 gives exactly 0, while -29 is still an ordinary level: 10^-2.9, about 0.00126.
    levels[20] = -30;  // 950..1200 Hz: bins 30..38 muted
    levels[21] = -29;  // 1200..1400 Hz: bins 38..44
    levels[31] = 3;    // master
    eq.SetEqualizerDecorator(levels.data(), 31);
    const double master = std::pow(10.0, 0.3);
    EXPECT_EQ(eq.m_gain[35], 0.0);
    EXPECT_NEAR(eq.m_gain[40], std::pow(10.0, -2.9) * master, 1e-12);
    EXPECT_NEAR(eq.m_gain[100], master, 1e-12);
}

TEST(ZelmEqualizer, InactiveDelaysBy2N) {
    FrequencyDomainProcess inner(512, 4, 4, 16000);
    std::vector<double> zeros(32, 0.0);
    EqualizerDecorator eq(&inner, zeros.data(), 31);
    eq.SetActive(false);
    std::vector<double> in(128), out(128), all;
    for (int f = 0; f < 10; ++f) {
        // The ramp starts at 1, not 0, so an output of 0 can only be the delay's initial silence.
        for (int i = 0; i < 128; ++i) in[i] = f * 128 + i + 1;
        eq.Process(in.data(), out.data(), 128);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(all[1023], 0.0);
    EXPECT_EQ(all[1024], 1.0);
}

TEST(ZelmEcho, ImpulseResponse) {
    EchoGen echo(0.5, 16000, 128);
    std::vector<double> x(16128, 0.0), y(16128);
    x[0] = 1.0;
    for (int p = 0; p < 16128; p += 128) echo.Process(&x[p], &y[p], 128);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], -0.25);
    EXPECT_EQ(y[2], 0.0);
    EXPECT_EQ(y[16000], 0.0);
    // The delayed copy arrives one sample after the nominal 16000 and repeats the pair 1, -0.25
    // scaled by 0.5.
    EXPECT_EQ(y[16001], 0.5);
    EXPECT_EQ(y[16002], -0.125);

    // A delay beyond the 32000-sample line is held inside it.
    EchoGen far(0.5, 40000, 128);
    EXPECT_EQ(far.m_delay, 31999);
    EXPECT_EQ(far.m_line.Count(), 31999);
}

TEST(ZelmUnison, DisabledLeavesOutputAndEnabledMixesHalf) {
    std::vector<double> levels(32, 0.0);
    Unison u(levels.data(), 31, 0, 0.0, 0, 16000, 128, 512, 128);
    // Process reads out as well as writing it, so the 0.25 must survive the disabled call for the
    // 0.125 below to hold.
    std::vector<double> in(128, 1.0), out(128, 0.25);
    u.m_enabled = 0;
    u.Process(in.data(), out.data(), 128);
    for (double v : out) ASSERT_EQ(v, 0.25);
    u.m_enabled = 1;
    u.Process(in.data(), out.data(), 128);
    EXPECT_EQ(out[0], 0.125);  // the voice is still silent (latency): half of out
}

TEST(ZelmGain, SilenceKeepsTheGainAndLevelsSetIt) {
    ZelmInspect.Reset();
    OutputInspect.Reset();
    GainNormalize g(128, 2.0, 10, 1.0);
    std::vector<double> x(128, 1.0), y(128);
    g.Process(x.data(), y.data(), 128);
    EXPECT_NEAR(g.m_normGain, 2.0, 1e-7);
    EXPECT_NEAR(y[0], 2.0, 1e-6);

    // Input twice as loud as the output before the gain stage: the gain
    // moves towards 2 with a time constant of about 200 frames.
    GainNormalize h(128, 1.0, 10, 1.0);
    for (int f = 0; f < 2000; ++f) {
        h.m_inLevels.Add(0.2);
        h.m_outLevels.Add(0.1);
        h.Process(x.data(), y.data(), 128);
    }
    // 2000 frames are ten time constants, which leaves about e^-10 = 0.00005 of the distance from
    // 1 to 2.
    EXPECT_NEAR(h.m_normGain, 2.0, 1e-3);
    EXPECT_NEAR(OutputInspect.m_channel[8]->Latest(), h.m_normGain, 0);
}
