// One 20 ms render mix: N positioned talkers into a 48 kHz stereo frame,
// all at 16 kHz (one resample of the sum) or at alternating 16 and 32 kHz
// (each talker resampled). Target: 16 talkers within 60 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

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

void BM_MixerMix(benchmark::State &state, int sources, bool mixed) {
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

// Named BM_MixerMix/<sources>/<sameRate|mixedRates>.
const bool registered = [] {
    for (int sources : {1, 4, 16})
        for (bool mixed : {false, true}) {
            std::string name = "BM_MixerMix/" + std::to_string(sources) + (mixed ? "/mixedRates" : "/sameRate");
            benchmark::RegisterBenchmark(name.c_str(), BM_MixerMix, sources, mixed)->Unit(benchmark::kMicrosecond);
        }
    return true;
}();

}  // namespace
