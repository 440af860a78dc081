// The per-tick work of the render path on media payloads: make, mix and free
// a 20 ms frame per talker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "halyn.core/MediaPayload.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

void FillTone(MediaPayload &p, double frequency, double amplitude) {
    const MediaFormat &f = p.GetMediaFormat();
    uint32_t values = p.GetPayloadDataSize() / 2;
    uint32_t channels = f.GetChannelsPerSample();
    for (uint32_t i = 0; i < values; ++i) {
        double t = double(i / channels) / f.GetSamplesPerSecond();
        int16_t s = int16_t(amplitude * std::sin(2 * M_PI * frequency * t));
        std::memcpy(p.GetPayloadData() + 2 * i, &s, 2);
    }
}

}  // namespace

// range(0): bytes per frame (1920 = 20 ms mono at 48 kHz, 3840 = stereo).
static void BM_PayloadMix(benchmark::State &state) {
    uint32_t bytes = uint32_t(state.range(0));
    MediaFormat f(HalynCore::CodecTypeNone, 48000, 16, bytes == 1920 ? 1 : 2);
    MediaPayload a(f, bytes), b(f, bytes);
    FillTone(a, 440, 8000);
    FillTone(b, 660, 8000);
    for (auto _ : state) {
        a.Mix(b);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_PayloadMix)->Arg(1920)->Arg(3840);

// Three talkers at 48 kHz stereo: per tick, each talker's frame is made, the
// three are mixed into a fresh output frame, and everything is freed.
static void BM_PayloadMix3Talkers48k(benchmark::State &state) {
    MediaFormat f(HalynCore::CodecTypeNone, 48000, 16, 2);
    const uint32_t bytes = 3840;
    MediaPayload talkers[3] = {MediaPayload(f, bytes), MediaPayload(f, bytes), MediaPayload(f, bytes)};
    FillTone(talkers[0], 300, 9000);
    FillTone(talkers[1], 500, 9000);
    FillTone(talkers[2], 700, 9000);
    for (auto _ : state) {
        MediaPayloadPtr out(new MediaPayload(f, bytes));
        for (const MediaPayload &t : talkers) {
            MediaPayloadPtr frame = t.DeepCopy();
            out->Mix(*frame);
        }
        benchmark::DoNotOptimize(out->GetPayloadData());
    }
}
BENCHMARK(BM_PayloadMix3Talkers48k);

static void BM_ConvertToMono(benchmark::State &state) {
    MediaFormat f(HalynCore::CodecTypeNone, 48000, 16, 2);
    MediaPayload p(f, 3840);
    FillTone(p, 440, 12000);
    for (auto _ : state) {
        MediaPayloadPtr mono = p.ConvertToMono();
        benchmark::DoNotOptimize(mono->GetPayloadData());
    }
}
BENCHMARK(BM_ConvertToMono);
