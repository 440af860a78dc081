// A locked ring of items between the I/O threads and the SDK's threads. It
// holds at most capacity - 1 items; adding to a full ring keeps the newest
// items. Every operation takes the ring's lock (priority-inheriting, since
// the I/O threads may run at real-time priority) and copies once.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "halyn.system/Log.h"
#include "halyn/hn_memory.h"

namespace Hna {

template <class T>
class RingQueue {
public:
    explicit RingQueue(uint32_t capacity)
        : m_guard1(kGuard), m_storage(nullptr), m_guard2(kGuard), m_capacity(0), m_write(0), m_read(0) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_lock, &attr);
        pthread_mutexattr_destroy(&attr);
        reset(capacity);
    }
    ~RingQueue() {
        hn_free_internal(m_storage);
        pthread_mutex_destroy(&m_lock);
    }
    RingQueue(const RingQueue &) = delete;
    RingQueue &operator=(const RingQueue &) = delete;

    // Items that did not fit: the oldest of src are the ones skipped. A null
    // src adds zeros.
    uint32_t addItems(const T *src, uint32_t n) {
        Hold hold(m_lock);
        uint32_t space = freeCount();
        HN_CHECK(space <= m_capacity, "spaceLeftElements <= m_QueueSize");
        uint32_t dropped = n > space ? n - space : 0;
        uint32_t todo = n - dropped;
        if (src != nullptr) src += dropped;
        for (uint32_t done = 0; done < todo;) {
            uint32_t run = m_capacity - m_write;
            if (run > todo - done) run = todo - done;
            if (src != nullptr)
                std::memcpy(m_storage + m_write, src + done, run * sizeof(T));
            else
                std::memset(static_cast<void *>(m_storage + m_write), 0, run * sizeof(T));
            done += run;
            m_write = (m_write + run) % m_capacity;
        }
        CheckGuards();
        return dropped;
    }

    // dst is zero-filled first; the result is the count not delivered.
    uint32_t getItems(T *dst, uint32_t n) {
        Hold hold(m_lock);
        std::memset(static_cast<void *>(dst), 0, size_t(n) * sizeof(T));
        uint32_t count = elementCountLocked();
        if (count == 0) {
            m_read = m_write = 0;
            return n;
        }
        HN_CHECK(count < m_capacity, "size < m_QueueSize");
        uint32_t m = n < count ? n : count;
        for (uint32_t done = 0; done < m;) {
            uint32_t run = m_capacity - m_read;
            if (run > m - done) run = m - done;
            std::memcpy(dst + done, m_storage + m_read, run * sizeof(T));
            done += run;
            m_read = (m_read + run) % m_capacity;
        }
        if (m_read == m_write) m_read = m_write = 0;
        CheckGuards();
        return n - m;
    }

    // Empties the ring; a capacity other than 0 and the current one
    // replaces the storage.
    void reset(uint32_t capacity) {
        Hold hold(m_lock);
        m_read = m_write = 0;
        if (capacity != 0 && capacity != m_capacity) {
            hn_free_internal(m_storage);
            m_storage = static_cast<T *>(hn_malloc_internal(size_t(capacity) * sizeof(T)));
            m_capacity = m_storage ? capacity : 0;
        }
    }

    uint32_t elementCount() const {
        Hold hold(m_lock);
        return elementCountLocked();
    }
    uint32_t freeElementCount() const {
        Hold hold(m_lock);
        return freeCount();
    }
    uint32_t capacity() const { return m_capacity; }

private:
    static const uint32_t kGuard = 0x12345678;

    struct Hold {
        explicit Hold(pthread_mutex_t &m) : m_m(m) { pthread_mutex_lock(&m_m); }
        ~Hold() { pthread_mutex_unlock(&m_m); }
        pthread_mutex_t &m_m;
    };

    uint32_t elementCountLocked() const { return m_write >= m_read ? m_write - m_read : m_write + m_capacity - m_read; }
    uint32_t freeCount() const {
        if (m_capacity == 0) return 0;
        uint32_t count = elementCountLocked();
        HN_CHECK(count < m_capacity, "count < m_QueueSize");
        return m_capacity - 1 - count;
    }
    void CheckGuards() const {
        HN_CHECK(m_guard1 == kGuard, "m_guard1 == 0x12345678");
        HN_CHECK(m_guard2 == kGuard, "m_guard2 == 0x12345678");
    }

    uint32_t m_guard1;
    T *m_storage;
    uint32_t m_guard2;
    uint32_t m_capacity;
    uint32_t m_write;
    uint32_t m_read;
    mutable pthread_mutex_t m_lock;
};

struct Stereo {
    int16_t left;
    int16_t right;
};

}  // namespace Hna
