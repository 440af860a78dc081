// Echo cancellation and gain control over the kit layer: the channel pools,
// initialisation rules, and what the canceller does on a synthetic echo path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/AcousticEchoCancellation.h"
#include "halyn.media/AutomaticGainControl.h"
#include "halyn.media/SolicallManager.h"
#include "halyn.system/Log.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"

using namespace HalynMedia;
using HalynCore::CodecTypeNone;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::TimeSpan;

namespace {

// The count is of samples over all channels, two bytes each, so 640 samples make a 1280-byte
// payload. The data is copied, so the canceller can rewrite the payload while the caller's samples
// stay as they were.
MediaPayloadPtr Frame(const int16_t *samples, uint32_t count, uint32_t rate, uint32_t channels = 1) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(CodecTypeNone, rate, 16, channels), count * 2));
    std::memcpy(p->GetPayloadData(), samples, count * 2);
    return p;
}

// Dividing the rate by 50 gives a 20 ms frame: 320 samples at 16000 Hz, 640 at 32000 Hz, and twice
// that for stereo.
MediaPayloadPtr Silence(uint32_t rate, uint32_t channels = 1) {
    std::vector<int16_t> z(rate / 50 * channels, 0);
    return Frame(z.data(), uint32_t(z.size()), rate, channels);
}

const int16_t *Samples(const MediaPayloadPtr &p) { return reinterpret_cast<const int16_t *>(p->GetPayloadData()); }

AcousticEchoCancellationPtr NewAec() { return AcousticEchoCancellation::Create(TimeSpan(), TimeSpan()); }

// A speech-like far end from sox: pink noise in the voice band, switched by
// a syllable-rate envelope. Empty when sox is missing.
std::vector<int16_t> SpeechLike(uint32_t rate, int seconds) {
    // Each call uses the same file name. That works because the data is read whole into memory and
    // the file removed before the call returns.
    const std::string path = HalynTest::TempPath("far.raw");
    // The -R option makes sox repeat its random noise from run to run, so the thresholds below are
    // tested on the same signal each time.
    int status = HalynTest::RunCommand({"sox",
                                        "-R",
                                        "-n",
                                        "-r",
                                        std::to_string(rate),
                                        "-b",
                                        "16",
                                        "-c",
                                        "1",
                                        "-e",
                                        "signed",
                                        "-t",
                                        "raw",
                                        path,
                                        "synth",
                                        std::to_string(seconds),
                                        "pinknoise",
                                        "sinc",
                                        "200-3400",
                                        "tremolo",
                                        "3",
                                        "90",
                                        "gain",
                                        "-n",
                                        "-10"},
                                       30000);
    std::vector<int16_t> out;
    // A failed command leaves the vector empty, which callers take as the sign to skip the test.
    if (status == 0) {
        std::ifstream f(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The raw file has no header, so two bytes are one sample. An odd last byte is dropped by
        // the division.
        out.resize(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    }
    std::remove(path.c_str());
    return out;
}

double Energy(const int16_t *s, size_t n) { return AcousticEchoCancellation::ComputeFrameEnergy(s, uint32_t(n)); }

// Both figures leave out the first two seconds, so they describe the canceller after it has had
// time to adapt.
struct EchoRun {
    double erleDb = 0;     // input over output energy after 2 s
    double echoShare = 0;  // of the frames after 2 s
};

// far through the echo path (gain 0.5 after delayMs, a short reflection and
// -60 dBFS noise) plus near, one 20 ms tick at a time: capture first, then
// the render frame, as the voice processor orders them.
EchoRun RunEchoPath(AcousticEchoCancellation &aec, const std::vector<int16_t> &far, const std::vector<int16_t> &near,
                    uint32_t rate, int delayMs) {
    // At 16000 Hz and a 50 ms delay this gives a frame of 320 samples, a delay of 800 and a
    // reflection 112 samples later.
    const size_t frame = rate / 50, delay = rate * delayMs / 1000, reflection = rate * 7 / 1000;
    // The fixed seed gives every run the same noise, so two runs differ only in their signals,
    // rate and delay.
    std::mt19937 noise(7);
    std::normal_distribution<double> n(0.0, 33.0);
    EchoRun run;
    double in = 0, out = 0;
    int frames = 0, echoFrames = 0;
    // A last piece shorter than a frame is left out, so the far end is never read past its end.
    for (size_t start = 0; start + frame <= far.size(); start += frame) {
        std::vector<int16_t> mic(frame);
        for (size_t i = 0; i < frame; ++i) {
            const size_t t = start + i;
            double v = n(noise);
            // The index is unsigned, so the test must come before the subtraction; otherwise the
            // first samples would wrap to a huge index.
            if (t >= delay) v += 0.5 * far[t - delay];
            if (t >= delay + reflection) v += 0.15 * far[t - delay - reflection];
            // The near signal is indexed by the far end's position. It must therefore be empty or
            // at least as long as the far end.
            if (!near.empty()) v += near[t];
            // The sum is clamped before the cast because converting a double outside the range of
            // int16_t is undefined.
            mic[i] = int16_t(std::max(-32768.0, std::min(32767.0, std::round(v))));
        }
        // The canceller works in place on this copy, so mic still holds the input when the two
        // energies are compared.
        MediaPayloadPtr capture = Frame(mic.data(), uint32_t(frame), rate);
        aec.sInProcess(capture);
        // Two seconds are 2 * rate samples. With five seconds of signal, 100 of the 250 frames are
        // passed over and 150 are measured.
        if (start >= 2 * rate) {
            in += Energy(mic.data(), frame);
            out += Energy(Samples(capture), frame);
            ++frames;
            echoFrames += aec.GetIsEcho() ? 1 : 0;
        }
        // The far frame goes in after the capture of the same tick. With a delay of at least one
        // frame, 20 ms, an echo still reaches the microphone only after its source has been handed
        // over.
        aec.rInProcess(Frame(far.data() + start, uint32_t(frame), rate));
    }
    // Adding one to both sums keeps the ratio and the logarithm defined when either energy is
    // zero.
    run.erleDb = 10.0 * std::log10((in + 1.0) / (out + 1.0));
    run.echoShare = frames ? double(echoFrames) / frames : 0.0;
    return run;
}

}  // namespace

// The pool is shared by the whole process, so the ids taken here must be given back at the end:
// later tests expect to get 0 first.
TEST(SolicallManager, PoolsLendTwoIdsAndRefuseBadReturns) {
    ASSERT_TRUE(SolicallManager::PackageInited());
    EXPECT_TRUE(SolicallManager::PackageInited());
    const int16_t a = SolicallManager::GetAecChannelIdFromPool(), b = SolicallManager::GetAecChannelIdFromPool();
    EXPECT_EQ(0, a);
    EXPECT_EQ(1, b);
    // Both ids are lent out, so a third request gets the undefined id instead of waiting.
    EXPECT_EQ(kUndefinedChannelId, SolicallManager::GetAecChannelIdFromPool());
    SolicallManager::ReturnAecChannelIdToPool(a);
    HalynTest::LogCapture log;
    // Id 0 went back one line earlier, so this is a duplicate. The next two calls try the
    // undefined id and a negative one, and each of the three has its own assertion.
    SolicallManager::ReturnAecChannelIdToPool(a);
    SolicallManager::ReturnAecChannelIdToPool(kUndefinedChannelId);
    SolicallManager::ReturnAecChannelIdToPool(-2);
    EXPECT_TRUE(log.SawAssert("*i != channelId"));
    EXPECT_TRUE(log.SawAssert("channelId != kUndefinedChannelId"));
    EXPECT_TRUE(log.SawAssert("channelId >= 0"));
    // Returning 1 after 0 sets the order expected next. Had one of the refused returns been
    // stored, the third request would not come back undefined.
    SolicallManager::ReturnAecChannelIdToPool(b);
    EXPECT_EQ(0, SolicallManager::GetAecChannelIdFromPool());  // one copy of 0, then 1
    EXPECT_EQ(1, SolicallManager::GetAecChannelIdFromPool());
    EXPECT_EQ(kUndefinedChannelId, SolicallManager::GetAecChannelIdFromPool());
    SolicallManager::ReturnAecChannelIdToPool(0);
    SolicallManager::ReturnAecChannelIdToPool(1);
}

TEST(AcousticEchoCancellation, ChannelsRatesAndTheThirdCanceller) {
    // All three live at the same time, so the two ids in the pool run out and the third canceller
    // has to work without a channel.
    AcousticEchoCancellationPtr first = NewAec(), second = NewAec(), third = NewAec();
    first->rInProcess(Silence(32000));
    EXPECT_EQ(0, first->GetChannelId());
    second->rInProcess(Silence(16000));
    EXPECT_EQ(1, second->GetChannelId());
    third->rInProcess(Silence(16000));
    EXPECT_EQ(kUndefinedChannelId, third->GetChannelId());
    MediaPayloadPtr near = Silence(16000);
    // Without a channel the near frame must still be accepted, and the echo flag stays off.
    third->sInProcess(near);
    EXPECT_FALSE(third->GetIsEcho());

    // A far end at a new rate: the old channel is terminated, a fresh one taken.
    HalynTest::LogCapture log;
    // The info level is added for one call only and the old mask put back, so the setting does not
    // leak into other tests.
    const uint32_t mask = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(mask | HalynSystem::LogInfo);
    first->rInProcess(Silence(16000));
    HalynSystem::SetLogMask(mask);
    // The second canceller still holds 1, so getting 0 again shows that the old channel went back
    // before a new one was taken.
    EXPECT_EQ(0, first->GetChannelId());
    EXPECT_TRUE(log.Contains("Terminated Channel 0"));
    EXPECT_TRUE(log.Contains("Using Solicall on channel 0, rate 16000"));
    // A near end at another rate than the far end's is left alone.
    std::vector<int16_t> loud(640, 12000);
    MediaPayloadPtr at32 = Frame(loud.data(), 640, 32000);
    first->sInProcess(at32);
    EXPECT_FALSE(first->GetIsEcho());
    EXPECT_EQ(12000, Samples(at32)[100]);
    EXPECT_NE(std::string::npos, std::string(first->ToString().c_str()).find("iFrequency=16000\n"));

    // A stereo far end of whole 4-byte frames is used; another size is ignored.
    std::vector<int16_t> stereo(641, 100);
    // 641 samples are 1282 bytes, which four does not divide. The 640 samples of the next call are
    // 1280 bytes, or 320 stereo frames.
    first->rInProcess(Frame(stereo.data(), 641, 16000, 2));
    first->rInProcess(Frame(stereo.data(), 640, 16000, 2));
    EXPECT_EQ(0, first->GetChannelId());

    first->Terminate();
    EXPECT_EQ(kUndefinedChannelId, first->GetChannelId());
    EXPECT_FALSE(first->GetIsEcho());
    // Clearing the log makes sure that the assertion looked for below comes from the extra return
    // and not from an earlier step.
    log.Clear();
    SolicallManager::ReturnAecChannelIdToPool(0);  // Terminate returned it already
    EXPECT_TRUE(log.SawAssert("*i != channelId"));
}

TEST(AcousticEchoCancellation, DumpAndFrameEnergy) {
    const int16_t s[] = {3, -4};
    // The energy is a plain sum of squares with no division by the count: 9 + 16 = 25. A count of
    // zero gives zero.
    EXPECT_EQ(25.0, AcousticEchoCancellation::ComputeFrameEnergy(s, 2));
    EXPECT_EQ(0.0, AcousticEchoCancellation::ComputeFrameEnergy(s, 0));
    const int16_t extreme[] = {-32768, -32768};
    // Two full-scale squares add up to 2147483648, one more than a signed 32-bit integer holds, so
    // the sum has to be kept in a wider type.
    EXPECT_EQ(2.0 * 1073741824.0, AcousticEchoCancellation::ComputeFrameEnergy(extreme, 2));
    // The string copies the text before the temporary canceller and its dump are destroyed at the
    // end of the statement. No frame has been fed, so the frequency still reads 0.
    const std::string dump = NewAec()->ToString().c_str();
    const char *lines[] = {"sBitsPerSample=16\n",
                           "iFrequency=0\n",
                           "sFrameSize=5\n",
                           "sLookAheadSize=0\n",
                           "bDoNotChangeTheOutput=0\n",
                           "sDelaySize=2\n",
                           "sMaxAsyncSpeakerDelayAECParam=1\n",
                           "sMaxAsyncMicDelayAECParam=1\n",
                           "sSensitivityLevelAECParam=6\n",
                           "sAggressiveLevelAECParam=10\n",
                           "sAECHowlingLevelTreatment=10\n",
                           "sMaxCoefInAECParam=100\n",
                           "sMinCoefInAECParam=1\n",
                           "sAECTypeParam=8\n",
                           "sAECTailType=0\n",
                           "iNumberOfSamplesInHighConfidenceAECBurst=2000\n",
                           "sAECMinTailType=0\n",
                           "iNumberOfSamplesInAECBurst=2000\n",
                           "sAECMinOutputPercentageDuringEcho=0\n"};
    EXPECT_EQ(0u, dump.find("Solicall Version="));
    size_t at = 0;
    for (const char *line : lines) {
        // Each search starts at the previous match, so the lines must appear in the listed order.
        // After a miss the position stays put and the remaining lines are still checked.
        size_t found = dump.find(line, at);
        EXPECT_NE(std::string::npos, found) << line;
        at = found == std::string::npos ? at : found;
    }
}

TEST(AcousticEchoCancellation, CancelsASyntheticEchoPath) {
    for (uint32_t rate : {16000u, 48000u}) {
        std::vector<int16_t> far = SpeechLike(rate, 5);
        // The skip returns from the whole test, so a missing sox at the first rate also leaves out
        // the second.
        if (far.empty()) GTEST_SKIP() << "sox is not installed";
        for (int delayMs : {20, 50, 90}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, echo after " + std::to_string(delayMs) + " ms");
            // A new canceller for each delay keeps what was learned about one echo path from
            // helping with the next.
            AcousticEchoCancellationPtr aec = NewAec();
            EchoRun run = RunEchoPath(*aec, far, {}, rate, delayMs);
            std::printf("%5u Hz, echo after %2d ms: ERLE %.2f dB, echo flag on %.0f%% of frames\n", rate, delayMs,
                        run.erleDb, 100.0 * run.echoShare);
            // 15 dB means that the output holds at most about 1/32 of the microphone's energy.
            EXPECT_GE(run.erleDb, 15.0);
            EXPECT_GT(run.echoShare, 0.5);
        }
    }
}

TEST(AcousticEchoCancellation, NearEndAloneAndDoubleTalk) {
    const uint32_t rate = 16000;
    std::vector<int16_t> speech = SpeechLike(rate, 5);
    if (speech.empty()) GTEST_SKIP() << "sox is not installed";
    // The far end drives the loop in RunEchoPath, so it must be as long as the speech even though
    // it holds only zeros.
    std::vector<int16_t> silentFar(speech.size(), 0);
    AcousticEchoCancellationPtr aec = NewAec();
    EchoRun alone = RunEchoPath(*aec, silentFar, speech, rate, 50);
    // Within 3 dB either way the energy changes by less than a factor of two. With a silent far
    // end no measured frame may be flagged as echo.
    EXPECT_LT(std::fabs(alone.erleDb), 3.0);  // the near end passes
    EXPECT_EQ(0.0, alone.echoShare);

    // The far end and a different near talker at once.
    std::vector<int16_t> other(speech.size());
    // The near talker is a 140 Hz tone whose amplitude switches every quarter second. At 16000 Hz
    // samples 0 to 3999 peak at 1200, the next 4000 at 6000, and so on.
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = int16_t(6000.0 * std::sin(2 * M_PI * 140.0 * double(i) / rate) * ((i / (rate / 4)) % 2 ? 1 : 0.2));
    AcousticEchoCancellationPtr talk = NewAec();
    EchoRun both = RunEchoPath(*talk, speech, other, rate, 50);
    // Echo alone must be flagged in more than half of the frames; with a near talker on top it
    // must be fewer than half.
    EXPECT_LT(both.echoShare, 0.5);
}

TEST(AcousticEchoCancellation, TheNearEndPassesWithoutDelay) {
    for (uint32_t rate : {16000u, 48000u}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> speech = SpeechLike(rate, 3);
        if (speech.empty()) GTEST_SKIP() << "sox is not installed";
        const size_t frame = rate / 50;
        AcousticEchoCancellationPtr aec = NewAec();
        std::vector<int16_t> out;
        for (size_t start = 0; start + frame <= speech.size(); start += frame) {
            MediaPayloadPtr capture = Frame(speech.data() + start, uint32_t(frame), rate);
            aec->sInProcess(capture);
            // The processed frames are joined end to end, so index i in the output is the same
            // moment as index i in the speech.
            out.insert(out.end(), Samples(capture), Samples(capture) + frame);
            aec->rInProcess(Silence(rate));
        }
        // Match the output against the input at every lag up to two frames.
        const size_t skip = rate / 2, span = speech.size() - skip - 2 * frame;
        size_t best = 0;
        // A correlation cannot fall below -1, so the first lag always replaces this start value.
        double bestCorr = -2;
        for (size_t lag = 0; lag <= 2 * frame; lag += 1) {
            double ab = 0, aa = 0, bb = 0;
            for (size_t i = skip; i < skip + span; ++i) {
                ab += double(speech[i]) * out[i + lag];
                aa += double(speech[i]) * speech[i];
                bb += double(out[i + lag]) * out[i + lag];
            }
            // The small term keeps the division defined if one of the signals is silent over the
            // span.
            const double c = ab / std::sqrt(aa * bb + 1e-9);
            // The strict comparison keeps the smallest lag when two score the same.
            if (c > bestCorr) {
                bestCorr = c;
                best = lag;
            }
        }
        const double levelDb = 10.0 * std::log10(Energy(out.data() + skip, span) / Energy(speech.data() + skip, span));
        std::printf("%5u Hz near end alone: delay %zu samples, correlation %.4f, level %+.2f dB\n", rate, best,
                    bestCorr, levelDb);
        // Not even one sample of delay is allowed, at either rate.
        EXPECT_EQ(0u, best);
        // The canceller's DC notch shifts the phase of the lowest tones a little.
        EXPECT_GT(bestCorr, 0.9);
        EXPECT_NEAR(0.0, levelDb, 1.0);
    }
}

TEST(AcousticEchoCancellation, ANullFarFrameIsSilence) {
    // Two seconds of far-end speech through the echo path, then nobody talks:
    // the mixer hands a null frame, or a silent one, while the near end speaks.
    const uint32_t rate = 16000;
    const size_t frame = rate / 50;
    std::vector<int16_t> far = SpeechLike(rate, 2), near = SpeechLike(rate, 3);
    if (far.empty() || near.empty()) GTEST_SKIP() << "sox is not installed";
    // The null run is held to the same limits as the run with real silent frames.
    for (const bool null : {true, false}) {
        SCOPED_TRACE(null ? "null far frames" : "silent far frames");
        AcousticEchoCancellationPtr aec = NewAec();
        int frames = 0, echoFrames = 0;
        double in = 0, out = 0;
        for (size_t start = 0; start + frame <= far.size() + near.size(); start += frame) {
            // The two signals follow each other on one time line. The near index below relies on
            // the far end being a whole number of frames, here 32000 samples or 100 frames.
            const bool farTalks = start + frame <= far.size();
            std::vector<int16_t> mic(frame);
            for (size_t i = 0; i < frame; ++i) {
                const size_t t = start + i;
                // 800 samples are 50 ms, so the echo goes on for two and a half frames after the
                // far end stops. The lower bound is tested first because the subtraction is
                // unsigned.
                double v = t >= 800 && t - 800 < far.size() ? 0.5 * far[t - 800] : 0.0;
                if (!farTalks) v += 0.5 * near[t - far.size()];
                mic[i] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
            }
            MediaPayloadPtr capture = Frame(mic.data(), uint32_t(frame), rate);
            aec->sInProcess(capture);
            // The first near-end frames still carry the far end's tail.
            if (start >= far.size() + 5 * frame) {
                // Counting starts five frames, or 100 ms, into the near speech, which is past the
                // 50 ms tail of the echo.
                ++frames;
                echoFrames += aec->GetIsEcho() ? 1 : 0;
                in += Energy(mic.data(), frame);
                out += Energy(Samples(capture), frame);
            }
            if (farTalks)
                aec->rInProcess(Frame(far.data() + start, uint32_t(frame), rate));
            else
                aec->rInProcess(null ? MediaPayloadPtr() : Silence(rate));
        }
        const double share = double(echoFrames) / frames, levelDb = 10.0 * std::log10(out / in);
        std::printf("%s: echo flag on %.1f%% of near-end frames, near-end level %+.2f dB\n",
                    null ? "null far frames" : "silent far frames", 100.0 * share, levelDb);
        // Three seconds of near speech are 150 frames, of which 145 are counted. Two flagged
        // frames give 1.4% and pass; three give 2.1% and fail.
        EXPECT_LT(share, 0.02);
        EXPECT_NEAR(0.0, levelDb, 1.0);
    }
}

TEST(AutomaticGainControl, RatesLevelsAndChannels) {
    AutomaticGainControlPtr agc = AutomaticGainControl::Create(TimeSpan(), false);
    // -30 dBFS: raised after the gain has had time to move.
    const uint32_t rate = 16000, frame = rate / 50;
    std::vector<int16_t> quiet(frame);
    double first = 0, last = 0;
    // 200 frames of 20 ms are four seconds of signal.
    for (int k = 0; k < 200; ++k) {
        // The phase runs on from frame to frame through k * frame + i. Each frame holds six whole
        // cycles of the 300 Hz tone, so the input energy stays practically constant and a rise
        // comes from the gain.
        for (uint32_t i = 0; i < frame; ++i)
            quiet[i] = int16_t(1036.0 * std::sin(2 * M_PI * 300.0 * double(k * frame + i) / rate));
        const double before = Energy(quiet.data(), frame);
        // The size is given in bytes, 640 for 320 samples, and the buffer is rewritten in place.
        // This is why the input energy is taken before the call.
        agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(quiet.data()), int(frame * 2), rate, 30, 300, 0);
        if (k == 0) first = before;
        last = Energy(quiet.data(), frame);
    }
    // Twice the energy is a rise of 3 dB, measured from the first input frame to the last output
    // frame.
    EXPECT_GT(last, 2.0 * first);
    const int16_t channel = agc->GetChannelId();
    EXPECT_NE(kUndefinedChannelId, channel);
    agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(quiet.data()), int(frame * 2), rate, 30, 300, 0);
    EXPECT_EQ(channel, agc->GetChannelId());  // same arguments: initialised once
    // A new maximum level re-initialises on a new channel.
    agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(quiet.data()), int(frame * 2), rate, 30,
                                   AutomaticGainControl::MaximumLevelForCaptureVolume(50), 0);
    EXPECT_NE(channel, agc->GetChannelId());
    EXPECT_NE(kUndefinedChannelId, agc->GetChannelId());

    HalynTest::LogCapture log;
    // 882 samples are 20 ms at 44100 Hz, a rate the gain control refuses. The call must assert and
    // leave the samples alone.
    std::vector<int16_t> odd(882, 1234);
    agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(odd.data()), 882 * 2, 44100, 30, 300, 0);
    EXPECT_EQ(1234, odd[500]);
    EXPECT_TRUE(log.SawAssert("rate == 48000 || rate == 32000|| rate == 16000 || rate == 8000"));
    agc->Terminate();
    EXPECT_EQ(kUndefinedChannelId, agc->GetChannelId());
}

TEST(AutomaticGainControl, MaximumLevelFollowsTheCaptureVolume) {
    // The level is flat up to 30 and from 70 on. At 50, halfway between, it is the midpoint of the
    // two ends: (30 + 3000) / 2 = 1515.
    const struct { int v, level; } cases[] = {{0, 30}, {30, 30}, {50, 1515}, {70, 3000}, {100, 3000}};
    for (const auto &c : cases) EXPECT_EQ(c.level, AutomaticGainControl::MaximumLevelForCaptureVolume(c.v)) << c.v;
}
