#include "halyn.system/MemoryAllocator.h"
#include "hnintercept/HncMemoryallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Application hooks over the C heap that remember which blocks they made, so a
// block released to the wrong allocator shows up.
struct HookLedger {
    std::set<void *> plain, aligned;
    int calls = 0;
    int strays = 0;  // releases of a block the hooks never made
} g_ledger;

void *Malloc(size_t n) {
    ++g_ledger.calls;
    void *p = std::malloc(n);
    if (p) g_ledger.plain.insert(p);
    return p;
}
void Free(void *p) {
    ++g_ledger.calls;
    if (!g_ledger.plain.erase(p)) ++g_ledger.strays;
    std::free(p);
}
void *Realloc(void *p, size_t n) {
    ++g_ledger.calls;
    if (p && !g_ledger.plain.erase(p)) ++g_ledger.strays;
    void *q = std::realloc(p, n);
    if (q) g_ledger.plain.insert(q);
    return q;
}
void *Calloc(size_t c, size_t n) {
    ++g_ledger.calls;
    void *p = std::calloc(c, n);
    if (p) g_ledger.plain.insert(p);
    return p;
}
void *MemAlign(size_t a, size_t n) {
    ++g_ledger.calls;
    void *p = nullptr;
    if (posix_memalign(&p, a, n) != 0) return nullptr;
    g_ledger.aligned.insert(p);
    return p;
}
void MemAlignFree(void *p) {
    ++g_ledger.calls;
    if (!g_ledger.aligned.erase(p)) ++g_ledger.strays;
    std::free(p);
}

hn_sdk_config WithHooks(bool plain, bool aligned) {
    hn_sdk_config c{};
    if (plain) {
        c.malloc_hook = Malloc;
        c.free_hook = Free;
        c.realloc_hook = Realloc;
        c.calloc_hook = Calloc;
    }
    if (aligned) {
        c.memalign_hook = MemAlign;
        c.memalign_free_hook = MemAlignFree;
    }
    return c;
}

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        g_ledger = HookLedger{};
        hn_pool_flush_internal();
    }
    void TearDown() override {
        hn_memory_clear_hooks();
        EXPECT_TRUE(g_ledger.plain.empty());
        EXPECT_TRUE(g_ledger.aligned.empty());
        EXPECT_EQ(0, g_ledger.strays);
    }
};

TEST_F(Hooks, OnlyWholeSetsAreInstalled) {
    struct Case {
        const char *name;
        bool malloc, free, realloc, calloc, memalign, memalignFree;
        int result;
    } cases[] = {
        {"none", 0, 0, 0, 0, 0, 0, 0},
        {"plain set", 1, 1, 1, 1, 0, 0, 0},
        {"aligned pair", 0, 0, 0, 0, 1, 1, 0},
        {"all six", 1, 1, 1, 1, 1, 1, 0},
        {"malloc alone", 1, 0, 0, 0, 0, 0, 1008},
        {"free alone", 0, 1, 0, 0, 0, 0, 1008},
        {"no calloc", 1, 1, 1, 0, 1, 1, 1008},
        {"no realloc", 1, 1, 0, 1, 0, 0, 1008},
        {"memalign without its free", 1, 1, 1, 1, 1, 0, 1008},
        {"aligned free alone", 0, 0, 0, 0, 0, 1, 1008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hn_memory_clear_hooks();
        // A refused set must leave the previous slots as they were.
        hn_sdk_config previous = WithHooks(true, true);
        ASSERT_EQ(0, hn_memory_install_hooks(&previous));
        hn_sdk_config config{};
        if (c.malloc) config.malloc_hook = Malloc;
        if (c.free) config.free_hook = Free;
        if (c.realloc) config.realloc_hook = Realloc;
        if (c.calloc) config.calloc_hook = Calloc;
        if (c.memalign) config.memalign_hook = MemAlign;
        if (c.memalignFree) config.memalign_free_hook = MemAlignFree;
        EXPECT_EQ(c.result, hn_memory_install_hooks(&config));
        const hn_sdk_config &now = c.result == 0 ? config : previous;
        EXPECT_EQ(now.malloc_hook, vpfMallocFunc);
        EXPECT_EQ(now.free_hook, vpfFreeFunc);
        EXPECT_EQ(now.realloc_hook, vpfReallocFunc);
        EXPECT_EQ(now.calloc_hook, vpfCallocFunc);
        EXPECT_EQ(now.memalign_hook, vpfMemAlignFunc);
        EXPECT_EQ(now.memalign_free_hook, vpfMemAlignFreeFunc);
    }
    EXPECT_EQ(1008, hn_memory_install_hooks(nullptr));
    hn_memory_clear_hooks();
    EXPECT_EQ(nullptr, vpfMallocFunc);
    EXPECT_EQ(nullptr, vpfMemAlignFreeFunc);
    EXPECT_EQ(0, g_ledger.calls);
}

TEST_F(Hooks, EveryRoutineFollowsTheInstalledHooks) {
    hn_sdk_config config = WithHooks(true, true);
    ASSERT_EQ(0, hn_memory_install_hooks(&config));
    uint64_t misses = gMemPoolCacheMisses, alignedMisses = gAlignedMemPoolCacheMisses;
    uint64_t allocated = gCurrentAllocatedMemory;

    void *m = hn_malloc_internal(100);
    void *c = hn_calloc_internal(4, 25);
    void *r = hn_realloc_internal(hn_malloc_internal(10), 5000);
    char *s = hn_strdup_internal("sip:alice@example.com");
    void *a = hn_memalign_internal(128, 640);
    EXPECT_EQ(4u, g_ledger.plain.size());
    EXPECT_EQ(1u, g_ledger.aligned.size());
    EXPECT_STREQ("sip:alice@example.com", s);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 128);
#ifndef NDEBUG
    EXPECT_EQ(5, hn_memory_live_hook_blocks());
#endif
    int calls = g_ledger.calls;
    hn_free_internal(nullptr);  // reaches neither the hook nor the pool
    hn_aligned_free_internal(nullptr);
    EXPECT_EQ(calls, g_ledger.calls);

    hn_free_internal(m);
    hn_free_internal(c);
    hn_free_internal(r);
    hn_free_internal(s);
    hn_aligned_free_internal(a);
#ifndef NDEBUG
    EXPECT_EQ(0, hn_memory_live_hook_blocks());
#endif
    EXPECT_EQ(misses, gMemPoolCacheMisses);
    EXPECT_EQ(alignedMisses, gAlignedMemPoolCacheMisses);
    EXPECT_EQ(allocated, gCurrentAllocatedMemory);
}

TEST_F(Hooks, PoolBlocksAndHookBlocksNeverCross) {
    // Plain hooks only: aligned requests stay with the pool, in and out.
    hn_sdk_config config = WithHooks(true, false);
    ASSERT_EQ(0, hn_memory_install_hooks(&config));
    void *hooked = hn_malloc_internal(64);
    void *pooledAligned = hn_memalign_internal(128, 64);
    EXPECT_EQ(1u, g_ledger.plain.size());
    EXPECT_TRUE(g_ledger.aligned.empty());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pooledAligned) % 128);
    hn_aligned_free_internal(pooledAligned);
    EXPECT_EQ(64u, gCurrentAlignedPoolSize);
    hn_free_internal(hooked);  // released while its hooks are still installed
    hn_memory_clear_hooks();

    // After shutdown's clear every request goes to the pool again.
    int calls = g_ledger.calls;
    void *pooled = hn_malloc_internal(64);
    hn_free_internal(pooled);
    EXPECT_EQ(calls, g_ledger.calls);
    EXPECT_EQ(64u, gCurrentPoolSize);

    // The aligned pair alone: plain requests stay with the pool.
    config = WithHooks(false, true);
    ASSERT_EQ(0, hn_memory_install_hooks(&config));
    void *al = hn_memalign_internal(64, 64);
    void *pl = hn_malloc_internal(64);
    EXPECT_EQ(pooled, pl);
    EXPECT_EQ(1u, g_ledger.aligned.size());
    hn_free_internal(pl);
    hn_aligned_free_internal(al);
}

TEST_F(Hooks, WithoutHooksTheRoutinesArePoolRoutines) {
    uint64_t misses = gMemPoolCacheMisses;
    EXPECT_EQ(nullptr, hn_malloc_internal(0));
    EXPECT_EQ(nullptr, hn_calloc_internal(SIZE_MAX / 4, 8));
    EXPECT_EQ(nullptr, hn_strdup_internal(nullptr));
    void *p = hn_realloc_internal(nullptr, 100);
    hn_free_internal(p);
    EXPECT_EQ(p, hn_malloc_internal(128));
    hn_free_internal(p);
    EXPECT_EQ(misses + 1, gMemPoolCacheMisses);
    EXPECT_EQ(0, g_ledger.calls);
}

struct Pooled : HalynSystem::CustomAlloc {
    char payload[100];
};
struct Facade : HalynSystem::MemoryAllocator {
    Facade() : value(0) {}
    explicit Facade(int v) : value(v) {}
    int value;
};

TEST_F(Hooks, ClassOperatorsRouteThroughTheSdkAllocator) {
    uint64_t allocated = gCurrentAllocatedMemory;
    Pooled *p = new Pooled;
    EXPECT_EQ(allocated + sizeof(Pooled), gCurrentAllocatedMemory);
    delete p;
    Pooled *array = new Pooled[3];
    delete[] array;
    Facade *none = new Facade[0];  // a distinct, releasable pointer
    ASSERT_NE(nullptr, none);
    delete[] none;
    EXPECT_EQ(allocated, gCurrentAllocatedMemory);

    alignas(Facade) unsigned char place[sizeof(Facade)];
    Facade *inPlace = new (place) Facade(7);
    EXPECT_EQ(static_cast<void *>(place), static_cast<void *>(inPlace));
    EXPECT_EQ(7, inPlace->value);

    hn_sdk_config config = WithHooks(true, false);
    ASSERT_EQ(0, hn_memory_install_hooks(&config));
    Facade *f = new Facade(3);
    EXPECT_EQ(1u, g_ledger.plain.count(f));
    delete f;
    EXPECT_EQ(allocated, gCurrentAllocatedMemory);
}

}  // namespace
