// Pitch tracker, pitch sources, pitch scale and auto-tune.
#include <gtest/gtest.h>

#include <cmath>

#include "zelm/src/AutoTune.h"
#include "zelm/src/Pitch.h"
#include "zelm_test_support.h"

// Follows the pitch from its measurement to its use. The tracker writes its estimate to inspector
// channel 2, the getters turn that channel, a clock or a fixed value into a target pitch, and the
// scale getter divides the target by the tracked pitch. Auto-tune instead moves spectrum bins
// towards the nearest entry of a target list. Sources that read the shared inspectors need them
// reset first, or readings from another test would leak in.
TEST(ZelmPitchTracker, SilenceGives41026Hz) {
    Inspector insp;
    PitchSearchInspector t(16000, &insp);
    EXPECT_EQ(t.m_M, 1024);
    EXPECT_EQ(t.m_longestLag, 320);
    EXPECT_EQ(t.m_shortestLag, 40);
    std::vector<double> zeros(128, 0.0);
    t.Process(zeros.data(), 128);
    // The lags 320 and 40 span 50 to 400 Hz. Silence reports lag 39, one step outside that range.
    EXPECT_NEAR(insp.m_channel[2]->Latest(), 16000.0 / 39, 1e-9);
    EXPECT_NEAR(insp.m_channel[2]->Latest(), 410.26, 0.005);
}

TEST(ZelmPitchTracker, HarmonicTonesWithinOneLag) {
    for (double f : {100.0, 150.0, 220.0, 310.0, 400.0}) {
        SCOPED_TRACE(f);
        Inspector insp;
        PitchSearchInspector t(16000, &insp);
        std::vector<double> x = ZelmTest::PulseTrain(f, 16000, 0.2);
        for (size_t p = 0; p + 128 <= x.size(); p += 128) t.Process(&x[p], 128);
        // The error is measured in lags because a lag step is worth more Hz at high pitch: about
        // 10 Hz at 400 Hz but 0.6 Hz at 100 Hz.
        double lag = 16000.0 / insp.m_channel[2]->Latest();
        EXPECT_LE(std::fabs(lag - 16000.0 / f), 1.0);
        EXPECT_GT(insp.m_channel[11]->Latest(), 0.9);  // voiced
        EXPECT_GT(insp.m_channel[3]->Latest(), insp.m_channel[4]->Latest());
    }
}

TEST(ZelmPitchGetters, Sources) {
    ZelmTest::ResetShared();
    CompressPitchGetter compress(150, 0.5), widen(150, 2.0), same(150, 1.0);
    SinPitchGetter sine(100, 300, 5, 16000.0);
    RampPitchGetter ramp(100, 300, 5, 16000.0);
    FixedPitchGetter fixed(1e12);  // from a document: held within 0..8000

    ZelmInspect.m_channel[2]->Add(250.0);
    // 150 + 0.5 * (250 - 150) = 200: the distance from the centre is scaled.
    EXPECT_EQ(compress.GetPitch(), 200);
    EXPECT_EQ(same.GetPitch(), 250);
    ZelmInspect.m_channel[2]->Add(16000.0 / 39);
    // Scaling gives 150 + 2 * 260.26, about 670, and 400 comes back.
    EXPECT_EQ(widen.GetPitch(), 400);
    EXPECT_EQ(sine.GetPitch(), 200);  // t = 0
    EXPECT_EQ(ramp.GetPitch(), 100);
    // At 5 Hz a ramp lasts 16000 / 5 = 3200 samples.
    ZelmInspect.m_clock[1] = 1600;  // half a ramp period
    EXPECT_EQ(ramp.GetPitch(), 200);
    EXPECT_EQ(fixed.GetPitch(), 8000);

    double args[8] = {0, 123, 0, 0, 0, 0, 0, 0};
    fixed.SetPitchValue(args);
    EXPECT_EQ(fixed.GetPitch(), 123);
}

TEST(ZelmPitchScale, RatioIsBoundedAndZeroPitchGivesOne) {
    ZelmTest::ResetShared();
    FixedPitchGetter target(300);
    PitchScaleGetter s(&target, 1.75, 0.6000000238418579);
    EXPECT_EQ(s.GetPitchScale(), 1.0);  // tracked pitch 0
    ZelmInspect.m_channel[2]->Add(100.0);
    // 300 / 100 = 3 exceeds the upper limit of 1.75.
    EXPECT_EQ(s.GetPitchScale(), 1.75);
    ZelmInspect.m_channel[2]->Add(200.7);
    EXPECT_DOUBLE_EQ(s.GetPitchScale(), 1.5);  // floor(200.7) = 200
    EXPECT_EQ(OutputInspect.m_channel[10]->Latest(), 1.5);
}

TEST(ZelmAutoTune, NearestTargetAndRatio) {
    FrequencyDomainProcess inner(512, 4, 4, 16000);
    struct Case {
        const char *what;
        std::vector<double> targets;
        // The target list is passed as a bare pointer, so it must end with -1.
        double current;
        int bin, wantBin;
        double ratio;
    } cases[] = {
        {"220 wins over 247", {220, 247, -1}, 233, 100, (int)std::floor(100 * 220.0 / 233 + 0.5), 220.0 / 233},
        {"empty list keeps the pitch", {-1}, 233, 100, 100, 1.0},
        {"no pitch yet", {220, -1}, 0, 100, 100, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AutoTuneDecorator at(&inner, c.targets.data());
        at.m_current = c.current;
        std::vector<double> mag(1024, 0.0), freq(1024, 0.0);
        mag[c.bin] = 1.0;
        freq[c.bin] = c.bin * 31.25;
        mag[1] = 5.0;
        at.AutoTune(mag.data(), freq.data());
        EXPECT_EQ(mag[c.wantBin], 1.0);
        // The frequency keeps the exact ratio while the bin is rounded: 100 * 220 / 233 = 94.4
        // goes to bin 94.
        EXPECT_NEAR(freq[c.wantBin], c.bin * 31.25 * c.ratio, 1e-9);
        EXPECT_EQ(mag[1], 0.0);
        EXPECT_EQ(mag[300], 0.0);
    }
}
