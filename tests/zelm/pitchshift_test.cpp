// Frequency-domain pitch shifters and the polyphase interpolator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "zelm/src/PitchShift.h"
#include "zelm_test_support.h"

// Covers the two frequency-domain shifters and the resampling filter. The HPM shifter looks up a
// delay for its factor, fills its output FIFO only after enough active frames, and writes more
// synthesis frames per block as the factor grows. The other shifter moves bins of a magnitude and
// frequency pair in place. Both hold their factor within bounds, and the tests check this on
// construction and on a later retune.
TEST(ZelmMRFilter, FirstCallGives127ThenEvery128) {
    MRFilter f(128, 16, 1, 0.9, 0.9);
    std::vector<double> in(160, 1.0), out(200);
    // The number of samples produced varies between calls, so a caller has to use the returned
    // count.
    EXPECT_EQ(f.process(in.data(), out.data(), 160, 160), 127);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.process(in.data(), out.data(), 160, 160), 128);
    EXPECT_EQ(f.process(in.data(), out.data(), 0, 160), 0);
    EXPECT_NEAR(out[100], 1.0 / 0.9, 0.02);  // a windowless sinc at cutoff 0.9
}

TEST(ZelmHPM, DelayTableAndIndex) {
    struct Case {
        double q;
        int row;
    } cases[] = {{0.5, 1009}, {0.75, 676}, {1.0, 478}, {1.5, 287}, {2.0, 249}, {3.0, 128}, {4.0, 110}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.q);
        // The 449 rows cover factors 0.5 to 4.0 in steps of 1/128: factor 1.0 is row (1.0 - 0.5) *
        // 128 = 64, and 4.0 is row 448.
        EXPECT_EQ(HPMDelayTable[HPMTableIndex(c.q)], c.row);
    }
    EXPECT_EQ(HPMTableIndex(-3.0), 0);
    EXPECT_EQ(HPMTableIndex(99.0), 448);
    // NaN fails every ordered comparison, so limits alone would not catch it, and converting it to
    // an integer is undefined.
    EXPECT_EQ(HPMTableIndex(NAN), 0);
    for (int i = 0; i < 449; ++i) {
        ASSERT_GE(HPMDelayTable[i], 0);
        ASSERT_LE(HPMDelayTable[i], 1093);
    }
}

TEST(ZelmHPM, CompensationDelayAndNegativeRows) {
    FrequencyDomainProcess inner(512, 4, 4, 16000);
    InspectorPitchGetter g;
    HPMPitchShiftDecorator one(&inner, 1.0, 0.0, &g);
    EXPECT_EQ(one.CompensationDelay(), 1088 - 478);  // 610
    // The counter belongs to the whole process, so only its increase is compared.
    uint32_t before = ZelmDebugCount(ZelmDebugNegativeDelay);
    HPMPitchShiftDecorator low(&inner, 0.5 + 4.0 / 128, 0.0, &g);  // row 1093 > 1088
    // 1088 - 1093 = -5 cannot be a delay; it becomes 0 and is counted.
    EXPECT_EQ(low.CompensationDelay(), 0);
    EXPECT_EQ(ZelmDebugCount(ZelmDebugNegativeDelay), before + 1);
    HPMPitchShiftDecorator huge(&inner, 1e9, 0.0, &g);  // clamped to 4.0
    EXPECT_EQ(huge.m_q, 4.0);
}

TEST(ZelmHPM, SilenceUntilFiveActiveFrames) {
    ZelmTest::ResetShared();
    FrequencyDomainProcess inner(512, 4, 4, 16000);
    InspectorPitchGetter g;
    HPMPitchShiftDecorator hpm(&inner, 1.0, 0.0, &g, 0);
    std::vector<double> x = ZelmTest::PulseTrain(200, 16000, 0.1), out(512);
    auto fifoSilent = [&] {
        for (double v : hpm.m_outFifo2.m_buffer)
            if (v != 0.0) return false;
        return true;
    };
    for (int f = 0; f < 8; ++f) {
        std::vector<double> frame(x.begin() + f * 128, x.begin() + (f + 1) * 128);
        hpm.Process(frame.data(), out.data(), 128);
        // The comparison works both ways: the whole buffer must be zero below five active frames
        // and must hold something from the fifth on.
        EXPECT_EQ(fifoSilent(), hpm.m_activity < 5) << "frame " << f << " activity " << hpm.m_activity;
    }
}

TEST(ZelmPitchShift, UnitFactorKeepsBinsAndClearsTheEdges) {
    ZelmTest::ResetShared();
    FrequencyDomainProcess inner(512, 32, 32, 16000);
    InspectorPitchGetter g;
    PitchShiftDecorator ps(&inner, 1.0, 0.0, &g);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.1, 1);
    std::vector<double> mag(1024), freq(1024);
    for (int k = 0; k < 1024; ++k) {
        // Random magnitudes of at least 0.1 make a misplaced bin visible and keep a cleared bin
        // distinct from a quiet one.
        mag[k] = u(gen);
        freq[k] = k * 31.25;
    }
    std::vector<double> m0 = mag, f0 = freq;
    ps.PitchShift(mag.data(), freq.data(), 128);
    EXPECT_EQ(mag[0], 0.0);
    EXPECT_EQ(mag[1], 0.0);
    for (int k = 2; k <= 256; ++k) {
        ASSERT_EQ(mag[k], m0[k]) << k;
        ASSERT_EQ(freq[k], f0[k]) << k;
    }
    for (int k = 257; k < 512; ++k) ASSERT_EQ(mag[k], 0.0) << k;
}

TEST(ZelmHPM, FirstBlockAfterARetuneSynthesisesAtTheNewFactor) {
    // Synthesis frames written in the first block after a retune, counted by
    // the output FIFO's write position: one per 1/q step from position 0.
    struct Case {
        double from, to;
        // For 4.0 the positions are 0, 0.25, 0.5 and 0.75, so four frames; for 1.5 they are 0 and
        // 0.67, so two. A step left over from the old factor would give another count.
        int frames;
    } cases[] = {{0.5, 4.0, 4}, {1.0, 2.0, 2}, {2.0, 1.0, 1}, {1.0, 1.5, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ZelmTest::ResetShared();
        FrequencyDomainProcess inner(512, 4, 4, 16000);
        FixedPitchGetter g(0);  // no tracked pitch: the scale is 1
        HPMPitchShiftDecorator hpm(&inner, c.from, 0.0, &g, 0);
        std::vector<double> x = ZelmTest::PulseTrain(200, 16000, 0.2), out(512);
        for (int f = 0; f < 10; ++f) {
            std::vector<double> frame(x.begin() + f * 128, x.begin() + (f + 1) * 128);
            hpm.Process(frame.data(), out.data(), 128);
        }
        // Below five active frames the FIFO stays silent, and the count after the retune would
        // mean nothing.
        ASSERT_GE(hpm.m_activity, 5);
        hpm.SetPitchFactor(c.to, 0.0);
        const int before = hpm.m_outFifo2.m_write;
        std::vector<double> frame(x.begin() + 10 * 128, x.begin() + 11 * 128);
        hpm.Process(frame.data(), out.data(), 128);
        const int cap = hpm.m_outFifo2.m_capacity;
        // The write position wraps at the capacity, so the difference can be negative, and % keeps
        // that sign in C++. Adding cap and reducing again gives the true advance.
        EXPECT_EQ(((hpm.m_outFifo2.m_write - before) % cap + cap) % cap, c.frames * 128);
    }
}

TEST(ZelmPitchShift, UnsetOrNegativeFactorsDoNotMuteTheTalker) {
    // On the 32-times shifter a factor of 0 put every bin at DC; such factors
    // act as 0.5, the HPM shifter's floor.
    struct Case {
        double factor;
    } cases[] = {{0.0}, {-1.0}, {-1e9}, {NAN}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        ZelmTest::ResetShared();
        FrequencyDomainProcess inner(512, 32, 32, 16000);
        FixedPitchGetter g(0);
        // The factor can enter through the constructor or through SetPitchFactor, and both must
        // apply the floor.
        PitchShiftDecorator built(&inner, c.factor, 0.0, &g), retuned(&inner, 1.0, 0.0, &g);
        retuned.SetPitchFactor(c.factor, 0.0);
        EXPECT_EQ(built.m_factor, 0.5);
        EXPECT_EQ(retuned.m_factor, 0.5);
        std::vector<double> mag(1024, 1.0), freq(1024, 100.0);
        built.PitchShift(mag.data(), freq.data(), 128);
        double sum = 0.0;
        for (int k = 0; k <= 256; ++k) sum += mag[k];
        // At factor 0.5 about two bins land on one, so the total stays this high only if their
        // magnitudes add up.
        EXPECT_GT(sum, 200.0);  // the bins moved down an octave, not to DC
    }
}
