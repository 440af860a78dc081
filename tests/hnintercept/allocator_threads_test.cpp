// ctest-labels: tsan
#include "hnintercept/HncMemoryallocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Hook blocks carry a mark in front of what the library sees, so a block
// released to the wrong allocator is counted instead of crashing the heap.
constexpr size_t kMark = 16;
std::atomic<long> g_hookLive{0};
std::atomic<long> g_strays{0};

void *Malloc(size_t n) {
    auto *p = static_cast<unsigned char *>(std::malloc(n + kMark));
    if (!p) return nullptr;
    std::memcpy(p, "hookhookhookhook", kMark);
    g_hookLive.fetch_add(1);
    return p + kMark;
}
void Free(void *p) {
    auto *raw = static_cast<unsigned char *>(p) - kMark;
    if (std::memcmp(raw, "hookhookhookhook", kMark) != 0) {
        g_strays.fetch_add(1);
        return;  // not ours: leave it rather than corrupt the heap
    }
    std::memset(raw, 0, kMark);
    g_hookLive.fetch_sub(1);
    std::free(raw);
}
void *Realloc(void *p, size_t n) {
    if (!p) return Malloc(n);
    void *q = Malloc(n);
    if (q) {
        std::memcpy(q, p, n);  // every block of this test is at least n long
        Free(p);
    }
    return q;
}
void *Calloc(size_t c, size_t n) {
    void *p = Malloc(c * n);
    if (p) std::memset(p, 0, c * n);
    return p;
}

// Requests on several threads while another installs and clears the hooks,
// as a first request that initialises implicitly does: every block goes back
// to the allocator that made it, and the hook slots are read atomically.
TEST(AllocatorThreads, BlocksFollowTheirAllocatorWhileHooksChange) {
    hn_sdk_config hooks{};
    hooks.malloc_hook = Malloc;
    hooks.free_hook = Free;
    hooks.realloc_hook = Realloc;
    hooks.calloc_hook = Calloc;
    const long poolBefore = static_cast<long>(gCurrentAllocatedMemory);
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&stop, t] {
            std::vector<void *> held;
            for (int i = 0; !stop.load() || !held.empty(); ++i) {
                if (!stop.load() && held.size() < 64) {
                    void *p = (i + t) % 3 == 0 ? hn_calloc_internal(4, 8) : hn_malloc_internal(32);
                    if (i % 7 == 0) p = hn_realloc_internal(p, 24);
                    if (p) held.push_back(p);
                } else {
                    hn_free_internal(held.back());
                    held.pop_back();
                }
            }
        });
    }
    for (int round = 0; round < 2000; ++round) {
        ASSERT_EQ(0, hn_memory_install_hooks(&hooks));
        std::this_thread::yield();
        hn_memory_clear_hooks();
    }
    stop.store(true);
    for (auto &u : users) u.join();
    EXPECT_EQ(0, g_strays.load());
    EXPECT_EQ(0, g_hookLive.load());
    EXPECT_EQ(0, hn_memory_live_hook_blocks());
    EXPECT_EQ(poolBefore, static_cast<long>(gCurrentAllocatedMemory));
}

}  // namespace
