// ctest-labels: asan
// The voice-font wrapper: configuration from the three documents, the FIFOs
// between 20 ms caller frames and 8 ms engine frames, and a bounded fuzz of
// the documents through Init and a few frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.voicefont.zelm/Module.h"
#include "halyn.voicefont.zelm/VoiceFont.h"
#include "halyn.voicefont.zelm/VoiceFontControlBlock.h"
#include "zelm/src/Zelm.h"
#include "zelm/src/ZelmMath.h"
#include "VoiceFontTestSupport.h"

using namespace HalynVoiceFontZelm;
using namespace VoiceFontTest;
using HalynCore::CodecTypeNone;
using HalynCore::MediaFormat;
using HalynSystem::String;
using HalynSystem::TimeSpan;

namespace {

// All features off: the chain still runs.
const char kPlain[] = "<voicefont><void property=\"fontName\"><string>plain</string></void></voicefont>";

// Init's result goes out through error, and the font comes back even when Init failed, so a caller
// that leaves error out has to notice a missing engine by other means. Deltas and rules are empty
// here and the caller frame is fixed at 20 ms.
VoiceFontPtr Configured(const String &definition, uint32_t rate, uint32_t *error = nullptr) {
    VoiceFontPtr font = VoiceFont::Create();
    uint32_t e = font->Init(definition, "", "", Pcm(rate), k20ms, false).GetError();
    if (error) *error = e;
    return font;
}

// The seed makes a run repeatable. The frame size is in samples, 320 for 20 ms at 16000 Hz. Both
// sides of a comparison get the same vectors, so the result does not hang on the particular values
// drawn.
std::vector<std::vector<int16_t>> Noise(uint32_t frame, int calls, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-2000, 2000);
    std::vector<std::vector<int16_t>> out(calls, std::vector<int16_t>(frame));
    for (auto &f : out)
        for (int16_t &x : f) x = int16_t(d(rng));
    return out;
}

// What the wrapper must give: the engine run directly on one caller frame of
// silence followed by the calls, 8 ms at a time, all-zero engine frames
// skipped; cut back into caller frames.
std::vector<std::vector<int16_t>> Reference(const String &definition, uint32_t rate,
                                            const std::vector<std::vector<int16_t>> &calls) {
    // The two inspectors are globals. They are reset here and again by the tests before the
    // wrapper runs, so that both sides of a comparison start from the same state.
    ZelmInspect.Reset();
    OutputInspect.Reset();
    HalynSystem::MethodResult<VoiceFontControlBlock> font = VoiceFontControlBlock::FromXml(definition, rate);
    // The control block comes from the result held in font, which is declared first and so
    // outlives the engine.
    Zelm engine(font.GetValue().GetControlBlock());
    // calls must not be empty: its first frame sets the size used for the whole stream. At 16000
    // Hz f is 320 and e is 128, so a caller frame spans two and a half engine frames.
    const size_t f = calls[0].size(), e = rate / 125;
    // The f zeros in front model the delay: output for call c is cut from c * f, while the input
    // of that call sits at (c + 1) * f.
    std::vector<int16_t> stream(f, 0), out;
    for (const auto &c : calls) stream.insert(stream.end(), c.begin(), c.end());
    std::vector<float> in(1024), res(1024);
    // A tail shorter than one engine frame is left out. With 60 calls of 320 samples the stream
    // holds 19520; 152 engine frames give 19456 output samples, which covers the 19200 cut out
    // below.
    for (size_t at = 0; at + e <= stream.size(); at += e) {
        bool silent = true;
        for (size_t i = 0; i < e; ++i) {
            in[i] = float(double(stream[at + i]) * (1.0 / 32768.0));
            silent = silent && stream[at + i] == 0;
        }
        // Silence has to bypass the engine, not reach it as zeros: an extra run could move the
        // engine's state on and change the sound of later frames.
        if (silent)
            std::fill(res.begin(), res.begin() + e, 0.0f);
        else
            engine.Process(in.data(), res.data(), int(e));
        for (size_t i = 0; i < e; ++i) out.push_back(VoiceFontSampleToPcm(res[i]));
    }
    std::vector<std::vector<int16_t>> byCall;
    for (size_t c = 0; c < calls.size(); ++c) byCall.emplace_back(out.begin() + c * f, out.begin() + (c + 1) * f);
    return byCall;
}

// The engine takes a while to start sounding: a comparison means something
// only when the frames compared carry sound.
bool Sounds(const std::vector<std::vector<int16_t>> &calls) {
    for (const auto &c : calls)
        for (int16_t x : c)
            if (x != 0) return true;
    return false;
}

// calls is taken by value because Process writes its output over the input frame. The caller's
// vectors keep the input, and the processed copy is returned.
std::vector<std::vector<int16_t>> RunWrapper(VoiceFont &font, uint32_t rate, std::vector<std::vector<int16_t>> calls) {
    for (auto &c : calls) font.Process(c.data(), Pcm(rate), uint32_t(c.size()));
    return calls;
}

}  // namespace

TEST(VoiceFontWrapper, InitResults) {
    const std::string deltas =
        "<FontDeltas><FontDelta><Tag index=\"0\">echo</Tag><Value>0.5</Value></FontDelta></FontDeltas>";
    // Same tag text as the delta but index 1 where the delta has 0. The match therefore fails,
    // which shows that the name alone does not tie a rule to a delta.
    const std::string rulesWithout =
        "<FontRules><FontRule><Tag index=\"1\">echo</Tag><Min>0</Min><Max>1</Max>"
        "<Step>0.1</Step><Default>0</Default></FontRule></FontRules>";
    const std::string rulesWith =
        "<FontRules><FontRule><Tag index=\"0\">echo</Tag><Min>0</Min><Max>1</Max>"
        "<Step>0.1</Step><Default>0</Default></FontRule></FontRules>";
    const std::string badDelta =
        "<FontDeltas><FontDelta><Tag index=\"255\">echo</Tag><Value>1</Value></FontDelta></FontDeltas>";
    // Two rows show where Init stops. The empty definition succeeds with error 0 yet leaves no
    // engine, so success does not imply HasEngine. The 44100 Hz row has text that is not XML, and
    // still gets 3001 for the rate instead of a parse error above 30000.
    const struct {
        const char *what;
        std::string definition, deltas, rules;
        uint32_t rate;
        uint32_t error;
        bool engine;
    } cases[] = {
        {"an empty definition builds nothing", "", "", "", 16000, 0, false},
        {"44100 Hz is refused before any text is read", "<not xml", "", "", 44100, 3001, false},
        {"the full fixture", Fixture("definition_full.xml"), "", "", 48000, 0, true},
        {"deltas without rules are applied unchecked", Echo("0.3"), deltas, "", 16000, 0, true},
        {"rules lacking a delta's property", Echo("0.3"), deltas, rulesWithout, 16000, 3001, false},
        {"rules naming it", Echo("0.3"), deltas, rulesWith, 16000, 0, true},
        {"a delta naming nothing", Echo("0.3"), badDelta, "", 16000, 3001, false},
        {"a used argument that is not a number", Echo("nan"), "", "", 16000, 3001, false},
        {"an infinite one", Echo("inf"), "", "", 32000, 3001, false},
        {"an unknown property", "<voicefont><void property=\"Echo\"/></voicefont>", "", "", 8000, 3003, false},
        {"a broken deltas document", Echo("0.3"), "<FontDeltas>", "", 16000, 30000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VoiceFontPtr font = VoiceFont::Create();
        uint32_t e =
            font->Init(c.definition.c_str(), c.deltas.c_str(), c.rules.c_str(), Pcm(c.rate), k20ms, true).GetError();
        // 30000 in the table is a marker, not an expected number: a document that does not parse
        // yields some number above it, and the exact one is not pinned.
        if (c.error == 30000)
            EXPECT_GT(e, 30000u);
        else
            EXPECT_EQ(c.error, e);
        EXPECT_EQ(c.engine, font->HasEngine());
    }
    // A failed Init keeps the engine of the one before.
    VoiceFontPtr font = Configured(Echo("0.3").c_str(), 16000);
    ASSERT_TRUE(font->HasEngine());
    EXPECT_EQ(3001u, font->Init(Echo("nan").c_str(), "", "", Pcm(16000), k20ms, false).GetError());
    EXPECT_TRUE(font->HasEngine());
    // Update follows the same rule as Init: a good definition returns 0, a bad one returns its
    // error, and the engine is still there after both failures.
    EXPECT_EQ(0u, font->Update(Echo("0.6").c_str(), 16000).GetError());
    EXPECT_EQ(3001u, font->Update(Echo("inf").c_str(), 16000).GetError());
    EXPECT_EQ(3003u, font->Update("<voicefont><void property=\"nope\"/></voicefont>", 16000).GetError());
    EXPECT_TRUE(font->HasEngine());
    EXPECT_STREQ("VoiceFont", Module::Instance()->GetClassName(ClassIdVoiceFont));
}

TEST(VoiceFontWrapper, OneCallerFrameOfDelayAndTheThreeTwoPattern) {
    for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
        SCOPED_TRACE(rate);
        const String definition = Echo("0.4").c_str();
        // 60 calls are 1.2 s of noise, rate / 50 samples at a time. The rate doubles as the seed.
        std::vector<std::vector<int16_t>> calls = Noise(rate / 50, 60, rate);
        std::vector<std::vector<int16_t>> expected = Reference(definition, rate, calls);
        EXPECT_TRUE(Sounds(expected));
        // Reference has just run an engine of its own, so the globals are cleared once more before
        // the wrapper builds its engine.
        ZelmInspect.Reset();
        OutputInspect.Reset();
        VoiceFontPtr font = Configured(definition, rate);
        EXPECT_EQ(expected, RunWrapper(*font, rate, calls));
    }
    VoiceFontPtr font = Configured(kPlain, 16000);
    std::vector<uint64_t> perCall;
    // The frame is silent, yet the counts below still rise: the counter follows engine frames
    // taken through the FIFO, including those for which the engine itself is skipped.
    std::vector<int16_t> frame(320, 0);
    uint64_t before = font->GetEngineFrameCount();
    for (int c = 0; c < 6; ++c) {
        font->Process(frame.data(), Pcm(16000), 320);
        perCall.push_back(font->GetEngineFrameCount() - before);
        before = font->GetEngineFrameCount();
    }
    // A call must give back 320 samples. Three engine frames make 384 and leave 64 over, so the
    // next call needs 256 more, exactly two frames, and leaves nothing. Then the pattern starts
    // again.
    EXPECT_EQ((std::vector<uint64_t>{3, 2, 3, 2, 3, 2}), perCall);
}

TEST(VoiceFontWrapper, FramesThatCannotBeProcessedPassUnchanged) {
    // Under 12 ms the FIFO never holds three engine frames.
    VoiceFontPtr shortFrames = VoiceFont::Create();
    // One 10 ms frame of silence in front plus one 10 ms call is 320 samples at 16000 Hz, short of
    // the 384 in three engine frames. Init still returns 0; the limit shows in Process, which
    // hands the frames back as they came.
    ASSERT_EQ(0u, shortFrames->Init(kPlain, "", "", Pcm(16000), TimeSpan::FromMilliseconds(10), false).GetError());
    std::vector<int16_t> f10(160, 1234);
    for (int c = 0; c < 5; ++c) {
        shortFrames->Process(f10.data(), Pcm(16000), 160);
        EXPECT_EQ(1234, f10[77]);
    }
    // A count other than the caller frame, and a wrapper without an engine.
    VoiceFontPtr font = Configured(kPlain, 16000);
    std::vector<int16_t> odd(300, 999);
    // 300 samples do not match the 320 that Init was told to expect for 20 ms at this rate.
    font->Process(odd.data(), Pcm(16000), 300);
    EXPECT_EQ(999, odd[10]);
    VoiceFontPtr none = VoiceFont::Create();
    std::vector<int16_t> frame(320, 555);
    none->Process(frame.data(), Pcm(16000), 320);
    EXPECT_EQ(555, frame[0]);
    // Update on a font that was not given an engine succeeds but does not build one; that is left
    // to Init.
    EXPECT_EQ(0u, none->Update(Echo("0.5").c_str(), 16000).GetError());
    EXPECT_FALSE(none->HasEngine());
}

TEST(VoiceFontWrapper, SilenceLeavesTheEngineAlone) {
    // Two silent caller frames (five engine frames) run no engine: a wrapper
    // fed them first gives the same output for the audio after them.
    const uint32_t f = 320;
    std::vector<std::vector<int16_t>> audio;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-8000, 8000);
    for (int c = 0; c < 40; ++c) {
        std::vector<int16_t> frame(f);
        for (int16_t &s : frame) s = int16_t(d(rng));
        audio.push_back(frame);
    }
    // silentCalls has to be even for a fair comparison. Two calls are 640 samples, exactly five
    // engine frames of 128, so the audio meets the same engine frame borders as without them. One
    // call would shift those borders by 64 samples and change the output.
    auto run = [&](int silentCalls) {
        ZelmInspect.Reset();
        OutputInspect.Reset();
        VoiceFontPtr font = Configured(Echo("0.4").c_str(), 16000);
        std::vector<int16_t> zero(f, 0);
        for (int c = 0; c < silentCalls; ++c) {
            font->Process(zero.data(), Pcm(16000), f);
            for (int16_t s : zero) EXPECT_EQ(0, s);
        }
        std::vector<std::vector<int16_t>> out;
        // The frame is copied per call, since Process overwrites it and audio is needed intact for
        // the second run.
        for (std::vector<int16_t> frame : audio) {
            font->Process(frame.data(), Pcm(16000), f);
            out.push_back(frame);
        }
        return out;
    };
    std::vector<std::vector<int16_t>> direct = run(0);
    EXPECT_TRUE(Sounds(direct));
    EXPECT_EQ(direct, run(2));
}

// The inner pair tells scalings apart: 0.9999 * 32768 is 32764.7, so rounding at that scale would
// give 32765 and fail. Values beyond full scale and the infinities clip to the int16_t limits. NaN
// must be caught before the cast, whose result would otherwise be undefined.
TEST(VoiceFontWrapper, SampleConversion) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767}, {-1.5f, -32768}, {0.9999f, 32764},  {-0.9999f, -32764},
                 {0.0f, 0},     {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32768}};
    for (const auto &c : cases) EXPECT_EQ(c.out, VoiceFontSampleToPcm(c.in)) << c.in;
}

TEST(VoiceFontWrapper, ARateChangeRebuildsAndPrimesAgain) {
    const String definition = Echo("0.4").c_str();
    std::vector<std::vector<int16_t>> calls = Noise(960, 40, 48);
    std::vector<std::vector<int16_t>> expected = Reference(definition, 48000, calls);
    EXPECT_TRUE(Sounds(expected));
    ZelmInspect.Reset();
    OutputInspect.Reset();
    // The font starts at 16000 Hz while RunWrapper below passes 48000 Hz frames. The change is
    // noticed in Process from the format given with the frame, without another Init.
    VoiceFontPtr font = Configured(definition, 16000);
    std::vector<int16_t> silent(320, 0);
    for (int c = 0; c < 4; ++c) font->Process(silent.data(), Pcm(16000), 320);  // the engine never runs
    // At 48 kHz: a new engine, and one caller frame of silence in front again.
    EXPECT_EQ(expected, RunWrapper(*font, 48000, calls));
}

TEST(VoiceFontWrapper, AFailedInitAtANewRateChangesNothing) {
    // The font keeps its format: frames at the new rate then take the
    // rate-change path (a rebuild and one frame of silence in front) instead
    // of meeting an engine built for the old rate.
    const String definition = Echo("0.4").c_str();
    std::vector<std::vector<int16_t>> calls = Noise(960, 40, 49);
    std::vector<std::vector<int16_t>> expected = Reference(definition, 48000, calls);
    ASSERT_TRUE(Sounds(expected));
    const struct {
        const char *what;
        std::string definition;
        // The third case also fails with a 10 ms duration. Had the failed Init kept it, 48000 Hz
        // frames would be expected at 480 samples, and the 960-sample frames would pass
        // unprocessed instead of matching the reference.
        TimeSpan duration;
    } cases[] = {
        {"a NaN argument", Echo("nan"), k20ms},
        {"an unknown property", "<voicefont><void property=\"Echo\"/></voicefont>", k20ms},
        {"broken XML and another frame length", "<voicefont", TimeSpan::FromMilliseconds(10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZelmInspect.Reset();
        OutputInspect.Reset();
        VoiceFontPtr font = Configured(definition, 16000);
        std::vector<int16_t> silent(320, 0);
        for (int k = 0; k < 4; ++k) font->Process(silent.data(), Pcm(16000), 320);
        // Had this call stored 48000 Hz before failing, Process would see no change of rate and
        // would feed the frames to the engine built for 16000 Hz.
        EXPECT_NE(0u, font->Init(c.definition.c_str(), "", "", Pcm(48000), c.duration, false).GetError());
        EXPECT_EQ(expected, RunWrapper(*font, 48000, calls));
    }
}

TEST(VoiceFontWrapper, BoundedMutationFuzz) {
    const std::vector<std::string> seeds = {Fixture("definition_full.xml"), Fixture("definition_short.xml"),
                                            Echo("0.3"), kPlain};
    const std::vector<std::string> deltas = {"", Fixture("deltas.xml")};
    const std::vector<std::string> rules = {"", Fixture("rules.xml")};
    // The fixed seed repeats the same documents from run to run, so a failure can be reproduced.
    std::mt19937 rng(20261228);
    const char junk[] = "<>/\"=&;x09.-e ";
    int runs = 0;
    for (int n = 0; n < 120; ++n) {
        std::string doc = seeds[n % seeds.size()];
        const int edits = 1 + int(rng() % 6);
        // An edit may leave the text empty, and the modulo below would then divide by zero, so
        // editing stops there. The empty text still goes through Init.
        for (int k = 0; k < edits && !doc.empty(); ++k) {
            const size_t at = rng() % doc.size();
            switch (rng() % 4) {
            case 0:
                // sizeof counts the closing NUL of junk, so one is taken off to keep it out of the
                // document.
                doc[at] = junk[rng() % (sizeof junk - 1)];
                break;
            case 1:
                doc.erase(at, 1 + rng() % 8);
                break;
            case 2:
                // Repeats a piece of up to 40 characters of the document itself, which can double
                // tags or nest them wrongly.
                doc.insert(at, doc.substr(rng() % doc.size(), 1 + rng() % 40));
                break;
            default:
                doc.resize(at);
                break;
            }
        }
        for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
            VoiceFontPtr font = VoiceFont::Create();
            // The two remainders step through the pairings of deltas and rules: n = 5 takes the
            // deltas (5 % 2 is 1) and no rules (5 / 2 % 2 is 0).
            const uint32_t e =
                font->Init(doc.c_str(), deltas[n % 2].c_str(), rules[(n / 2) % 2].c_str(), Pcm(rate), k20ms, false)
                    .GetError();
            const bool known = e == 0 || e == 3001 || e == 3003 || e == 3069 || e == 3070 || e == 3073 || e >= 30000;
            EXPECT_TRUE(known) << e;
            const uint32_t f = rate / 50;
            std::vector<int16_t> frame(f);
            for (int c = 0; c < 10; ++c) {
                for (uint32_t i = 0; i < f; ++i) frame[i] = int16_t(rng());
                // Frames go in whether or not Init succeeded, so a font without an engine is
                // exercised too. The output is not checked; the point is that processing
                // completes.
                font->Process(frame.data(), Pcm(rate), f);
            }
            ++runs;
        }
    }
    // 120 documents at four rates. The count proves that the loops ran to their end.
    EXPECT_EQ(480, runs);
}

TEST(VoiceFontWrapper, AFeatureWithItsValuesUnsetKeepsTheTalker) {
    // Each feature switched on by its type alone, every argument unset (0):
    // the output stays near the input's level, never silence.
    auto unset = [](const std::string &property, int type) {
        return "<voicefont><void property=\"" + property + "\"><void property=\"type\"><int>" + std::to_string(type) +
               "</int></void></void></voicefont>";
    };
    struct Case {
        std::string what, definition;
    };
    std::vector<Case> cases;
    for (const char *p :
         {"lpc_warp", "echo", "freq_phase", "equalizer", "noisemix", "master_gain", "unison_1", "unison_2", "autotune"})
        cases.push_back({std::string(p) + " 1", unset(p, 1)});
    for (const char *p : {"res_osc", "freq_mag", "TD_pitch"})
        for (int type = 1; type <= 5; ++type)
            cases.push_back({std::string(p) + " " + std::to_string(type), unset(p, type)});
    cases.push_back({"res_osc 2 with a pitch and no pulse shape",
                     "<voicefont><void property=\"res_osc\"><void property=\"args\"><void index=\"2\"><float>100"
                     "</float></void></void><void property=\"type\"><int>2</int></void></void></voicefont>"});
    cases.push_back({"the full fixture", Fixture("definition_full.xml")});
    for (uint32_t rate : {16000u, 48000u}) {
        // A 150 Hz voiced tone: its harmonics to 3 kHz, -12 dBFS peaks.
        const uint32_t frame = rate / 50, calls = 150;
        // 150 frames of 20 ms, 3 s of tone in one buffer, so that Process can work through it
        // frame by frame.
        std::vector<int16_t> tone(frame * calls);
        for (size_t i = 0; i < tone.size(); ++i) {
            double s = 0;
            // At 150 Hz the loop takes harmonics 1 to 20, weighted 1 / h. They line up at i = 0,
            // where the sum is about 3.6 and the sample about 8994, well within int16_t.
            for (int h = 1; h * 150 <= 3000; ++h) s += std::cos(2 * M_PI * h * 150.0 * double(i) / rate) / h;
            tone[i] = int16_t(2500 * s);
        }
        auto rms = [](const std::vector<int16_t> &x, size_t from) {
            double p = 0;
            for (size_t i = from; i < x.size(); ++i) p += double(x[i]) * x[i];
            return std::sqrt(p / double(x.size() - from));
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.what);
            ZelmInspect.Reset();
            OutputInspect.Reset();
            // Starts at a nonzero value, so the check below cannot pass unless Configured has
            // written a result.
            uint32_t error = 1;
            VoiceFontPtr font = Configured(c.definition.c_str(), rate, &error);
            ASSERT_EQ(0u, error);
            std::vector<int16_t> out = tone;
            for (uint32_t k = 0; k < calls; ++k) font->Process(out.data() + k * frame, Pcm(rate), frame);
            // The second half, once the engine's start and the echo have settled.
            const size_t from = tone.size() / 2;
            // -20 dB is a tenth of the input's RMS. Levels are compared, not samples, so the
            // wrapper's delay does not matter. The 1e-9 keeps the logarithm finite when the output
            // is pure zeros, and such output still fails.
            EXPECT_GT(20 * std::log10((rms(out, from) + 1e-9) / rms(tone, from)), -20.0);
        }
    }
}
