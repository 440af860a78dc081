/*
 * Runs timers on an apartment thread and checks when their expiries arrive, on which thread, and
 * how many stay pending. The fixture creates the timer and its listener on the apartment, and the
 * tests start, stop and inspect them there through RunOn. Meanwhile the test thread polls the
 * listener's atomic counter to learn when enough expiries have passed. Tests on the fixture end
 * with Drop, so both objects are released where they were made. The last test uses a bare thread
 * to see what Start does once its apartment is gone.
 */
#include "halyn.system/Timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Apartments.h"
#include "support/LogCapture.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Records each expiry's time; optionally works for a while, stops or
// restarts the timer from inside the event.
class Ticks : public SharedStaObject {
    HALYN_CLASS_NAME(Ticks, SharedStaObject)

public:
    static SmartPtr<Ticks> Create() { return SmartPtr<Ticks>::FromNew(new Ticks); }
    void OnTimerExpired(const Timer::EventTimerExpiredT::args_t &args) {
        // The time is taken before any sleep, so the listener's own working time falls inside the
        // following gap.
        times.push_back(get_tick_count());
        EXPECT_TRUE(args.GetArgs());
        thread = Thread::GetCurrentThreadId();
        if (workMs) Thread::Sleep(TimeSpan::FromMilliseconds(workMs));
        if (stopAfter && int(times.size()) == stopAfter) args.GetSender()->Stop();
        if (restartAfter && int(times.size()) == restartAfter) args.GetSender()->Restart(restartWith);
        // Counted last, after any Stop or Restart: a test thread that sees the new count knows the
        // timer call has already been made.
        ++count;
    }
    // Gaps between expiries in milliseconds.
    std::vector<int64_t> Gaps() const {
        std::vector<int64_t> gaps;
        // Ticks are divided from microseconds down to whole milliseconds, so 139,900 becomes 139.
        // Fewer than two expiries give an empty list.
        for (size_t i = 1; i < times.size(); ++i) gaps.push_back(int64_t(times[i] - times[i - 1]) / 1000);
        return gaps;
    }

    std::vector<uint64_t> times;
    ThreadId thread;
    int workMs = 0;
    int stopAfter = 0;
    int restartAfter = 0;
    TimeSpan restartWith;
    // Atomic because the test thread polls it while the apartment writes it; the tests touch the
    // plain fields inside RunOn.
    std::atomic<int> count{0};
};

class TimerTest : public ApartmentsFixture {
protected:
    void SetUp() override { a = StartApartment("Timers"); }

    // A timer and its listener on the apartment.
    void Make() {
        RunOn(a, [&] {
            timer = SmartPtr<Timer>::FromNew(new Timer());
            ticks = Ticks::Create();
            timer->EventTimerExpired().AddEventListener(&Ticks::OnTimerExpired, ticks.Get());
        });
    }
    void Drop() {
        RunOn(a, [&] {
            timer = nullptr;
            ticks = nullptr;
        });
    }

    ApartmentId a;
    SmartPtr<Timer> timer;
    SmartPtr<Ticks> ticks;
};

}  // namespace

TEST_F(TimerTest, PeriodStretchesByTheListenersTime) {
    Make();
    ThreadId apartmentThread;
    RunOn(a, [&] {
        apartmentThread = Thread::GetCurrentThreadId();
        ticks->workMs = 40;
        timer->Start(TimeSpan::FromMilliseconds(100));
        EXPECT_TRUE(timer->IsRunning());
    });
    ASSERT_TRUE(WaitUntil([&] { return ticks->count.load() >= 4; }));
    RunOn(a, [&] {
        timer->Stop();
        EXPECT_EQ(apartmentThread, ticks->thread);
        // Re-armed one interval after the listener returned.
        for (int64_t gap : ticks->Gaps()) EXPECT_GE(gap, 139);
    });
    Drop();
}

TEST_F(TimerTest, ListenerStopsRestartsAndStoppedTimersDoNothing) {
    Make();
    RunOn(a, [&] {
        timer->Stop();  // stopped: nothing
        EXPECT_FALSE(timer->IsRunning());
        ticks->stopAfter = 2;
        timer->Start(TimeSpan::FromMilliseconds(20));
    });
    ASSERT_TRUE(WaitUntil([&] { return ticks->count.load() == 2; }));
    // Five intervals of 20 ms, long enough for a timer that survived Stop to raise the count past
    // 2.
    Thread::Sleep(TimeSpan::FromMilliseconds(100));
    RunOn(a, [&] {
        EXPECT_EQ(2, ticks->count.load());
        EXPECT_FALSE(timer->IsRunning());
        EXPECT_EQ(0u, MessageRouter::Get()->GetCurrentApartment()->GetPendingTimerCount());

        // A restart from inside the event takes the new interval.
        ticks->times.clear();
        ticks->stopAfter = 0;
        ticks->restartAfter = 1;
        ticks->restartWith = TimeSpan::FromMilliseconds(150);
        timer->Start(TimeSpan::FromMilliseconds(20));
    });
    ASSERT_TRUE(WaitUntil([&] { return ticks->count.load() == 4; }));
    RunOn(a, [&] {
        timer->Stop();
        ASSERT_GE(ticks->Gaps().size(), 1u);
        EXPECT_GE(ticks->Gaps()[0], 149);
        EXPECT_EQ(TimeSpan::FromMilliseconds(150), timer->GetInterval());
    });
    Drop();
}

TEST_F(TimerTest, RestartOnARunningTimerCancelsThePendingExpiry) {
    Make();
    uint64_t restarted = 0;
    RunOn(a, [&] {
        timer->Start(TimeSpan::FromMilliseconds(50));
        restarted = get_tick_count();
        timer->Restart(TimeSpan::FromMilliseconds(200));
    });
    ASSERT_TRUE(WaitUntil([&] { return ticks->count.load() >= 1; }));
    RunOn(a, [&] {
        timer->Stop();
        // If the first 50 ms expiry had survived the restart, this difference would be about 50
        // instead of 200.
        EXPECT_GE(int64_t(ticks->times[0] - restarted) / 1000, 199);
    });
    Drop();
}

TEST_F(TimerTest, StartOnARunningTimerLeavesOneExpiry) {
    Make();
    LogCapture lines;
    RunOn(a, [&] {
        timer->Start(TimeSpan::FromMilliseconds(30));
        timer->Start(TimeSpan::FromMilliseconds(30));
        EXPECT_EQ(1u, MessageRouter::Get()->GetCurrentApartment()->GetPendingTimerCount());
    });
    EXPECT_TRUE(lines.Contains("Assertion Failure - '!IsRunning()'"));
    ASSERT_TRUE(WaitUntil([&] { return ticks->count.load() >= 5; }));
    RunOn(a, [&] {
        timer->Stop();
        // Two armed expiries running side by side would show up as gaps well below 30.
        for (int64_t gap : ticks->Gaps()) EXPECT_GE(gap, 29);  // never a doubled expiry
        EXPECT_EQ(0u, MessageRouter::Get()->GetCurrentApartment()->GetPendingTimerCount());
    });
    Drop();
}

TEST(Timer, StartOutsideAnApartmentStaysStopped) {
    std::thread plain([] {
        SmartPtr<Timer> timer = SmartPtr<Timer>::FromNew(new Timer());
        // Constructing registered the handler and so made this thread an
        // apartment; without it nothing can be armed.
        MessageRouter::Get()->DeleteStaApartment();
        timer->Start(TimeSpan::FromMilliseconds(10));
        EXPECT_FALSE(timer->IsRunning());
    });
    // The thread must have finished with the router before the instance is destroyed.
    plain.join();
    MessageRouter::DestroyInstance();
}
