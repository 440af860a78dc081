// ctest-labels: tsan
#include "halyn/hn_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Blocks handed out on several threads at once are never shared: each thread
// fills its blocks with its own byte and finds it intact on release.
TEST(PoolThreads, ConcurrentUseKeepsBlocksAndCountersConsistent) {
    hn_pool_flush_internal();
    const uint64_t allocated = gCurrentAllocatedMemory;
    const size_t sizes[] = {8, 16, 100, 180, 300, 2560, 3840};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &sizes, &damaged] {
            const unsigned char mark = static_cast<unsigned char>(0x10 + t);
            std::vector<std::pair<unsigned char *, size_t>> held;
            for (int i = 0; i < 4000; ++i) {
                size_t n = sizes[(i + t) % 7];
                bool aligned = i % 5 == 0;
                auto *p = static_cast<unsigned char *>(aligned ? hn_pool_memalign_internal(128, n)
                                                               : hn_pool_malloc_internal(n));
                if (!p) continue;
                std::memset(p, mark, n);
                held.emplace_back(p, aligned ? n | (size_t(1) << 63) : n);
                if (held.size() > 16 || i % 3 == 0) {
                    auto [q, tagged] = held.front();
                    held.erase(held.begin());
                    size_t len = tagged & ~(size_t(1) << 63);
                    for (size_t k = 0; k < len; ++k)
                        if (q[k] != mark) {
                            ++damaged;
                            break;
                        }
                    if (tagged >> 63)
                        hn_pool_aligned_free_internal(q);
                    else
                        hn_pool_free_internal(q);
                }
            }
            for (auto [q, tagged] : held) {
                if (tagged >> 63)
                    hn_pool_aligned_free_internal(q);
                else
                    hn_pool_free_internal(q);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, damaged.load());
    EXPECT_EQ(allocated, gCurrentAllocatedMemory);
    hn_pool_flush_internal();
    EXPECT_EQ(0u, gCurrentPoolSize);
    EXPECT_EQ(0u, gCurrentAlignedPoolSize);
}

}  // namespace
