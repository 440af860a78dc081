// One 20 ms render mix: N positioned talkers into a 48 kHz stereo frame,
// all at 16 kHz (one resample of the sum) or at alternating 16 and 32 kHz
// (each talker resampled). Target: 16 talkers within 60 us.
#include <benchmark/benchmark.h>

#include <cmath>

#include "halyn.media.hna/HnaRenderContext.h"

using namespace HalynMediaHna;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

MediaPayloadPtr Talk(uint32_t rate, int k) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(0, rate, 16, 1), rate / 50 * 2));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < rate / 50; ++i) s[i] = int16_t(4000 * std::sin(0.01 * (k + 1) * i));
    return p;
}

void BM_MixerMix(benchmark::State &state) {
    const int sources = int(state.range(0));
    const bool mixed = state.range(1) != 0;
    auto ctx = HnaRenderContext::Create(48000);
    ctx->SetDistanceModel(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped);
    std::vector<HalynMedia::RenderDeviceSourcePtr> src;
    for (int i = 0; i < sources; ++i) {
        src.push_back(ctx->CreateSource().GetValue());
        src.back()->SetSpeakingPosition(HalynCore::Position(i - sources / 2.0, 0, -2, 0), false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < sources; ++i) {
            MediaPayloadPtr p = Talk(mixed && (i % 2) ? 32000 : 16000, i);
            src[size_t(i)]->Write(p, false);
        }
        state.ResumeTiming();
        MediaPayloadPtr m = ctx->Mix().GetValue();
        benchmark::DoNotOptimize(m.Get());
    }
}

}  // namespace

BENCHMARK(BM_MixerMix)
    ->ArgNames({"sources", "mixedRates"})
    ->Args({1, 0})->Args({4, 0})->Args({16, 0})
    ->Args({1, 1})->Args({4, 1})->Args({16, 1})
    ->Unit(benchmark::kMicrosecond);
