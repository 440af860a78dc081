// Thread ids and the Thread class over the platform layer. A Thread names a
// thread without owning it: destroying one neither stops, joins nor detaches
// the thread. A Thread is a SharedStaObject: it and its SmartPtrs stay with
// the apartment that made them; Join may be called from any thread other than
// the one joined, by several waiters at once.
#pragma once

#include <cstdint>

#include "halyn.system/Lock.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

// A platform thread identifier (the pthread_t, which is also its handle).
// The default value, all bits set, names no thread.
class ThreadId {
public:
    ThreadId() : m_id(~uint64_t(0)) {}
    ThreadId(unsigned long id) : m_id(id) {}
    ThreadId(const ThreadId &other) : m_id(other.m_id) {}
    ThreadId &operator=(const ThreadId &other) {
        m_id = other.m_id;
        return *this;
    }

    bool operator==(const ThreadId &o) const { return m_id == o.m_id; }
    bool operator!=(const ThreadId &o) const { return m_id != o.m_id; }
    bool operator<(const ThreadId &o) const { return m_id < o.m_id; }  // unsigned
    uint64_t GetValue() const { return m_id; }
    bool IsValid() const { return m_id != ~uint64_t(0); }

private:
    uint64_t m_id;
};

// The number in decimal.
OStream &operator<<(OStream &stream, const ThreadId &id);

class Thread : public SharedStaObject {
    HALYN_CLASS_NAME(Thread, SharedStaObject)

public:
    ~Thread() override;

    // Starts a thread that names itself name (cut to 15 bytes by the system)
    // and runs proc(arg). Stack size 0 is the platform default; the priority
    // is not applied. Null when the thread cannot be started.
    static SmartPtr<Thread> Create(void (*proc)(Object *), Object *arg, const char *name, unsigned long stackSize,
                                   int priority);

    ThreadId GetId() const { return m_id; }
    static ThreadId GetCurrentThreadId();
    static Thread GetCurrentThread();
    static Thread GetThread(const ThreadId &id);
    // Whole milliseconds of the span; below 1 ms no sleep at all.
    static void Sleep(const TimeSpan &span);

    // Waits for the thread's procedure to end, for at most the span (the
    // infinite span waits without limit), then joins it. True at once for id
    // 0; false for the calling thread itself, on a time-out, or for a thread
    // that was detached or is not the library's.
    bool Join(const TimeSpan &timeout);

    // The text of SharedStaObject, " m_id=" and the id.
    String ToString() const override;

private:
    Thread(const ThreadId &id, thread_control *control);

    ThreadId m_id;
    Lock m_lock;  // taken by no operation
    // Shared with the thread and every other Thread naming it; null for a
    // Thread made from an id.
    thread_control *m_control;
};

}  // namespace HalynSystem
