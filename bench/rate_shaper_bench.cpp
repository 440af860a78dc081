// One token decision of the queued mode.
#include <benchmark/benchmark.h>

#include "halyn.api/MessageRateShaper.h"

namespace {

int64_t g_now = 0;
int64_t Tick() { return g_now += 7; }

void BM_TryPopMessage(benchmark::State &state) {
    HalynApi::MessageRateShaper shaper(&Tick);
    shaper.setBucketSize(30);
    shaper.setMessageSpeed(15.0f);
    shaper.fillBucket();
    for (auto _ : state) benchmark::DoNotOptimize(shaper.tryPopMessage());
}
BENCHMARK(BM_TryPopMessage);

}  // namespace
