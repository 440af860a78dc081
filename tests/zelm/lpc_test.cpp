// LPC analysis and synthesis, the envelope warp, the residual oscillator.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "zelm/src/Lpc.h"
#include "zelm/src/ZelmMath.h"

namespace {
// Gives a repeatable test signal whose LPC answer is known. Moving the two feedback terms to the
// left-hand side yields the polynomial 1, -1.3, 0.6, which is what the analysis should find. The
// poles have radius sqrt(0.6), about 0.77, so the signal stays bounded. The first two samples stay
// 0 because the recursion needs two predecessors.
std::vector<double> Ar2(int n) {
    std::mt19937 gen(5);
    std::normal_distribution<double> g;
    std::vector<double> x(n, 0.0);
    for (int i = 2; i < n; ++i) x[i] = 1.3 * x[i - 1] - 0.6 * x[i - 2] + g(gen);
    return x;
}
}  // namespace

TEST(ZelmLpc, SilentFrameGivesTheUnitPolynomial) {
    Lpc lpc(24, 256, 0);
    std::vector<double> zeros(256, 0.0), out(256);
    // The inspector is shared between tests. Adding 7 first means the 1.0 read at the end must
    // have been written by this ForwardTransform call.
    ZelmInspect.m_channel[1]->Add(7.0);
    lpc.ForwardTransform(zeros.data(), out.data(), 128);
    // An all-zero frame has zero energy, and the recursion divides by it. R[0] reads 1 instead, so
    // the division is defined and the coefficients after the first come out 0.
    EXPECT_EQ(lpc.m_R[0], 1.0);
    EXPECT_EQ(lpc.m_A[0], 1.0);
    for (int i = 1; i <= 24; ++i) ASSERT_EQ(lpc.m_A[i], 0.0);
    EXPECT_EQ(ZelmInspect.m_channel[1]->Latest(), 1.0);
}

TEST(ZelmLpc, RecursionMatchesLevinsonDurbin) {
    const int p = 24;
    Lpc lpc(p, 256, 0);
    std::vector<double> x = Ar2(256);
    lpc.LpcAnalyze(x.data());
    // Levinson-Durbin on the same autocorrelation.
    std::vector<double> a(p + 1, 0.0), prev(p + 1);
    a[0] = 1.0;
    // e is the prediction error left after m steps. It starts at the frame energy and shrinks by 1
    // - k * k with every step.
    double e = lpc.m_R[0];
    for (int m = 1; m <= p; ++m) {
        double acc = lpc.m_R[m];
        for (int i = 1; i < m; ++i) acc += a[i] * lpc.m_R[m - i];
        double k = -acc / e;
        // The update pairs a[i] with a[m - i]. Without the copy, the second half of the loop would
        // read values the first half had already changed.
        prev = a;
        for (int i = 1; i < m; ++i) a[i] = prev[i] + k * prev[m - i];
        a[m] = k;
        e *= 1 - k * k;
    }
    for (int i = 0; i <= p; ++i) EXPECT_NEAR(lpc.m_A[i], a[i], 1e-9) << i;
    // The tolerance is wide because 256 windowed samples and 24 coefficients only estimate the
    // true pair -1.3 and 0.6.
    EXPECT_NEAR(lpc.m_A[1], -1.3, 0.15);  // the AR(2) process itself
    EXPECT_NEAR(lpc.m_A[2], 0.6, 0.15);
}

TEST(ZelmLpc, CoefficientDelayUsesTheUnitPolynomialFirst) {
    const int D = 3;
    Lpc lpc(24, 256, D);
    std::vector<double> x = Ar2(128 * 8), out(256);
    for (int f = 0; f < 6; ++f) {
        lpc.ForwardTransform(&x[f * 128], out.data(), 128);
        bool unit = true;
        for (int i = 1; i <= 24; ++i) unit = unit && lpc.m_A[i] == 0.0;
        // With D = 3, frames 0, 1 and 2 still run on the unit polynomial, and frame 3 is the first
        // to use analysed coefficients.
        EXPECT_EQ(unit, f < D) << "frame " << f;
    }
}

TEST(ZelmLpcWarp, WarpedPolynomialIsTheAllPassMappedFilter) {
    LPCDomainProcess inner(24, 256, 16000, nullptr, 0, nullptr, &ZelmInspect, &OutputInspect);
    std::vector<double> x = Ar2(256);
    inner.LpcAnalyze(x.data());
    for (double lambda : {0.0, 0.3, -0.4}) {
        SCOPED_TRACE(lambda);
        LPCWarp warp(&inner, lambda);
        std::vector<double> A(inner.m_A.begin(), inner.m_A.begin() + 25), B(50, 0.0);
        // WarpPoles rewrites A and B in place, so the unwarped polynomial has to be kept for the
        // comparison.
        std::vector<double> orig = A;
        B[0] = 1.0;
        warp.WarpPoles(A.data(), B.data());
        // With lambda 0 the all-pass is a plain one-sample delay, so the filter must come back
        // unchanged and can be compared coefficient by coefficient.
        if (lambda == 0.0) {
            for (int i = 0; i <= 24; ++i) EXPECT_NEAR(A[i], orig[i], 1e-12);
            EXPECT_EQ(B[0], 1.0);
            EXPECT_EQ(B[1], 0.0);
            continue;
        }
        for (double w : {0.1, 0.7, 1.9, 3.0}) {
            // d is the all-pass that replaces the unit delay z1. The loop evaluates the old
            // polynomial in powers of d and the new pair in powers of z1, and 1 / ao must then
            // equal bn / an at the same frequency w.
            std::complex<double> z1 = std::polar(1.0, -w), d = (z1 - lambda) / (1.0 - lambda * z1);
            std::complex<double> ao = 0, an = 0, bn = 0, zd = 1, zz = 1;
            for (int m = 0; m <= 24; ++m, zd *= d, zz *= z1) {
                ao += orig[m] * zd;
                an += A[m] * zz;
                bn += B[m] * zz;
            }
            EXPECT_NEAR(std::abs(1.0 / ao - bn / an), 0.0, 1e-6 * std::abs(1.0 / ao));
        }
    }
}

TEST(ZelmResOsc, PitchZeroGivesScaledNoiseOnly) {
    LPCDomainProcess inner(24, 256, 16000, nullptr, 0, nullptr, &ZelmInspect, &OutputInspect);
    FixedPitchGetter zero(0);
    std::vector<double> pulse(40, 1.0);
    RESosc osc(&inner, pulse.data(), 40, 0.5, 1.0, &zero);
    ZelmInspect.m_channel[4]->Add(0.2);  // mean absolute residual
    ZelmInspect.m_channel[3]->Add(0.9);  // peak
    // The expected samples start at table[0], so the oscillator must not have drawn any noise
    // before this Modify call.
    std::vector<double> table = osc.m_noise.m_table, res(256, 3.0);
    osc.Modify(res.data(), 128);
    EXPECT_EQ(osc.m_count, -1);
    // The old residual of 3.0 and the peak of 0.9 leave no trace. With a mean of 0.2 and a share
    // of 0.5, a sample is 0.2 * table[i].
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(res[i], 2.0 * table[i] * 0.2 * 0.5, 1e-12);
}

TEST(ZelmResOsc, PulsesRepeatAtTheGetterPeriod) {
    LPCDomainProcess inner(24, 256, 16000, nullptr, 0, nullptr, &ZelmInspect, &OutputInspect);
    FixedPitchGetter pitch(200);  // 80 samples
    std::vector<double> pulse(40, 0.0);
    // A single non-zero sample per pulse, with no noise share, makes the non-zero output positions
    // the pulse starts.
    pulse[0] = 1.0;
    RESosc osc(&inner, pulse.data(), 40, 0.0, 1.0, &pitch);
    ZelmInspect.m_channel[3]->Add(1.0);
    std::vector<double> res(256), all;
    for (int f = 0; f < 4; ++f) {
        osc.Modify(res.data(), 128);
        all.insert(all.end(), res.begin(), res.begin() + 128);
    }
    std::vector<int> at;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != 0.0) at.push_back((int)i);
    ASSERT_GE(at.size(), 4u);
    // 80 does not divide the 128-sample frame, so equal spacing shows that the pulse phase carries
    // over from one Modify call to the next.
    EXPECT_EQ(at[2] - at[1], 80);
    EXPECT_EQ(at[3] - at[2], 80);
}

TEST(ZelmResOsc, NothingToExciteWithPassesTheResidual) {
    // No noise share and no pulse that can sound: the residual goes on as it
    // came instead of being replaced by silence.
    struct Case {
        const char *what;
        double pulse0, share;
        int pitch;
        // True when the share is 0 and, in addition, the pulse is all zero or the pitch is 0.
        bool passes;
    } cases[] = {
        {"no pulse shape, no share", 0.0, 0.0, 100, true},
        {"a pulse shape silenced by pitch 0, no share", 1.0, 0.0, 0, true},
        {"no pulse shape, a share", 0.0, 0.5, 100, false},
        {"a pulse shape at a pitch, no share", 1.0, 0.0, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LPCDomainProcess inner(24, 256, 16000, nullptr, 0, nullptr, &ZelmInspect, &OutputInspect);
        FixedPitchGetter pitch(c.pitch);
        std::vector<double> pulse(40, 0.0);
        pulse[0] = c.pulse0;
        RESosc osc(&inner, pulse.data(), 40, c.share, 1.0, &pitch);
        ZelmInspect.m_channel[4]->Add(0.2);
        ZelmInspect.m_channel[3]->Add(0.9);
        std::vector<double> res(256, 3.0);
        osc.Modify(res.data(), 128);
        bool same = true;
        for (int i = 0; i < 128; ++i) same = same && res[i] == 3.0;
        EXPECT_EQ(c.passes, same);
    }
}
