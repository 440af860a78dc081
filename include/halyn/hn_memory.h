/* The library's allocator: every allocation of Halyn goes through these
 * routines, which use the application's hooks from the configuration record
 * when it gave them and the pool allocator otherwise. */
#ifndef HALYN_HN_MEMORY_H
#define HALYN_HN_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

HN_EXPORT void *hn_malloc_internal(size_t size);
HN_EXPORT void hn_free_internal(void *ptr);
HN_EXPORT void *hn_calloc_internal(size_t count, size_t size);
HN_EXPORT void *hn_realloc_internal(void *ptr, size_t size);
HN_EXPORT void *hn_memalign_internal(size_t alignment, size_t size);
HN_EXPORT void hn_aligned_free_internal(void *ptr);
HN_EXPORT char *hn_strdup_internal(const char *text);

HN_EXTERN_C_END

#endif
