// Internal view of the SDK allocator; the routines are declared in the public
// header because applications may call them too.
#pragma once

#include "halyn/hn_config.h"
#include "halyn/hn_memory.h"

HN_EXTERN_C_BEGIN

// The application's allocator hooks. Written only by initialisation and
// shutdown, while no other thread allocates; read without a lock.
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

// Shutdown's last step: every slot back to null, so later requests go to the
// pool. No block from a hook may be alive at this point.
void hn_memory_clear_hooks(void);

#ifndef NDEBUG
// Blocks handed out by the hooks and not yet released (debug builds only);
// must be 0 when the hooks are cleared.
long long hn_memory_live_hook_blocks(void);
#endif

HN_EXTERN_C_END
