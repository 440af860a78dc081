// The pool allocator: nine size classes of cached blocks in front of the
// platform heap. Every routine holds the one process-wide mutex for its whole
// run; anything that does not look like a live block of ours stops the process.
#include "hnintercept/HncMemoryallocator.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

uint64_t gMemPoolCacheHits = 0;
uint64_t gMemPoolCacheMisses = 0;
uint64_t gAlignedMemPoolCacheHits = 0;
uint64_t gAlignedMemPoolCacheMisses = 0;
uint64_t gCurrentPoolSize = 0;
uint64_t gCurrentAlignedPoolSize = 0;
uint64_t gCurrentAllocatedMemory = 0;

namespace {

constexpr uint16_t kFlagAligned = 1;
constexpr uint16_t kFlagInUse = 2;
constexpr char kTag[8] = {'p', 'o', 'o', 'l', 'm', 'a', 'r', 'k'};

// Normal blocks: [header 48][area]. Aligned blocks: [slack][header 48][96
// unused][area], the header 144 bytes before an area placed at the requested
// alignment; raw is what the platform gave.
struct BlockHeader {
    char tag[8];
    uint64_t size;
    uint16_t flags;
    BlockHeader *next;
    void *raw;
    uint64_t alignment;
};
static_assert(sizeof(BlockHeader) == 48, "header layout");

constexpr size_t kNormalHeader = 48;
constexpr size_t kAlignedHeader = 144;
constexpr size_t kPlatformAlignment = 16;  // what malloc gives on x86-64
constexpr size_t kMaxAlignment = 4096;

constexpr int kClassCount = 9;
constexpr uint16_t kClassSizes[kClassCount] = {16, 32, 64, 128, 180, 320, 640, 1280, 2560};

struct SizeClass {
    uint16_t size;
    BlockHeader *normal;
    BlockHeader *aligned;
};

// Never destroyed: static destructors elsewhere may still release blocks.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_ready = false;
SizeClass g_classes[kClassCount];

[[noreturn]] void Corrupt() { std::abort(); }

class PoolGuard {
public:
    PoolGuard() {
        if (pthread_mutex_lock(&g_lock) != 0) Corrupt();
        if (!g_ready) SetUp();
    }
    ~PoolGuard() {
        if (pthread_mutex_unlock(&g_lock) != 0) Corrupt();
    }
    PoolGuard(const PoolGuard &) = delete;
    PoolGuard &operator=(const PoolGuard &) = delete;

private:
    static void SetUp() {
        for (int i = 0; i < kClassCount; ++i) g_classes[i] = SizeClass{kClassSizes[i], nullptr, nullptr};
        gMemPoolCacheHits = gMemPoolCacheMisses = 0;
        gAlignedMemPoolCacheHits = gAlignedMemPoolCacheMisses = 0;
        gCurrentPoolSize = gCurrentAlignedPoolSize = 0;
        g_ready = true;
    }
};

SizeClass *ClassFor(uint64_t size) {
    for (SizeClass &c : g_classes)
        if (c.size >= size) return &c;
    return nullptr;
}

BlockHeader *HeaderOf(void *area, size_t headerSize, uint16_t kindFlag) {
    BlockHeader *h = reinterpret_cast<BlockHeader *>(static_cast<char *>(area) - headerSize);
    if (std::memcmp(h->tag, kTag, sizeof kTag) != 0) Corrupt();
    if ((h->flags & kFlagInUse) == 0 || (h->flags & kFlagAligned) != kindFlag) Corrupt();
    return h;
}

void *AreaOf(BlockHeader *h, size_t headerSize) { return reinterpret_cast<char *>(h) + headerSize; }

void *MallocLocked(size_t size) {
    if (size == 0) return nullptr;
    gCurrentAllocatedMemory += size;
    SizeClass *c = ClassFor(size);
    if (c && c->normal) {
        BlockHeader *h = c->normal;
        c->normal = h->next;
        h->next = nullptr;
        h->size = size;
        h->flags |= kFlagInUse;
        ++gMemPoolCacheHits;
        gCurrentPoolSize -= c->size;
        return AreaOf(h, kNormalHeader);
    }
    ++gMemPoolCacheMisses;
    size_t capacity = c ? c->size : size;
    if (capacity > SIZE_MAX - kNormalHeader) return nullptr;
    void *raw = std::malloc(kNormalHeader + capacity);
    if (!raw) return nullptr;
    BlockHeader *h = static_cast<BlockHeader *>(raw);
    std::memset(h, 0, kNormalHeader);
    std::memcpy(h->tag, kTag, sizeof kTag);
    h->size = size;
    h->flags = kFlagInUse;
    h->raw = raw;
    return AreaOf(h, kNormalHeader);
}

void FreeLocked(void *area) {
    if (!area) return;
    BlockHeader *h = HeaderOf(area, kNormalHeader, 0);
    gCurrentAllocatedMemory -= h->size;
    SizeClass *c = ClassFor(h->size);
    if (c) {
        h->flags &= ~kFlagInUse;
        h->next = c->normal;
        c->normal = h;
        gCurrentPoolSize += c->size;
    } else {
        std::free(h);
    }
}

bool IsAligned(const void *p, size_t alignment) { return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0; }

}  // namespace

void hn_pool_init(void) { PoolGuard guard; }

void hn_pool_uninit(void) { hn_pool_flush_internal(); }

void *hn_pool_malloc_internal(size_t size) {
    PoolGuard guard;
    return MallocLocked(size);
}

void hn_pool_free_internal(void *ptr) {
    PoolGuard guard;
    FreeLocked(ptr);
}

void *hn_pool_calloc_internal(size_t count, size_t size) {
    if (count == 0 || size == 0) return nullptr;
    if (count > SIZE_MAX / size) return nullptr;  // the product would wrap
    size_t total = count * size;
    void *p = hn_pool_malloc_internal(total);
    if (p) std::memset(p, 0, total);
    return p;
}

void *hn_pool_realloc_internal(void *ptr, size_t size) {
    PoolGuard guard;
    if (size == 0) {
        FreeLocked(ptr);
        return nullptr;
    }
    if (!ptr) return MallocLocked(size);
    BlockHeader *h = HeaderOf(ptr, kNormalHeader, 0);
    if (h->size >= size) return ptr;
    void *grown = MallocLocked(size);
    if (!grown) return nullptr;  // the old block stays valid
    std::memcpy(grown, ptr, h->size);
    FreeLocked(ptr);
    return grown;
}

void *hn_pool_memalign_internal(size_t alignment, size_t size) {
    if (alignment < kPlatformAlignment) alignment = kPlatformAlignment;
    if (alignment > kMaxAlignment || (alignment & (alignment - 1)) != 0) return nullptr;
    PoolGuard guard;
    if (size == 0) return nullptr;
    gCurrentAllocatedMemory += size;
    SizeClass *c = ClassFor(size);
    if (c) {
        // Only a cached block whose area already sits at the alignment will do.
        for (BlockHeader **link = &c->aligned; *link; link = &(*link)->next) {
            BlockHeader *h = *link;
            if (!IsAligned(AreaOf(h, kAlignedHeader), alignment)) continue;
            *link = h->next;
            h->next = nullptr;
            h->size = size;
            h->flags |= kFlagInUse;
            ++gAlignedMemPoolCacheHits;
            gCurrentAlignedPoolSize -= c->size;
            return AreaOf(h, kAlignedHeader);
        }
    }
    ++gAlignedMemPoolCacheMisses;
    size_t capacity = c ? c->size : size;
    size_t slack = alignment - kPlatformAlignment;
    if (capacity > SIZE_MAX - kAlignedHeader - slack) return nullptr;
    void *raw = std::malloc(kAlignedHeader + slack + capacity);
    if (!raw) return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(raw) + kAlignedHeader;
    char *area = reinterpret_cast<char *>((first + alignment - 1) & ~(uintptr_t)(alignment - 1));
    BlockHeader *h = reinterpret_cast<BlockHeader *>(area - kAlignedHeader);
    std::memset(h, 0, kAlignedHeader);
    std::memcpy(h->tag, kTag, sizeof kTag);
    h->size = size;
    h->flags = kFlagInUse | kFlagAligned;
    h->raw = raw;
    h->alignment = alignment;
    return area;
}

void hn_pool_aligned_free_internal(void *ptr) {
    if (!ptr) return;
    PoolGuard guard;
    BlockHeader *h = HeaderOf(ptr, kAlignedHeader, kFlagAligned);
    gCurrentAllocatedMemory -= h->size;
    SizeClass *c = ClassFor(h->size);
    if (c) {
        h->flags &= ~kFlagInUse;
        h->next = c->aligned;
        c->aligned = h;
        gCurrentAlignedPoolSize += c->size;
    } else {
        std::free(h->raw);
    }
}

char *hn_pool_strdup_internal(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(hn_pool_malloc_internal(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void hn_pool_flush_internal(void) {
    PoolGuard guard;
    for (SizeClass &c : g_classes) {
        for (BlockHeader **link = &c.normal; *link;) {
            BlockHeader *h = *link;
            if (h->flags & kFlagAligned) Corrupt();
            if (h->flags & kFlagInUse) {
                link = &h->next;
                continue;
            }
            *link = h->next;
            gCurrentPoolSize -= c.size;
            std::free(h);
        }
        for (BlockHeader **link = &c.aligned; *link;) {
            BlockHeader *h = *link;
            if (!(h->flags & kFlagAligned)) Corrupt();
            if (h->flags & kFlagInUse) {
                link = &h->next;
                continue;
            }
            *link = h->next;
            gCurrentAlignedPoolSize -= c.size;
            std::free(h->raw);
        }
    }
}
