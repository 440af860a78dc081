#include "halyn.system/Timer.h"

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageRouter.h"

namespace HalynSystem {

Timer::Timer() : InvokableObject(MessageHandlerId::GetNextId()), m_apartmentTimerId(0) {}

Timer::~Timer() { Stop(); }

void Timer::Start(const TimeSpan &interval) {
    m_interval = interval;
    if (!HN_CHECK(!IsRunning(), "!IsRunning()")) {
        // A second pending expiry would hold this pointer uncounted and raise
        // an extra event; one armed expiry is the contract.
        Stop();
    }
    Arm();
}

void Timer::Arm() {
    SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
    if (apartment.IsNull()) return;
    m_apartmentTimerId =
        apartment->StartTimer(BoundDelegateNoArgs<void, Timer>(&Timer::OnTimerExpired, this), m_interval);
}

void Timer::Stop() {
    if (!IsRunning()) return;
    uint32_t id = m_apartmentTimerId;
    m_apartmentTimerId = 0;
    if (!MessageRouter::IsActive()) return;
    SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
    if (!apartment.IsNull()) apartment->CancelTimer(id);
}

void Timer::Restart(const TimeSpan &interval) {
    Stop();
    Start(interval);
}

void Timer::OnTimerExpired() {
    if (!IsRunning()) return;
    // The apartment has already let go of the expiry that called us.
    SmartPtr<Timer> self(this);
    m_eventTimerExpired.RaiseEvent(self, true);
    if (IsRunning()) {
        Stop();
        Start(m_interval);
    }
}

}  // namespace HalynSystem
