// Pool allocation against the platform heap for the sizes the library uses,
// on one thread and on four sharing the pool's one lock.
#include "halyn/hn_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// A few blocks in flight per iteration, as a frame's buffers are.
constexpr int kBatch = 8;

void BM_PoolMallocFree(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    void *blocks[kBatch];
    for (auto _ : state) {
        for (void *&b : blocks) b = hn_pool_malloc_internal(size);
        benchmark::DoNotOptimize(blocks);
        for (void *b : blocks) hn_pool_free_internal(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocFree(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    void *blocks[kBatch];
    for (auto _ : state) {
        for (void *&b : blocks) b = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void *b : blocks) std::free(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PoolMemalign128(benchmark::State &state) {
    void *blocks[kBatch];
    for (auto _ : state) {
        for (void *&b : blocks) b = hn_pool_memalign_internal(128, 1920);
        benchmark::DoNotOptimize(blocks);
        for (void *b : blocks) hn_pool_aligned_free_internal(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PosixMemalign128(benchmark::State &state) {
    void *blocks[kBatch];
    for (auto _ : state) {
        for (void *&b : blocks)
            if (posix_memalign(&b, 128, 1920) != 0) b = nullptr;
        benchmark::DoNotOptimize(blocks);
        for (void *b : blocks) std::free(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// 3840 (a stereo frame) and 8192 lie above the largest class.
#define HN_SIZES Arg(16)->Arg(128)->Arg(180)->Arg(2560)->Arg(3840)->Arg(8192)
BENCHMARK(BM_PoolMallocFree)->HN_SIZES->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocFree)->HN_SIZES->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolMemalign128)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PosixMemalign128)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
