// The voice activity detector and its filters: designs checked against
// their figures, the limiter and fades, and decisions on sox-made speech
// bursts over noise at every rate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "HnMediaProc/HnVAD.h"
#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn/hn_memory.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/SpeechInNoise.h"
#include "VadDecisions.h"

namespace {
// Drives the detector both through the plain HnVADObj calls and through the VoiceActivityDetector
// wrapper, which checks payloads before it processes them. An object is set up with
// VadTest::Settings, adjusted, passed to HnVADInitialize, fed frame by frame and destroyed. The
// frame loops here use 20 ms frames (rate / 50) and score the decisions against the places where
// speech is known to be. Filters are judged from their coefficients and from sines run through
// them. The counter below is raised by the replaced operator new and read around the warm loop of
// the allocation test.
std::atomic<long> g_news{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// This replaces the global operator for the whole test program, and the default new[] forwards to
// it, so vectors and strings are counted too. Relaxed order is enough because only the total
// matters and no other data is published through it.
void *operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory and throw, so a request
    // for 0 bytes asks for 1.
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete have to hand it back with free. The
// sized form must be replaced as well, since compilers may call it for types of known size.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

const uint32_t kRates[] = {8000, 16000, 32000, 48000};

// Evaluates the transfer function on the unit circle at the angle 2 pi hz / rate and multiplies
// the sections together. No samples run through the filter, so its state is neither used nor
// changed. A filter with no sections gives 0 dB.
double ResponseDb(const SOSFilter &f, double hz, uint32_t rate) {
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * hz / rate), zi = 1.0 / z;
    std::complex<double> h = 1.0;
    for (int s = 0; s < f.sections; ++s) {
        // The layout of a row is the section gain, then the two feedback terms, then the three
        // feed-forward terms. The leading feedback term is 1 and is not stored.
        const double *c = f.coefficients[s];
        h *= c[0] * (c[3] + c[4] * zi + c[5] * zi * zi) / (1.0 + c[1] * zi + c[2] * zi * zi);
    }
    return 20.0 * std::log10(std::abs(h));
}

// The gain of a sine through the filter, measured after it has settled.
double SineGainDb(SOSFilter &f, double hz, uint32_t rate) {
    double in = 0, out = 0;
    // Two seconds let the slowest transient die away, and the third is measured. With a whole
    // number of hertz that second holds complete cycles, so the energy ratio does not depend on
    // phase. The filter keeps its state afterwards, so a second measurement needs a new one.
    const int n = int(rate) * 3, settle = int(rate) * 2;
    for (int i = 0; i < n; ++i) {
        const double x = 10000.0 * std::sin(2 * M_PI * hz * i / rate);
        const double y = SOSFilterProcess(&f, x);
        if (i >= settle) in += x * x, out += y * y;
    }
    // The sums are energies, hence a factor of 10 where ResponseDb uses 20 for an amplitude.
    return 10.0 * std::log10(out / in);
}

// One row per stopband corner. The 15 Hz row reads: at least 32 dB down up to 15 Hz, crossing -3
// dB at 19.3 Hz give or take 1.5, and from 25 Hz upward between -0.05 and 0 dB.
struct Design {
    int corner;
    double stopDb, minus3Hz, minus3Tolerance, passFromHz, passLow, passHigh;
} kDesignFigures[] = {
    {15, 32.0, 19.3, 1.5, 25.0, -0.05, 0.0},
    {60, 38.0, 79.3, 1.0, 100.0, -0.05, 0.0},
    {100, 41.7, 106.5, 0.5, 108.0, -0.1, 0.075},
};

// Generates a signal from sox's null input into a temporary raw file and reads it back as native
// 16-bit mono samples. The -R option keeps sox's random noise the same from run to run. If the
// command fails the result is empty, which callers must check.
std::vector<int16_t> Sox(uint32_t rate, const std::vector<std::string> &effects) {
    const std::string path = HalynTest::TempPath("vad.raw");
    std::vector<std::string> args = {"sox",    "-R", "-n",  "-r", std::to_string(rate), "-b", "16", "-c", "1", "-e",
                                     "signed", "-t", "raw", path};
    args.insert(args.end(), effects.begin(), effects.end());
    std::vector<int16_t> out;
    if (HalynTest::RunCommand(args, 30000) == 0) {
        std::ifstream f(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Halving the byte count drops an odd trailing byte, so the copy stays within both
        // buffers.
        out.resize(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    }
    std::remove(path.c_str());
    return out;
}

// 140 Hz voiced bursts, 300 ms on and 300 ms off for burstSeconds, then
// noise alone, all over pink noise at -50 dBFS. Empty without sox.
std::vector<int16_t> Bursts(uint32_t rate, double burstSeconds, double tailSeconds, std::vector<bool> &on) {
    const double total = burstSeconds + tailSeconds;
    std::vector<int16_t> noise = Sox(rate, {"synth", std::to_string(total), "pinknoise", "gain", "-n", "-50"});
    std::vector<int16_t> voiced =
        Sox(rate, {"synth", std::to_string(total), "sawtooth", "140", "lowpass", "3000", "gain", "-n", "-12"});
    if (noise.empty() || voiced.empty()) return {};
    // The two files are generated separately, so the mix stops at the shorter one.
    const size_t n = std::min(noise.size(), voiced.size());
    std::vector<int16_t> mix(n);
    on.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // Even-numbered 0.3 s slots carry a burst. With 3.0 s of bursts the last is slot 8, from
        // 2.4 to 2.7 s, and with 4.2 s it is slot 12, ending at 3.9 s.
        const bool burst = t < burstSeconds && int(t / 0.3) % 2 == 0;
        on[i] = burst;
        // The sum fits in 16 bits: a peak of -12 dBFS is about 8231 and one of -50 dBFS about 104.
        mix[i] = int16_t(noise[i] + (burst ? voiced[i] : 0));
    }
    return mix;
}

}  // namespace

TEST(HnVADFilters, DerumblerDesignsMeetTheirFiguresAtEveryRate) {
    for (const Design &d : kDesignFigures) {
        for (uint32_t rate : kRates) {
            SCOPED_TRACE(std::to_string(d.corner) + " Hz at " + std::to_string(rate));
            SOSFilter f;
            SOSFilterCreateDerumbler(&f, ConvertIntToDerumblerStopbandCornerFrequencyEnum(d.corner), rate);
            ASSERT_EQ(4, f.sections);
            // A crossing of 0 means none has been found yet. If the response never rises above -3
            // dB it stays 0 and fails the check below.
            double worstStop = -1000, crossing = 0, passLow = 1000, passHigh = -1000;
            // The sweep ends at 2000 Hz, below half of the lowest rate, so the same points are
            // valid at all four rates.
            for (double hz = 1.0; hz <= 2000.0; hz += 0.05) {
                const double g = ResponseDb(f, hz, rate);
                // The stopband is judged by its loudest point, not its average, so a single ripple
                // above the limit is enough to fail.
                if (hz <= d.corner) worstStop = std::max(worstStop, g);
                if (crossing == 0 && g > -3.0) crossing = hz;
                if (hz >= d.passFromHz) passLow = std::min(passLow, g), passHigh = std::max(passHigh, g);
            }
            EXPECT_LE(worstStop, -d.stopDb + 0.01);
            EXPECT_NEAR(d.minus3Hz, crossing, d.minus3Tolerance);
            EXPECT_GE(passLow, d.passLow);
            EXPECT_LE(passHigh, d.passHigh + 1e-9);
            // And measured: a sine at the corner and one in the pass band.
            EXPECT_LE(SineGainDb(f, d.corner, rate), -d.stopDb + 0.5);
            // The filter still rings with the corner sine, so it is released and built again
            // before the pass band is measured.
            SOSFilterFreeHeap(&f);
            SOSFilterCreateDerumbler(&f, ConvertIntToDerumblerStopbandCornerFrequencyEnum(d.corner), rate);
            // Three times the corner is 45, 180 or 300 Hz, which lies above passFromHz in each
            // row.
            EXPECT_NEAR(0.0, SineGainDb(f, 3.0 * d.corner, rate), 0.1);
            SOSFilterFreeHeap(&f);
        }
    }
    // Unknown corners and rates pass samples unchanged.
    SOSFilter none;
    SOSFilterCreateDerumbler(&none, 7, 32000);
    EXPECT_EQ(0, none.sections);
    EXPECT_EQ(1234.5, SOSFilterProcess(&none, 1234.5));
    SOSFilterCreateDerumbler15Hz(&none, 44100);
    EXPECT_EQ(0, none.sections);
    EXPECT_EQ(-77.0, SOSFilterProcess(&none, -77.0));
    EXPECT_EQ(0, ConvertIntToDerumblerStopbandCornerFrequencyEnum(30));
}

TEST(HnVADFilters, LimiterAndFades) {
    Limiter l;
    LimiterInitialize(&l, -3.0, 3.6666666666666665, -32768, 32767);
    EXPECT_NEAR(23197.3, l.threshold, 0.1);  // 10^(-3/20) x 32767
    EXPECT_EQ(20000.0, LimiterProcess(&l, 20000.0));
    // Above the threshold the output still rises with the input but more slowly: 30000 comes out
    // near 27968 and 32767 near 29821. Negative samples mirror positive ones.
    EXPECT_NEAR(27968.0, LimiterProcess(&l, 30000.0), 1.0);
    EXPECT_NEAR(29821.0, LimiterProcess(&l, 32767.0), 1.0);
    EXPECT_NEAR(-27968.0, LimiterProcess(&l, -30000.0), 1.0);

    // 60 steps of 2/3 dB from -40 dB; half away from zero.
    std::vector<int16_t> in(600, 10000);
    FadeIn(in.data(), 600);
    EXPECT_EQ(100, in[0]);
    // With 600 samples each step lasts 10. The last one is at -40 + 59 x 2/3, that is -2/3 dB, so
    // 10000 becomes 9261 and full level is not reached inside the fade.
    EXPECT_EQ(int16_t(std::round(10000 * std::pow(10.0, -1.0 / 30.0))), in[599]);
    int steps = 0;
    for (size_t i = 1; i < in.size(); ++i)
        if (in[i] != in[i - 1]) {
            ++steps;
            EXPECT_NEAR(std::pow(10.0, 1.0 / 30.0), double(in[i]) / in[i - 1], 0.01);
        }
    // Sixty levels have 59 changes between them. The count also shows that no two neighbouring
    // levels round to the same sample value.
    EXPECT_EQ(59, steps);
    std::vector<int16_t> out(600, -10000);
    FadeOut(out.data(), 600);
    // The fade out runs the same steps backwards, starting one step down at -9261 and ending at
    // -40 dB.
    EXPECT_EQ(-9261, out[0]);
    EXPECT_EQ(-100, out[599]);
}

// Separates the errors that are refused from those that are repaired. A null object returns 1 and
// an unsupported rate returns 2, while out-of-range settings are overwritten in the object with
// defaults and initialisation succeeds.
TEST(HnVAD, InitialisationReplacesOutOfRangeSettings) {
    EXPECT_EQ(1, HnVADInitialize(nullptr));
    HnVADObj bad = VadTest::Settings(44100, 0);
    EXPECT_EQ(2, HnVADInitialize(&bad));
    HnVADObj o = VadTest::Settings(16000, 2, 501);
    o.sensitivity = 200;
    o.noiseFloor = 20001;
    ASSERT_EQ(0, HnVADInitialize(&o));
    EXPECT_EQ(100u, o.hangover);
    EXPECT_EQ(43u, o.sensitivity);
    EXPECT_EQ(576u, o.noiseFloor);
    EXPECT_EQ(0u, o.automaticMode);
    // The settings 1 to 100 are stretched over the indices 0 to 100 rather than shifted down by
    // one: 43 gives 42, but 100 gives 100.
    EXPECT_EQ(42, HnVADSensitivityIndex(43));
    EXPECT_EQ(0, HnVADSensitivityIndex(1));
    EXPECT_EQ(100, HnVADSensitivityIndex(100));
    HnVADDestroy(&o);
    // Destroying clears the state pointer, and processing such an object reports 1 instead of
    // running.
    EXPECT_EQ(nullptr, o.state);
    int16_t frame[320] = {};
    EXPECT_EQ(1, HnVADProcess(&o, frame, 320));
}

TEST(HnVAD, DigitalSilenceHalvesTheSmoothedEnergy) {
    for (uint32_t automatic : {0u, 1u}) {
        HnVADObj o = VadTest::Settings(16000, automatic);
        ASSERT_EQ(0, HnVADInitialize(&o));
        std::vector<int16_t> loud(320, 16000), zero(320, 0);
        // Five loud frames give the smoothed energy a value to fall from. Without them every
        // comparison below would be 0 against 0, which the assertion on previous rules out.
        for (int k = 0; k < 5; ++k) HnVADProcess(&o, loud.data(), 320);
        uint32_t previous = o.smoothedEnergy;
        ASSERT_GT(previous, 0u);
        for (int k = 0; k < 200; ++k) {
            // Processing takes a writable buffer and may alter it, so the zeros are written again
            // before each frame.
            std::fill(zero.begin(), zero.end(), 0);
            HnVADProcess(&o, zero.data(), 320);
            // This is an integer halving, so after at most 32 frames the value reaches 0 and stays
            // there for the rest of the run.
            EXPECT_EQ(previous / 2, o.smoothedEnergy);
            EXPECT_EQ(0.0, o.level);
            previous = o.smoothedEnergy;
        }
        EXPECT_EQ(0, o.decision);  // the hangover has run out
        HnVADDestroy(&o);
    }
    // A noise floor of 0 gives bins of no width: no noise estimate, no crash.
    HnVADObj floorless = VadTest::Settings(8000, 0);
    floorless.noiseFloor = 0;
    ASSERT_EQ(0, HnVADInitialize(&floorless));
    std::vector<int16_t> some(160, 300);
    for (int k = 0; k < 50; ++k) HnVADProcess(&floorless, some.data(), 160);
    EXPECT_EQ(0.0f, floorless.noiseLevel);
    HnVADDestroy(&floorless);
}

// Speech is held for longer than the 0.3 s gaps between bursts, so decisions inside the gaps are
// not scored. Only detection within bursts and the end of the final hold are checked.
TEST(HnVAD, ManualDecisionsFollowBurstsAndHoldHalfASecond) {
    for (uint32_t rate : kRates) {
        SCOPED_TRACE(rate);
        std::vector<bool> on;
        std::vector<int16_t> signal = Bursts(rate, 3.0, 2.0, on);
        if (signal.empty()) GTEST_SKIP() << "sox is not installed";
        HnVADObj o = VadTest::Settings(rate, 0, 100);
        o.fadeSpeechTransitions = 1;
        ASSERT_EQ(0, HnVADInitialize(&o));
        const uint32_t frame = rate / 50;
        int burstFrames = 0, burstSpeech = 0, lastSpeechFrame = -1;
        for (size_t at = 0, k = 0; at + frame <= signal.size(); at += frame, ++k) {
            // The frame is copied because fading is switched on and changes samples in place.
            std::vector<int16_t> f(signal.begin() + at, signal.begin() + at + frame);
            HnVADProcess(&o, f.data(), frame);
            // A gap is far longer than 20 ms, so when the first and last samples are both in a
            // burst the whole frame is. Frames across an edge are left out.
            const bool inBurst = on[at] && on[at + frame - 1];
            // The first burst and gap, 0.6 s, are not scored, which gives the detector time to
            // settle.
            if (inBurst && double(at) / rate > 0.6) {
                ++burstFrames;
                burstSpeech += o.decision != 0 ? 1 : 0;
            }
            if (o.decision != 0) lastSpeechFrame = int(k);
        }
        // The strict comparison also fails when no burst frame was counted, since 0 is not greater
        // than 0.
        EXPECT_GT(burstSpeech, burstFrames * 9 / 10);
        // The last burst ends at 2.7 s; speech is held 0.5 s and no longer.
        const double heldUntil = (lastSpeechFrame + 1) * 0.02;
        EXPECT_NEAR(2.7 + 0.5, heldUntil, 0.1);
        HnVADDestroy(&o);
    }
}

TEST(HnVAD, AutomaticModeFlagsTheBurstsAndNotTheNoise) {
    for (uint32_t rate : kRates) {
        SCOPED_TRACE(rate);
        std::vector<bool> on;
        std::vector<int16_t> signal = Bursts(rate, 4.2, 2.0, on);
        if (signal.empty()) GTEST_SKIP() << "sox is not installed";
        HnVADObj o = VadTest::Settings(rate, 1);
        ASSERT_EQ(0, HnVADInitialize(&o));
        const uint32_t frame = rate / 50;
        int burstFrames = 0, burstSpeech = 0, noiseFrames = 0, noiseSpeech = 0;
        for (size_t at = 0; at + frame <= signal.size(); at += frame) {
            std::vector<int16_t> f(signal.begin() + at, signal.begin() + at + frame);
            HnVADProcess(&o, f.data(), frame);
            const double t = double(at) / rate;
            // Automatic mode gets the first two bursts, 1.2 s, to adapt before it is scored.
            if (t > 1.2 && t < 4.2 && on[at] && on[at + frame - 1]) {
                ++burstFrames;
                // Only decision 1 counts as a hit here, while any nonzero decision counts as an
                // alarm in the noise below.
                burstSpeech += o.decision == 1 ? 1 : 0;
            }
            if (t > 4.2 + 1.0) {  // after the last burst and the hangover
                ++noiseFrames;
                noiseSpeech += o.decision != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(burstSpeech, burstFrames * 8 / 10);
        // The added 1 keeps the limit above 0 when fewer than ten noise frames were counted.
        EXPECT_LT(noiseSpeech, noiseFrames / 10 + 1);
        HnVADDestroy(&o);
    }
}

TEST(VoiceActivityDetector, WrapperChecksFormatsAndSizes) {
    using HalynCore::MediaFormat;
    using HalynCore::MediaPayload;
    const MediaFormat pcm(HalynCore::CodecTypeNone, 16000, 16, 1);
    HalynTest::LogCapture log;
    // Create hands back an object even for a format it refuses. The failure shows only in
    // IsInitialized and in the logged assertion.
    HalynMedia::VoiceActivityDetectorPtr eight = HalynMedia::VoiceActivityDetector::Create(
        MediaFormat(HalynCore::CodecTypeNone, 16000, 8, 1), HalynSystem::TimeSpan::FromMilliseconds(20), 100, 43, 576,
        false, false, false);
    EXPECT_FALSE(eight->IsInitialized());
    EXPECT_TRUE(log.SawAssert("format.GetBitsPerChannel() == 16"));

    HalynMedia::VoiceActivityDetectorPtr vad = HalynMedia::VoiceActivityDetector::Create(
        pcm, HalynSystem::TimeSpan::FromMilliseconds(20), 100, 43, 576, false, false, true);
    ASSERT_TRUE(vad->IsInitialized());
    EXPECT_TRUE(vad->FadingSpeechTransitions());
    // The 7s are values no rejected call should leave behind, so the later 0 proves that speaking
    // was written and not merely left alone.
    int speaking = 7;
    double energy = 7;
    uint32_t smoothed = 0;
    float fast = 0, noise = 0, threshold = 0;
    // 1920 bytes are 20 ms at 48 kHz, the right duration, so the format is the only reason for
    // refusal.
    MediaPayload other(MediaFormat(HalynCore::CodecTypeNone, 48000, 16, 1), 1920);
    vad->ComputeFromPayload(other, speaking, energy, smoothed, fast, noise, threshold);
    EXPECT_EQ(0, speaking);
    EXPECT_TRUE(log.SawAssert("payload->GetMediaFormat() == m_mediaFormat"));
    // Here the format matches and only the length is wrong.
    MediaPayload tooLong(pcm, 1280);  // 40 ms
    vad->ComputeFromPayload(tooLong, speaking, energy, smoothed, fast, noise, threshold);
    EXPECT_EQ(0u, smoothed);
    // 640 bytes are 320 samples, exactly the 20 ms frame the detector was created for.
    MediaPayload loud(pcm, 640);
    for (int i = 0; i < 320; ++i)
        reinterpret_cast<int16_t *>(loud.GetPayloadData())[i] = int16_t(i % 2 ? 12000 : -12000);
    for (int k = 0; k < 5; ++k) vad->ComputeFromPayload(loud, speaking, energy, smoothed, fast, noise, threshold);
    EXPECT_GT(smoothed, 0u);
    vad->ComputeFromSilence(speaking, energy, smoothed, fast, noise, threshold);
    // Switching the automatic mode on and off while running.
    vad->UpdateVADParametersLive(50, 200, 1);
    vad->ComputeFromPayload(loud, speaking, energy, smoothed, fast, noise, threshold);
    vad->UpdateVADParametersLive(50, 200, 0);
    vad->ComputeFromPayload(loud, speaking, energy, smoothed, fast, noise, threshold);
    vad->Terminate();
    // Terminate has to accept a second call on a detector that is already shut down.
    vad->Terminate();
    EXPECT_FALSE(vad->IsInitialized());
}

TEST(HnVAD, WarmFramesAllocateNothing) {
    for (uint32_t automatic : {0u, 1u}) {
        for (uint32_t rate : {8000u, 48000u}) {
            SCOPED_TRACE(std::to_string(rate) + (automatic ? " automatic" : " manual"));
            HnVADObj o = VadTest::Settings(rate, automatic);
            // Fading is switched on so that its work falls inside the counted loop too.
            o.fadeSpeechTransitions = 1;
            ASSERT_EQ(0, HnVADInitialize(&o));
            const uint32_t frame = rate / 50;
            // The frame buffer is allocated before the counters are read, as it would otherwise
            // show up as an allocation.
            std::vector<int16_t> f(frame);
            const long before = g_news.load();
            // A direct malloc does not pass through operator new, so the library's own byte total
            // is compared as well as the call count.
            const uint64_t bytes = gCurrentAllocatedMemory;
            // A thousand frames are 20 s, and the signal changes character every 15 frames, or 300
            // ms, so the count covers changes of input and not one steady state.
            for (int k = 0; k < 1000; ++k) {
                for (uint32_t i = 0; i < frame; ++i)
                    f[i] = int16_t((k / 15) % 2 ? 8000.0 * std::sin(0.06 * (k * frame + i)) : (i * 7919) % 200 - 100);
                HnVADProcess(&o, f.data(), frame);
            }
            EXPECT_EQ(before, g_news.load());
            EXPECT_EQ(bytes, gCurrentAllocatedMemory);
            HnVADDestroy(&o);
        }
    }
}

TEST(HnVAD, AutomaticModeKeepsHearingSpeechInNoise) {
    // espeak-ng speech at -26 dBFS with 3 s pauses: once the first utterance
    // has passed, the band noise estimates come back to the noise within a
    // second of pause, so later utterances are heard in 10 and 5 dB noise.
    for (uint32_t rate : {16000u, 48000u}) {
        const HalynTest::SpeechTrack track = HalynTest::SpeechWithPauses(rate, -26.0, 3.0);
        // A missing tool fails this test, whereas the burst tests are skipped without sox.
        ASSERT_FALSE(track.clean.empty()) << "espeak-ng or sox missing";
        const std::vector<double> white = HalynTest::WhiteNoise(track.clean.size());
        const std::vector<double> babble = HalynTest::Babble(rate, track.clean.size());
        ASSERT_FALSE(babble.empty());
        const struct {
            const char *noise;
            const std::vector<double> *samples;
            // The limits are shares of frames: the least speech that must be detected and the most
            // pause that may be flagged. A maximum of 1.0, used for babble, places no limit on
            // false alarms because that noise is itself made of voices.
            double snr, detected, maxAlarms;
        } cases[] = {
            {"clean", nullptr, 0, 0.985, 0.01}, {"white", &white, 20, 0.98, 0.03},  {"white", &white, 10, 0.95, 0.05},
            {"white", &white, 5, 0.85, 0.05},   {"babble", &babble, 10, 0.95, 1.0}, {"babble", &babble, 5, 0.85, 1.0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz " << c.noise << " " << c.snr << " dB");
            const std::vector<double> none;
            const HalynTest::DetectionScore s = HalynTest::Score(
                track, VadTest::Decisions(HalynTest::MixAtSnr(track, c.samples ? *c.samples : none, c.snr), rate, 1));
            EXPECT_GE(s.speechDetected, c.detected);
            EXPECT_LE(s.falseAlarms, c.maxAlarms);
        }
    }
}

TEST(HnVAD, ManualModeTracksNoiseOnlyBelowTheFloor) {
    // The floor (576, about -35 dBFS) is the level below which manual mode
    // learns the noise: in a quiet room the threshold follows the noise and
    // the pauses are silent; noise above the floor is never learnt, so every
    // segment over the threshold counts as speech, pauses included.
    const uint32_t rate = 16000;
    const HalynTest::SpeechTrack track = HalynTest::SpeechWithPauses(rate, -26.0, 3.0);
    ASSERT_FALSE(track.clean.empty()) << "espeak-ng or sox missing";
    const std::vector<double> white = HalynTest::WhiteNoise(track.clean.size());
    // Speech is at -26 dBFS, so 30 dB puts the noise near -56, below the floor, and 5 dB puts it
    // near -31, above it. The second case therefore demands at least 95% false alarms: it pins the
    // documented limit of manual mode, and a change that lowers them fails here.
    const struct {
        double snr, minDetected, minAlarms, maxAlarms;
    } cases[] = {{30, 0.9, 0.0, 0.05}, {5, 0.95, 0.95, 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.snr << " dB");
        const HalynTest::DetectionScore s =
            HalynTest::Score(track, VadTest::Decisions(HalynTest::MixAtSnr(track, white, c.snr), rate, 0));
        EXPECT_GE(s.speechDetected, c.minDetected);
        EXPECT_GE(s.falseAlarms, c.minAlarms);
        EXPECT_LE(s.falseAlarms, c.maxAlarms);
    }
}

TEST(HnVAD, AutomaticModeTakesNoNoiseForSpeechBeforeAnyoneSpeaks) {
    // 30 s of noise at -36 dBFS and no speech at all: from the first frames
    // on, at most 5% of them are reported as speech.
    for (uint32_t rate : kRates) {
        const size_t n = size_t(30) * rate;
        const std::vector<double> white = HalynTest::WhiteNoise(n), pink = HalynTest::PinkNoise(rate, n);
        ASSERT_FALSE(pink.empty()) << "sox missing";
        for (const auto *noise : {&white, &pink}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz " << (noise == &white ? "white" : "pink"));
            std::vector<int16_t> pcm(n);
            // The gain is about 519, so a noise value of 1.0 lands 36 dB below full scale and
            // ordinary peaks stay far from the 16-bit limits.
            const double gain = 32768.0 * std::pow(10.0, -36.0 / 20);
            for (size_t i = 0; i < n; ++i) pcm[i] = int16_t(std::lround(gain * (*noise)[i]));
            const std::vector<uint8_t> d = VadTest::Decisions(pcm, rate, 1);
            size_t flagged = 0;
            // The decisions are added up, so this is a frame count as long as each is 0 or 1.
            for (uint8_t f : d) flagged += f;
            // With 20 ms frames 30 s gives 1500 decisions, of which 75 may be flagged. The start
            // is included, so false speech while the noise estimate is still forming counts too.
            EXPECT_LE(double(flagged), 0.05 * double(d.size()));
        }
    }
}
