// Automatic voice detection on espeak-ng speech (-26 dBFS, a 10 s lead-in of
// noise alone, then 3 s pauses) in white noise, pink noise and a babble of
// six espeak-ng voices, at 16 and 48 kHz. Each case prints the share of
// speech frames detected and of false alarms on noise at least 0.6 s from
// speech, before the first speech and after it apart, beside the detector's
// figures before its noise estimates were bounded (on signals with a 3 s
// lead-in) and beside WebRTC's voice detection on the same frames when that
// library is there. Goal: >= 95% detected at 10 dB and >= 85% at 5 dB, <= 5%
// false alarms before and after the first speech at 20, 10 and 5 dB, white,
// pink and babble; clean and 20 dB no more than a point worse than before
// (detection, and false alarms after the first speech). A case that misses
// its goal ends with an error (babble's false alarms do: the band rules take
// a babble of voices for speech).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HnMediaProc/VadDecisions.h"
#include "support/SpeechInNoise.h"

#ifdef HALYN_HAVE_WEBRTC_APM
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>
#endif

namespace {

using HalynTest::DetectionScore;
using HalynTest::SpeechTrack;

const double kClean = 1000;  // SNR standing for no noise

struct Signals {
    SpeechTrack track;
    std::vector<double> white, pink, babble;
};

const char *const kNoiseNames[] = {"white", "babble", "pink"};

const Signals &SignalsAt(uint32_t rate) {
    static std::map<uint32_t, std::unique_ptr<Signals>> cache;
    std::unique_ptr<Signals> &s = cache[rate];
    if (!s) {
        s.reset(new Signals);
        s->track = HalynTest::SpeechWithPauses(rate, -26.0, 3.0, 10.0);
        s->white = HalynTest::WhiteNoise(s->track.clean.size());
        s->pink = HalynTest::PinkNoise(rate, s->track.clean.size());
        s->babble = HalynTest::Babble(rate, s->track.clean.size());
    }
    return *s;
}

#ifdef HALYN_HAVE_WEBRTC_APM
// Two 10 ms frames per 20 ms frame; speech when either half has voice.
std::vector<uint8_t> RunWebRtc(const std::vector<int16_t> &pcm, uint32_t rate) {
    std::vector<uint8_t> d;
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return d;
    apm->voice_detection()->Enable(true);
    apm->voice_detection()->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood);
    webrtc::AudioFrame frame;
    const size_t half = rate / 100;
    for (size_t at = 0; at + 2 * half <= pcm.size(); at += 2 * half) {
        bool voice = false;
        for (int h = 0; h < 2; ++h) {
            frame.sample_rate_hz_ = int(rate);
            frame.num_channels_ = 1;
            frame.samples_per_channel_ = half;
            std::copy(pcm.begin() + long(at + h * half), pcm.begin() + long(at + (h + 1) * half), frame.data_);
            if (apm->ProcessStream(&frame) == 0) voice = voice || apm->voice_detection()->stream_has_voice();
        }
        d.push_back(voice);
    }
    return d;
}
#endif

// The detector before its noise estimates were bounded, on these signals
// with a 3 s lead-in (percent detected, percent false alarms).
struct Baseline {
    uint32_t rate;
    int noise;
    double snr, detected, alarms;
};
const Baseline kBaseline[] = {
    {16000, 0, kClean, 99.5, 0.0}, {16000, 0, 20, 99.2, 0.0}, {16000, 0, 10, 43.7, 0.0},
    {16000, 0, 5, 42.2, 0.0},      {16000, 0, 0, 35.4, 0.0},  {16000, 1, 20, 99.3, 23.6},
    {16000, 1, 10, 45.8, 23.6},    {16000, 1, 5, 40.5, 26.0}, {16000, 1, 0, 36.4, 26.0},
    {48000, 0, kClean, 99.1, 0.0}, {48000, 0, 20, 99.1, 1.9}, {48000, 0, 10, 44.6, 1.9},
    {48000, 0, 5, 44.2, 1.9},      {48000, 0, 0, 39.2, 1.9},  {48000, 1, 20, 98.9, 23.7},
    {48000, 1, 10, 45.7, 23.6},    {48000, 1, 5, 39.4, 26.0}, {48000, 1, 0, 34.0, 26.0},
};

void BM_VadInNoise(benchmark::State &state) {
    const uint32_t rate = uint32_t(state.range(0));
    const int noise = int(state.range(1));  // 0 white, 1 babble, 2 pink
    const double snr = state.range(2) < 0 ? kClean : double(state.range(2));
    const Signals &s = SignalsAt(rate);
    if (s.track.clean.empty() || s.babble.empty() || s.pink.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    const std::vector<double> none;
    const std::vector<double> *noises[] = {&s.white, &s.babble, &s.pink};
    const std::vector<int16_t> pcm = HalynTest::MixAtSnr(s.track, snr == kClean ? none : *noises[noise], snr);
    DetectionScore score;
    for (auto _ : state) {
        score = HalynTest::Score(s.track, VadTest::Decisions(pcm, rate, 1));
        benchmark::DoNotOptimize(score);
    }
    state.counters["detected%"] = 100 * score.speechDetected;
    state.counters["falseAlarm%"] = 100 * score.falseAlarms;
    state.counters["alarmBeforeSpeech%"] = 100 * score.alarmsBeforeSpeech;
    state.counters["alarmAfterSpeech%"] = 100 * score.alarmsAfterSpeech;
#ifdef HALYN_HAVE_WEBRTC_APM
    const DetectionScore w = HalynTest::Score(s.track, RunWebRtc(pcm, rate));
    state.counters["webrtcDetected%"] = 100 * w.speechDetected;
    state.counters["webrtcFalseAlarm%"] = 100 * w.falseAlarms;
#endif
    const Baseline *before = nullptr;
    for (const Baseline &b : kBaseline)
        if (b.rate == rate && b.snr == snr && b.noise == (snr == kClean ? 0 : noise)) before = &b;
    std::printf(
        "%5u Hz %-6s %5s dB: detected %5.1f%%, false alarms %5.1f%% (before the first speech %5.1f%%, after it "
        "%5.1f%%)",
        rate, kNoiseNames[noise], snr == kClean ? "clean" : std::to_string(int(snr)).c_str(),
        100 * score.speechDetected, 100 * score.falseAlarms, 100 * score.alarmsBeforeSpeech,
        100 * score.alarmsAfterSpeech);
    if (before) std::printf("   unbounded: detected %5.1f%%, false alarms %5.1f%%", before->detected, before->alarms);
#ifdef HALYN_HAVE_WEBRTC_APM
    std::printf("   webrtc: detected %5.1f%%, false alarms %5.1f%%", 100 * w.speechDetected, 100 * w.falseAlarms);
#endif
    std::printf("\n");
    std::string missed;
    if (snr == 10 && score.speechDetected < 0.95) missed = "under 95% detected at 10 dB";
    if (snr == 5 && score.speechDetected < 0.85) missed = "under 85% detected at 5 dB";
    if (snr != kClean && snr >= 5 && score.alarmsBeforeSpeech > 0.05) missed = "over 5% false alarms before speech";
    if (snr != kClean && snr >= 5 && score.alarmsAfterSpeech > 0.05) missed = "over 5% false alarms after speech";
    if (before && snr >= 20 &&
        (100 * score.speechDetected < before->detected - 1.0 || 100 * score.alarmsAfterSpeech > before->alarms + 1.0))
        missed = "clean or 20 dB more than a point worse than before";
    if (!missed.empty()) state.SkipWithError(missed.c_str());
}

void Cases(benchmark::internal::Benchmark *b) {
    for (int rate : {16000, 48000})
        for (int noise : {0, 2, 1})
            for (int snr : {-1, 20, 10, 5, 0}) {
                if (snr == -1 && noise != 0) continue;
                b->Args({rate, noise, snr});
            }
}

}  // namespace

BENCHMARK(BM_VadInNoise)
    ->Apply(Cases)
    ->ArgNames({"rate", "noise", "snr"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
