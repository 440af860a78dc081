// Lock: a non-recursive mutex; AutoLock holds one for a scope. A thread must
// not take a Lock it already holds. Any thread may use a Lock.
#pragma once

#include "halyn.system/MemoryAllocator.h"

namespace HalynSystem {

struct LockMutex;  // the platform mutex, stored through the library allocator

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void Take();
    void Release();

private:
    LockMutex *m_mutex;
};

class AutoLock {
public:
    explicit AutoLock(Lock &lock) : m_lock(&lock) { m_lock->Take(); }
    ~AutoLock() { m_lock->Release(); }
    AutoLock(const AutoLock &) = delete;
    AutoLock &operator=(const AutoLock &) = delete;

private:
    Lock *m_lock;
};

}  // namespace HalynSystem
