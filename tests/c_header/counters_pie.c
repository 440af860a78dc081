/* Built as an ordinary position-independent executable: its reads of the
 * exported counters go through copy relocations, so they see the library's
 * updates only when the library binds those data symbols to the one copy. */
#include <halyn/halyn.h>

#include <stdio.h>

int main(void) {
    int failures = 0;
    uint64_t before = gCurrentAllocatedMemory;
    void *block = hn_malloc_internal(100);
    if (!block) {
        printf("hn_malloc_internal(100) gave null\n");
        return 1;
    }
    if (gCurrentAllocatedMemory != before + 100) {
        printf("gCurrentAllocatedMemory went from %llu to %llu, not by 100\n", (unsigned long long)before,
               (unsigned long long)gCurrentAllocatedMemory);
        failures++;
    }
    uint64_t misses = gMemPoolCacheMisses, hits = gMemPoolCacheHits;
    hn_free_internal(block);
    block = hn_malloc_internal(100); /* the cached block comes back */
    if (gMemPoolCacheHits + gMemPoolCacheMisses == hits + misses) {
        printf("the pool's hit and miss counters did not move\n");
        failures++;
    }
    hn_free_internal(block);
    if (gCurrentAllocatedMemory != before) {
        printf("gCurrentAllocatedMemory is %llu after the free, not %llu\n",
               (unsigned long long)gCurrentAllocatedMemory, (unsigned long long)before);
        failures++;
    }
    return failures;
}
