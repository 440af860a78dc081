// Time-domain pitch shifter.
#include <gtest/gtest.h>

#include "zelm/src/OLA_Pitchshift.h"
#include "zelm_test_support.h"

TEST(ZelmOla, UnitFactorEmitsOneEpochPerFrame) {
    ZelmTest::ResetShared();
    InspectorPitchGetter g;
    OLA_Pitchshift ola(128, 1.0, &g, nullptr, true);
    std::vector<double> x = ZelmTest::PulseTrain(150, 16000, 0.1), y(128);
    // The interpolator's first call gives 127 samples, every later one 128:
    // from then on each 128-sample frame is one epoch in and one frame out.
    ola.ola_process(&x[0], y.data(), 128, 1.0);
    EXPECT_EQ(ola.m_out.Count(), 127);
    for (int f = 1; f < 6; ++f) {
        ola.ola_process(&x[f * 128], y.data(), 128, 1.0);
        EXPECT_EQ(ola.m_in.Count(), 0);
        EXPECT_EQ(ola.m_out.Count(), 127);
    }
}

TEST(ZelmOla, OutputKeepsTheInputUntilAFrameIsReady) {
    ZelmTest::ResetShared();
    InspectorPitchGetter g;
    OLA_Pitchshift ola(128, 1.5, &g, nullptr, true);
    std::vector<double> x(128, 0.5), y(128, 0.5);
    ola.Modify(x.data(), y.data(), 128);  // 128 < one 192-sample epoch
    for (double v : y) ASSERT_EQ(v, 0.5);
    ola.Modify(x.data(), y.data(), 128);
    EXPECT_EQ(ola.m_in.Count(), 256 - 192);
}

TEST(ZelmOla, InactiveCopiesAndFactorsAreBounded) {
    ZelmTest::ResetShared();
    InspectorPitchGetter g;
    OLA_Pitchshift off(128, 1.5, &g, nullptr, false);
    std::vector<double> x = ZelmTest::PulseTrain(150, 16000, 0.01), y(128, 0.0);
    off.Process(x.data(), y.data(), 128);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(y[i], x[i]);

    // A factor of 100 would overrun the 2F epoch buffers; it is held at 2.
    OLA_Pitchshift big(128, 100.0, &g, nullptr, true);
    std::vector<double> in = ZelmTest::PulseTrain(150, 16000, 0.5), out(128);
    for (size_t p = 0; p + 128 <= in.size(); p += 128) {
        std::vector<double> frame(in.begin() + p, in.begin() + p + 128);
        big.Process(frame.data(), out.data(), 128);
    }
    EXPECT_LE(big.m_in.Count(), 256);
}
