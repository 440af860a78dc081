// ctest-labels: tsan
#include "halyn.system/platform.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace HalynSystem;

namespace {

// Monotonic time in whole microseconds, so a change of the wall clock can't disturb the durations
// measured with it. Rounding down both ends keeps lower bounds exact: a wait of at least 50 ms
// gives a difference of at least 50000.
int64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Sets (or unsets) environment variables for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope. The old value is copied into a string
    // because the pointer from getenv may not survive the setenv or unsetenv that follows.
    ScopedEnv(const char *name, const char *value) : m_name(name) {
        const char *old = getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back what the constructor found. Several objects in one scope are undone in reverse
    // order, so nesting the same name works too.
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was set but empty from one that was not set at all; m_old is empty in
    // both cases.
    bool m_had;
};

struct TempDir {
    std::string path;
    TempDir() {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char tmpl[] = "/tmp/halyn-platform-XXXXXX";
        path = mkdtemp(tmpl);
    }
    // Removes the whole tree, so a test may leave files, links and subfolders inside.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Returns at once, so an endless join on a thread running it ends quickly.
unsigned long return_arg(void *arg) { return reinterpret_cast<unsigned long>(arg); }

// Shared by a test and the thread it starts. The test creates the event before the thread starts,
// and the gate must outlive the thread's last access to it.
struct Gate {
    void *event = nullptr;
    std::atomic<bool> finished{false};
};

unsigned long wait_on_gate(void *p) {
    Gate *g = static_cast<Gate *>(p);
    wait_event(g->event, -1);
    // The thread's last access to the gate. Once a test sees it true, the wait has returned and
    // the event may be deleted, even if the thread was detached and can't be joined.
    g->finished = true;
    return 7;
}

}  // namespace

TEST(PlatformThreads, StartRunAndJoin) {
    void *handle = nullptr;
    unsigned long id = 0;
    ASSERT_EQ(0, create_thread(return_arg, reinterpret_cast<void *>(42), &handle, &id, 0, -1));
    // Handle and id are expected to be the same value in two types, which is why the id alone
    // leads back to the handle in the next check.
    EXPECT_EQ(reinterpret_cast<unsigned long>(handle), id);
    EXPECT_EQ(handle, get_thread_handle_from_id(id));
    EXPECT_EQ(0, join_thread(handle, -1));
    // Once joined, the handle is no longer one of ours.
    EXPECT_EQ(ESRCH, join_thread(handle, 0));
    // A null handle counts as nothing to wait for and gives 0, while a null thread function is
    // refused with EINVAL.
    EXPECT_EQ(0, join_thread(nullptr, 0));
    EXPECT_EQ(EINVAL, create_thread(nullptr, nullptr, &handle));
}

TEST(PlatformThreads, JoinSelfFailsAtOnce) {
    // Even with the endless time-out -1 the call must return, since a thread waiting for its own
    // end would never wake.
    EXPECT_EQ(EDEADLK, join_thread(get_current_thread_handle(), -1));
    EXPECT_EQ(get_current_thread_id(), static_cast<unsigned long>(pthread_self()));
}

TEST(PlatformThreads, TimedJoinThenManyWaiters) {
    Gate gate;
    ASSERT_EQ(0, create_event(&gate.event));
    void *handle = nullptr;
    ASSERT_EQ(0, create_thread(wait_on_gate, &gate, &handle));
    int64_t start = now_us();
    // The thread is still held at the gate, so this join must time out. It must also leave the
    // thread joinable for the waiters below.
    EXPECT_EQ(ETIMEDOUT, join_thread(handle, 50));
    EXPECT_GE(now_us() - start, 50000);

    // Three threads wait for the same thread; exactly one of them joins it.
    thread_control *control = thread_control_acquire(handle);
    // The control is what the three waiters share; it is acquired while the handle is still valid
    // and released after the last join on it.
    ASSERT_NE(nullptr, control);
    std::atomic<int> zeros{0};
    std::thread waiters[3];
    for (auto &w : waiters)
        w = std::thread([&] {
            if (thread_control_join(control, 10000) == 0) ++zeros;
        });
    // Gives the waiters time to enter their joins. A late one doesn't spoil the count, because
    // joining an already joined control gives 0 as well.
    HalynSystem::sleep(20);
    set_event(gate.event);
    for (auto &w : waiters) w.join();
    // Each waiter must see success, though the underlying thread can be joined just once.
    EXPECT_EQ(3, zeros.load());
    EXPECT_EQ(0, thread_control_join(control, 0));  // already joined
    thread_control_release(control);
    delete_event(gate.event);
}

TEST(PlatformThreads, DetachedThreadCannotBeJoined) {
    Gate gate;
    ASSERT_EQ(0, create_event(&gate.event));
    void *handle = nullptr;
    ASSERT_EQ(0, create_thread(wait_on_gate, &gate, &handle, 0, -1));
    // Acquired before delete_thread, because the handle is unknown afterwards. From then on calls
    // by handle give ESRCH, while the control still answers and reports EINVAL for a thread that
    // can't be joined.
    thread_control *control = thread_control_acquire(handle);
    EXPECT_EQ(0, delete_thread(handle));
    EXPECT_EQ(ESRCH, close_thread_handle(handle));
    EXPECT_EQ(ESRCH, join_thread(handle, 0));
    EXPECT_EQ(EINVAL, thread_control_join(control, 0));
    set_event(gate.event);
    thread_control_release(control);
    while (!gate.finished) HalynSystem::sleep(1);
    delete_event(gate.event);
}

namespace {
// Filled by the probe thread and read by the test after the join, so no atomics are needed. The
// defaults of the results differ from what the test expects, so a probe that never ran fails;
// mainId is the one input.
struct Probe {
    char name[32] = {};
    int nameResult = -1;
    int otherResult = 0;
    bool sigpipeBlocked = false;
    size_t stackSize = 0;
    unsigned long mainId = 0;
};

unsigned long probe(void *p) {
    Probe *r = static_cast<Probe *>(p);
    r->nameResult = set_thread_name(get_current_thread_id(), nullptr, "Halyn Command Handler");
    pthread_getname_np(pthread_self(), r->name, sizeof r->name);
    // Naming a thread other than the caller is expected to be refused with a nonzero result.
    r->otherResult = set_thread_name(r->mainId, nullptr, "other");
    sigset_t mask;
    // With a null set the first argument is ignored: the call changes nothing and just reads the
    // current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    r->sigpipeBlocked = sigismember(&mask, SIGPIPE) == 1;
    pthread_attr_t attr;
    // On success the attributes own memory, so they are destroyed in this branch; on failure
    // stackSize stays 0 and the test's size check fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &r->stackSize);
        pthread_attr_destroy(&attr);
    }
    return 0;
}
}  // namespace

TEST(PlatformThreads, NameCutStackRoundedSigpipeBlocked) {
    Probe r;
    r.mainId = get_current_thread_id();
    void *handle = nullptr;
    // The 1 is far below PTHREAD_STACK_MIN, so the thread starts at all only if the request is
    // raised to a usable size.
    ASSERT_EQ(0, create_thread(probe, &r, &handle, 1, -1));
    ASSERT_EQ(0, join_thread(handle, 10000));
    EXPECT_EQ(0, r.nameResult);
    // Linux keeps 15 bytes of a thread name plus the terminator: "Halyn Command " is 14 bytes,
    // which leaves room for the H.
    EXPECT_STREQ("Halyn Command H", r.name);
    EXPECT_NE(0, r.otherResult);
    EXPECT_TRUE(r.sigpipeBlocked);
    EXPECT_GE(r.stackSize, size_t(PTHREAD_STACK_MIN));
    // The caller's own mask is as it was.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(0, sigismember(&mask, SIGPIPE));
}

TEST(PlatformThreads, NamesFitOrAreCutAtACharacterBoundary) {
    struct Case {
        const char *given, *kept;
    } cases[] = {
        {"Halyn Audio", "Halyn Audio"},
        {"HttpConnection", "HttpConnection"},
        {"Halyn Power Manager", "Halyn Power Man"},
        {"Halyn HTTP Connection", "Halyn HTTP Conn"},
        {"abcdefghijklmn\xc3\xa9xyz", "abcdefghijklmn"},  // 'é' would straddle byte 15
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        char got[32] = {};
        // A fresh thread per case keeps the test thread's own name unchanged, and the join makes
        // it sound to read the buffer afterwards. In the last case é takes bytes 15 and 16, so a
        // plain cut at 15 would leave half a character.
        std::thread([&] {
            set_thread_name(get_current_thread_id(), nullptr, c.given);
            pthread_getname_np(pthread_self(), got, sizeof got);
        }).join();
        EXPECT_STREQ(c.kept, got);
    }
}

TEST(PlatformThreads, PriorityClasses) {
    // On Linux the nice value belongs to a single thread, hence gettid and a short-lived thread
    // that takes its changed priority with it.
    std::thread([] {
        errno = 0;
        int base = getpriority(PRIO_PROCESS, gettid());
        set_thread_priority(thread_priority_high);
        int high = getpriority(PRIO_PROCESS, gettid());
        // Raising needs privilege; without it the thread stays where it was.
        EXPECT_TRUE(high == base - 5 || high == base) << high;
        set_thread_priority(thread_priority_t(7));  // unknown values are normal
        EXPECT_EQ(base, getpriority(PRIO_PROCESS, gettid()));
        EXPECT_EQ(SCHED_OTHER, sched_getscheduler(0));
    }).join();

    // The limit applies to the whole process, so it is saved here and restored after the loop.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_RTPRIO, &saved));
    for (rlim_t limit : {rlim_t(0), rlim_t(10), rlim_t(50)}) {
        SCOPED_TRACE(limit);
        struct rlimit rl = saved;
        rl.rlim_cur = limit;
        if (rl.rlim_max < limit) rl.rlim_max = limit;  // only a privileged test can raise it
        // Without the privilege to raise the hard limit the case is skipped, not failed.
        if (setrlimit(RLIMIT_RTPRIO, &rl) != 0) continue;
        std::thread([limit] {
            set_thread_priority(thread_priority_realtime);
            // The policy may carry the SCHED_RESET_ON_FORK flag, so it is masked out before the
            // comparison with SCHED_FIFO. If the system refuses real-time scheduling despite the
            // limit, neither branch applies and nothing is checked.
            int policy = sched_getscheduler(0);
            if (limit == 0) {
                EXPECT_EQ(SCHED_OTHER, policy);
            } else if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) {
                struct sched_param sp;
                sched_getparam(0, &sp);
                // The priority is the smaller of the limit and 20: a limit of 10 gives 10, a limit
                // of 50 gives 20.
                EXPECT_EQ(limit < 20 ? int(limit) : 20, sp.sched_priority);
                set_thread_priority(thread_priority_normal);
                EXPECT_EQ(SCHED_OTHER, sched_getscheduler(0));
            }
        }).join();
    }
    setrlimit(RLIMIT_RTPRIO, &saved);
}

TEST(PlatformThreads, SleepIsMonotonicMilliseconds) {
    int64_t start = now_us();
    HalynSystem::sleep(20);
    EXPECT_GE(now_us() - start, 20000);
    start = now_us();
    HalynSystem::sleep(0);
    EXPECT_LT(now_us() - start, 1000000);  // no wait; generous for a loaded machine
}

TEST(PlatformThreads, LongSleepDoesNotWrap) {
    // Just over 2^32 microseconds: a 32-bit product would wrap to under 1 ms.
    static std::atomic<bool> woke{false};
    std::thread([] {
        // 4294968 ms are 4294968000 us, 704 more than 2^32. A wrapped product would wake the
        // thread after 704 us, well within the 300 ms the test waits. The flag is static because
        // this thread outlives the test.
        HalynSystem::sleep(4294968);
        woke.store(true);
    }).detach();  // ends with the process
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(woke.load());
}

TEST(PlatformEvent, AutoResetCases) {
    EXPECT_EQ(-1, set_event(nullptr));
    EXPECT_EQ(-1, wait_event(nullptr, 0));
    EXPECT_EQ(-1, delete_event(nullptr));
    EXPECT_EQ(-1, create_event(nullptr));

    void *e = nullptr;
    ASSERT_EQ(0, create_event(&e));
    int64_t start = now_us();
    // Polling an unset event reports a time-out at once. The number is spelled out here, while
    // later checks use the constant's name.
    EXPECT_EQ(0x40000, wait_event(e, 0));
    EXPECT_LT(now_us() - start, 1000000);  // no wait; generous for a loaded machine
    EXPECT_EQ(0, set_event(e));
    // The first wait uses up the set, so the same poll repeated on the next line times out again.
    EXPECT_EQ(0, wait_event(e, 0));
    EXPECT_EQ(0x40000, wait_event(e, 0));

    // A time-out lasts at least its milliseconds on the monotonic clock.
    start = now_us();
    EXPECT_EQ(wait_event_timeout, wait_event(e, 30));
    EXPECT_GE(now_us() - start, 30000);
    EXPECT_EQ(0, delete_event(e));
}

TEST(PlatformEvent, OneSetReleasesEveryCurrentWaiter) {
    void *e = nullptr;
    ASSERT_EQ(0, create_event(&e));
    std::atomic<int> waiting{0};
    // Start values that no wait here is expected to return, so a result that was never written
    // can't pass for success.
    int results[2] = {-5, -5};
    std::thread a([&] {
        // Counted just before the wait, not inside it, so reaching 2 doesn't yet prove that both
        // threads are waiting; the extra sleep covers that gap.
        ++waiting;
        results[0] = wait_event(e, -1);
    });
    std::thread b([&] {
        ++waiting;
        results[1] = wait_event(e, 10000);
    });
    while (waiting < 2) HalynSystem::sleep(1);
    HalynSystem::sleep(30);  // both are inside their waits by now
    // One set has to free both the endless and the timed wait. If it freed just one, the other
    // would hang or come back with a time-out.
    set_event(e);
    a.join();
    b.join();
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    // The set was used up by the waiters.
    EXPECT_EQ(wait_event_timeout, wait_event(e, 0));
    delete_event(e);
}

TEST(PlatformEvent, SetBeforeWaitReleasesOnlyTheNextWait) {
    void *e = nullptr;
    ASSERT_EQ(0, create_event(&e));
    set_event(e);
    // Sets don't add up: the second finds the event already set, so one wait passes and the next
    // times out.
    set_event(e);
    int first = -5;
    std::thread([&] { first = wait_event(e, -1); }).join();
    EXPECT_EQ(0, first);
    EXPECT_EQ(wait_event_timeout, wait_event(e, 10));
    delete_event(e);
}

namespace {
// The clock source is a plain function without an argument, so the time it reports has to live in
// a global.
std::atomic<int64_t> g_fakeWall{0};
int64_t fake_wall() { return g_fakeWall.load(); }
}  // namespace

TEST(PlatformClock, WallClockChangeMovesOnlyTheWallClock) {
    int64_t wall = get_wall_clock();
    uint64_t tick = get_tick_count();
    struct timespec rt;
    clock_gettime(CLOCK_REALTIME, &rt);
    EXPECT_NEAR(double(wall), double(int64_t(rt.tv_sec) * 1000000 + rt.tv_nsec / 1000), 1e6);

    // The wall clock jumps an hour back; the ticks keep going forward.
    g_fakeWall = wall - 3600LL * 1000000;
    set_wall_clock_source(fake_wall);
    EXPECT_EQ(wall - 3600LL * 1000000, get_wall_clock());
    uint64_t tick2 = get_tick_count();
    EXPECT_GE(tick2, tick);
    EXPECT_LT(tick2 - tick, 1000000u);
    // Null brings back the real clock; without it later tests would go on reading the fake time.
    set_wall_clock_source(nullptr);
    EXPECT_GE(get_wall_clock(), wall);

    double ms = get_millisecond_tick_counter();
    // Ticks are microseconds, so dividing by 1000 makes them comparable with the millisecond
    // counter; the two readings may lie up to a second apart.
    EXPECT_NEAR(ms, double(get_tick_count() / 1000), 1000.0);
}

TEST(PlatformClock, LocalTimeFollowsTheZone) {
    struct Case {
        const char *zone;
        int64_t seconds;
        // Year, month, day, hour, minute, second, millisecond, with months counted from 1.
        os_localtime_t expected;
    } cases[] = {
        {"UTC", 1709629623, {2024, 3, 5, 9, 7, 3, 42}},
        {"Asia/Kolkata", 1709629623, {2024, 3, 5, 14, 37, 3, 42}},
        {"America/New_York", 1709629623, {2024, 3, 5, 4, 7, 3, 42}},  // EST
        {"America/New_York", 1720170423, {2024, 7, 5, 5, 7, 3, 42}},  // EDT
    };
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    bool hadTz = getenv("TZ") != nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        // The 42999 us must come out as 42 ms, cut and not rounded to 43.
        g_fakeWall = c.seconds * 1000000 + 42999;
        set_wall_clock_source(fake_wall);
        os_localtime_t t;
        EXPECT_EQ(0, get_localtime(&t));
        set_wall_clock_source(nullptr);
        // Compares the raw bytes, so each field has to match, the milliseconds included.
        EXPECT_EQ(0, std::memcmp(&c.expected, &t, sizeof t))
            << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second << "."
            << t.millisecond;
    }
    if (hadTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Restoring the variable isn't enough: the C library keeps the zone it last read until tzset
    // runs again.
    tzset();
    EXPECT_EQ(-1, get_localtime(nullptr));
}

TEST(PlatformClock, TimeToStringKeepsTheNewline) {
    // The newline that ctime-style text ends with stays in place, and the zone follows it.
    EXPECT_STREQ("Thu Jan  1 00:00:00 1970\n UTC", time_to_string(0).c_str());
}

TEST(PlatformFiles, StatMkdirAndPrivateFiles) {
    TempDir dir;
    std::string sub = dir.path + "/sub";
    std::string file = dir.path + "/f.txt";
    // Fixes the umask so that the modes expected below don't depend on the environment; it is put
    // back near the end of the test.
    mode_t old = umask(022);

    EXPECT_FALSE(file_exists(sub.c_str()));
    EXPECT_EQ(0, os_mkdir(sub.c_str()));
    EXPECT_EQ(EEXIST, os_mkdir(sub.c_str()));
    EXPECT_TRUE(directory_exists(sub.c_str()));
    EXPECT_TRUE(is_real_directory(sub.c_str()));
    struct stat st;
    stat(sub.c_str(), &st);
    EXPECT_EQ(0755u, st.st_mode & 0777u);  // 0775 under umask 022

    std::string priv = dir.path + "/private";
    EXPECT_EQ(0, os_mkdir(priv.c_str(), os_private_folder_mode));
    stat(priv.c_str(), &st);
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    FILE *f = open_private_file_for_append(file.c_str());
    ASSERT_NE(nullptr, f);
    fputs("one\n", f);
    fclose(f);
    // The second opening must append: "one\n" and "two\n" together make the 8 bytes checked below.
    f = open_private_file_for_append(file.c_str());
    ASSERT_NE(nullptr, f);
    fputs("two\n", f);
    fclose(f);
    stat(file.c_str(), &st);
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ(8, get_file_size(file.c_str()));
    EXPECT_TRUE(file_exists(file.c_str()));
    EXPECT_FALSE(directory_exists(file.c_str()));
    EXPECT_TRUE(is_regular_file(file.c_str()));
    EXPECT_EQ(-1, get_file_size((dir.path + "/missing").c_str()));
    EXPECT_EQ(nullptr, open_private_file_for_append((dir.path + "/missing/x").c_str()));

    // A link to a file is no regular file, and unlinking it leaves the file.
    std::string link = dir.path + "/link";
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    EXPECT_FALSE(is_regular_file(link.c_str()));
    EXPECT_TRUE(file_exists(link.c_str()));
    std::string dirLink = dir.path + "/dirlink";
    ASSERT_EQ(0, symlink(sub.c_str(), dirLink.c_str()));
    // directory_exists follows a link to a folder, is_real_directory does not.
    EXPECT_TRUE(directory_exists(dirLink.c_str()));
    EXPECT_FALSE(is_real_directory(dirLink.c_str()));
    EXPECT_EQ(0, os_unlink(link.c_str()));
    EXPECT_TRUE(file_exists(file.c_str()));

    // The first entry is the access time, the second the modification time. 2000.5 s is expected
    // back as 2000, so fractions are dropped.
    struct timespec times[2] = {{1000, 0}, {2000, 500000000}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    int64_t modified = 0, accessed = 0;
    EXPECT_EQ(0, get_file_times(file.c_str(), &modified, &accessed));
    EXPECT_EQ(2000, modified);
    EXPECT_EQ(1000, accessed);
    // The link was removed above, hence ENOENT. The null shows that a caller may leave out the
    // access time.
    EXPECT_EQ(ENOENT, get_file_times(link.c_str(), &modified, nullptr));

    EXPECT_EQ(ENOTEMPTY, os_rmdir(dir.path.c_str()));
    EXPECT_EQ(0, os_rmdir(sub.c_str()));
    umask(old);

    char cwd[1024];
    EXPECT_TRUE(os_getcwd(cwd, sizeof cwd));
    // One byte has no room for even "/" and its terminator, so the call must report failure.
    EXPECT_FALSE(os_getcwd(cwd, 1));
    EXPECT_STREQ("a//b", append_path("a/", "b").c_str());
    EXPECT_STREQ("/", str_os_path_separator.c_str());
}

// Private files: made 0600 or narrowed to it, never through a link; read
// back only when a regular file within the bound.
TEST(PlatformFiles, PrivateFileOpenings) {
    TempDir dir;
    std::string file = dir.path + "/wide", link = dir.path + "/link", fifo = dir.path + "/fifo";
    ASSERT_EQ(0, close(open(file.c_str(), O_WRONLY | O_CREAT, 0644)));
    // The mode given to open is filtered by the umask; chmod makes sure the file really starts out
    // wider than 0600.
    ASSERT_EQ(0, chmod(file.c_str(), 0644));
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

    struct Case {
        std::string path;
        int error;
    } writes[] = {
        {dir.path + "/new", 0},
        {file, 0},  // an existing file, narrowed
        {link, ELOOP},
        {dir.path + "/missing/x", ENOENT},
    };
    for (const Case &c : writes) {
        SCOPED_TRACE(c.path);
        // A non-null start value, never used as a stream, proves that a failed opening sets the
        // pointer to null.
        FILE *f = reinterpret_cast<FILE *>(1);
        EXPECT_EQ(c.error, open_private_file(c.path.c_str(), &f));
        if (c.error != 0) {
            EXPECT_EQ(nullptr, f);
            continue;
        }
        ASSERT_NE(nullptr, f);
        // These 10 bytes are also what the read cases below find in the same file, so the write
        // loop has to run first.
        fputs("0123456789", f);
        fclose(f);
        struct stat st;
        ASSERT_EQ(0, lstat(c.path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u);
        EXPECT_EQ(10, st.st_size);
    }

    struct ReadCase {
        std::string path;
        int64_t maxBytes;
        int error;
    } reads[] = {
        {file, 10, 0}, {file, 9, EFBIG}, {link, 10, ELOOP}, {fifo, 10, EINVAL}, {dir.path + "/none", 10, ENOENT},
    };
    for (const ReadCase &c : reads) {
        // The bound is inclusive: 10 bytes pass with a limit of 10 and give EFBIG with 9. The fifo
        // must be refused without blocking, though nobody has it open for writing.
        SCOPED_TRACE(c.path);
        int fd = -2;
        EXPECT_EQ(c.error, open_private_file_for_reading(c.path.c_str(), c.maxBytes, &fd));
        if (c.error != 0) {
            EXPECT_EQ(-1, fd);
            continue;
        }
        char buffer[16];
        // The buffer is larger than the file, so a result of 10 shows that reading starts at the
        // beginning and reaches the end.
        EXPECT_EQ(10, read(fd, buffer, sizeof buffer));
        close(fd);
    }
}

TEST(PlatformFolders, XdgFolders) {
    struct Case {
        const char *home, *state, *data;
        const char *logs, *appData;
    } cases[] = {
        {"/home/x", nullptr, nullptr, "/home/x/.local/state/Halyn/logs/", "/home/x/.local/share/Halyn"},
        {"/home/x/", nullptr, nullptr, "/home/x/.local/state/Halyn/logs/", "/home/x/.local/share/Halyn"},
        {"/home/x", "/var/st/", "/var/da", "/var/st/Halyn/logs/", "/var/da/Halyn"},
        {"/home/x", "", "", "/home/x/.local/state/Halyn/logs/", "/home/x/.local/share/Halyn"},
        {"/home/x", "rel/state", "rel", "/home/x/.local/state/Halyn/logs/", "/home/x/.local/share/Halyn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home);
        // Set anew in each round and restored at its end. Empty or relative XDG values are ignored
        // in favour of HOME, and a trailing slash isn't doubled. The logs folder ends in a slash,
        // the data folder does not.
        ScopedEnv home("HOME", c.home), state("XDG_STATE_HOME", c.state), data("XDG_DATA_HOME", c.data);
        EXPECT_STREQ(c.logs, get_logs_directory().c_str());
        EXPECT_STREQ(c.appData, get_application_data_folder().c_str());
    }
    // Without HOME the password database names the home folder.
    ScopedEnv home("HOME", nullptr), state("XDG_STATE_HOME", nullptr);
    String logs = get_logs_directory();
    EXPECT_TRUE(logs.empty() || logs.find("/.local/state/Halyn/logs/") != String::npos) << logs.c_str();
}

TEST(PlatformProcess, UuidNameAndDebugger) {
    String a = create_uuid(), b = create_uuid();
    ASSERT_EQ(36u, a.length());
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.length(); ++i) {
        char c = a.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ('-', c);
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a.c_str();
    }
    EXPECT_EQ('4', a.at(14));  // random, never time-based
    // The first digit of the fourth group holds the variant bits, which limits it to 8, 9, a or b.
    EXPECT_NE(nullptr, std::strchr("89ab", a.at(19)));

    EXPECT_STREQ(program_invocation_short_name, get_executable_filename().c_str());
    EXPECT_EQ(int(getpid()), get_current_pid());
    EXPECT_FALSE(debuggerAttached());
    EXPECT_EQ(0, hnstrcasecmp("HeLLo", "hello"));
    EXPECT_LT(hnstrcasecmp("a", "B"), 0);
    EXPECT_GT(hnstrcasecmp("a", nullptr), 0);
    debugPrint("halyn platform test");

    // Empty until set_executable_filename has been called, so this check has to come before the
    // next call.
    EXPECT_TRUE(get_executable_fullpath().empty());
    // A link to the running program, so the full path must be the resolved target; a name that
    // doesn't exist gives an empty path again.
    set_executable_filename("/proc/self/exe");
    EXPECT_EQ(get_running_executable_path(), get_executable_fullpath());
    set_executable_filename("/no/such/file");
    EXPECT_TRUE(get_executable_fullpath().empty());

    char before[1024];
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end.
    ASSERT_TRUE(os_getcwd(before, sizeof before));
    EXPECT_EQ(0, change_to_executing_directory(nullptr));
    char after[1024];
    ASSERT_TRUE(os_getcwd(after, sizeof after));
    String exe = get_running_executable_path();
    EXPECT_EQ(exe.substr(0, exe.find_last_of('/')), String(after));
    EXPECT_EQ(0, chdir(before));
}

TEST(PlatformFiles, ListingFollowsItsPatternRule) {
    TempDir dir;
    for (const char *name : {"a.log", "a.log.old", "alog", "b.txt"})
        fclose(fopen((dir.path + "/" + name).c_str(), "w"));
    mkdir((dir.path + "/sub.log").c_str(), 0700);

    struct Case {
        const char *pattern;
        std::string expected;  // sorted, comma-joined
    } cases[] = {
        {"*.log", "a.log,a.log.old,sub.log"},
        {".log", "a.log,a.log.old,sub.log"},
        {"*", "a.log,a.log.old,alog,b.txt,sub.log"},
        {"log", "a.log,a.log.old,alog,sub.log"},
        {"a*log", ""},  // no wildcard matching beyond "*."
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        // A leading "*" is dropped and the rest may stand anywhere in the name: "*.log" finds
        // a.log.old but not alog, while "log" finds both.
        Vector<String> names = get_files_in_dir(String(dir.path.c_str()), c.pattern);
        std::vector<std::string> sorted;
        for (size_t i = 0; i < names.size(); ++i) sorted.push_back(names.at(i).c_str());
        // Folder entries come in no fixed order, so they are sorted before the comparison.
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (auto &n : sorted) joined += (joined.empty() ? "" : ",") + n;
        EXPECT_EQ(c.expected, joined);
    }
    // The expected 5 are the four files and the one folder, so plain files are listed here too,
    // without "." and "..".
    EXPECT_EQ(5u, get_dirs_in_dir(String(dir.path.c_str())).size());
    EXPECT_EQ(0u, get_files_in_dir(String((dir.path + "/none").c_str()), "*").size());
}

TEST(PlatformNetwork, InterfacesAndFreePorts) {
    EXPECT_EQ(-1, find_free_udp_port(5, 4));

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then tells which one it was.
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    unsigned short taken = ntohs(a.sin_port);
    EXPECT_EQ(-1, find_free_udp_port(taken, taken));
    // The neighbouring port may be in use by another program, so -1 is accepted as well. At 65535
    // there is no next port and the range stays a single one.
    int next = find_free_udp_port(taken, taken < 65535 ? taken + 1 : taken);
    EXPECT_TRUE(next == -1 || next == taken + 1);
    close(fd);
    // Once the socket is closed, the same one-port range must succeed.
    EXPECT_EQ(int(taken), find_free_udp_port(taken, taken));

    Set<String> addresses = GetActiveIpAddresses();
    EXPECT_FALSE(addresses.contains(String("127.0.0.1")));
    // Checked in one direction: an address implies that the network is up, but no addresses prove
    // nothing.
    if (!addresses.empty()) {
        EXPECT_TRUE(NetworkIsUp());
    }
    EXPECT_NE(NetworkIsUp(), NetworkIsDown());
}
