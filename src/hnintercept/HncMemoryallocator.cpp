// The SDK allocator: each request goes to the application's hook when one is
// installed and to the pool otherwise.
#include "hnintercept/HncMemoryallocator.h"

#include <cstring>

#ifndef NDEBUG
#include <atomic>
#endif

hn_malloc_hook_t vpfMallocFunc = nullptr;
hn_free_hook_t vpfFreeFunc = nullptr;
hn_realloc_hook_t vpfReallocFunc = nullptr;
hn_calloc_hook_t vpfCallocFunc = nullptr;
hn_memalign_hook_t vpfMemAlignFunc = nullptr;
hn_memalign_free_hook_t vpfMemAlignFreeFunc = nullptr;

namespace {

#ifndef NDEBUG
// Hook memory still alive when the hooks are cleared would later reach the pool.
std::atomic<long long> g_liveHookBlocks{0};
inline void *CountHookBlock(void *p) {
    if (p) g_liveHookBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}
inline void UncountHookBlock() { g_liveHookBlocks.fetch_sub(1, std::memory_order_relaxed); }
#else
inline void *CountHookBlock(void *p) { return p; }
inline void UncountHookBlock() {}
#endif

}  // namespace

void *hn_malloc_internal(size_t size) {
    if (vpfMallocFunc) return CountHookBlock(vpfMallocFunc(size));
    return hn_pool_malloc_internal(size);
}

void hn_free_internal(void *ptr) {
    if (!ptr) return;
    if (vpfFreeFunc) {
        UncountHookBlock();
        vpfFreeFunc(ptr);
        return;
    }
    hn_pool_free_internal(ptr);
}

void *hn_calloc_internal(size_t count, size_t size) {
    if (vpfCallocFunc) return CountHookBlock(vpfCallocFunc(count, size));
    return hn_pool_calloc_internal(count, size);
}

void *hn_realloc_internal(void *ptr, size_t size) {
    if (vpfReallocFunc) {
        void *result = vpfReallocFunc(ptr, size);
#ifndef NDEBUG
        // realloc(p, 0) may release p; realloc(null, n) makes a new block.
        if (ptr && !result && size == 0) UncountHookBlock();
        if (!ptr) CountHookBlock(result);
#endif
        return result;
    }
    return hn_pool_realloc_internal(ptr, size);
}

void *hn_memalign_internal(size_t alignment, size_t size) {
    if (vpfMemAlignFunc) return CountHookBlock(vpfMemAlignFunc(alignment, size));
    return hn_pool_memalign_internal(alignment, size);
}

void hn_aligned_free_internal(void *ptr) {
    if (!ptr) return;
    if (vpfMemAlignFreeFunc) {
        UncountHookBlock();
        vpfMemAlignFreeFunc(ptr);
        return;
    }
    hn_pool_aligned_free_internal(ptr);
}

char *hn_strdup_internal(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(hn_malloc_internal(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

int hn_memory_install_hooks(const hn_sdk_config *config) {
    if (!config) return HN_MEMORY_HOOKS_REFUSED;
    int plain = (config->malloc_hook != nullptr) + (config->free_hook != nullptr) +
                (config->realloc_hook != nullptr) + (config->calloc_hook != nullptr);
    int aligned = (config->memalign_hook != nullptr) + (config->memalign_free_hook != nullptr);
    if ((plain != 0 && plain != 4) || aligned == 1) return HN_MEMORY_HOOKS_REFUSED;
    if (config->pool_at_start) hn_pool_init();
    vpfMallocFunc = config->malloc_hook;
    vpfFreeFunc = config->free_hook;
    vpfReallocFunc = config->realloc_hook;
    vpfCallocFunc = config->calloc_hook;
    vpfMemAlignFunc = config->memalign_hook;
    vpfMemAlignFreeFunc = config->memalign_free_hook;
    return 0;
}

void hn_memory_clear_hooks(void) {
    vpfMallocFunc = nullptr;
    vpfFreeFunc = nullptr;
    vpfReallocFunc = nullptr;
    vpfCallocFunc = nullptr;
    vpfMemAlignFunc = nullptr;
    vpfMemAlignFreeFunc = nullptr;
}

#ifndef NDEBUG
long long hn_memory_live_hook_blocks(void) { return g_liveHookBlocks.load(std::memory_order_relaxed); }
#endif
