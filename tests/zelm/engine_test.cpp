// ctest-labels: asan
// The engine chain: building, retuning, rates, pitch on the output,
// robustness against extreme fonts and the allocation-free frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "halyn/hn_memory.h"
#include "zelm/src/Equalizer.h"
#include "zelm/src/Lpc.h"
#include "zelm/src/OLA_Pitchshift.h"
#include "zelm/src/PitchShift.h"
#include "zelm_test_support.h"

using namespace ZelmTest;

namespace {
// Counts calls to the global operator new in the whole test program, from any thread. It only
// rises, so ProcessAllocatesNothing compares two readings instead of expecting zero.
std::atomic<long> g_news{0};
}

// Counting replacements of the global allocation functions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes
    // takes 1.
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms are replaced, since the compiler may call the sized one, and memory from malloc has
// to go back through free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

// With each feature off the output still has to differ from the input, by more than 1e-3 per
// sample on average, while the pitch stays within 3 Hz of 150 and the level within 1 dB, a ratio
// of about 0.89 to 1.12.
TEST(ZelmEngine, AllOffStillRunsTheChainAndKeepsPitchAndLevel) {
    ResetShared();
    ZELM_Ctl ctl = Blank(16000);
    Zelm z(&ctl);
    EXPECT_NE(dynamic_cast<const HPMPitchShiftDecorator *>(z.Shifter()), nullptr);
    std::vector<double> in = PulseTrain(150, 16000, 6.0);
    std::vector<double> out = RunEngine(z, in);
    ASSERT_EQ(out.size(), in.size());
    double diff = 0.0;
    for (size_t i = 0; i < in.size(); ++i) diff += std::fabs(out[i] - in[i]);
    EXPECT_GT(diff / in.size(), 1e-3);  // LPC, shifter, EQ delay, gain all ran
    EXPECT_NEAR(Fundamental(out, 16000, 8000), 150.0, 3.0);
    double in5 = Rms(in, 5 * 16000), out5 = Rms(out, 5 * 16000);
    EXPECT_NEAR(20 * std::log10(out5 / in5), 0.0, 1.0);
}

// An active freq_mag gets the HPM shifter only when a7 equals 1.0. NaN compares unequal to
// everything and so lands on the other shifter, while type 0 gives HPM even with a7 at 0.5. The
// LPC's m_D and the overlap follow the choice, so they are checked along with it.
TEST(ZelmEngine, FrequencyShifterChoice) {
    struct Case {
        int type;
        double a7;
        bool hpm;
        int D, overlap;
    } cases[] = {
        {1, 0.5, false, 12, 32},
        {1, 1.0, true, 15, 4},
        {1, NAN, false, 12, 32},
        {0, 0.5, true, 15, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " a7 " << c.a7);
        ZELM_Ctl ctl = Blank(16000);
        ctl.freq_mag.type = c.type;
        ctl.freq_mag.args[0] = 1.0;
        ctl.freq_mag.args[7] = c.a7;
        Zelm z(&ctl);
        EXPECT_EQ(dynamic_cast<const HPMPitchShiftDecorator *>(z.Shifter()) != nullptr, c.hpm);
        EXPECT_EQ(z.LpcProcess()->m_D, c.D);
        EXPECT_EQ(z.MainProcess()->m_ov1i, c.overlap);
    }
}

// Each row makes one change to base and names the code SetCtl returns: 1 for the rate, 2 to 12 for
// a changed type, counted in the order of the rows, 3001 for a non-finite argument, 0 when
// accepted. A change of master_gain's type is the one accepted here.
TEST(ZelmEngine, SetCtlReasonsLeaveTheEngineUntouched) {
    ZELM_Ctl base = Blank(16000);
    // Auto-tune is on in base for two rows: one turns it off to show that this direction is
    // refused as well, and the other needs an active feature for its NaN to count.
    base.autotune.type = 1;
    base.autotune.args[0] = 220;
    Zelm z(&base);
    struct Case {
        const char *what;
        void (*change)(ZELM_Ctl &);
        int reason;
    } cases[] = {
        {"rate", [](ZELM_Ctl &c) { c.rate_mode = 3; }, 1},
        {"lpc_warp", [](ZELM_Ctl &c) { c.lpc_warp.type = 1; }, 2},
        {"res_osc", [](ZELM_Ctl &c) { c.res_osc.type = 1; }, 3},
        {"echo", [](ZELM_Ctl &c) { c.echo.type = 1; }, 4},
        {"freq_mag", [](ZELM_Ctl &c) { c.freq_mag.type = 2; }, 5},
        {"freq_phase", [](ZELM_Ctl &c) { c.freq_phase.type = 1; }, 6},
        {"equalizer", [](ZELM_Ctl &c) { c.equalizer.type = 1; }, 7},
        {"noisemix", [](ZELM_Ctl &c) { c.noisemix.type = 1; }, 8},
        {"TD_pitch", [](ZELM_Ctl &c) { c.TD_pitch.type = 1; }, 9},
        {"unison_1", [](ZELM_Ctl &c) { c.unison_1.type = 1; }, 10},
        {"unison_2", [](ZELM_Ctl &c) { c.unison_2.type = 1; }, 11},
        {"autotune", [](ZELM_Ctl &c) { c.autotune.type = 0; }, 12},
        {"NaN in use", [](ZELM_Ctl &c) { c.autotune.args[3] = NAN; }, 3001},
        {"master_gain type", [](ZELM_Ctl &c) { c.master_gain.type = 1; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZELM_Ctl next = base, got;
        c.change(next);
        EXPECT_EQ(z.SetCtl(&next), c.reason);
        z.GetCtl(&got);
        // After a refusal the engine must still report base, after an acceptance the new record.
        // The byte comparison covers the arguments of features that are off as well.
        const ZELM_Ctl &want = c.reason ? base : next;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        // Undoes the accepted row, so that each row starts from base; if this fails, the later
        // rows would mean nothing.
        ASSERT_EQ(z.SetCtl(&base), 0);
    }
}

// Arguments count only while their feature's type is non-zero. The exception is freq_mag a7: it
// merely selects a shifter, and NaN there has a defined outcome, as FrequencyShifterChoice shows.
TEST(ZelmEngine, CheckCtlRefusesNonFiniteArgumentsInUse) {
    struct Case {
        const char *what;
        void (*change)(ZELM_Ctl &);
        int result;
    } cases[] = {
        {"clean", [](ZELM_Ctl &) {}, 0},
        {"NaN in an active feature", [](ZELM_Ctl &c) { c.echo.type = 1, c.echo.args[1] = NAN; }, 3001},
        {"infinity in an active feature", [](ZELM_Ctl &c) { c.equalizer.type = 1, c.equalizer.args[4] = -INFINITY; },
         3001},
        {"NaN in a feature that is off", [](ZELM_Ctl &c) { c.echo.args[1] = NAN; }, 0},
        {"NaN shifter choice", [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[7] = NAN; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZELM_Ctl ctl = Blank(16000);
        c.change(ctl);
        EXPECT_EQ(Zelm::CheckCtl(&ctl), c.result);
    }
}

TEST(ZelmEngine, RetuningMatchesABuildFromTheSameRecord) {
    // Phase jitter alone: the shifter keeps the factor 1.0 a build gives it,
    // even though the record's freq_mag a0 is 0.
    ZELM_Ctl ctl = Blank(16000);
    ctl.freq_phase.type = 1;
    ctl.freq_phase.args[0] = 0.2;
    Zelm z(&ctl);
    EXPECT_EQ(z.Shifter()->m_factor, 1.0);
    ctl.freq_phase.args[0] = 0.3;
    ASSERT_EQ(z.SetCtl(&ctl), 0);
    EXPECT_EQ(z.Shifter()->m_factor, 1.0);
    // The new jitter arrived, which shows that the unchanged factor above is not just a retune
    // that did nothing.
    EXPECT_EQ(z.Shifter()->m_jitter, 0.3);

    // A fixed oscillator pitch takes no pitch scale, after a retune too.
    ZELM_Ctl osc = Blank(16000);
    osc.res_osc.type = 2;
    osc.res_osc.args[1] = 0.0;
    osc.res_osc.args[2] = 180;
    Zelm y(&osc);
    EXPECT_EQ(y.Oscillator()->m_pitchScale, 1.0);
    osc.res_osc.args[2] = 190;
    ASSERT_EQ(y.SetCtl(&osc), 0);
    EXPECT_EQ(y.Oscillator()->m_pitchScale, 1.0);
    // The pitch follows args[2] from 180 to 190 while the scale stays put, so the retune did reach
    // the oscillator.
    EXPECT_EQ(const_cast<RESosc *>(y.Oscillator())->GetPitch(), 190);
}

TEST(ZelmEngine, ArgumentChangesTakeEffectFromTheNextFrame) {
    ZELM_Ctl ctl = Blank(16000);
    ctl.master_gain.type = 1;
    std::vector<double> in = PulseTrain(150, 16000, 0.5);
    const int k = 30;
    // Both runs see the same input and start from reset shared state; they differ only in the
    // SetCtl call just before the last of the 31 frames. Any difference in the returned frame
    // therefore comes from the new gain.
    auto run = [&](bool retune) {
        ResetShared();
        Zelm z(&ctl);
        std::vector<double> a(128), b(128);
        for (int f = 0; f <= k; ++f) {
            if (retune && f == k) {
                ZELM_Ctl louder = ctl;
                louder.master_gain.args[0] = 10.0;  // dB/10 scale: x10
                EXPECT_EQ(z.SetCtl(&louder), 0);
            }
            std::copy(in.begin() + f * 128, in.begin() + (f + 1) * 128, a.begin());
            z.Process(a.data(), b.data(), 128);
        }
        return b;
    };
    std::vector<double> plain = run(false), loud = run(true);
    // Starting at sample 0 shows that the gain applies from the frame's first sample, without a
    // ramp. The absolute part of the tolerance lets samples near zero pass.
    for (int i = 0; i < 128; i += 9) EXPECT_NEAR(loud[i], 10.0 * plain[i], 1e-9 + 1e-9 * std::fabs(plain[i]));
}

// A frame lasts 8 ms at each rate: 64 samples at 8000 Hz, 384 at 48000 Hz. Both the double and the
// float overload are checked.
TEST(ZelmEngine, FrameSizesPerRate) {
    struct Case {
        int rate, frame;
    } cases[] = {{8000, 64}, {16000, 128}, {32000, 256}, {48000, 384}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        ZELM_Ctl ctl = Blank(c.rate);
        Zelm z(&ctl);
        EXPECT_EQ(z.ExternalFrame(), c.frame);
        std::vector<double> a(std::max(c.frame, 128), 0.1), b(a.size());
        EXPECT_EQ(z.Process(a.data(), b.data(), c.frame), c.frame);
        EXPECT_EQ(z.Process(a.data(), b.data(), c.frame - 1), 0);  // not one frame: nothing
        std::vector<float> fa(a.size(), 0.1f), fb(a.size());
        EXPECT_EQ(z.Process(fa.data(), fb.data(), c.frame), c.frame);
        EXPECT_EQ(z.Process(fa.data(), fb.data(), 0), 0);
        // The buffers hold at most 384 samples, so this count has to be refused before any sample
        // is read or written.
        EXPECT_EQ(z.Process(fa.data(), fb.data(), 1025), 0);
    }
}

// The factor rows expect tone times factor: 150 * 1.5 = 225, accepted within 5 %, or 11.25 Hz.
// Auto-tune's argument is a target in Hz instead: 220 within 3 % accepts 213.4 to 226.6, so an
// uncorrected 233 fails. In the freq_mag rows, a7 of 1 selects the HPM shifter and 0.5 the
// 32-times one.
TEST(ZelmEngine, PitchOnTheOutput) {
    struct Case {
        const char *what;
        int rate;
        void (*set)(ZELM_Ctl &);
        double tone, want, tolerance;
    } cases[] = {
        {"TD 1.5", 16000, [](ZELM_Ctl &c) { c.TD_pitch.type = 1, c.TD_pitch.args[0] = 1.5; }, 150, 225, 0.05},
        {"TD 0.75", 16000, [](ZELM_Ctl &c) { c.TD_pitch.type = 1, c.TD_pitch.args[0] = 0.75; }, 150, 112.5, 0.05},
        {"TD 1.5 at 48k", 48000, [](ZELM_Ctl &c) { c.TD_pitch.type = 1, c.TD_pitch.args[0] = 1.5; }, 150, 225, 0.05},
        {"TD 0.75 at 48k", 48000, [](ZELM_Ctl &c) { c.TD_pitch.type = 1, c.TD_pitch.args[0] = 0.75; }, 150, 112.5,
         0.05},
        {"HPM 1.5", 16000, [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.5, c.freq_mag.args[7] = 1; },
         150, 225, 0.05},
        {"HPM 1.5 at 48k", 48000,
         [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.5, c.freq_mag.args[7] = 1; }, 150, 225, 0.05},
        {"32x 1.5", 16000, [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.5, c.freq_mag.args[7] = 0.5; },
         150, 225, 0.05},
        {"32x 1.5 at 48k", 48000,
         [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.5, c.freq_mag.args[7] = 0.5; }, 150, 225, 0.05},
        {"auto-tune 233 to 220", 16000, [](ZELM_Ctl &c) { c.autotune.type = 1, c.autotune.args[0] = 220; }, 233, 220,
         0.03},
        {"auto-tune at 48k", 48000, [](ZELM_Ctl &c) { c.autotune.type = 1, c.autotune.args[0] = 220; }, 233, 220, 0.03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetShared();
        ZELM_Ctl ctl = Blank(c.rate);
        c.set(ctl);
        Zelm z(&ctl);
        std::vector<double> in = PulseTrain(c.tone, c.rate, 2.5);
        std::vector<double> out = RunEngine(z, in);
        const size_t frame = z.ExternalFrame();
        // Only whole frames come out: 2.5 s at 16 kHz is 40000 samples, or 312 frames of 128,
        // which makes 39936.
        ASSERT_EQ(out.size(), in.size() / frame * frame);  // the length is unchanged
        EXPECT_NEAR(Fundamental(out, c.rate, c.rate / 2), c.want, c.want * c.tolerance);
        EXPECT_GT(Rms(out, 2 * c.rate), 0.3 * Rms(in, 2 * c.rate));  // signal all the way
    }
}

namespace {
// Every feature on; every argument value, or +value and -value in turn.
ZELM_Ctl Extreme(int rate, double value, bool alternate, double a7) {
    ZELM_Ctl c = Blank(rate);
    // Treats the twelve feature options from lpc_warp on as one array, so they must stay adjacent
    // and of one type in ZELM_Ctl.
    ZELM_feature_option *f = &c.lpc_warp;
    for (int i = 0; i < 12; ++i) {
        f[i].type = 1;
        // With alternate set the odd arguments are negated: 3.5e4 gives args[0] = 35000 and
        // args[1] = -35000.
        for (int a = 0; a < 255; ++a) f[i].args[a] = (alternate && a % 2 ? -value : value);
    }
    // These settings come after the loop, which would overwrite them. a7 has to be set by itself
    // because it decides which shifter the font exercises.
    c.freq_mag.args[7] = a7;
    c.TD_pitch.type = 3;  // a sweeping source with absurd bounds
    c.res_osc.type = 4;
    return c;
}
}  // namespace

TEST(ZelmEngine, ExtremeFontsStayFiniteAndBounded) {
    // The fixed seed makes the noise, and with it any failure, repeatable.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    struct Case {
        double value;
        bool alternate;
        double a7;
        int frames;
    } cases[] = {{1e300, false, 1.0, 500},
                 {-1e300, false, 1.0, 500},
                 {3.5e4, true, 1.0, 500},
                 {1e300, false, 0.5, 100},
                 {-7.0, true, 0.5, 100}};
    for (int rate : {8000, 16000, 32000, 48000})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << rate << " Hz, args " << c.value << (c.alternate ? " alternating" : "") << ", a7 " << c.a7);
            ResetShared();
            ZELM_Ctl ctl = Extreme(rate, c.value, c.alternate, c.a7);
            Zelm z(&ctl);
            const int n = z.ExternalFrame();
            std::vector<double> a(std::max(n, 128)), b(a.size());
            double peak = 0.0;
            // The three signals, silence, a square wave and noise, run through the same engine
            // with no reset between them, so state left by one meets the next.
            for (int signal = 0; signal < 3; ++signal)
                for (int f = 0; f < c.frames; ++f) {
                    for (int i = 0; i < n; ++i)
                        a[i] = signal == 0 ? 0.0 : signal == 1 ? ((f * n + i) / 40 % 2 ? 1.0 : -1.0) : u(gen);
                    int r = z.Process(a.data(), b.data(), n);
                    ASSERT_EQ(r, n);
                    for (int i = 0; i < r; ++i) {
                        ASSERT_TRUE(std::isfinite(b[i])) << "signal " << signal << " frame " << f;
                        peak = std::max(peak, std::fabs(b[i]));
                    }
                }
            // The largest gains the bounds allow (equaliser band and master
            // 100 each, master gain 1e4, normaliser 10, the unison voices)
            // stay far inside the float range the wrapper uses.
            EXPECT_LT(peak, 1e20);
        }
}

TEST(ZelmEngine, UnknownTypesStillBuildEveryStage) {
    for (int type : {7, -1, 1000000}) {
        SCOPED_TRACE(type);
        ResetShared();
        ZELM_Ctl ctl = Blank(16000);
        // Walks the options from lpc_warp to autotune by pointer, which needs the same adjacency
        // as Extreme.
        for (ZELM_feature_option *f = &ctl.lpc_warp; f <= &ctl.autotune; ++f) f->type = type;
        ctl.freq_mag.args[0] = 1.0;
        ctl.TD_pitch.args[0] = 1.0;
        Zelm z(&ctl);
        std::vector<double> out = RunEngine(z, PulseTrain(150, 16000, 1.0));
        for (double v : out) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(Rms(out, 8000), 1e-3);
        // The same record again must be accepted: an unknown type that has not changed is no
        // reason to refuse.
        EXPECT_EQ(z.SetCtl(&ctl), 0);
    }
}

// The negative rows pin down that the test is for non-zero, not for a positive or a known type.
TEST(ZelmEngine, TimeShifterIsOffOnlyForTypeZero) {
    struct Case {
        int type;
        bool active;
    } cases[] = {{0, false}, {1, true}, {5, true}, {-1, true}, {-7, true}, {9, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ZELM_Ctl ctl = Blank(16000);
        ctl.TD_pitch.type = c.type;
        ctl.TD_pitch.args[0] = 1.0;
        Zelm z(&ctl);
        EXPECT_EQ(z.TimeShifter()->IsActive(), c.active);
    }
}

TEST(ZelmEngine, UnsetFactorOnThe32TimesShifterKeepsTheTalker) {
    // a7 != 1 picks the 32-times shifter; a font that leaves a0 unset (0) or
    // sets it below 0 acts as 0.5 instead of moving every bin to DC.
    struct Case {
        int type;
        double a0;
    } cases[] = {{1, 0.0}, {1, -2.0}, {2, 0.0}, {5, -0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " a0 " << c.a0);
        ResetShared();
        ZELM_Ctl ctl = Blank(16000);
        ctl.freq_mag.type = c.type;
        ctl.freq_mag.args[0] = c.a0;
        ctl.freq_mag.args[1] = 150;  // the fixed pitch of type 2
        ctl.freq_mag.args[5] = 150;
        ctl.freq_mag.args[6] = 1.0;
        ctl.freq_mag.args[7] = 0.0;
        Zelm z(&ctl);
        // Makes sure the 32-times shifter is in use; with the HPM one the level checks below would
        // say nothing about the factor.
        ASSERT_EQ(dynamic_cast<const HPMPitchShiftDecorator *>(z.Shifter()), nullptr);
        std::vector<double> in = PulseTrain(150, 16000, 3.0);
        std::vector<double> out = RunEngine(z, in);
        // The 1e-12 keeps the logarithm finite for a silent output, which then reads -240 dB and
        // fails. The limit of -20 dB is a tenth of the input's amplitude.
        const double db = 20 * std::log10(Rms(out, 16000) / Rms(in, 16000) + 1e-12);
        EXPECT_GT(db, -20.0);
        ZELM_Ctl retuned = ctl;
        // Moves further below zero, for example from -2.0 to -3.0, with the type unchanged so that
        // SetCtl accepts it. This shows that a retune treats such factors as a build does.
        retuned.freq_mag.args[0] = c.a0 - 1.0;
        ASSERT_EQ(z.SetCtl(&retuned), 0);
        std::vector<double> more = RunEngine(z, in);
        EXPECT_GT(20 * std::log10(Rms(more, 16000) / Rms(in, 16000) + 1e-12), -20.0);
    }
}

TEST(ZelmEngine, OneEnginesLevelNeverMovesAnothersGain) {
    // Two talkers' fonts run frame by frame on one thread: each engine's gain
    // normaliser follows its own levels, so the first output is the same as
    // when it runs alone.
    ResetShared();
    ZELM_Ctl ctl = Blank(16000);
    // The second talker is 12 times as loud, about 21.6 dB, so a level shared between the engines
    // would shift the first one's gain visibly.
    std::vector<double> quiet = PulseTrain(140, 16000, 6.0, 0.05), loud = PulseTrain(230, 16000, 6.0, 0.6);
    std::vector<double> alone;
    {
        Zelm a(&ctl);
        alone = RunEngine(a, quiet);
    }
    // Gives the paired run the same starting state as the run alone; without it the two outputs
    // could differ for reasons other than the second engine.
    ResetShared();
    Zelm a(&ctl), b(&ctl);
    std::vector<double> x(136), y(136), u(136), v(136), together;
    // The engines take turns on every frame, so the loud one runs between any two frames of the
    // quiet one.
    for (size_t p = 0; p + 128 <= quiet.size(); p += 128) {
        std::copy(quiet.begin() + p, quiet.begin() + p + 128, x.begin());
        std::copy(loud.begin() + p, loud.begin() + p + 128, u.begin());
        a.Process(x.data(), y.data(), 128);
        b.Process(u.data(), v.data(), 128);
        together.insert(together.end(), y.begin(), y.begin() + 128);
    }
    ASSERT_EQ(together.size(), alone.size());
    const double db = 20 * std::log10(Rms(together, 16000) / Rms(alone, 16000));
    // 0.05 dB allows a difference of about 0.6 % in amplitude.
    EXPECT_NEAR(db, 0.0, 0.05);
    EXPECT_NEAR(a.GainStage()->m_normGain, 1.0, 0.5);
}

// Mixes NaN, infinity and 0.5 within each frame. It runs 50 frames because a NaN that got into a
// recursive filter's state would stay there and spoil later output.
TEST(ZelmEngine, NonFiniteInputIsSilenced) {
    ResetShared();
    ZELM_Ctl ctl = Blank(16000);
    Zelm z(&ctl);
    std::vector<double> a(128), b(128);
    for (int f = 0; f < 50; ++f) {
        for (int i = 0; i < 128; ++i) a[i] = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : 0.5;
        z.Process(a.data(), b.data(), 128);
        for (double v : b) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ZelmEngine, ProcessAllocatesNothing) {
    for (int rate : {8000, 16000, 48000}) {
        SCOPED_TRACE(rate);
        ResetShared();
        ZELM_Ctl ctl = Blank(rate);
        // Switches on all twelve features, master gain included, so that each stage's code runs
        // while allocations are counted.
        for (ZELM_feature_option *f :
             {&ctl.lpc_warp, &ctl.res_osc, &ctl.echo, &ctl.freq_mag, &ctl.freq_phase, &ctl.equalizer, &ctl.noisemix,
              &ctl.TD_pitch, &ctl.master_gain, &ctl.unison_1, &ctl.unison_2, &ctl.autotune})
            f->type = 1;
        ctl.freq_mag.args[0] = 1.2;
        ctl.TD_pitch.args[0] = 0.9;
        ctl.autotune.args[0] = 200;
        ctl.echo.args[0] = 0.3;
        ctl.echo.args[1] = 800;
        ctl.freq_phase.args[0] = 0.5;
        Zelm z(&ctl);
        ZELM_Ctl retuned = ctl;
        retuned.echo.args[1] = 900;
        ASSERT_EQ(z.SetCtl(&retuned), 0);  // rebuilds the random table before the frames
        const int n = z.ExternalFrame();
        std::vector<double> in = PulseTrain(180, rate, 1.0), a(std::max(n, 128)), b(a.size());
        // Both readings come after the engine, the retune and the vectors, which may all allocate.
        // From here on the loop copies into buffers that already exist, so the test adds nothing
        // to the counts itself.
        long before = g_news.load();
        uint64_t bytes = gCurrentAllocatedMemory;
        for (size_t p = 0; p + n <= in.size(); p += n) {
            std::copy(in.begin() + p, in.begin() + p + n, a.begin());
            z.Process(a.data(), b.data(), n);
        }
        // An allocation freed again within the same frame still shows here, since deletes are not
        // subtracted.
        EXPECT_EQ(g_news.load(), before);
        EXPECT_EQ(gCurrentAllocatedMemory, bytes);
    }
}
