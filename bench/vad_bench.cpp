// The voice activity detector per 20 ms frame, manual and automatic, and the
// 100 Hz derumbler alone. Target: a detector frame within 40 µs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "HnMediaProc/HnVAD.h"
#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VadDecisions.h"

namespace {

// Feeds synthetic audio in 20 ms frames to a detector or a filter and times one frame per
// iteration. RunVad builds its input before the timed loop and keeps one detector object
// throughout, so state carries over between frames; BM_Derumbler does the same with one filter and
// a single repeated frame. The input switches every 15 frames between faint noise from -100 to 99
// and a loud sine whose phase runs on from frame to frame.
std::vector<int16_t> Speechy(uint32_t frame, int k) {
    std::vector<int16_t> f(frame);
    for (uint32_t i = 0; i < frame; ++i)
        f[i] = int16_t((k / 15) % 2 ? 6000.0 * std::sin(0.05 * double(k * frame + i)) : double((i * 7919) % 200) - 100);
    return f;
}

void RunVad(benchmark::State &state, uint32_t automatic) {
    const uint32_t rate = uint32_t(state.range(0)), frame = rate / 50;
    HnVADObj o = VadTest::Settings(rate, automatic);
    o.fadeSpeechTransitions = 1;
    if (HnVADInitialize(&o) != 0) {
        state.SkipWithError("init");
        return;
    }
    std::vector<std::vector<int16_t>> frames;
    // 60 frames make two rounds of 15 quiet and 15 loud ones. Frame 59 is loud and frame 0 quiet,
    // so wrapping round keeps the 300 ms alternation.
    for (int k = 0; k < 60; ++k) frames.push_back(Speechy(frame, k));
    size_t k = 0;
    for (auto _ : state) {
        std::vector<int16_t> &f = frames[k++ % frames.size()];
        HnVADProcess(&o, f.data(), frame);
        benchmark::DoNotOptimize(o.decision);
    }
    HnVADDestroy(&o);
}

void BM_VadManual(benchmark::State &state) { RunVad(state, 0); }
void BM_VadAuto(benchmark::State &state) { RunVad(state, 1); }

void BM_Derumbler(benchmark::State &state) {
    const uint32_t rate = uint32_t(state.range(0)), frame = rate / 50;
    SOSFilter f;
    SOSFilterCreateDerumbler100Hz(&f, rate);
    // Index 20 selects the sine: 20 / 15 is 1, which is odd.
    std::vector<int16_t> in = Speechy(frame, 20);
    double sink = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < frame; ++i) sink += SOSFilterProcess(&f, in[i]);
        benchmark::DoNotOptimize(sink);
    }
    SOSFilterFreeHeap(&f);
}

}  // namespace

BENCHMARK(BM_VadManual)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VadAuto)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Derumbler)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(48000)->Unit(benchmark::kMicrosecond);
