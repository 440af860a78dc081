#include "halyn/hn_memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>

namespace {

struct Counters {
    uint64_t hits, misses, alignedHits, alignedMisses, poolSize, alignedPoolSize, allocated;
    static Counters Now() {
        return {gMemPoolCacheHits, gMemPoolCacheMisses,     gAlignedMemPoolCacheHits, gAlignedMemPoolCacheMisses,
                gCurrentPoolSize,  gCurrentAlignedPoolSize, gCurrentAllocatedMemory};
    }
};

// Each test starts from empty caches so hits and misses are predictable.
class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        hn_pool_flush_internal();
        before = Counters::Now();
    }
    void TearDown() override { hn_pool_flush_internal(); }
    Counters before{};
};

const uint64_t kClasses[] = {16, 32, 64, 128, 180, 320, 640, 1280, 2560};

TEST_F(Pool, RequestsFallIntoTheFirstClassThatHoldsThem) {
    struct Case {
        size_t request;
        uint64_t classSize;
    } cases[] = {{1, 16},    {16, 16},   {17, 32},   {33, 64},    {100, 128},   {128, 128},  {129, 180},
                 {180, 180}, {181, 320}, {321, 640}, {641, 1280}, {1281, 2560}, {2560, 2560}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        hn_pool_flush_internal();
        Counters start = Counters::Now();
        void *p = hn_pool_malloc_internal(c.request);
        ASSERT_NE(nullptr, p);
        std::memset(p, 0x5a, c.classSize);  // the whole class is usable
        EXPECT_EQ(start.misses + 1, gMemPoolCacheMisses);
        EXPECT_EQ(start.allocated + c.request, gCurrentAllocatedMemory);
        hn_pool_free_internal(p);
        EXPECT_EQ(c.classSize, gCurrentPoolSize);
        EXPECT_EQ(start.allocated, gCurrentAllocatedMemory);
        // The largest request of the class reuses the cached block.
        void *q = hn_pool_malloc_internal(c.classSize);
        EXPECT_EQ(p, q);
        EXPECT_EQ(start.hits + 1, gMemPoolCacheHits);
        EXPECT_EQ(0u, gCurrentPoolSize);
        hn_pool_free_internal(q);
    }
}

TEST_F(Pool, CachedBlockIsReusedWithTheNewRequestedSize) {
    void *p = hn_pool_malloc_internal(100);
    hn_pool_free_internal(p);
    EXPECT_EQ(128u, gCurrentPoolSize);
    void *q = hn_pool_malloc_internal(120);
    EXPECT_EQ(p, q);
    EXPECT_EQ(before.hits + 1, gMemPoolCacheHits);
    EXPECT_EQ(before.misses + 1, gMemPoolCacheMisses);
    EXPECT_EQ(before.allocated + 120, gCurrentAllocatedMemory);
    hn_pool_free_internal(q);
    EXPECT_EQ(before.allocated, gCurrentAllocatedMemory);
}

TEST_F(Pool, LargeRequestsAreExactAndNeverCached) {
    void *p = hn_pool_malloc_internal(3000);
    ASSERT_NE(nullptr, p);
    std::memset(p, 1, 3000);
    EXPECT_EQ(before.misses + 1, gMemPoolCacheMisses);
    hn_pool_free_internal(p);
    EXPECT_EQ(0u, gCurrentPoolSize);
    void *q = hn_pool_malloc_internal(3000);
    EXPECT_EQ(before.misses + 2, gMemPoolCacheMisses);
    hn_pool_free_internal(q);
}

TEST_F(Pool, OnlyTheFirstFittingClassIsTried) {
    void *big = hn_pool_malloc_internal(64);
    hn_pool_free_internal(big);
    void *p = hn_pool_malloc_internal(17);
    EXPECT_NE(big, p);
    EXPECT_EQ(before.misses + 2, gMemPoolCacheMisses);
    EXPECT_EQ(before.hits, gMemPoolCacheHits);
    EXPECT_EQ(64u, gCurrentPoolSize);
    hn_pool_free_internal(p);
    EXPECT_EQ(64u + 32u, gCurrentPoolSize);
}

TEST_F(Pool, ReallocKeepsShrinkingBlocksAndMovesGrowingOnes) {
    char *p = static_cast<char *>(hn_pool_malloc_internal(100));
    for (int i = 0; i < 100; ++i) p[i] = static_cast<char>(i);
    EXPECT_EQ(p, hn_pool_realloc_internal(p, 50));
    EXPECT_EQ(before.allocated + 100, gCurrentAllocatedMemory);  // the old size stays recorded
    char *q = static_cast<char *>(hn_pool_realloc_internal(p, 200));
    ASSERT_NE(nullptr, q);
    EXPECT_NE(p, q);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<char>(i), q[i]);
    EXPECT_EQ(128u, gCurrentPoolSize);  // the old block went back to its class
    EXPECT_EQ(before.allocated + 200, gCurrentAllocatedMemory);
    EXPECT_EQ(p, hn_pool_malloc_internal(128));
    hn_pool_free_internal(p);
    EXPECT_EQ(nullptr, hn_pool_realloc_internal(q, 0));
    EXPECT_EQ(before.allocated, gCurrentAllocatedMemory);
    void *fresh = hn_pool_realloc_internal(nullptr, 10);
    ASSERT_NE(nullptr, fresh);
    hn_pool_free_internal(fresh);
}

TEST_F(Pool, FailedGrowthLeavesTheOldBlockValid) {
    char *p = static_cast<char *>(hn_pool_malloc_internal(100));
    ASSERT_NE(nullptr, p);
    std::memset(p, 0x42, 100);
    const size_t refused = SIZE_MAX - 8;  // no heap can give this
    EXPECT_EQ(nullptr, hn_pool_realloc_internal(p, refused));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0x42, p[i]);
    // The refused request still counts, as every request does.
    EXPECT_EQ(before.allocated + 100 + refused, gCurrentAllocatedMemory);
    gCurrentAllocatedMemory -= refused;
    hn_pool_free_internal(p);
    EXPECT_EQ(128u, gCurrentPoolSize);
    EXPECT_EQ(before.allocated, gCurrentAllocatedMemory);
}

TEST_F(Pool, ZeroSizesAndOverflowingCallocGiveNull) {
    EXPECT_EQ(nullptr, hn_pool_malloc_internal(0));
    EXPECT_EQ(nullptr, hn_pool_calloc_internal(0, 10));
    EXPECT_EQ(nullptr, hn_pool_calloc_internal(10, 0));
    EXPECT_EQ(nullptr, hn_pool_memalign_internal(128, 0));
    // count x size wraps to a small number: refused rather than under-allocated.
    EXPECT_EQ(nullptr, hn_pool_calloc_internal(SIZE_MAX / 2 + 2, 2));
    EXPECT_EQ(nullptr, hn_pool_calloc_internal(SIZE_MAX, SIZE_MAX));
    EXPECT_EQ(before.allocated, gCurrentAllocatedMemory);
    EXPECT_EQ(before.misses, gMemPoolCacheMisses);
    hn_pool_free_internal(nullptr);
    hn_pool_aligned_free_internal(nullptr);
    EXPECT_EQ(nullptr, hn_pool_strdup_internal(nullptr));
}

TEST_F(Pool, CallocZeroesARecycledBlock) {
    void *dirty = hn_pool_malloc_internal(64);
    std::memset(dirty, 0xab, 64);
    hn_pool_free_internal(dirty);
    unsigned char *p = static_cast<unsigned char *>(hn_pool_calloc_internal(8, 8));
    EXPECT_EQ(dirty, p);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, p[i]);
    hn_pool_free_internal(p);
}

TEST_F(Pool, StrdupCopiesTheTerminator) {
    char *copy = hn_pool_strdup_internal("halyn");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("halyn", copy);
    EXPECT_EQ(before.allocated + 6, gCurrentAllocatedMemory);
    hn_pool_free_internal(copy);
}

TEST_F(Pool, FlushEmptiesEveryClass) {
    void *normal[9], *aligned[9];
    for (int i = 0; i < 9; ++i) {
        normal[i] = hn_pool_malloc_internal(kClasses[i]);
        aligned[i] = hn_pool_memalign_internal(128, kClasses[i]);
    }
    void *held = hn_pool_malloc_internal(16);  // in use: untouched by the flush
    for (int i = 0; i < 9; ++i) {
        hn_pool_free_internal(normal[i]);
        hn_pool_aligned_free_internal(aligned[i]);
    }
    EXPECT_EQ(5220u, gCurrentPoolSize);
    EXPECT_EQ(5220u, gCurrentAlignedPoolSize);
    hn_pool_flush_internal();
    EXPECT_EQ(0u, gCurrentPoolSize);
    EXPECT_EQ(0u, gCurrentAlignedPoolSize);
    Counters mid = Counters::Now();
    for (int i = 0; i < 9; ++i) {
        normal[i] = hn_pool_malloc_internal(kClasses[i]);
        aligned[i] = hn_pool_memalign_internal(128, kClasses[i]);
    }
    EXPECT_EQ(mid.misses + 9, gMemPoolCacheMisses);
    EXPECT_EQ(mid.alignedMisses + 9, gAlignedMemPoolCacheMisses);
    EXPECT_EQ(mid.hits, gMemPoolCacheHits);
    EXPECT_EQ(mid.alignedHits, gAlignedMemPoolCacheHits);
    for (int i = 0; i < 9; ++i) {
        hn_pool_free_internal(normal[i]);
        hn_pool_aligned_free_internal(aligned[i]);
    }
    hn_pool_free_internal(held);
}

TEST_F(Pool, AlignedBlocksHonourTheirAlignment) {
    const size_t alignments[] = {0, 1, 16, 32, 64, 128, 256, 1024, 4096};
    const size_t sizes[] = {1, 100, 180, 2560, 3000, 10000};
    for (size_t a : alignments) {
        for (size_t n : sizes) {
            SCOPED_TRACE(testing::Message() << "alignment " << a << " size " << n);
            void *p = hn_pool_memalign_internal(a, n);
            ASSERT_NE(nullptr, p);
            size_t want = a < 16 ? 16 : a;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % want);
            std::memset(p, 0xcd, n);
            hn_pool_aligned_free_internal(p);
        }
    }
    EXPECT_EQ(before.allocated, gCurrentAllocatedMemory);
    EXPECT_EQ(nullptr, hn_pool_memalign_internal(24, 64));    // not a power of two
    EXPECT_EQ(nullptr, hn_pool_memalign_internal(8192, 64));  // beyond the largest alignment
}

TEST_F(Pool, CachedAlignedBlockIsReusedOnlyWhenAlignedEnough) {
    void *p = hn_pool_memalign_internal(128, 100);
    ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 128);
    EXPECT_EQ(before.alignedMisses + 1, gAlignedMemPoolCacheMisses);
    hn_pool_aligned_free_internal(p);
    EXPECT_EQ(128u, gCurrentAlignedPoolSize);
    EXPECT_EQ(0u, gCurrentPoolSize);  // aligned blocks have lists of their own
    void *q = hn_pool_memalign_internal(128, 120);
    EXPECT_EQ(p, q);
    EXPECT_EQ(before.alignedHits + 1, gAlignedMemPoolCacheHits);
    hn_pool_aligned_free_internal(q);
    if (reinterpret_cast<uintptr_t>(p) % 4096 != 0) {
        void *r = hn_pool_memalign_internal(4096, 128);
        EXPECT_NE(p, r);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(r) % 4096);
        EXPECT_EQ(before.alignedMisses + 2, gAlignedMemPoolCacheMisses);
        hn_pool_aligned_free_internal(r);
    }
    // A normal request never takes an aligned block.
    void *n = hn_pool_malloc_internal(128);
    EXPECT_EQ(before.misses + 1, gMemPoolCacheMisses);
    hn_pool_free_internal(n);
}

using PoolDeathTest = Pool;

TEST_F(PoolDeathTest, ForeignOrMismatchedBlocksStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto aborts = ::testing::KilledBySignal(SIGABRT);

    char *p = static_cast<char *>(hn_pool_malloc_internal(100));
    char saved = p[-48];
    p[-48] = 'x';  // the tag
    EXPECT_EXIT(hn_pool_free_internal(p), aborts, "");
    EXPECT_EXIT(hn_pool_realloc_internal(p, 500), aborts, "");
    p[-48] = saved;

#ifndef __SANITIZE_ADDRESS__  // reads in front of the platform block, which ASan reports first
    EXPECT_EXIT(hn_pool_aligned_free_internal(p), aborts, "");  // normal block, aligned release
#endif
    void *a = hn_pool_memalign_internal(128, 100);
    EXPECT_EXIT(hn_pool_free_internal(a), aborts, "");  // aligned block, normal release
    EXPECT_EXIT(hn_pool_realloc_internal(a, 10), aborts, "");
    hn_pool_aligned_free_internal(a);

    hn_pool_free_internal(p);
    EXPECT_EXIT(hn_pool_free_internal(p), aborts, "");  // released twice
    EXPECT_EXIT(hn_pool_aligned_free_internal(a), aborts, "");
}

}  // namespace
