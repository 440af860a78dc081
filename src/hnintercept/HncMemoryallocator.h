// Internal view of the SDK allocator; the routines are declared in the public
// header because applications may call them too.
#pragma once

#include "halyn/hn_config.h"
#include "halyn/hn_memory.h"

HN_EXTERN_C_BEGIN

// The application's allocator hooks as installed now, for readers outside
// the allocator (written atomically by the two routines below). A block is
// always released to the allocator that made it, whatever these hold then.
extern hn_malloc_hook_t vpfMallocFunc;
extern hn_free_hook_t vpfFreeFunc;
extern hn_realloc_hook_t vpfReallocFunc;
extern hn_calloc_hook_t vpfCallocFunc;
extern hn_memalign_hook_t vpfMemAlignFunc;
extern hn_memalign_free_hook_t vpfMemAlignFreeFunc;

// What hn_memory_install_hooks returns for an inconsistent hook set.
#define HN_MEMORY_HOOKS_REFUSED 1008

// Initialisation's allocator step. The hooks are taken as sets, so that no
// block can be released to an allocator other than its own: the four plain
// hooks (malloc, free, realloc, calloc) all or none, the aligned pair both or
// neither. Any other mix returns 1008 and changes nothing. Otherwise the pool
// is set up first when the record's pool_at_start asks for it, the six slots
// are copied from the record, and 0 is returned.
int hn_memory_install_hooks(const hn_sdk_config *config);

// Every slot back to null, so later requests go to the pool. Blocks the
// hooks made and that are still alive go back to those hooks when released.
void hn_memory_clear_hooks(void);

// Blocks handed out by the hooks and not yet released.
long long hn_memory_live_hook_blocks(void);

HN_EXTERN_C_END
