/*
 * Forwards to the C heap and adds one to a shared atomic counter before each allocating call, so
 * failed requests count too and frees do not.
 */
#include "support/CountingAllocator.h"

#include <cstdlib>

namespace HalynTest {

std::atomic<long> g_allocations{0};

void *CountingMalloc(size_t n) {
    g_allocations.fetch_add(1);
    return std::malloc(n);
}

void *CountingCalloc(size_t count, size_t n) {
    g_allocations.fetch_add(1);
    return std::calloc(count, n);
}

void *CountingRealloc(void *p, size_t n) {
    g_allocations.fetch_add(1);
    return std::realloc(p, n);
}

void CountingFree(void *p) { std::free(p); }

}  // namespace HalynTest
