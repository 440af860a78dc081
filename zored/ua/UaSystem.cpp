// The agent's lock, clock and random source.
#include "UaSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <malloc.h>
#include <osip2/osip.h>
#include <osipparser2/osip_port.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace HalynZoRed {
namespace Ua {

void AgentLock::Lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m_depth;
}

void AgentLock::Unlock() {
    assert(HeldByMe());
    if (--m_depth == 0) {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    }
    m_mutex.unlock();
}

bool AgentLock::HeldByMe() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

int AgentLock::ReleaseAll() {
    if (!HeldByMe()) {
        return 0;
    }
    int depth = m_depth;
    for (int i = 0; i < depth; ++i) {
        Unlock();
    }
    return depth;
}

void AgentLock::Reacquire(int depth) {
    for (int i = 0; i < depth; ++i) {
        Lock();
    }
}

namespace {

// The blocks kept are made on a page boundary, so a free tells them from
// the many small blocks by their address alone.
constexpr size_t kBlockAlign = 4096;

// One size of block kept: requests of exactly size take a kept one; a freed
// block of this size is kept.
class BlockCache {
public:
    explicit BlockCache(size_t size) : m_size(size) {}
    size_t Size() const { return m_size; }
    bool Fits(size_t usable) const { return usable >= m_size && usable < m_size + kSlack; }
    void *Take() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_count > 0) {
                return m_blocks[--m_count];
            }
        }
        return aligned_alloc(kBlockAlign, (m_size + kBlockAlign - 1) / kBlockAlign * kBlockAlign);
    }
    bool Put(void *p) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_count == kKept) {
            return false;
        }
        m_blocks[m_count++] = p;
        return true;
    }
    void Release() {
        std::lock_guard<std::mutex> g(m_lock);
        while (m_count > 0) {
            free(m_blocks[--m_count]);
        }
    }

private:
    static constexpr size_t kKept = 32;  // about the transactions a busy step ends
    static constexpr size_t kSlack = kBlockAlign + 64;
    const size_t m_size;
    std::mutex m_lock;
    void *m_blocks[kKept] = {};
    size_t m_count = 0;
};

BlockCache g_transactionBlocks(sizeof(osip_transaction_t));
BlockCache g_writeBlocks(SIP_MESSAGE_MAX_LENGTH);

// Small blocks, per thread: a message is made and freed as 60 to 90 small
// blocks of a few sizes at once, far more than glibc keeps per size for a
// thread (7), so most went through its shared lists. Class c keeps blocks
// of at least 16*(c+1) usable bytes. The SIP thread frees a step's events
// at once (up to 64), hence room for 512 a class: 1.2 MB at most per thread,
// kept until the thread ends.
constexpr size_t kSmallStep = 16;
constexpr size_t kSmallClasses = 16;
constexpr size_t kSmallMax = kSmallStep * kSmallClasses;
constexpr size_t kSmallKept = 512;

struct SmallCache {
    void *blocks[kSmallClasses][kSmallKept];
    size_t count[kSmallClasses];
};

// Not under AddressSanitizer: kept blocks would hide a use after free.
#if !defined(__SANITIZE_ADDRESS__)
// The thread's cache, made at its first kept block; a plain pointer, so that
// reaching it costs no initialisation check. Once the thread's cache is
// gone, blocks go straight to malloc and free.
thread_local SmallCache *t_small = nullptr;
thread_local bool t_smallGone = false;

struct SmallCacheReaper {
    ~SmallCacheReaper() {
        SmallCache *sc = t_small;
        t_small = nullptr;
        t_smallGone = true;
        for (size_t c = 0; c < kSmallClasses; ++c) {
            while (sc->count[c] > 0) {
                free(sc->blocks[c][--sc->count[c]]);
            }
        }
        free(sc);
    }
};

SmallCache *MakeSmallCache() {
    auto *sc = static_cast<SmallCache *>(calloc(1, sizeof(SmallCache)));
    if (sc != nullptr) {
        t_small = sc;
        thread_local SmallCacheReaper reaper;  // frees it when the thread ends
        (void)reaper;
    }
    return sc;
}

void *CachedMalloc(size_t size) {
    if (size <= kSmallMax) {
        size_t c = size == 0 ? 0 : (size - 1) / kSmallStep;  // blocks of 16*(c+1) and more
        SmallCache *sc = t_small;
        if (sc != nullptr && sc->count[c] > 0) {
            return sc->blocks[c][--sc->count[c]];
        }
        return malloc(size);
    }
    if (size == g_transactionBlocks.Size()) {
        return g_transactionBlocks.Take();
    }
    if (size == g_writeBlocks.Size()) {
        return g_writeBlocks.Take();
    }
    return malloc(size);
}

void CachedFree(void *p) {
    if ((reinterpret_cast<uintptr_t>(p) & (kBlockAlign - 1)) == 0) {
        size_t usable = malloc_usable_size(p);
        if ((g_transactionBlocks.Fits(usable) && g_transactionBlocks.Put(p)) ||
            (g_writeBlocks.Fits(usable) && g_writeBlocks.Put(p))) {
            return;
        }
        free(p);
        return;
    }
    SmallCache *sc = t_small;
    if (sc != nullptr || !t_smallGone) {
        size_t usable = malloc_usable_size(p);
        if (usable >= kSmallStep && usable < kSmallMax + kSmallStep) {
            size_t c = usable / kSmallStep - 1;  // serves requests up to 16*(c+1)
            if (sc == nullptr) {
                sc = MakeSmallCache();
            }
            if (sc != nullptr && sc->count[c] < kSmallKept) {
                sc->blocks[c][sc->count[c]++] = p;
                return;
            }
        }
    }
    free(p);
}
#endif

}  // namespace

void InstallOsipBlockCache() {
#if !defined(__SANITIZE_ADDRESS__)
    static std::once_flag once;
    std::call_once(once, [] {
        if (osip_malloc_func == nullptr && osip_realloc_func == nullptr && osip_free_func == nullptr) {
            osip_set_allocators(&CachedMalloc, nullptr, &CachedFree);
        }
    });
#endif
}

void ReleaseOsipBlocks() {
    g_transactionBlocks.Release();
    g_writeBlocks.Release();
}

AgentLock &GetAgentLock() {
    static AgentLock lock;
    return lock;
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RandomBytes(void *buf, size_t size) {
    auto *p = static_cast<unsigned char *>(buf);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Kernels without getrandom: the urandom device gives the same pool.
            int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                n = read(fd, p, size);
                close(fd);
            }
            if (n <= 0) {
                abort();  // no randomness at all: identifiers would repeat
            }
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

namespace {

// getrandom in blocks: one call per few hundred identifiers instead of each.
struct RandomPool {
    unsigned char bytes[512];
    size_t left = 0;
};
thread_local RandomPool t_pool;

void PooledBytes(void *buf, size_t size) {
    auto *out = static_cast<unsigned char *>(buf);
    while (size > 0) {
        if (t_pool.left == 0) {
            RandomBytes(t_pool.bytes, sizeof t_pool.bytes);
            t_pool.left = sizeof t_pool.bytes;
        }
        size_t n = size < t_pool.left ? size : t_pool.left;
        unsigned char *from = t_pool.bytes + sizeof t_pool.bytes - t_pool.left;
        std::memcpy(out, from, n);
        std::memset(from, 0, n);  // handed out once only
        t_pool.left -= n;
        out += n;
        size -= n;
    }
}

}  // namespace

uint32_t RandomU32() {
    uint32_t v = 0;
    PooledBytes(&v, sizeof v);
    return v;
}

namespace {
// Tags, Call-IDs and branches are made for every message: the random bytes
// come in small slices on the stack, no scratch buffer per token.
void FillHex(char *out, size_t chars) {
    static const char digits[] = "0123456789abcdef";
    unsigned char raw[32];
    for (size_t done = 0; done < chars;) {
        size_t n = std::min(chars - done, sizeof raw * 2);
        PooledBytes(raw, (n + 1) / 2);
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = raw[i / 2];
            out[done + i] = digits[(i % 2) ? (b & 0xf) : (b >> 4)];
        }
        done += n;
    }
}
}  // namespace

std::string RandomHex(size_t chars) {
    std::string out(chars, '0');
    FillHex(&out[0], chars);
    return out;
}

char *OsipRandomToken(const char *prefix, size_t chars) {
    size_t plen = std::strlen(prefix);
    auto *out = static_cast<char *>(osip_malloc(plen + chars + 1));
    if (out != nullptr) {
        std::memcpy(out, prefix, plen);
        FillHex(out + plen, chars);
        out[plen + chars] = '\0';
    }
    return out;
}

}  // namespace Ua
}  // namespace HalynZoRed
