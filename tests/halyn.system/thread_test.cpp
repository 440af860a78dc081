// ctest-labels: tsan
#include "halyn.system/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "halyn.system/StringStream.h"

using namespace HalynSystem;

namespace {

int64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class Job : public Object {
public:
    char name[32] = {};
    std::atomic<bool> ran{false};
    bool selfJoin = true;
    void *gate = nullptr;  // an event the job waits for, when set
};

void RunJob(Object *o) {
    Job *job = static_cast<Job *>(o);
    pthread_getname_np(pthread_self(), job->name, sizeof job->name);
    job->selfJoin = Thread::GetCurrentThread().Join(TimeSpan::GetInfinite());
    if (job->gate) wait_event(job->gate, -1);
    job->ran = true;
}

}  // namespace

TEST(ThreadId, ValueOrderAndText) {
    EXPECT_FALSE(ThreadId().IsValid());
    EXPECT_EQ(~uint64_t(0), ThreadId().GetValue());
    EXPECT_TRUE(ThreadId(0).IsValid());
    EXPECT_TRUE(ThreadId(1) < ThreadId(~0UL - 1));  // unsigned order
    EXPECT_FALSE(ThreadId(~0UL - 1) < ThreadId(1));
    ThreadId a(5), b;
    b = a;
    EXPECT_TRUE(a == b && !(a != b));
    StringStream s;
    s << ThreadId(1234567890123UL);
    EXPECT_STREQ("1234567890123", s.str().c_str());
    EXPECT_EQ(ThreadId(get_current_thread_id()), Thread::GetCurrentThreadId());
}

TEST(Thread, NamedThreadStartsAndJoins) {
    Job job;
    SmartPtr<Thread> t = Thread::Create(RunJob, &job, "Halyn Network Diagnostic", 0, -1);
    ASSERT_FALSE(t.IsNull());
    EXPECT_TRUE(t->GetId().IsValid());
    EXPECT_TRUE(t->Join(TimeSpan::GetInfinite()));
    EXPECT_TRUE(job.ran);
    EXPECT_STREQ("Halyn Network D", job.name);
    EXPECT_FALSE(job.selfJoin);                 // a thread cannot join itself
    EXPECT_TRUE(t->Join(TimeSpan::GetZero()));  // joined already: still true

    EXPECT_STREQ("Thread", t->GetNameOfClass());
    EXPECT_TRUE(t->IsTypeOf("Thread"));
    EXPECT_TRUE(t->IsTypeOf("SharedStaObject"));
    std::string text = t->ToString().c_str();
    StringStream id;
    id << t->GetId();
    EXPECT_EQ(0u, text.find("Thread"));
    EXPECT_EQ(text.size() - (6 + id.str().length()), text.rfind(" m_id=" + std::string(id.str().c_str())));

    EXPECT_TRUE(Thread::Create(nullptr, &job, "x", 0, -1).IsNull());
    EXPECT_TRUE(Thread::GetThread(ThreadId(0)).Join(TimeSpan::GetInfinite()));
    EXPECT_FALSE(Thread::GetThread(ThreadId()).Join(TimeSpan::GetZero()));
}

TEST(Thread, BoundedJoinAndTwoWaiters) {
    Job job;
    ASSERT_EQ(0, create_event(&job.gate));
    SmartPtr<Thread> t = Thread::Create(RunJob, &job, "HttpConnection", 0, -1);
    ASSERT_FALSE(t.IsNull());
    int64_t start = now_us();
    EXPECT_FALSE(t->Join(TimeSpan::FromMilliseconds(50)));
    EXPECT_GE(now_us() - start, 50000);

    // A transfer's download and its cancel both wait for the same worker.
    std::atomic<int> joined{0};
    Thread *raw = t.Get();
    std::thread a([&] { joined += raw->Join(TimeSpan::FromSeconds(10)); });
    std::thread b([&] { joined += raw->Join(TimeSpan::GetInfinite()); });
    Thread::Sleep(TimeSpan::FromMilliseconds(20));
    set_event(job.gate);
    a.join();
    b.join();
    EXPECT_EQ(2, joined.load());
    EXPECT_TRUE(job.ran);
    delete_event(job.gate);
}

// A thread whose exit lingers in a thread-local destructor.
std::atomic<bool> g_lingerStarted{false}, g_lingerDone{false};
struct Linger {
    ~Linger() {
        g_lingerStarted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_lingerDone = true;
    }
};
thread_local Linger t_linger;
void RunLinger(Object *) { (void)&t_linger; }

TEST(Thread, AJoinThatStartsWhileAnotherIsJoiningWaitsForTheEnd) {
    g_lingerStarted = g_lingerDone = false;
    SmartPtr<Thread> t = Thread::Create(RunLinger, nullptr, nullptr, 0, -1);
    ASSERT_FALSE(t.IsNull());
    Thread *raw = t.Get();
    std::thread first([&] { raw->Join(TimeSpan::GetInfinite()); });
    while (!g_lingerStarted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // first is inside its join now
    EXPECT_TRUE(raw->Join(TimeSpan::FromSeconds(10)));
    EXPECT_TRUE(g_lingerDone.load());
    first.join();
    EXPECT_TRUE(raw->Join(TimeSpan::FromSeconds(1)));  // joined already: at once
}

TEST(Thread, DroppingTheThreadObjectLeavesTheThreadRunning) {
    Job job;
    ASSERT_EQ(0, create_event(&job.gate));
    ThreadId id;
    {
        SmartPtr<Thread> t = Thread::Create(RunJob, &job, nullptr, 64 * 1024, -1);
        ASSERT_FALSE(t.IsNull());
        id = t->GetId();
    }
    EXPECT_FALSE(job.ran);
    set_event(job.gate);
    EXPECT_TRUE(Thread::GetThread(id).Join(TimeSpan::FromSeconds(10)));
    EXPECT_TRUE(job.ran);
    delete_event(job.gate);
}

TEST(Thread, SleepTakesWholeMilliseconds) {
    struct Case {
        int64_t us;
        int64_t minUs;
    } cases[] = {{500, 0}, {2900, 2000}, {-5000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        int64_t start = now_us();
        Thread::Sleep(TimeSpan::FromMicroseconds(c.us));
        int64_t took = now_us() - start;
        EXPECT_GE(took, c.minUs);
        // An upper bound only where no sleep at all is due (generous: a
        // loaded machine may not run us for a while).
        if (c.minUs == 0) {
            EXPECT_LT(took, 1000000);
        }
    }
}
