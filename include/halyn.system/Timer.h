// Timer: a periodic timer for code running in an apartment. Once started it
// raises EventTimerExpired (with true) every interval on the thread of the
// apartment that started it, re-arming one interval after each raise, so the
// period stretches by the listeners' time and the loop's lateness. It is used,
// stopped and destroyed on that thread only: the apartment's timer refers to
// it by an uncounted pointer.
#pragma once

#include <cstdint>

#include "halyn.system/Event.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynSystem {

class Timer : public InvokableObject {
    HALYN_CLASS_NAME(Timer, InvokableObject)

public:
    typedef Event<SmartPtr<Timer>, bool> EventTimerExpiredT;

    // Registered with the router under a fresh id; stopped, interval zero.
    Timer();
    ~Timer() override;

    // Arms the timer on the calling thread's apartment; nothing outside an
    // apartment. A running timer is reported, and its pending expiry is
    // cancelled before the new one is armed, so exactly one stays. The
    // interval should be positive: a zero one is due again at once.
    void Start(const TimeSpan &interval);
    // Cancels the pending expiry; nothing when stopped.
    void Stop();
    void Restart(const TimeSpan &interval);
    bool IsRunning() const { return m_apartmentTimerId != 0; }
    const TimeSpan &GetInterval() const { return m_interval; }

    EventTimerExpiredT &EventTimerExpired() { return m_eventTimerExpired; }

    // Called by the apartment when the pending expiry is due.
    void OnTimerExpired();

private:
    void Arm();

    TimeSpan m_interval;
    EventTimerExpiredT m_eventTimerExpired;
    uint32_t m_apartmentTimerId;
};

}  // namespace HalynSystem
