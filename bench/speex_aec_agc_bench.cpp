// Echo cancellation and gain control per 20 ms frame, through the media
// layer's wrappers and as the speexdsp calls alone. The canceller's target
// is 0.35 ms per frame at 48 kHz.
#include <benchmark/benchmark.h>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/AcousticEchoCancellation.h"
#include "halyn.media/AutomaticGainControl.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

std::vector<int16_t> Noise(size_t n, unsigned seed, double amplitude) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, amplitude);
    std::vector<int16_t> v(n);
    for (int16_t &x : v) x = int16_t(std::max(-32768.0, std::min(32767.0, d(rng))));
    return v;
}

MediaPayloadPtr Frame(const int16_t *s, uint32_t n, uint32_t rate) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1), n * 2));
    std::memcpy(p->GetPayloadData(), s, n * 2);
    return p;
}

void BM_SpeexAecLayer(benchmark::State &state) {
    const uint32_t rate = uint32_t(state.range(0)), frame = rate / 50;
    std::vector<int16_t> far = Noise(frame * 50, 1, 3000), mic = Noise(frame * 50, 2, 1500);
    HalynMedia::AcousticEchoCancellationPtr aec =
        HalynMedia::AcousticEchoCancellation::Create(HalynSystem::TimeSpan(), HalynSystem::TimeSpan());
    size_t k = 0;
    for (auto _ : state) {
        const size_t at = (k++ % 50) * frame;
        MediaPayloadPtr capture = Frame(mic.data() + at, frame, rate);
        aec->sInProcess(capture);
        aec->rInProcess(Frame(far.data() + at, frame, rate));
    }
}

// speexdsp alone, with the tail as argument (rate / 4 or rate / 10); the
// kit runs the canceller without a residual-echo stage after it.
void BM_SpeexAecAlone(benchmark::State &state) {
    const int rate = int(state.range(0)), frame = rate / 50, tail = int(state.range(1));
    SpeexEchoState *st = speex_echo_state_init(frame, tail);
    int r = rate;
    speex_echo_ctl(st, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
    std::vector<int16_t> far = Noise(size_t(frame) * 50, 1, 3000), mic = Noise(size_t(frame) * 50, 2, 1500);
    std::vector<int16_t> out(static_cast<size_t>(frame));
    size_t k = 0;
    for (auto _ : state) {
        const size_t at = (k++ % 50) * size_t(frame);
        speex_echo_cancellation(st, mic.data() + at, far.data() + at, out.data());
    }
    speex_echo_state_destroy(st);
}

void BM_SpeexAgcLayer(benchmark::State &state) {
    const int rate = int(state.range(0)), frame = rate / 50;
    HalynMedia::AutomaticGainControlPtr agc = HalynMedia::AutomaticGainControl::Create(HalynSystem::TimeSpan(), false);
    std::vector<int16_t> in = Noise(size_t(frame) * 50, 3, 500);
    std::vector<int16_t> f(static_cast<size_t>(frame));
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(f.data(), in.data() + (k++ % 50) * size_t(frame), size_t(frame) * 2);
        agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(f.data()), frame * 2, rate, 30, 300, 0);
    }
}

void BM_SpeexAgcAlone(benchmark::State &state) {
    const int rate = int(state.range(0)), frame = rate / 50;
    SpeexPreprocessState *pp = speex_preprocess_state_init(frame, rate);
    int on = 1, off = 0, maxGain = 20;
    float level = 8000.0f;
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_AGC, &on);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    speex_preprocess_ctl(pp, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGain);
    std::vector<int16_t> in = Noise(size_t(frame) * 50, 3, 500);
    std::vector<int16_t> f(static_cast<size_t>(frame));
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(f.data(), in.data() + (k++ % 50) * size_t(frame), size_t(frame) * 2);
        speex_preprocess_run(pp, f.data());
    }
    speex_preprocess_state_destroy(pp);
}

}  // namespace

BENCHMARK(BM_SpeexAecLayer)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexAecAlone)
    ->Args({16000, 4000})
    ->Args({16000, 1600})
    ->Args({48000, 12000})
    ->Args({48000, 4800})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexAgcLayer)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexAgcAlone)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);
