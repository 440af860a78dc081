/* The library's allocator: every allocation of Halyn goes through these
 * routines, which use the application's hooks from the configuration record
 * when it gave them and the pool allocator otherwise. */
#ifndef HALYN_HN_MEMORY_H
#define HALYN_HN_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Routed through the installed hooks (all plain hooks or none, both aligned
 * hooks or neither), else the pool. The two free routines ignore null. A block
 * must be released while the allocator that made it is still the one routed
 * to: hook memory must not outlive hn_uninitialize. */
HN_EXPORT void *hn_malloc_internal(size_t size);
HN_EXPORT void hn_free_internal(void *ptr);
HN_EXPORT void *hn_calloc_internal(size_t count, size_t size);
HN_EXPORT void *hn_realloc_internal(void *ptr, size_t size);
HN_EXPORT void *hn_memalign_internal(size_t alignment, size_t size);
HN_EXPORT void hn_aligned_free_internal(void *ptr);
HN_EXPORT char *hn_strdup_internal(const char *text);

/* The pool allocator: a size-class cache (16, 32, 64, 128, 180, 320, 640,
 * 1280 and 2560 bytes) in front of the platform heap, under one process-wide
 * lock. Size 0 gives null. A pointer that is not a live block of the matching
 * kind (normal or aligned) stops the process. */
HN_EXPORT void hn_pool_init(void);
HN_EXPORT void hn_pool_uninit(void);
HN_EXPORT void *hn_pool_malloc_internal(size_t size);
HN_EXPORT void hn_pool_free_internal(void *ptr);
/* Null when count or size is 0 or when count x size does not fit a size_t. */
HN_EXPORT void *hn_pool_calloc_internal(size_t count, size_t size);
/* A block that already holds size bytes is returned unchanged; a failed
 * growth returns null and leaves the old block valid. */
HN_EXPORT void *hn_pool_realloc_internal(void *ptr, size_t size);
/* alignment: a power of two up to 4096 (0 and values below 16 give 16);
 * anything else gives null. Release with hn_pool_aligned_free_internal. */
HN_EXPORT void *hn_pool_memalign_internal(size_t alignment, size_t size);
HN_EXPORT void hn_pool_aligned_free_internal(void *ptr);
HN_EXPORT char *hn_pool_strdup_internal(const char *text);
/* Returns every cached block to the platform; blocks in use stay. */
HN_EXPORT void hn_pool_flush_internal(void);

/* Pool counters, updated under the pool lock; the application may read them. */
HN_EXPORT extern uint64_t gMemPoolCacheHits;
HN_EXPORT extern uint64_t gMemPoolCacheMisses;
HN_EXPORT extern uint64_t gAlignedMemPoolCacheHits;
HN_EXPORT extern uint64_t gAlignedMemPoolCacheMisses;
HN_EXPORT extern uint64_t gCurrentPoolSize;        /* class bytes of cached normal blocks */
HN_EXPORT extern uint64_t gCurrentAlignedPoolSize; /* class bytes of cached aligned blocks */
HN_EXPORT extern uint64_t gCurrentAllocatedMemory; /* requested bytes now handed out */

HN_EXTERN_C_END

#endif
