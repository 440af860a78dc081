// One 20 ms render mix: N positioned talkers into a 48 kHz stereo frame,
// all at 16 kHz (one resample of the sum) or at alternating 16 and 32 kHz
// (each talker resampled). Target: 16 same-rate talkers within 60 us, and
// both cases within 1.3x of BM_MixerFloor, a bare loop of the same resamples
// and float multiply-adds over buffers made beforehand. Only the mix itself
// is timed: the talkers' payloads are made outside the clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.media/Resampler.h"

using namespace HalynMediaHna;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

const uint32_t kOutputRate = 48000;

uint32_t RateOf(int talker, bool mixed) { return mixed && (talker % 2) ? 32000 : 16000; }

void Fill(int16_t *s, uint32_t n, int k) {
    for (uint32_t i = 0; i < n; ++i) s[i] = int16_t(4000 * std::sin(0.01 * (k + 1) * i));
}

MediaPayloadPtr Talk(uint32_t rate, int k) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(0, rate, 16, 1), rate / 50 * 2));
    Fill(reinterpret_cast<int16_t *>(p->GetPayloadData()), rate / 50, k);
    return p;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_MixerMix(benchmark::State &state, int sources, bool mixed) {
    auto ctx = HnaRenderContext::Create(kOutputRate);
    ctx->SetDistanceModel(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped);
    std::vector<HalynMedia::RenderDeviceSourcePtr> src;
    for (int i = 0; i < sources; ++i) {
        src.push_back(ctx->CreateSource().GetValue());
        src.back()->SetSpeakingPosition(HalynCore::Position(i - sources / 2.0, 0, -2, 0), false);
    }
    for (auto _ : state) {
        for (int i = 0; i < sources; ++i) {
            MediaPayloadPtr p = Talk(RateOf(i, mixed), i);
            src[size_t(i)]->Write(p, false);
        }
        auto start = std::chrono::steady_clock::now();
        MediaPayloadPtr m = ctx->Mix().GetValue();
        benchmark::DoNotOptimize(m.Get());
        state.SetIterationTime(Seconds(start));
    }
}

// The same work with nothing around it: each talker resampled (mixed rates)
// with its own resampler, scaled into a float stereo sum, the sum clamped to
// 16 bits and resampled once (same rate).
void BM_MixerFloor(benchmark::State &state, int sources, bool mixed) {
    // As the mixer: the talkers' rate when they share one, else the output's.
    const uint32_t mixRate = mixed && sources > 1 ? kOutputRate : 16000;
    const uint32_t frames = mixRate / 50;
    std::vector<std::vector<int16_t>> in(static_cast<size_t>(sources));
    std::vector<std::unique_ptr<HalynMedia::Resampler>> talkerResamplers;
    for (int i = 0; i < sources; ++i) {
        in[size_t(i)].resize(RateOf(i, mixed) / 50);
        Fill(in[size_t(i)].data(), uint32_t(in[size_t(i)].size()), i);
        // Made and retuned as the mixer makes and retunes its own.
        talkerResamplers.emplace_back(new HalynMedia::Resampler(32000, 48000, 1, 3));
        talkerResamplers.back()->maybeResetRate(RateOf(i, mixed), mixRate);
    }
    HalynMedia::Resampler sumResampler(32000, kOutputRate, 2, 3);
    sumResampler.maybeResetRate(mixRate, kOutputRate);
    std::vector<int16_t> scratch(frames), sum16(2 * frames), out(2 * kOutputRate / 50);
    std::vector<float> sum(2 * frames);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int i = 0; i < sources; ++i) {
            const int16_t *s = in[size_t(i)].data();
            uint32_t n = uint32_t(in[size_t(i)].size());
            if (RateOf(i, mixed) != mixRate) {
                uint32_t inCount = n, outCount = frames;
                talkerResamplers[size_t(i)]->process(s, inCount, scratch.data(), outCount);
                s = scratch.data();
                n = outCount;
            }
            const float left = 0.02f * float(i + 1), right = 0.5f - left;
            for (uint32_t k = 0; k < n; ++k) {
                sum[2 * k] += float(s[k]) * left;
                sum[2 * k + 1] += float(s[k]) * right;
            }
        }
        for (uint32_t k = 0; k < 2 * frames; ++k) {
            float v = sum[k];
            v = v > 32767.0f ? 32767.0f : v;
            v = v < -32768.0f ? -32768.0f : v;
            sum16[k] = int16_t(v);
        }
        const int16_t *result = sum16.data();
        if (mixRate != kOutputRate) {
            uint32_t inCount = 2 * frames, outCount = uint32_t(out.size());
            sumResampler.process(sum16.data(), inCount, out.data(), outCount);
            result = out.data();
        }
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start));
    }
}

// Named BM_Mixer{Mix,Floor}/<sources>/<sameRate|mixedRates>.
const bool registered = [] {
    for (int sources : {1, 4, 16})
        for (bool mixed : {false, true}) {
            std::string suffix = "/" + std::to_string(sources) + (mixed ? "/mixedRates" : "/sameRate");
            benchmark::RegisterBenchmark(("BM_MixerMix" + suffix).c_str(), BM_MixerMix, sources, mixed)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_MixerFloor" + suffix).c_str(), BM_MixerFloor, sources, mixed)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    return true;
}();

}  // namespace
