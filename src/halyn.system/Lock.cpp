#include "halyn.system/Lock.h"

#include <pthread.h>

#include "halyn.system/Log.h"

namespace HalynSystem {

struct LockMutex : public CustomAlloc {
    pthread_mutex_t mutex;
};

// A failed lock operation leaves the guarded data unprotected; going on would
// corrupt it, so the check stops the process.
#define HALYN_LOCK_CHECK(call)                      \
    do {                                            \
        HN_CHECK_FATAL((call) == 0, #call " == 0"); \
    } while (0)

Lock::Lock() : m_mutex(new LockMutex) {
    pthread_mutexattr_t attributes;
    HALYN_LOCK_CHECK(pthread_mutexattr_init(&attributes));
#ifndef NDEBUG
    // Builds with assertions catch a thread taking a lock twice, or releasing
    // one it does not hold, instead of hanging.
    HALYN_LOCK_CHECK(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK));
#endif
    HALYN_LOCK_CHECK(pthread_mutex_init(&m_mutex->mutex, &attributes));
    pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock() {
    pthread_mutex_destroy(&m_mutex->mutex);
    delete m_mutex;
}

void Lock::Take() { HALYN_LOCK_CHECK(pthread_mutex_lock(&m_mutex->mutex)); }

void Lock::Release() { HALYN_LOCK_CHECK(pthread_mutex_unlock(&m_mutex->mutex)); }

}  // namespace HalynSystem
