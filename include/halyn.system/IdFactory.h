// IdFactory: the process-wide counter behind apartment ids, message handler
// ids and asynchronous-result ids, so no two of them are equal. GetNextId is
// thread-safe; the factory itself is created during initialisation, before
// other threads ask for ids, and destroyed by the Janitor.
#pragma once

#include <cstdint>

#include "halyn.system/Janitor.h"
#include "halyn.system/Lock.h"
#include "halyn.system/MemoryAllocator.h"

namespace HalynSystem {

class IdFactory : public CustomAlloc {
public:
    // Created on first use with the counter at 1.
    static IdFactory *GetInstance();
    // 1, 2, 3, ...; 0 ("none" in every id type) is skipped when it wraps.
    static uint32_t GetNextId();

    // Test seam: the number the next GetNextId returns.
    void SetNextIdForTesting(uint32_t next);

private:
    template <class T>
    friend T *GetOrCreateSingleton(T *&);
    template <class T>
    friend class CleanupDelegate;

    IdFactory() : m_next(1) {}
    ~IdFactory() {}
    IdFactory(const IdFactory &) = delete;
    IdFactory &operator=(const IdFactory &) = delete;

    uint32_t m_next;
    Lock m_lock;
    static IdFactory *s_instance;
};

}  // namespace HalynSystem
