// Memory functions that count what they hand out, for tests that check a
// library really takes the functions it is given.
#pragma once

#include <atomic>
#include <cstddef>

namespace HalynTest {

// Every malloc, calloc and realloc through the functions below.
extern std::atomic<long> g_allocations;

void *CountingMalloc(size_t n);
void *CountingCalloc(size_t count, size_t n);
void *CountingRealloc(void *p, size_t n);
void CountingFree(void *p);

}  // namespace HalynTest
