// Framing: FFT, window, FIFO, overlap-add and the phase-vocoder analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "zelm/src/Transform.h"

// Works upwards through the signal framing: the ring buffer, the transforms and the window are
// checked alone, then the overlap-add and phase-vocoder stages with frames, hops and phases. Each
// test builds its own objects, and several read fields such as m_values, m_activity and m_accPhase
// directly, so the state left between calls is tested as well as the output. Signals are generated
// with known answers, and the expected numbers follow from frame length, hop and sample rate.
TEST(ZelmFifo, LatencyZerosAndWholeWrites) {
    Fifo f(8, 3);
    double out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    double six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(f.Write(six, 6), 0);  // 3 + 6 > 8: refused whole
    EXPECT_EQ(f.Count(), 3);
    ASSERT_EQ(f.Write(six, 5), 5);
    ASSERT_EQ(f.Read(out, 3), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
    ASSERT_EQ(f.Read(out, 4, 2), 4);  // peek 4, consume 2
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    // Five samples were unread and the peek consumed two, so 3, 4 and 5 remain although 3 and 4
    // have already been seen.
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(f.Read(out, 4), 0);  // too few: nothing
    // Changing the latency moves the read side: the unread 3 and 4 are skipped.
    f.ModifyLatency(1);
    ASSERT_EQ(f.Read(out, 1), 1);
    EXPECT_EQ(out[0], 5);  // one behind the write position
    Fifo negative(8, -5);  // a negative latency cannot point outside the ring
    EXPECT_EQ(negative.Count(), 0);
}

TEST(ZelmFFT, MatchesNaiveDft) {
    for (int N : {512, 1024}) {
        SCOPED_TRACE(N);
        std::mt19937 gen(N);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> x(2 * N), buf(2 * N);
        for (double &v : x) v = u(gen);
        FFT fft(N);
        for (int dir : {-1, +1}) {
            // The transform works in place, so each direction needs the input again.
            buf = x;
            if (dir < 0)
                fft.ForwardTransform(buf.data());
            else
                fft.InverseTransform(buf.data());
            double worst = 0.0;
            for (int k = 0; k < N; k += 7) {
                std::complex<double> s = 0;
                for (int n = 0; n < N; ++n)
                    s += std::complex<double>(x[2 * n], x[2 * n + 1]) * std::polar(1.0, dir * 2 * M_PI * n * k / N);
                worst = std::max(worst, std::abs(s - std::complex<double>(buf[2 * k], buf[2 * k + 1])));
            }
            EXPECT_LT(worst, 1e-9) << "direction " << dir;  // unscaled both ways
        }
    }
}

TEST(ZelmFFT, RealRoundTripKeepsHalfTheSpectrumUnscaled) {
    const int N = 512;
    RealFFT fft(N);
    std::vector<double> buf(2 * N, 0.0);
    // Ten whole cycles per frame put 256 into bin 10 and 256 into its mirror, bin 502. Without bin
    // 502 the inverse gives 256 * e^(j*phase), whose real part is the 256 * cos expected below.
    for (int i = 0; i < N; ++i) buf[i] = std::cos(2 * M_PI * 10 * i / N);
    fft.ForwardTransform(buf.data());
    fft.InverseTransform(buf.data());
    // Only the positive-frequency half survives and nothing divides by N.
    for (int i : {0, 5, 100}) EXPECT_NEAR(buf[i], N / 2.0 * std::cos(2 * M_PI * 10 * i / N), 1e-9);
}

TEST(ZelmWindow, HannModes) {
    HanningWindow sym(8, 0), half(8, 1);
    EXPECT_DOUBLE_EQ(sym.m_values[0], 0.0);
    EXPECT_DOUBLE_EQ(sym.m_values[4], 1.0);
    EXPECT_DOUBLE_EQ(sym.m_values[2], 0.5);
    EXPECT_DOUBLE_EQ(sym.m_values[6], 0.5);
    EXPECT_DOUBLE_EQ(half.m_values[6], 1.0);
    // Index 8 lies one past the nominal length, so the table has to hold at least nine values.
    EXPECT_DOUBLE_EQ(half.m_values[8], 0.0);
}

TEST(ZelmOverlapAdd, HighLatencyStartsWithSilenceOfNPlusHop) {
    const int N = 64;
    WindowOverlapAdd w(N, N / 2, N / 2);
    w.m_outScale = 1.0;
    EXPECT_EQ(w.m_outFifo.Count(), N + N / 2);
    std::vector<double> in(N / 2, 1.0), frame(N), out(N / 2), all;
    for (int call = 0; call < 6; ++call) {
        w.ForwardTransform(in.data(), frame.data(), N / 2);
        ASSERT_EQ(w.InverseTransform(frame.data(), out.data(), N / 2), N / 2);
        all.insert(all.end(), out.begin(), out.end());
    }
    int silent = 0;
    while (silent < (int)all.size() && all[silent] == 0.0) ++silent;
    // N + N/2 from the output ring, then the input ring's N - hop zeros.
    EXPECT_EQ(w.m_outFifo.m_capacity, 3 * N);
    // 96 + 32 = 128 silent samples out of 6 * 32 = 192, so the loop stops on real output and not
    // at the end of the vector.
    EXPECT_EQ(silent, (N + N / 2) + (N - N / 2));
    EXPECT_NE(all[silent], 0.0);
}

TEST(ZelmOverlapAdd, ActivityCountFollowsTheOldestLiveChunk) {
    const int N = 512, n = 128;
    WindowOverlapAddRealFFT w(N, 4, 4, 16000);
    std::vector<double> zeros(n, 0.0), ones(n, 1.0), out(2 * N);
    for (int i = 0; i < 8; ++i) w.ForwardTransform(zeros.data(), out.data(), n);
    EXPECT_EQ(w.m_activity, 0);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        w.ForwardTransform(ones.data(), out.data(), n);
        seen.push_back(w.m_activity);
    }
    // A frame holds 512 / 128 = 4 chunks, yet the fifth live chunk still raises the count: it is
    // not capped at one frame.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ZelmFrequencyDomain, AnalysisFindsTheToneFrequency) {
    const int N = 512, n = 128;
    FrequencyDomainProcess p(N, 4, 4, 16000);
    std::vector<double> x(n), mag(2 * N), freq(2 * N);
    for (int f = 0; f < 20; ++f) {
        // The sample index runs on across hops. A phase jump between chunks would spoil the
        // frequency, which is derived from the phase change from frame to frame.
        for (int i = 0; i < n; ++i) x[i] = std::sin(2 * M_PI * 1010.0 * (f * n + i) / 16000);
        p.WindowOverlapAddRealFFT::ForwardTransform(x.data(), mag.data(), freq.data(), n);
    }
    int peak = 0;
    for (int k = 1; k <= N / 2; ++k)
        if (mag[k] > mag[peak]) peak = k;
    EXPECT_EQ(peak, 32);  // 1010 Hz in 31.25 Hz bins
    // The centre of bin 32 is 1000 Hz, so the bin number alone would miss by 10 Hz; only the phase
    // refinement gets within 0.5.
    EXPECT_NEAR(freq[peak], 1010.0, 0.5);
}

TEST(ZelmFrequencyDomain, LargeSynthesisPhasesWrapInRadians) {
    const int N = 512;
    FrequencyDomainProcess p(N, 4, 4, 16000);
    // The magnitudes stay zero, and the phases must advance all the same.
    std::vector<double> mag(2 * N, 0.0), freq(2 * N), out(128);
    for (int k = 0; k <= N / 2; ++k) freq[k] = k * 16000.0 / N;  // on the bin: the advance is 2*pi*k/4
    p.m_accPhase[5] = 7000.0;
    p.m_accPhase[6] = 100.0;
    p.WindowOverlapAddRealFFT::InverseTransform(out.data(), mag.data(), freq.data(), 128);
    // 7000 plus 5/4 of a turn is about 7007.854; taking off 1115 whole turns leaves about 2.102.
    double a = 7000.0 + 2 * M_PI * 5 / 4;
    EXPECT_NEAR(p.m_accPhase[5], a - 2 * M_PI * std::floor(a / (2 * M_PI)), 1e-9);
    EXPECT_NEAR(p.m_accPhase[6], 100.0 + 2 * M_PI * 6 / 4, 1e-9);  // below 6000: left alone
}
