// The capture and render rings between the I/O threads and the engine: one
// 10 ms block in and out, the work of each ring callback. Target: 2 us.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/Sources/HNA/Library/RingQueue.h"

namespace {

void BM_RingQueueAddGet(benchmark::State &state) {
    const uint32_t n = uint32_t(state.range(0));
    Hna::RingQueue<int16_t> q(7680);
    std::vector<int16_t> in(n, 7), out(n);
    for (auto _ : state) {
        q.addItems(in.data(), n);
        q.getItems(out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_RingQueueAddGet)->Arg(441)->Arg(480)->Arg(960);
