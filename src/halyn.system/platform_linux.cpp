// The Linux side of the platform layer: the one file of the runtime that
// talks to the operating system.
#include "halyn.system/platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include "halyn/hn_memory.h"

namespace HalynSystem {

namespace {

// Whole microseconds; the integer division drops the rest, so 1999 ns counts as 1. The monotonic
// clock does not follow changes to the system date, so differences between two readings stay
// meaningful.
int64_t monotonic_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// An absolute CLOCK_MONOTONIC deadline ms milliseconds from now.
struct timespec monotonic_deadline(int64_t ms) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += time_t(ms / 1000);
    // The remainder goes into nanoseconds and may carry one second. With the clock at 10.7 s and
    // ms 1500, tv_sec becomes 11 and tv_nsec 1200000000, which the carry turns into 12 s and
    // 200000000 ns. One carry is enough because both parts are below a second. The waits would
    // refuse a tv_nsec of a full second or more with EINVAL.
    ts.tv_nsec += long((ms % 1000) * 1000000);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// The same us microseconds from now.
struct timespec monotonic_deadline_us(int64_t us) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += time_t(us / 1000000);
    // For us 2500000 this adds 2 s above and 500000000 ns here. As in the millisecond form, the
    // caller passes no negative value; Wait turns "for ever" into 0 before it calls.
    ts.tv_nsec += long((us % 1000000) * 1000);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Mutex and condition variable on the monotonic clock; false when the
// system refuses either.
bool init_monotonic_pair(pthread_mutex_t *mutex, pthread_cond_t *cond) {
    if (pthread_mutex_init(mutex, nullptr) != 0) return false;
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    // A condition variable measures deadlines on CLOCK_REALTIME by default. Without this attribute
    // the deadlines from monotonic_deadline would be compared with the wrong clock and timed waits
    // would end at the wrong moment.
    ok = ok && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    // On failure the mutex is taken down again, so a caller that gets false has only its own
    // memory block to free.
    if (!ok) pthread_mutex_destroy(mutex);
    return ok;
}

// Each flag lets one message through for the life of the process, whichever thread comes first;
// exchange makes the test and the set one step. A refused realtime request with target 0 and EPERM
// reads "failed to set thread priority to realtime 0, err= 1".
void say_once(std::atomic<bool> &said, char const *what, long target, int err) {
    if (said.exchange(true)) return;
    char text[128];
    snprintf(text, sizeof text, "failed to set thread priority to %s%ld, err= %d", what, target, err);
    debugPrint(text);
}

}  // namespace

// ---------------------------------------------------------------- threads

struct thread_control {
    thread_proc_t proc;
    void *arg;
    // Starts at 2. For a thread that is joined through join_thread while still running, the count
    // goes to 3 on acquire, 2 when the thread ends, 1 when the registry lets go, and 0 when
    // join_thread releases it.
    std::atomic<int> refs;
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool done;         // proc has returned
    bool joinClaimed;  // one waiter is calling pthread_join
    // Set after pthread_join has come back; waiters that found joinClaimed already set sleep until
    // this turns true.
    bool joined;
    bool detached;
    // Registry of threads nobody has joined or detached yet; while a thread
    // is listed its pthread_t cannot be reused.
    thread_control *prev;
    thread_control *next;
    bool listed;
};

namespace {

// Never destroyed: threads may end after static destructors ran.
pthread_mutex_t g_registryLock = PTHREAD_MUTEX_INITIALIZER;
thread_control *g_registry = nullptr;

// Puts the block at the head of the list without touching refs: the registry's reference is
// already part of the 2 that create_thread stored.
void registry_insert(thread_control *c) {
    pthread_mutex_lock(&g_registryLock);
    c->prev = nullptr;
    c->next = g_registry;
    if (g_registry) g_registry->prev = c;
    g_registry = c;
    c->listed = true;
    pthread_mutex_unlock(&g_registryLock);
}

// Drops the registry's reference; false when it was not listed.
bool registry_remove(thread_control *c) {
    pthread_mutex_lock(&g_registryLock);
    // The flag is read and cleared under the registry lock, so if a join and a detach both get
    // here only one of them drops the registry's reference. The caller must hold a reference of
    // its own to go on using the block afterwards.
    bool was = c->listed;
    if (was) {
        if (c->prev)
            c->prev->next = c->next;
        else
            g_registry = c->next;
        if (c->next) c->next->prev = c->prev;
        c->listed = false;
    }
    pthread_mutex_unlock(&g_registryLock);
    if (was) thread_control_release(c);
    return was;
}

// Entry point of every thread made here. It announces the end under the mutex, so a joiner cannot
// test done and then miss the broadcast, and gives up the thread's reference last because the
// block may be freed by that call.
void *thread_start(void *p) {
    thread_control *c = static_cast<thread_control *>(p);
    unsigned long result = c->proc(c->arg);
    pthread_mutex_lock(&c->mutex);
    c->done = true;
    pthread_cond_broadcast(&c->cond);
    pthread_mutex_unlock(&c->mutex);
    thread_control_release(c);
    return reinterpret_cast<void *>(result);
}

}  // namespace

// Turns a handle into a counted block, or null when the thread is not listed, for instance because
// it was already joined or detached. The caller owes one thread_control_release for a non-null
// result.
thread_control *thread_control_acquire(void *handle) {
    if (!handle) return nullptr;
    pthread_t t = reinterpret_cast<pthread_t>(handle);
    pthread_mutex_lock(&g_registryLock);
    thread_control *found = nullptr;
    for (thread_control *c = g_registry; c; c = c->next) {
        if (pthread_equal(c->thread, t)) {
            found = c;
            // Raised while the registry lock is still held. The registry's own reference keeps the
            // block alive up to here; after the unlock a concurrent registry_remove could drop it
            // and free the block before this count was added.
            found->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    pthread_mutex_unlock(&g_registryLock);
    return found;
}

void thread_control_retain(thread_control *c) {
    if (c) c->refs.fetch_add(1, std::memory_order_relaxed);
}

void thread_control_release(thread_control *c) {
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    // Acquire-release ordering makes the writes of earlier releasers visible before the block is
    // destroyed.
    if (!c || c->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pthread_cond_destroy(&c->cond);
    pthread_mutex_destroy(&c->mutex);
    // The block was built with placement new on malloc memory, so the destructor call and free
    // take the place of delete.
    c->~thread_control();
    free(c);
}

// Waits for the thread to finish and then joins it, returning 0 or an errno value. A negative
// timeout waits without limit and 0 only polls. The timeout covers the wait for done, not the
// pthread_join after it. The caller must hold a reference throughout.
int thread_control_join(thread_control *c, int timeoutMs) {
    if (!c) return ESRCH;
    if (pthread_equal(c->thread, pthread_self())) return EDEADLK;
    // Computed once before the loop, so spurious wake-ups use up the same timeout and do not start
    // it anew.
    struct timespec deadline = monotonic_deadline(timeoutMs < 0 ? 0 : timeoutMs);
    pthread_mutex_lock(&c->mutex);
    if (c->detached) {
        pthread_mutex_unlock(&c->mutex);
        return EINVAL;
    }
    while (!c->done) {
        int rc = timeoutMs < 0 ? pthread_cond_wait(&c->cond, &c->mutex)
                               : pthread_cond_timedwait(&c->cond, &c->mutex, &deadline);
        // A timeout that coincides with the end of the thread counts as finished: done is looked
        // at again under the mutex, and only a thread still running gives ETIMEDOUT.
        if (rc == ETIMEDOUT && !c->done) {
            pthread_mutex_unlock(&c->mutex);
            return ETIMEDOUT;
        }
    }
    if (c->joinClaimed) {
        // Another waiter is joining a thread that has already finished.
        while (!c->joined) pthread_cond_wait(&c->cond, &c->mutex);
        pthread_mutex_unlock(&c->mutex);
        return 0;
    }
    // pthread_join may be called only once for a thread. The first waiter to set this flag makes
    // the call; later ones take the branch above and return 0 when it is over. The mutex is
    // released first because they need it in order to wait.
    c->joinClaimed = true;
    pthread_mutex_unlock(&c->mutex);
    // Unlisted before the join so that a reused pthread_t never finds this block.
    registry_remove(c);
    int rc = pthread_join(c->thread, nullptr);
    pthread_mutex_lock(&c->mutex);
    c->joined = true;
    pthread_cond_broadcast(&c->cond);
    pthread_mutex_unlock(&c->mutex);
    return rc;
}

int create_thread(thread_proc_t proc, void *arg, void **handle) {
    return create_thread(proc, arg, handle, nullptr, 0, -1);
}

int create_thread(thread_proc_t proc, void *arg, void **handle, unsigned long stackSize, int priority) {
    return create_thread(proc, arg, handle, nullptr, stackSize, priority);
}

// The other overloads end up here. Returns 0 or an errno value, and on failure leaves handle and
// id unwritten. The result is a pthread_t in two shapes, a pointer for handle and an integer for
// id, which is why get_thread_handle_from_id is a mere cast.
int create_thread(thread_proc_t proc, void *arg, void **handle, unsigned long *id, unsigned long stackSize,
                  int /*priority: not applied*/) {
    if (!proc) return EINVAL;
    // The block lives as long as the thread, which may outlive the library's
    // allocator hooks (a detached worker), so it comes from the C heap.
    void *memory = malloc(sizeof(thread_control));
    if (!memory) return ENOMEM;
    thread_control *c = new (memory) thread_control();
    c->proc = proc;
    c->arg = arg;
    // Both references are counted before the thread exists, since it may finish and release its
    // own before registry_insert has run; the registry's share then still keeps the block alive.
    c->refs.store(2);  // the thread's and the registry's
    c->done = c->joinClaimed = c->joined = c->detached = c->listed = false;
    c->prev = c->next = nullptr;
    if (!init_monotonic_pair(&c->mutex, &c->cond)) {
        c->~thread_control();
        free(c);
        return EAGAIN;
    }

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0 && stackSize != 0) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t size = stackSize < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackSize;
        // Raised to the system minimum, then rounded up to whole pages: with 4096-byte pages,
        // 100000 becomes 25 pages or 102400 bytes. A stackSize of 0 skips this branch and keeps
        // the default size.
        size = (size + page - 1) / page * page;
        rc = pthread_attr_setstacksize(&attr, size);
    }
    if (rc == 0) {
        // The new thread inherits a mask with SIGPIPE blocked; the host's
        // own dispositions stay untouched.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        rc = pthread_create(&c->thread, &attr, thread_start, c);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was started and the block was never listed, so it is torn down directly;
        // thread_control_release would only lower the count from 2 to 1 and free nothing.
        pthread_cond_destroy(&c->cond);
        pthread_mutex_destroy(&c->mutex);
        c->~thread_control();
        free(c);
        return rc;
    }
    // Nobody can join before the handle is returned, so listing it now is in time.
    pthread_t t = c->thread;
    registry_insert(c);
    if (handle) *handle = reinterpret_cast<void *>(t);
    if (id) *id = static_cast<unsigned long>(t);
    return 0;
}

// Gives up the right to join: the block leaves the registry and the system reclaims the thread
// when it ends. A handle that is no longer listed gives ESRCH; one whose join or detach is already
// claimed gives EINVAL. The thread itself keeps running, also when called through delete_thread.
static int detach(void *handle) {
    thread_control *c = thread_control_acquire(handle);
    if (!c) return ESRCH;
    pthread_mutex_lock(&c->mutex);
    bool mine = !c->joinClaimed && !c->detached;
    if (mine) c->detached = true;
    pthread_mutex_unlock(&c->mutex);
    int rc = EINVAL;
    if (mine) {
        // Unlisted before pthread_detach because the system may reuse the pthread_t as soon as a
        // detached thread ends, and a lookup could then find this old block. The reference from
        // the acquire above keeps c valid for the next line.
        registry_remove(c);
        rc = pthread_detach(c->thread);
    }
    thread_control_release(c);
    return rc;
}

int delete_thread(void *handle) { return detach(handle); }

int close_thread_handle(void *handle) { return detach(handle); }

int join_thread(void *handle, int timeoutMs) {
    // A null handle counts as nothing to wait for and succeeds, unlike in detach, where it gives
    // ESRCH.
    if (!handle) return 0;
    // Tested ahead of the lookup, so a thread that passes its own handle gets EDEADLK even when it
    // is not in the registry, such as one already detached.
    if (pthread_equal(reinterpret_cast<pthread_t>(handle), pthread_self())) return EDEADLK;
    thread_control *c = thread_control_acquire(handle);
    if (!c) return ESRCH;
    int rc = thread_control_join(c, timeoutMs);
    thread_control_release(c);
    return rc;
}

unsigned long get_current_thread_id() { return static_cast<unsigned long>(pthread_self()); }

void *get_current_thread_handle() { return reinterpret_cast<void *>(pthread_self()); }

void *get_thread_handle_from_id(unsigned long id) { return reinterpret_cast<void *>(id); }

int set_thread_name(unsigned long id, void * /*handle*/, char const *name) {
    // Only the calling thread can be named; the id of another thread is refused with EPERM and the
    // handle is ignored.
    if (!pthread_equal(static_cast<pthread_t>(id), pthread_self())) return EPERM;
    if (!name) return EINVAL;
    // Linux keeps 15 bytes and refuses longer names; cut at a character boundary.
    char cut[16];
    size_t n = strnlen(name, 15);
    memcpy(cut, name, n);
    // A non-zero byte here means the name goes on past 15 bytes. The loop steps back over UTF-8
    // continuation bytes: with 14 ASCII letters and a two-byte character, name[15] is a
    // continuation byte, n drops to 14, name[14] is the lead byte, and the whole character is left
    // out.
    if (name[n] != 0) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    cut[n] = 0;
    return pthread_setname_np(pthread_self(), cut);
}

int get_current_thread_name(char *buffer, size_t size) {
    if (!buffer || size == 0) return EINVAL;
    char name[16] = {0};
    int error = pthread_getname_np(pthread_self(), name, sizeof name);
    if (error != 0) return error;
    size_t n = strnlen(name, sizeof name - 1);
    // A small buffer gets a shortened name and still 0 as the result; with size 4, "worker" comes
    // back as "wor".
    if (n >= size) n = size - 1;
    memcpy(buffer, name, n);
    buffer[n] = 0;
    return 0;
}

namespace {
// The nice value is a per-thread matter on Linux, so each thread remembers its own. It is read
// once, before set_thread_priority changes anything, so that later calls start from the original
// value and raising to high twice does not subtract 5 twice.
thread_local bool t_baseNiceKnown = false;
thread_local int t_baseNice = 0;
std::atomic<bool> g_saidRealtime{false};
std::atomic<bool> g_saidHigh{false};

int base_nice() {
    if (!t_baseNiceKnown) {
        // getpriority may rightly return -1, so a failure shows only in errno, which must be
        // cleared beforehand.
        errno = 0;
        int n = getpriority(PRIO_PROCESS, id_t(gettid()));
        t_baseNice = errno == 0 ? n : 0;
        t_baseNiceKnown = true;
    }
    return t_baseNice;
}

void leave_realtime() {
    if (sched_getscheduler(0) != SCHED_OTHER) {
        struct sched_param sp;
        sp.sched_priority = 0;
        sched_setscheduler(0, SCHED_OTHER, &sp);
    }
}
}  // namespace

// Acts on the calling thread only and returns nothing; a refused realtime or high request leaves
// one message in the log. Any value other than realtime or high goes back to the base nice value.
void set_thread_priority(thread_priority_t priority) {
    int base = base_nice();
    if (priority == thread_priority_realtime) {
        struct rlimit rl;
        long limit = 0;
        if (getrlimit(RLIMIT_RTPRIO, &rl) == 0)
            limit = rl.rlim_cur == RLIM_INFINITY ? 20 : long(rl.rlim_cur < 20 ? rl.rlim_cur : 20);
        // The realtime priority is the process's RLIMIT_RTPRIO capped at 20: a limit of 10 gives
        // 10, while 50 or no limit gives 20. With a limit of 0, or one that cannot be read, the
        // request ends here without trying the scheduler.
        if (limit < 1) {
            say_once(g_saidRealtime, "realtime ", 0, EPERM);
            return;
        }
        struct sched_param sp;
        sp.sched_priority = int(limit);
        // 0 names the calling thread.
        if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) != 0)
            say_once(g_saidRealtime, "realtime ", limit, errno);
        return;
    }
    leave_realtime();
    // A lower nice value means more processor time: from a base of 0, high asks for -5. Lowering
    // it usually needs a privilege or a resource limit that allows it, so a refusal is expected
    // and logged once.
    int target = priority == thread_priority_high ? base - 5 : base;
    if (setpriority(PRIO_PROCESS, id_t(gettid()), target) != 0 && priority == thread_priority_high)
        say_once(g_saidHigh, "", target, errno);
}

void sleep(unsigned long ms) {
    // 64-bit arithmetic: a long sleep must not wrap.
    struct timespec deadline = monotonic_deadline(int64_t(ms > uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : ms));
    // The deadline is absolute, so a sleep interrupted by a signal resumes towards the same moment
    // and does not grow. clock_nanosleep returns the error itself and does not set errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// ---------------------------------------------------------------- events

namespace {

// An event that resets itself. A Set with nobody waiting stays in signalled until the next Wait
// takes it, and several such Sets merge into one. Threads already waiting watch generation
// instead, so a single Set lets all of them go.
struct InternalEvent {
    pthread_mutex_t mutex;  // guards the flag and the generation
    pthread_cond_t cond;
    std::atomic<int> refs;
    bool signalled;
    // Moves on every Set, so that one Set releases every current waiter and a
    // spurious wake-up is told apart from a Set.
    uint64_t generation;

    void Set() {
        pthread_mutex_lock(&mutex);
        signalled = true;
        ++generation;
        // Under the mutex: a released waiter may delete the event at once.
        pthread_cond_broadcast(&cond);
        pthread_mutex_unlock(&mutex);
    }

    // us below 0 waits for ever.
    int Wait(int64_t us) {
        int rc = pthread_mutex_lock(&mutex);
        if (rc != 0) return rc;
        if (!signalled) {
            // Remembering the generation keeps a released waiter from being held back. If a Set
            // moves it from 4 to 5 and a newcomer consumes signalled first, the earlier waiter
            // still sees 5 against its 4 and returns.
            uint64_t entry = generation;
            struct timespec deadline = monotonic_deadline_us(us < 0 ? 0 : us);
            while (generation == entry) {
                rc = us < 0 ? pthread_cond_wait(&cond, &mutex) : pthread_cond_timedwait(&cond, &mutex, &deadline);
                // Tested before rc, so a Set that arrives together with the timeout is reported as
                // a success and not lost.
                if (generation != entry) break;
                if (rc == ETIMEDOUT) {
                    pthread_mutex_unlock(&mutex);
                    return wait_event_timeout;
                }
                if (rc != 0) {
                    pthread_mutex_unlock(&mutex);
                    return rc;
                }
            }
        }
        // Consumes the signal, whether it was found on entry or waited for. After the waiters of
        // one Set have returned, a new Wait blocks until the next Set.
        signalled = false;
        pthread_mutex_unlock(&mutex);
        return 0;
    }

    void Release() {
        int n = refs.load();
        // Count down while above 0; the last reference destroys the event.
        while (n > 0 && !refs.compare_exchange_weak(n, n - 1)) {
        }
        if (n - 1 < 1) {
            pthread_cond_destroy(&cond);
            pthread_mutex_destroy(&mutex);
            this->~InternalEvent();
            hn_free_internal(this);
        }
    }
};

}  // namespace

// The caller owns the handle and ends it with delete_event, which drops the single reference
// stored here. The memory comes from hn_malloc_internal and must go back through hn_free_internal,
// on the failure path as well.
int create_event(void **handle) {
    if (!handle) return -1;
    void *memory = hn_malloc_internal(sizeof(InternalEvent));
    if (!memory) return -1;
    InternalEvent *e = new (memory) InternalEvent();
    e->refs.store(1);
    e->signalled = false;
    e->generation = 0;
    if (!init_monotonic_pair(&e->mutex, &e->cond)) {
        e->~InternalEvent();
        hn_free_internal(e);
        return -1;
    }
    *handle = e;
    return 0;
}

int set_event(void *handle) {
    if (!handle) return -1;
    static_cast<InternalEvent *>(handle)->Set();
    return 0;
}

int wait_event(void *handle, int timeoutMs) {
    if (!handle) return -1;
    // Widened before the multiplication: 3000000 ms are 3000000000 us, more than an int holds.
    return static_cast<InternalEvent *>(handle)->Wait(timeoutMs < 0 ? -1 : int64_t(timeoutMs) * 1000);
}

int wait_event_us(void *handle, int64_t timeoutUs) {
    if (!handle) return -1;
    return static_cast<InternalEvent *>(handle)->Wait(timeoutUs < 0 ? -1 : timeoutUs);
}

int delete_event(void *handle) {
    if (!handle) return -1;
    static_cast<InternalEvent *>(handle)->Release();
    return 0;
}

// ---------------------------------------------------------------- clocks

namespace {
// Null selects the system clock. The release store in set_wall_clock_source pairs with the acquire
// load in get_wall_clock, so whatever was written before a source was installed is visible to the
// thread that calls it.
std::atomic<wall_clock_source_t> g_wallClock{nullptr};
std::once_flag g_tzsetOnce;
}  // namespace

// Counts microseconds, not milliseconds, on the monotonic clock. It suits measuring intervals and
// has no relation to the date.
uint64_t get_tick_count() { return uint64_t(monotonic_us()); }

// Divided as an integer before the conversion, so the result is a whole number of milliseconds:
// 1999 us gives 1.0.
double get_millisecond_tick_counter() { return double(monotonic_us() / 1000); }

int64_t get_wall_clock() {
    if (wall_clock_source_t source = g_wallClock.load(std::memory_order_acquire)) return source();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void set_wall_clock_source(wall_clock_source_t source) { g_wallClock.store(source, std::memory_order_release); }

int get_localtime(os_localtime_t *out) {
    if (!out) return -1;
    // localtime_r is not required to read the time zone settings itself, so tzset runs once before
    // the first conversion.
    std::call_once(g_tzsetOnce, tzset);
    int64_t us = get_wall_clock();
    int64_t seconds = us / 1000000;
    int64_t rest = us % 1000000;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder. For -1
    // us, seconds is 0 and rest is -1; the correction gives second -1 and rest 999999, hence
    // millisecond 999.
    if (rest < 0) {
        rest += 1000000;
        seconds -= 1;
    }
    time_t t = time_t(seconds);
    struct tm tm;
    // A time that cannot be converted still returns 0, with the zeroed fields reading as year
    // 1900, month 1, day 0. get_utc_time returns -1 in that case.
    if (!localtime_r(&t, &tm)) memset(&tm, 0, sizeof tm);
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->millisecond = int32_t(rest / 1000);
    return 0;
}

int get_utc_time(int64_t seconds, os_localtime_t *out) {
    if (!out) return -1;
    time_t t = time_t(seconds);
    struct tm tm;
    if (!gmtime_r(&t, &tm)) return -1;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->millisecond = 0;
    return 0;
}

int64_t make_utc_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC and carries values out of range, so month 13 means January of
    // the next year and 32 January means 1 February.
    return int64_t(timegm(&tm));
}

String time_to_string(long t) {
    time_t value = time_t(t);
    struct tm tm;
    char text[64];
    if (!gmtime_r(&value, &tm) || !asctime_r(&tm, text)) return String(" UTC");
    String result(text);
    result += " UTC";
    return result;
}

// ---------------------------------------------------------------- files

const String str_os_path_separator(os_path_separator);

bool file_exists(char const *path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool directory_exists(char const *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && (st.st_mode & S_IFDIR) != 0;
}

int os_mkdir(char const *path) { return os_mkdir(path, 0775); }

int os_mkdir(char const *path, unsigned int mode) {
    if (!path) return EINVAL;
    // The process umask is taken off the mode, so 0775 under a umask of 022 creates 0755. A path
    // that already exists gives EEXIST; parents are not created.
    return mkdir(path, mode_t(mode)) == 0 ? 0 : errno;
}

int64_t get_file_size(char const *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// lstat looks at the link itself, so a symbolic link to a regular file gives false here while
// file_exists, which uses stat, follows it. is_real_directory makes the same distinction for
// directories.
bool is_regular_file(char const *path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_directory(char const *path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int get_file_times(char const *path, int64_t *modifiedSeconds, int64_t *accessedSeconds) {
    struct stat st;
    if (!path) return EINVAL;
    if (stat(path, &st) != 0) return errno;
    if (modifiedSeconds) *modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    if (accessedSeconds) *accessedSeconds = int64_t(st.st_atim.tv_sec);
    return 0;
}

int os_unlink(char const *path) {
    if (!path) return EINVAL;
    return unlink(path) == 0 ? 0 : errno;
}

int os_rmdir(char const *path) {
    if (!path) return EINVAL;
    return rmdir(path) == 0 ? 0 : errno;
}

bool os_getcwd(char *buffer, size_t size) {
    if (!buffer || size == 0) return false;
    if (!getcwd(buffer, size)) {
        // getcwd leaves the buffer undefined when it fails, for example when the path does not
        // fit, so it is made a valid empty string.
        buffer[0] = 0;
        return false;
    }
    return true;
}

FILE *open_private_file_for_append(char const *path) {
    if (!path) return nullptr;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "a");
    // Once fdopen succeeds the stream owns the descriptor and fclose ends both; only when it fails
    // must the descriptor be closed here.
    if (!f) close(fd);
    return f;
}

// Creates or empties the file and returns 0 or an errno value, with *file null on failure.
// O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP, before anything is
// truncated.
int open_private_file(char const *path, FILE **file) {
    if (!file) return EINVAL;
    *file = nullptr;
    if (!path) return EINVAL;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // The mode given to open counts only for a newly created file. fchmod brings an existing one
    // to 0600 too, before the caller can write to it.
    if (fchmod(fd, 0600) != 0 || !(*file = fdopen(fd, "wb"))) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        close(fd);
        return error;
    }
    return 0;
}

int open_private_file_for_reading(char const *path, int64_t maxBytes, int *fd) {
    if (!fd) return EINVAL;
    *fd = -1;
    if (!path) return EINVAL;
    int opened;
    do {
        // O_NONBLOCK keeps open from hanging on a named pipe that has no writer; the type check
        // below then turns the pipe away. It has no effect on reading a regular file.
        opened = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    struct stat st;
    int error = 0;
    // Type and size are taken from the open descriptor, so they describe the very file that will
    // be read even if the path is replaced meanwhile. A size equal to maxBytes is accepted. On
    // success the caller owns the descriptor.
    if (fstat(opened, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_size > maxBytes)
        error = EFBIG;
    if (error != 0) {
        close(opened);
        return error;
    }
    *fd = opened;
    return 0;
}

// Returns bare names without the folder, in the order readdir delivers them, which is not sorted.
// A folder that cannot be opened gives an empty list, the same as one without matches.
Vector<String> get_files_in_dir(String dir, String pattern) {
    Vector<String> names;
    size_t star = pattern.find("*.");
    // Only the part from the dot on is kept, so "*.log" becomes ".log". It is then searched for
    // anywhere in the name, which makes "run.log.1" a match as well as "run.log". A lone "*" has
    // no "*." in it and selects every entry.
    if (star != String::npos) pattern = pattern.substr(star + 1);
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    bool all = pattern == "*";
    while (struct dirent *entry = readdir(d)) {
        char const *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (all || strstr(name, pattern.c_str())) names.push_back(String(name));
    }
    closedir(d);
    return names;
}

Vector<String> get_dirs_in_dir(String dir) { return get_files_in_dir(dir, "*"); }

String append_path(String const &a, String const &b) {
    String result(a);
    result += os_path_separator;
    result += b;
    return result;
}

namespace {

// An absolute folder without its trailing separators ("/" stays "/").
String without_trailing_separators(char const *path) {
    size_t n = strlen(path);
    while (n > 1 && path[n - 1] == '/') --n;
    return String(path, n);
}

String home_folder() {
    char const *home = getenv("HOME");
    if (home && *home) return without_trailing_separators(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit; 16384 is used for that and for very
    // small answers.
    if (size < 1024) size = 16384;
    char *buffer = static_cast<char *>(malloc(size_t(size)));
    if (!buffer) return String();
    struct passwd pw, *found = nullptr;
    String result;
    // The strings in pw point into buffer, so the folder is copied into result before the buffer
    // is freed. getpwuid_r can return 0 without an entry, which is why found is tested too.
    if (getpwuid_r(getuid(), &pw, buffer, size_t(size), &found) == 0 && found && found->pw_dir && found->pw_dir[0])
        result = without_trailing_separators(found->pw_dir);
    free(buffer);
    return result;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// home folder with the fallback appended; empty without a home folder.
String xdg_folder(char const *variable, char const *fallback) {
    char const *value = getenv(variable);
    // A relative value is ignored as if the variable were unset. "/srv/data/" is used as
    // "/srv/data".
    if (value && value[0] == '/') return without_trailing_separators(value);
    String home = home_folder();
    if (home.empty()) return home;
    if (home != "/") home += "/";
    home += fallback;
    return home;
}

}  // namespace

String get_platform_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

String get_platform_state_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

// Ends with a separator, unlike the other folder functions, so a file name can be appended
// directly: a home of "/home/user" gives "/home/user/.local/state/Halyn/logs/". Nothing is created
// on disk, and an empty result means no home folder was found.
String get_logs_directory() {
    String state = get_platform_state_folder();
    if (state.empty()) return state;
    if (state != "/") state += "/";
    state += "Halyn/logs/";
    return state;
}

String get_application_data_folder() {
    String data = get_platform_data_folder();
    if (data.empty()) return data;
    data += "/Halyn";
    return data;
}

namespace {

std::mutex g_exenameLock;
// Holds the resolved path, guarded by the lock above; null until set_executable_filename is first
// called.
String *exename = nullptr;

String read_executable_link() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return String();
    // readlink does not terminate, and a replaced binary reads " (deleted)".
    static const char deleted[] = " (deleted)";
    size_t length = size_t(n);
    // Cuts the 10-byte suffix: "/opt/app (deleted)" has 18 bytes, of which the first 8,
    // "/opt/app", remain. The length test comes first so that memcmp never starts before the
    // buffer.
    if (length > sizeof deleted - 1 && memcmp(buffer + length - (sizeof deleted - 1), deleted, sizeof deleted - 1) == 0)
        length -= sizeof deleted - 1;
    return String(buffer, length);
}

}  // namespace

String get_running_executable_path() { return read_executable_link(); }

String get_executable_filename() {
    static std::once_flag once;
    static String *name = nullptr;
    std::call_once(once, [] {
        String path = read_executable_link();
        size_t slash = path.find_last_of('/');
        String base = slash == String::npos ? path : path.substr(slash + 1);
        if (base.empty()) base = program_invocation_short_name;
        // Kept for the life of the process.
        name = new String(base);
    });
    return *name;
}

void set_executable_filename(char const *path) {
    // The new string is built and realpath runs before the lock is taken, so readers do not wait
    // for the file system. A null path or one that cannot be resolved replaces the old value with
    // an empty string.
    String *resolved = new String();
    if (path) {
        if (char *real = realpath(path, nullptr)) {
            *resolved = real;
            free(real);
        }
    }
    std::lock_guard<std::mutex> guard(g_exenameLock);
    delete exename;
    exename = resolved;
}

String get_executable_fullpath() {
    std::lock_guard<std::mutex> guard(g_exenameLock);
    // Returns a copy made under the lock, because a later set_executable_filename deletes the
    // string it came from.
    return exename ? *exename : String();
}

int change_to_executing_directory(char const * /*unused*/) {
    char buffer[1024];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return n < 0 ? errno : ENOENT;
    buffer[n] = 0;
    char *slash = strrchr(buffer, '/');
    if (!slash) return ENOENT;
    // For a program directly in the root, such as "/app", the slash itself must stay, giving "/";
    // cutting at it would leave an empty path for chdir. The new directory applies to the whole
    // process.
    if (slash == buffer)
        slash[1] = 0;
    else
        *slash = 0;
    return chdir(buffer) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------- network

namespace {

// Interfaces with a link that is up and running, loopback excluded. Linux has
// no media status request; the link-level (AF_PACKET) entry carries the flags.
bool is_active_link(struct ifaddrs const *entry) {
    unsigned int flags = entry->ifa_flags;
    return entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
           !(flags & IFF_LOOPBACK);
}

}  // namespace

bool NetworkIsUp() {
    struct ifaddrs *list = nullptr;
    // When the interfaces cannot be listed the state is unknown, and the network is taken to be
    // up; NetworkIsDown then answers false.
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    for (struct ifaddrs *entry = list; entry && !up; entry = entry->ifa_next) up = is_active_link(entry);
    freeifaddrs(list);
    return up;
}

bool NetworkIsDown() { return !NetworkIsUp(); }

Set<String> GetActiveIpAddresses() {
    Set<String> addresses;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (struct ifaddrs *entry = list; fd >= 0 && entry; entry = entry->ifa_next) {
        // is_active_link accepts only the AF_PACKET entry of an interface, which carries no IP
        // address. The entry therefore supplies just the name, and the IPv4 address is asked for
        // through the ioctl below.
        if (!is_active_link(entry) || !entry->ifa_name) continue;
        struct ifreq request;
        memset(&request, 0, sizeof request);
        strncpy(request.ifr_name, entry->ifa_name, IFNAMSIZ - 1);
        request.ifr_addr.sa_family = AF_INET;
        // An interface without an IPv4 address fails here and is passed over. Interfaces that
        // share an address yield one element, since the result is a set.
        if (ioctl(fd, SIOCGIFADDR, &request) != 0) continue;
        char text[80];
        struct sockaddr_in address;
        memcpy(&address, &request.ifr_addr, sizeof address);
        if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) addresses.insert(String(text));
    }
    if (fd >= 0) close(fd);
    freeifaddrs(list);
    return addresses;
}

// Returns the lowest port in the range, both ends included, that can be bound on the loopback
// address, or -1 if there is none or low is above high. The probe socket is closed again, so the
// port is not reserved and the caller's own bind can still fail.
int find_free_udp_port(unsigned short low, unsigned short high) {
    // An int counter: a range ending at 65535 must still end.
    for (int port = low; port <= int(high); ++port) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) continue;
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool bound = bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0;
        close(fd);
        if (bound) return port;
    }
    return -1;
}

// ---------------------------------------------------------------- process

int get_current_pid() { return int(getpid()); }

void debugPrint(char const *text) {
    // The text is passed as an argument to "%s", so percent signs in it are logged as they are and
    // not taken as format directives.
    if (text) syslog(LOG_USER | LOG_DEBUG, "%s", text);
}

void writeToDebugger(char const *) {}

void debugBreak(bool) {}

void enable_leak_detection() {}

void enable_leak_detection(bool) {}

bool debuggerAttached() {
    FILE *f = fopen("/proc/self/status", "re");
    if (!f) return false;
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // The kernel writes the process id of the tracer on this line and 0 when there is
            // none; strtol skips the tab in front of the number.
            traced = strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    fclose(f);
    return traced;
}

String create_uuid() {
    // The random form: plain uuid_generate may fall back to time-based ids.
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of hexadecimal digits and hyphens plus the terminating zero.
    char text[37];
    uuid_unparse_lower(id, text);
    return String(text);
}

// strcasecmp is undefined for null pointers, so they are replaced before the call. As there, the
// sign of the result gives the order and 0 means equal.
int hnstrcasecmp(char const *a, char const *b) { return strcasecmp(a ? a : "", b ? b : ""); }

}  // namespace HalynSystem
