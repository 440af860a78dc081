// The SDK allocator: each request goes to the application's hook when one is
// installed and to the pool otherwise. Every release goes back to the
// allocator that made the block, whatever is installed by then: blocks made
// before the hooks (static objects of the library, records made before
// initialisation) belong to the pool, and blocks the hooks made stay theirs
// after the hooks are cleared.
#include "hnintercept/HncMemoryallocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

hn_malloc_hook_t vpfMallocFunc = nullptr;
hn_free_hook_t vpfFreeFunc = nullptr;
hn_realloc_hook_t vpfReallocFunc = nullptr;
hn_calloc_hook_t vpfCallocFunc = nullptr;
hn_memalign_hook_t vpfMemAlignFunc = nullptr;
hn_memalign_free_hook_t vpfMemAlignFreeFunc = nullptr;

namespace {

// One installed set of hooks. Kept for the life of the process, one per
// distinct set: a block may outlive its installation, and is released by the
// set that made it.
struct HookSet {
    hn_malloc_hook_t malloc;
    hn_free_hook_t free;
    hn_realloc_hook_t realloc;
    hn_calloc_hook_t calloc;
    hn_memalign_hook_t memalign;
    hn_memalign_free_hook_t memalignFree;
    bool operator==(const HookSet &o) const {
        return malloc == o.malloc && free == o.free && realloc == o.realloc && calloc == o.calloc &&
               memalign == o.memalign && memalignFree == o.memalignFree;
    }
};

// Every live block the hooks made, with the set that made it. Its own memory
// comes from the platform heap, never from the hooks or the pool.
class HookBlocks {
public:
    void Add(void *block, const HookSet *owner) {
        Shard &s = ShardOf(block);
        std::lock_guard<std::mutex> guard(s.lock);
        s.blocks[block] = owner;
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    // The block's set, removing the block; null when the hooks did not make it.
    const HookSet *Take(void *block) {
        if (m_count.load(std::memory_order_relaxed) == 0) return nullptr;
        Shard &s = ShardOf(block);
        std::lock_guard<std::mutex> guard(s.lock);
        auto at = s.blocks.find(block);
        if (at == s.blocks.end()) return nullptr;
        const HookSet *owner = at->second;
        s.blocks.erase(at);
        m_count.fetch_sub(1, std::memory_order_relaxed);
        return owner;
    }
    long long Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    struct Shard {
        std::mutex lock;
        std::unordered_map<void *, const HookSet *> blocks;
    };
    static constexpr size_t kShards = 16;
    Shard &ShardOf(void *block) { return m_shards[(reinterpret_cast<uintptr_t>(block) >> 4) % kShards]; }

    Shard m_shards[kShards];
    std::atomic<long long> m_count{0};
};

// Never destroyed: static destructors anywhere may still release blocks.
HookBlocks &Blocks() {
    static HookBlocks *blocks = new HookBlocks();
    return *blocks;
}

// The installed set, null when none. Initialisation writes it while other
// threads may already allocate (a request that initialises implicitly), so
// allocations read it once, atomically, and record the block with it.
std::atomic<const HookSet *> g_current{nullptr};

const HookSet *Intern(const HookSet &wanted) {
    // A handful of sets over a process's life: a list searched under a lock.
    struct Node {
        HookSet set;
        Node *next;
    };
    static std::mutex s_lock;
    static Node *s_sets = nullptr;
    std::lock_guard<std::mutex> guard(s_lock);
    for (Node *n = s_sets; n; n = n->next) {
        if (n->set == wanted) return &n->set;
    }
    s_sets = new Node{wanted, s_sets};
    return &s_sets->set;
}

void *Record(void *block, const HookSet *owner) {
    if (block) Blocks().Add(block, owner);
    return block;
}

// The C-visible slots mirror the installed set for readers outside.
void Mirror(const HookSet &set) {
    __atomic_store_n(&vpfMallocFunc, set.malloc, __ATOMIC_RELAXED);
    __atomic_store_n(&vpfFreeFunc, set.free, __ATOMIC_RELAXED);
    __atomic_store_n(&vpfReallocFunc, set.realloc, __ATOMIC_RELAXED);
    __atomic_store_n(&vpfCallocFunc, set.calloc, __ATOMIC_RELAXED);
    __atomic_store_n(&vpfMemAlignFunc, set.memalign, __ATOMIC_RELAXED);
    __atomic_store_n(&vpfMemAlignFreeFunc, set.memalignFree, __ATOMIC_RELAXED);
}

}  // namespace

void *hn_malloc_internal(size_t size) {
    const HookSet *set = g_current.load(std::memory_order_acquire);
    if (set && set->malloc) return Record(set->malloc(size), set);
    return hn_pool_malloc_internal(size);
}

void hn_free_internal(void *ptr) {
    if (!ptr) return;
    const HookSet *owner = Blocks().Take(ptr);
    if (owner && owner->free) {
        owner->free(ptr);
        return;
    }
    hn_pool_free_internal(ptr);
}

void *hn_calloc_internal(size_t count, size_t size) {
    const HookSet *set = g_current.load(std::memory_order_acquire);
    if (set && set->calloc) return Record(set->calloc(count, size), set);
    return hn_pool_calloc_internal(count, size);
}

void *hn_realloc_internal(void *ptr, size_t size) {
    if (!ptr) {
        const HookSet *set = g_current.load(std::memory_order_acquire);
        if (set && set->realloc) return Record(set->realloc(nullptr, size), set);
        return hn_pool_realloc_internal(nullptr, size);
    }
    const HookSet *owner = Blocks().Take(ptr);
    if (!owner || !owner->realloc) return hn_pool_realloc_internal(ptr, size);
    void *result = owner->realloc(ptr, size);
    // realloc(p, 0) may release p; a failed resize leaves p as it was.
    if (result) {
        Blocks().Add(result, owner);
    } else if (size != 0) {
        Blocks().Add(ptr, owner);
    }
    return result;
}

void *hn_memalign_internal(size_t alignment, size_t size) {
    const HookSet *set = g_current.load(std::memory_order_acquire);
    if (set && set->memalign) return Record(set->memalign(alignment, size), set);
    return hn_pool_memalign_internal(alignment, size);
}

void hn_aligned_free_internal(void *ptr) {
    if (!ptr) return;
    const HookSet *owner = Blocks().Take(ptr);
    if (owner && owner->memalignFree) {
        owner->memalignFree(ptr);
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
    int plain = (config->malloc_hook != nullptr) + (config->free_hook != nullptr) + (config->realloc_hook != nullptr) +
                (config->calloc_hook != nullptr);
    int aligned = (config->memalign_hook != nullptr) + (config->memalign_free_hook != nullptr);
    if ((plain != 0 && plain != 4) || aligned == 1) return HN_MEMORY_HOOKS_REFUSED;
    if (config->pool_at_start) hn_pool_init();
    HookSet set{config->malloc_hook, config->free_hook,     config->realloc_hook,
                config->calloc_hook, config->memalign_hook, config->memalign_free_hook};
    Mirror(set);
    bool none = plain == 0 && aligned == 0;
    g_current.store(none ? nullptr : Intern(set), std::memory_order_release);
    return 0;
}

void hn_memory_clear_hooks(void) {
    g_current.store(nullptr, std::memory_order_release);
    Mirror(HookSet{});
}

long long hn_memory_live_hook_blocks(void) { return Blocks().Count(); }
