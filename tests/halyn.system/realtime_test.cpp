// ctest-labels: tsan
#include "halyn.system/RealTimeApartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "apartment_test_support.h"
#include "halyn.system/SystemStats.h"
#include "halyn.system/platform.h"
#include "halyn.system/SdkConfig.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

const uint64_t kStart = 1000000000;  // µs, a whole number of milliseconds
// 20 ms in µs. It is signed because it also serves as a scripted lateness.
const int64_t kInterval = 20000;

// Time moves only when the loop waits (to the wait's end plus any scripted
// lateness) or when a listener spends it.
class ScriptedClock : public IRealTimeClock {
public:
    DateTime GetTickCount() override { return DateTime(m_now); }
    Object *WaitForMessage(MessageQueue &queue, const DateTime &until) override {
        // Each wait is noted before the queue is looked at, so m_targets also holds the waits that
        // a queued message ended at once.
        m_targets.push_back(until.GetTotalMicroseconds());
        // A queued message ends the wait without moving the clock or using up a lateness entry.
        if (Object *message = queue.Dequeue()) return message;
        uint64_t wake = until.GetTotalMicroseconds();
        if (!m_lateness.empty()) {
            // A negative lateness wraps in the cast and the addition wraps it back: with -300 the
            // wake comes 300 µs before until.
            wake += uint64_t(m_lateness.front());
            m_lateness.pop_front();
        }
        // The clock never runs backwards: a wait whose end has already passed takes no time.
        if (wake > m_now) m_now = wake;
        return nullptr;
    }

    uint64_t m_now = kStart;
    // Each wait that finds no message uses up one entry; once the list is empty, waits end exactly
    // on time.
    std::deque<int64_t> m_lateness;
    std::vector<uint64_t> m_targets;
};

// An interval-event listener that logs each call, may spend clock time, and
// quits its apartment after a number of ticks.
class TickListener : public SharedStaObject {
    HALYN_CLASS_NAME(TickListener, SharedStaObject)

    TickListener(std::string name, std::vector<std::string> *log) : m_name(std::move(name)), m_log(log) {}

    void OnTick(const Apartment::EventRealTimeTimerExpired::args_t &args) {
        // Counted first, so m_ticks is 1 in the first call and a zero in m_quitAt or
        // m_removeSelfAt never matches.
        ++m_ticks;
        m_log->push_back(m_name);
        if (m_clock) {
            // Noted before any time is spent, so m_times tells when each call began. Ticks past
            // the end of m_spend cost nothing.
            m_times.push_back(m_clock->m_now);
            if (m_ticks <= m_spend.size()) m_clock->m_now += m_spend[m_ticks - 1];
        }
        // The listener leaves while the event is still being raised. m_key has to be the key it
        // was added under, as each key has its own event.
        if (m_removeSelfAt == m_ticks)
            args.GetSender()->_EventRealTimeTimerExpired(m_key).RemoveEventListener(&TickListener::OnTick, this);
        if (m_quitAt == m_ticks) args.GetSender()->Quit();
    }

    std::string m_name;
    std::vector<std::string> *m_log;
    // While this is null, no times are recorded and m_spend has no effect.
    ScriptedClock *m_clock = nullptr;
    std::vector<uint64_t> m_spend;  // µs spent in each tick
    std::vector<uint64_t> m_times;
    uint32_t m_ticks = 0;
    uint32_t m_quitAt = 0;
    uint32_t m_removeSelfAt = 0;
    uint32_t m_key = 0;
};

uint64_t Stat(uint32_t slot) { return GetStat<uint64_t>(g_stats, slot); }

class RealTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode and the statistics are global to the process, so the old mode is kept for
        // TearDown and the slots are cleared before each test.
        m_savedMode = g_hn_sdk_config.processing_mode;
        for (uint32_t i = 0; i < 21; ++i) ClearStat(g_stats, i);
    }
    void TearDown() override { g_hn_sdk_config.processing_mode = m_savedMode; }

    // Runs a real-time apartment on the scripted clock on a thread of its
    // own; setup adds the listeners there before the loop starts.
    void RunScripted(std::function<void(Apartment &)> setup) {
        // The thread uses setup and the fixture by reference. The join below keeps both alive for
        // it and makes what it wrote visible to the test.
        std::thread t([&] {
            SmartPtr<Apartment> apartment = Apartment::Create(ApartmentId::GetNext(), true, false);
            // Set before Run, so that the loop's times count from kStart.
            apartment->SetRealTimeClock(&m_clock);
            setup(*apartment);
            apartment->Run();
            // Read while this thread still holds its reference to the apartment, which ends with
            // the lambda.
            m_intervalCount = apartment->GetCurrentIntervalCount();
            m_lastDeadline = apartment->GetNextDeadline().GetTotalMicroseconds();
        });
        t.join();
    }

    SmartPtr<TickListener> Listen(Apartment &apartment, uint32_t key, const char *name) {
        SmartPtr<TickListener> l = SmartPtr<TickListener>::FromNew(new TickListener(name, &m_log));
        l->m_key = key;
        apartment._EventRealTimeTimerExpired(key).AddEventListener(&TickListener::OnTick, l.Get());
        // Keeps the listener alive when the caller drops the returned pointer, until m_listeners
        // is cleared.
        m_listeners.push_back(l);
        return l;
    }

    uint32_t m_savedMode = 1;
    ScriptedClock m_clock;
    std::vector<std::string> m_log;
    std::vector<SmartPtr<TickListener>> m_listeners;
    int m_intervalCount = 0;
    uint64_t m_lastDeadline = 0;
};

TEST_F(RealTimeTest, TicksEveryIntervalRaisingEventsInKeyOrderAndRecordingTheirTiming) {
    SmartPtr<TickListener> late, early;
    RunScripted([&](Apartment &a) {
        // Added in reverse key order, so the log shows that the key decides the order and not the
        // time of adding.
        late = Listen(a, kRealTimeKeyLocalVoiceProcessor, "5000");
        early = Listen(a, kRealTimeKeyVoiceProcessor, "2000");
        early->m_clock = &m_clock;
        // Counted from kStart, the first three ticks last from 0 to 0.5 ms, 20 to 37 ms and 40 to
        // 70 ms. The fourth was due at 60 ms and starts at 70 ms.
        early->m_spend = {500, 17000, 30000, 0};  // service times of the four ticks
        // The listener that is called last does the quitting, so both have run four times by then.
        late->m_quitAt = 4;
    });
    EXPECT_EQ((std::vector<std::string>{"2000", "5000", "2000", "5000", "2000", "5000", "2000", "5000"}), m_log);
    // On the grid, except after the 30 ms tick: 10 ms late, not skipped.
    EXPECT_EQ((std::vector<uint64_t>{kStart, kStart + 20000, kStart + 40000, kStart + 70000}), early->m_times);
    // Four ticks of 20 ms each.
    EXPECT_EQ(80, m_intervalCount);

    EXPECT_EQ(20u, Stat(StatRealtimePollingIntervalMs));
    // The last poll is the fourth tick, which spends nothing; the total is 500 + 17000 + 30000 +
    // 0.
    EXPECT_EQ(0u, Stat(StatRtaLastTimePerPollUsec));
    EXPECT_EQ(47500u, Stat(StatRtaTotalTimePollUsec));
    const uint64_t service[7] = {2, 0, 0, 0, 1, 0, 1};  // 500 and 0; 17 ms; 30 ms
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(service[i], Stat(StatRtaServiceLt1Ms + i));
    }
    EXPECT_EQ(30u, Stat(StatRtaServiceMaxMs));
    // Lateness: 0, 0, 10 ms (the third tick overran its deadline), 0.
    EXPECT_EQ(10000u, Stat(StatRtaTotalSleepSkewUsec));
    EXPECT_EQ(3u, Stat(StatRtaSleepSkewLt1Ms));
    EXPECT_EQ(1u, Stat(StatRtaSleepSkewLt1Ms + 3));
    EXPECT_EQ(10u, Stat(StatRtaSleepSkewMaxMs));
}

TEST_F(RealTimeTest, LateWakeUpsKeepTheGridAndStallsSkipWholeIntervals) {
    struct Case {
        const char *name;
        int64_t lateness;
        uint32_t bucket;      // offset of the skew bucket
        uint64_t nextTarget;  // the second wait's end, from the first's
    } cases[] = {
        {"3 ms late: a shorter wait", 3000, 1, kInterval},
        {"45 ms stall: 40 ms skipped", 45000, 6, 40000 + kInterval},
        // Not more than an interval late: nothing skipped, the due tick
        // runs at once and the wait after it ends on the grid.
        {"exactly one interval", kInterval, 5, 2 * kInterval},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // These statistics carry over from one run to the next, so each case starts by clearing
        // them.
        for (uint32_t i = 11; i < 21; ++i) ClearStat(g_stats, i);
        // A fresh clock goes back to kStart and forgets the targets of the case before.
        m_clock = ScriptedClock();
        m_clock.m_lateness = {c.lateness};
        m_log.clear();
        m_listeners.clear();
        RunScripted([&](Apartment &a) { Listen(a, kRealTimeKeyVoiceProcessor, "t")->m_quitAt = 2; });
        ASSERT_EQ(2u, m_clock.m_targets.size());
        EXPECT_EQ(kStart + kInterval, m_clock.m_targets[0]);
        // Counted from kStart: 3 ms late wakes at 23 ms and the next wait ends at 40 ms. 45 ms
        // late wakes at 65 ms and the next wait ends at 80 ms, a gap of 60 ms. 20 ms late wakes at
        // 40 ms and the next wait ends at 60 ms.
        EXPECT_EQ(c.nextTarget, m_clock.m_targets[1] - m_clock.m_targets[0]);
        // Skipped intervals still count as lateness: the stall adds its full 45000 µs although 40
        // ms of the schedule are dropped.
        EXPECT_EQ(uint64_t(c.lateness), Stat(StatRtaTotalSleepSkewUsec));
        EXPECT_EQ(1u, Stat(StatRtaSleepSkewLt1Ms + c.bucket));
        EXPECT_EQ(uint64_t(c.lateness / 1000), Stat(StatRtaSleepSkewMaxMs));
    }
}

// A wait that ends before its deadline, even by less than a millisecond,
// is waited out again: every tick starts on or after its deadline, and none
// counts as early.
TEST_F(RealTimeTest, EarlyWakeUpsWaitOutTheRestOfTheInterval) {
    struct Case {
        const char *name;
        int64_t lateness;
    } cases[] = {{"300 us early", -300}, {"999 us early", -999}, {"1 us early", -1}, {"5 ms early", -5000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearStat(g_stats, StatRtaEarlyTicks);
        m_clock = ScriptedClock();
        // Only the first wait is cut short. The next one finds no entry left and ends exactly on
        // its target.
        m_clock.m_lateness = {c.lateness};
        m_log.clear();
        m_listeners.clear();
        SmartPtr<TickListener> t;
        RunScripted([&](Apartment &a) {
            t = Listen(a, kRealTimeKeyVoiceProcessor, "t");
            t->m_clock = &m_clock;
            t->m_quitAt = 2;
        });
        ASSERT_EQ(2u, t->m_times.size());
        EXPECT_GE(t->m_times[1], kStart + kInterval) << "the second tick waited for its deadline";
        // The three targets belong to the early wait, to the wait for its rest and to the wait
        // after the second tick.
        ASSERT_EQ(3u, m_clock.m_targets.size()) << "one more wait for the rest of the interval";
        // Waking early leaves the deadline where it was, so both waits have the same end.
        EXPECT_EQ(m_clock.m_targets[0], m_clock.m_targets[1]);
        EXPECT_EQ(0u, Stat(StatRtaEarlyTicks));
    }
}

TEST_F(RealTimeTest, WithoutListenersTheLoopWaitsForMessagesNotTicks) {
    int ran = 0;
    RunScripted([&](Apartment &a) {
        // Queued ahead of the quit, so all three calls still run; with the quit that makes four
        // messages.
        for (int i = 0; i < 3; ++i) a.InvokeLater(FunctionDelegate([&] { ++ran; }), TimeSpan());
        a.Quit();
    });
    EXPECT_EQ(3, ran);
    // One pass per message, each waiting as long as an idle loop may.
    EXPECT_EQ(4 * 20, m_intervalCount);
    // A message ends every wait, so the clock never moves and all the ends are counted from
    // kStart.
    ASSERT_EQ(4u, m_clock.m_targets.size());
    for (uint64_t target : m_clock.m_targets)
        EXPECT_EQ(kStart + uint64_t(Apartment::s_maxWait.GetTotalMicroseconds()), target);
    // Passes without a tick do not push the deadline on: after four of them it is one interval
    // past the start, not four.
    EXPECT_EQ(kStart + uint64_t(kInterval), m_lastDeadline);
}

TEST_F(RealTimeTest, APlainRealTimeRaiseStillCallsTheListenerAfterOneThatLeft) {
    // Set before the apartment's thread starts; TearDown puts the old mode back.
    g_hn_sdk_config.processing_mode = 2;
    RunScripted([&](Apartment &a) {
        Listen(a, kRealTimeKeyVoiceProcessor, "a")->m_removeSelfAt = 1;
        Listen(a, kRealTimeKeyVoiceProcessor, "b")->m_quitAt = 2;
    });
    // In the first tick "a" leaves and "b" is still called in the same raise. The second tick
    // finds only "b".
    EXPECT_EQ((std::vector<std::string>{"a", "b", "b"}), m_log);
}

TEST_F(RealTimeTest, ThePriorityIsAppliedOnce) {
    std::thread t([] {
        SmartPtr<Apartment> a = Apartment::Create(ApartmentId::GetNext(), true, false);
        // The statistic shows whether the work was done: the first call writes 20, and after the
        // clear the second call leaves it at 0.
        a->SetThreadPriority();
        EXPECT_EQ(20u, Stat(StatRealtimePollingIntervalMs));
        ClearStat(g_stats, StatRealtimePollingIntervalMs);
        a->SetThreadPriority();
        EXPECT_EQ(0u, Stat(StatRealtimePollingIntervalMs));
    });
    t.join();
}

TEST_F(RealTimeTest, RunOncePassesTheTickWithoutWaiting) {
    std::thread t([&] {
        SmartPtr<MessageRouter> router = MessageRouter::Get();
        router->CreateStaApartment();
        SmartPtr<Apartment> a = router->GetCurrentApartment();
        SmartPtr<TickListener> second = Listen(*a, kRealTimeKeyLocalVoiceProcessor, "5000");
        Listen(*a, kRealTimeKeyVoiceProcessor, "2000");
        int ran = 0;
        a->InvokeLater(FunctionDelegate([&] { ++ran; }), TimeSpan());
        // One pass runs the waiting call and raises the tick for both keys. It returns false
        // because no quit was queued yet.
        EXPECT_FALSE(a->RunOnce());
        EXPECT_EQ(1, ran);
        a->Quit();
        a->InvokeLater(FunctionDelegate([&] { ++ran; }), TimeSpan());
        // The quit is ahead of the new call in the queue, so the pass returns true and leaves the
        // call unrun. The tick is raised all the same, which brings m_ticks to 2.
        EXPECT_TRUE(a->RunOnce());
        EXPECT_EQ(1, ran);  // queued after the quit
        EXPECT_EQ(2u, second->m_ticks);
        // Takes no id and acts on the calling thread's apartment, so it has to run on this thread.
        router->DeleteStaApartment();
    });
    t.join();
    EXPECT_EQ((std::vector<std::string>{"2000", "5000", "2000", "5000"}), m_log);
    MessageRouter::DestroyInstance();
}

std::atomic<int64_t> s_wallNow(0);
// Returns one fixed value, so the wall clock is not only behind but stands still. The value is
// atomic because other threads may read the clock while the test runs.
int64_t WallAnHourBack() { return s_wallNow.load(); }

// On the system's monotonic clock: a router-made real-time apartment ticks
// and records its statistics (no timing is asserted here; the benchmark
// measures the skew).
TEST_F(RealTimeTest, ARouterMadeAudioApartmentTicksOnTheSystemClock) {
    SmartPtr<MessageRouter> router = MessageRouter::Get();
    ApartmentId id = router->CreateStaApartmentThreadNamed("Halyn Audio", true, 0, -1);
    ASSERT_TRUE(id.IsValid());
    std::atomic<int> ticks(0);
    class Counter : public SharedStaObject {
    public:
        explicit Counter(std::atomic<int> *ticks) : m_ticks(ticks) {}
        void OnTick(const Apartment::EventRealTimeTimerExpired::args_t &) { ++*m_ticks; }
        std::atomic<int> *m_ticks;
    };
    SmartPtr<Apartment> audio = router->GetApartment(id);
    // The listener is added from inside the audio thread's loop, where GetCurrentApartment finds
    // the apartment by the calling thread.
    audio->InvokeLater(
        FunctionDelegate([&] {
            SmartPtr<Apartment> self = MessageRouter::Get()->GetCurrentApartment();
            SmartPtr<Counter> c = SmartPtr<Counter>::FromNew(new Counter(&ticks));
            self->_EventRealTimeTimerExpired(kRealTimeKeyVoiceProcessor).AddEventListener(&Counter::OnTick, c.Get());
            // Holds the counter once the local reference c is gone.
            self->SetLocalData("test", "counter", c);
        }),
        TimeSpan());
    // One limit of 30 s covers both waiting loops, so a loop that stops ticking fails the test
    // instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ticks.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(ticks.load(), 5);
    EXPECT_GE(router->GetCurrentIntervalCount(), 5 * 20);
    // The wall clock set an hour back holds no deadline up.
    s_wallNow = get_wall_clock() - 3600LL * 1000000;
    set_wall_clock_source(&WallAnHourBack);
    int before = ticks.load();
    while (ticks.load() < before + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The source is global, so it is removed before the checks, also when the loop above ran out
    // of time.
    set_wall_clock_source(nullptr);
    EXPECT_GE(ticks.load(), before + 5);
    router->QuitAll();
    // Joins the audio thread, so the statistics read below no longer change.
    router->WaitAll();
    EXPECT_EQ(20u, Stat(StatRealtimePollingIntervalMs));
    uint64_t counted = 0;
    for (uint32_t i = 0; i < 7; ++i) counted += Stat(StatRtaSleepSkewLt1Ms + i);
    // Each skew falls into one of the seven buckets, and five ticks have at least four intervals
    // between them.
    EXPECT_GE(counted, 4u);
    router = nullptr;
    MessageRouter::DestroyInstance();
}

}  // namespace
