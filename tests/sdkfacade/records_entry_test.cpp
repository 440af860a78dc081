// The small exported functions beside the records: memory, strings, time,
// the null state-dump request and the inert entry points.
#include <stdlib.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "halyn/halyn.h"
#include "hnintercept/HncMemoryallocator.h"

namespace {

// Counts blocks handed out through the malloc and calloc hooks alike; the realloc hook passes
// through uncounted.
std::atomic<int> g_mallocs{0}, g_frees{0};
void *CountingMalloc(size_t n) {
    g_mallocs++;
    return malloc(n);
}
void CountingFree(void *p) {
    // Freeing null is legal and releases nothing, so it is left out of the count.
    if (p) g_frees++;
    free(p);
}
void *CountingRealloc(void *p, size_t n) { return realloc(p, n); }
void *CountingCalloc(size_t c, size_t n) {
    g_mallocs++;
    return calloc(c, n);
}

}  // namespace

TEST(RecordEntry, PoolFunctionsIgnoreHooksWhileStringsFollowThem) {
    hn_sdk_config config;
    hn_get_default_config(&config);
    config.malloc_hook = &CountingMalloc;
    config.free_hook = &CountingFree;
    config.realloc_hook = &CountingRealloc;
    config.calloc_hook = &CountingCalloc;
    ASSERT_EQ(0, hn_initialize2(&config));
    // Read after initialisation, so whatever that allocates through the hooks stays out of the
    // comparison below.
    int before = g_mallocs.load();
    void *pooled = hn_allocate(100);
    pooled = hn_reallocate(pooled, 300);
    void *zeroed = hn_calloc(4, 8);
    void *aligned = hn_allocate_aligned(64, 100);
    // The first argument is the alignment, the second the size: 100 bytes on a 64-byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 64);
    // The pool calls above leave the hook counter where it was, whereas the one string copy below
    // moves it by exactly one.
    EXPECT_EQ(before, g_mallocs.load());
    hn_unallocate(pooled);
    hn_unallocate(zeroed);
    hn_unallocate_aligned(aligned);
    char *copy = hn_strdup("text");
    EXPECT_EQ(before + 1, g_mallocs.load());
    EXPECT_STREQ("text", copy);
    EXPECT_EQ(nullptr, hn_strdup(nullptr));
    ASSERT_EQ(0, hn_uninitialize());
    // Memory made with the hooks still goes back to them after shutdown.
    int freesBefore = g_frees.load();
    // The copy is freed between shutdown and application exit on purpose: the hooks outlast
    // hn_uninitialize, but hn_on_application_exit resets the malloc pointer to null.
    hn_free(copy);
    EXPECT_EQ(freesBefore + 1, g_frees.load());
    hn_free(nullptr);
    ASSERT_EQ(0, hn_on_application_exit());
    EXPECT_EQ(nullptr, vpfMallocFunc);
    // A new initialisation may bring other hooks; none here.
    hn_get_default_config(&config);
    config.malloc_hook = nullptr;
    config.free_hook = nullptr;
    config.realloc_hook = nullptr;
    config.calloc_hook = nullptr;
    ASSERT_EQ(0, hn_initialize2(&config));
    ASSERT_EQ(0, hn_uninitialize());
    ASSERT_EQ(0, hn_on_application_exit());
}

TEST(RecordEntry, StateDumpRequestIsNullAndInertEntryPointsAnswer) {
    // Starts as a non-null dummy, so a null afterwards proves that the call wrote to it. The dummy
    // is never dereferenced.
    hn_req_aux_diagnostic_state_dump *dump = reinterpret_cast<hn_req_aux_diagnostic_state_dump *>(1);
    hn_req_aux_diagnostic_state_dump_create(&dump);
    EXPECT_EQ(nullptr, dump);
    EXPECT_EQ(-666, hn_create_account("a", "b", "c", "d", "e"));
    EXPECT_EQ(-666, hn_create_account(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, hn_alloc_spurs_jobqueue_handle());
    hn_free_spurs_jobqueue_handle(nullptr);
    EXPECT_EQ(-1, hn_queue_job_sync(nullptr, nullptr));
    EXPECT_EQ(-1, hn_queue_job_async(nullptr, nullptr));
    EXPECT_STREQ("4.9.0002.30313", hn_get_sdk_version_info());
}

TEST(RecordEntry, TimeIsWallClockMicroseconds) {
    using namespace std::chrono;
    // Two readings of the system clock bracket the call. All three are whole microseconds since
    // the epoch, whatever the function's name suggests, so a result in milliseconds would fall far
    // below the first.
    long long before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    long long t = hn_get_time_ms();
    long long after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
}
