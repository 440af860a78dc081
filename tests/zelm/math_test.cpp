// Engine math, inspectors and the shaped random source.
#include <gtest/gtest.h>

#include <cmath>

#include "support/LogCapture.h"
#include "zelm/src/GaussianRand.h"
#include "zelm/src/ZelmMath.h"

// Pins down the numeric helpers the engine builds on: running statistics, approximated functions,
// random sources and the debug counters. The random and debug helpers keep process-wide state, so
// those tests seed or reset it, or require it to be untouched, before they look at results.
// Repeatability is shown by returning a generator to its start and drawing the same values again.
TEST(ZelmMath, StatsStartsWithSentinelsAndKeepsNewestFirst) {
    Stats s;
    EXPECT_EQ(s.m_min, 9e9);
    EXPECT_EQ(s.m_max, -9e9);
    for (int i = 1; i <= 20; ++i) s.Add(i);
    EXPECT_EQ(s.m_history[0], 20);
    EXPECT_EQ(s.m_history[14], 6);
    // The minimum covers all 20 values, though 1 has already left the 15-entry history; the mean
    // covers only that history.
    EXPECT_EQ(s.m_min, 1);
    EXPECT_EQ(s.m_max, 20);
    EXPECT_NEAR(s.m_mean, 13.0, 1e-9);  // mean of 6..20
}

// ZelmFmod returns the fractional part of the quotient, not the remainder: 7 / 2 = 3.5 gives 0.5,
// where std::fmod would give 1. The sign follows the quotient.
TEST(ZelmMath, Functions) {
    struct Case {
        const char *what;
        double got, want, tolerance;
    } cases[] = {
        {"fmod(7,2)", ZelmFmod(7.0, 2.0), 0.5, 0},       {"fmod(-7,2)", ZelmFmod(-7.0, 2.0), -0.5, 0},
        {"sin(pi/2)", ZelmSin(M_PI / 2), 1.0, 1e-6},     {"cos(0)", ZelmCos(0.0), 1.0, 1e-6},
        {"sin(1)", ZelmSin(1.0), std::sin(1.0), 1e-6},   {"cos(-2.5)", ZelmCos(-2.5), std::cos(-2.5), 1e-6},
        {"atan2(1,1)", ZelmAtan2(1, 1), 0.785398, 1e-6}, {"atan2(-1,-1)", ZelmAtan2(-1, -1), -2.356194, 1e-6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.got, c.want, c.tolerance);
    }
}

TEST(ZelmMath, UniformGeneratorStaysInRangeAndRepeatsPerSeed) {
    ZelmSrand(37617);
    int32_t first[4];
    int32_t lo = INT32_MAX, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        int32_t v = ZelmRandUniform();
        if (i < 4) first[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0);
    EXPECT_GT(hi, (1 << 30));  // spans the range
    ZelmSrand(37617);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ZelmRandUniform(), first[i]);
}

TEST(ZelmMath, RandomSequenceRestartsAfterReset) {
    // Earlier draws in the same process would shift the sequence, so it is rewound before the
    // first run.
    ZelmRandReset();
    int a[5], b[5], c[5];
    for (int &v : a) v = ZelmRand();
    ZelmRandReset();
    for (int &v : b) v = ZelmRand();
    ZelmRandRebuild();
    for (int &v : c) v = ZelmRand();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(a[i], c[i]);
    }
    // A generator stuck on one value would pass the comparisons above.
    EXPECT_NE(a[0], a[1]);
}

TEST(ZelmMath, NoiseTableIsNormalisedToUnitMeanAbsoluteValue) {
    GaussianRand flat(nullptr, 0, 31, 16000);
    double mean = 0.0, sum = 0.0;
    for (double v : flat.m_table) {
        ASSERT_TRUE(std::isfinite(v));
        mean += std::fabs(v);
        sum += v;
    }
    EXPECT_NEAR(mean / GaussianRand::kLength, 1.0, 1e-9);
    EXPECT_LT(std::fabs(sum / GaussianRand::kLength), 0.1);  // centred

    // The slice rule wraps to the start: 8000 + 128 >= 8009 starts at 119.
    flat.m_pos = 8000;
    EXPECT_EQ(flat.Slice(128), &flat.m_table[119]);
    // Position 119 plus the 128 samples handed out gives 247, where the next slice begins.
    EXPECT_EQ(flat.m_pos, 247);
}

TEST(ZelmMath, DebugTextsAreCountedThenLoggedOnceNotPrinted) {
    HalynTest::LogCapture log;
    ASSERT_EQ(ZelmDebugCount(ZelmDebugStarve), 0u);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1500; ++i) ZelmDebugLog(ZelmDebugStarve, "starve ");
    EXPECT_EQ(log.Count(), 0u);  // nothing on the audio path itself
    ZelmDebugFlush();
    ZelmDebugFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Flushing reports the count without clearing it; the second flush adds no line because
    // nothing new was counted.
    EXPECT_EQ(ZelmDebugCount(ZelmDebugStarve), 1500u);
    // Two blanks: one ends the text itself, the other precedes the bracket.
    EXPECT_EQ(log.CountContaining("starve  (1500 times)"), 1u);
    EXPECT_EQ(log.Count(), 1u);
}
