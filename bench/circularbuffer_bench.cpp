// A circular media buffer read with resampling to another output rate, as
// injected audio is read on every tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.media/CircularMediaBuffer.h"

void BM_CircularBufferReadResample(benchmark::State &state) {
    const HalynCore::MediaFormat in(HalynCore::CodecTypeNone, 16000, 16, 1);
    std::vector<int16_t> data(16000 * 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t((i * 37) % 4000 - 2000);
    HalynMedia::CircularMediaBufferPtr buffer =
        HalynMedia::CircularMediaBuffer::Create(data.data(), uint32_t(data.size() * 2), in);
    buffer->SetOutMediaFormat(HalynCore::MediaFormat(HalynCore::CodecTypeNone, uint32_t(state.range(0)), 16, 1));
    for (auto _ : state) {
        HalynCore::MediaPayloadPtr p = buffer->Read();
        if (!p) {
            buffer->Rewind();
            continue;
        }
        benchmark::DoNotOptimize(p->GetPayloadData());
    }
}

BENCHMARK(BM_CircularBufferReadResample)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
