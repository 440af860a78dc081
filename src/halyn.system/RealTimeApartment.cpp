#include "halyn.system/RealTimeApartment.h"

#include "halyn.system/Log.h"
#include "halyn.system/SystemStats.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

class SystemRealTimeClock : public IRealTimeClock {
public:
    DateTime GetTickCount() override { return DateTime::GetTickCount(); }
    Object *WaitForMessage(MessageQueue &queue, const DateTime &until) override { return queue.Dequeue(until); }
};

uint64_t Elapsed(const DateTime &from, const DateTime &to) {
    int64_t us = (to - from).GetTotalMicroseconds();
    return us < 0 ? 0 : uint64_t(us);
}

}  // namespace

IRealTimeClock &GetSystemRealTimeClock() {
    static SystemRealTimeClock s_clock;
    return s_clock;
}

IRealTimeClock &Apartment::Clock() const { return m_clock ? *m_clock : GetSystemRealTimeClock(); }

void Apartment::SetThreadPriority() {
    if (m_prioritySet) return;
    set_thread_priority(thread_priority_realtime);
    SetStat<long long>(g_stats, StatRealtimePollingIntervalMs, m_realtimeInterval.GetTotalMilliseconds());
    m_prioritySet = true;
}

void Apartment::RunRealtime() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    IRealTimeClock &clock = Clock();
    bool quit = false;
    // Made once: the tick raises with it every 20 ms.
    const SmartPtr<Apartment> self(this);
    const SmartPtr<EmptyEventArgs> none;
    SetThreadPriority();
    m_nextDeadline = clock.GetTickCount() + m_realtimeInterval;
    for (;;) {
        DateTime t0 = clock.GetTickCount();
        uint32_t listeners = 0;
        // By key rather than by index: a listener may add an interval event.
        for (std::size_t i = 0; i < m_intervalEvents.size(); ++i) {
            uint32_t key = m_intervalEvents.at(i).first;
            EventRealTimeTimerExpired *event = m_intervalEvents.at(i).second;
            listeners += event->GetListenerCount();
            event->RaiseRealTimeEvent(self, none);
            while (i < m_intervalEvents.size() && m_intervalEvents.at(i).first < key) ++i;
        }
        UpdateTimerStats(Elapsed(t0, clock.GetTickCount()));

        if (listeners > 0) {
            RealtimeSleep(m_realtimeInterval, quit);
        } else {
            // Idle: no 20 ms wake-ups, only messages and timers.
            RunTimers();
            DateTime now = clock.GetTickCount();
            DateTime until = now + s_maxWait;
            if (!m_timers.empty()) until = now + m_timers.front().GetTimeUntilExpiration();
            if (Object *message = clock.WaitForMessage(*m_queue, until)) ProcessSingleMessage(message, quit);
            m_nextDeadline = clock.GetTickCount() + m_realtimeInterval;
        }

        m_intervalCount.fetch_add(int32_t(m_realtimeInterval.GetTotalMilliseconds()), std::memory_order_relaxed);
        if (quit) {
            ClearLocalData();
            return;
        }
    }
}

uint32_t Apartment::RunMessagesUntil(bool &quit, const DateTime &deadline) {
    IRealTimeClock &clock = Clock();
    uint32_t count = 0;
    while (!quit) {
        // Microseconds: comparing whole milliseconds let ticks start up to
        // 1 ms before their deadline.
        if (deadline <= clock.GetTickCount()) break;
        RunTimers();
        Object *message = clock.WaitForMessage(*m_queue, EarlierOfTimer(deadline));
        if (message) {
            ++count;
            ProcessSingleMessage(message, quit);
        }
    }
    return count;
}

uint32_t Apartment::RealtimeSleep(const TimeSpan &interval, bool &quit) {
    uint32_t count = RunMessagesUntil(quit, m_nextDeadline);
    const DateTime woke = Clock().GetTickCount();
    // Lateness is clamped at 0, so a tick that started before its deadline
    // would not show in it: those are counted on their own.
    if (!quit && woke < m_nextDeadline) IncStatImpl(g_stats, StatRtaEarlyTicks);
    uint64_t late = Elapsed(m_nextDeadline, woke);
    UpdateSleepSkewStats(late);
    int64_t step = interval.GetTotalMicroseconds();
    // Whole missed intervals are skipped, keeping the grid of deadlines.
    if (step > 0 && late > uint64_t(step))
        m_nextDeadline += TimeSpan::FromMicroseconds(int64_t(late / uint64_t(step)) * step);
    m_nextDeadline += interval;
    return count;
}

bool Apartment::RunOnce() {
    IRealTimeClock &clock = Clock();
    DateTime t0 = clock.GetTickCount();
    bool quit = false;
    {
        HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
        SetRunningApartment running(m_id);
        const SmartPtr<Apartment> self(this);
        for (std::size_t i = 0; i < m_intervalEvents.size(); ++i) {
            uint32_t key = m_intervalEvents.at(i).first;
            m_intervalEvents.at(i).second->RaiseEvent(self, SmartPtr<EmptyEventArgs>());
            while (i < m_intervalEvents.size() && m_intervalEvents.at(i).first < key) ++i;
        }
        while (!quit) {
            RunTimers();
            Object *message = m_queue->Dequeue(TimeSpan());
            if (!message) break;
            ProcessSingleMessage(message, quit);
        }
    }
    UpdateTimerStats(Elapsed(t0, clock.GetTickCount()));
    return quit;
}

}  // namespace HalynSystem
