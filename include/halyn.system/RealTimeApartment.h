// The real-time apartment loop: an apartment whose real-time flag is set
// raises its interval events once per 20 ms tick, in ascending key order
// (voice processors listen under 2000, the local voice processor and the
// timer bridge under 5000), and serves messages and timers in the time left
// until the next deadline. Deadlines stay on a fixed grid on the monotonic
// tick clock; a stall longer than an interval skips the missed ticks instead
// of running them back to back. Each tick's service time and each wake-up's
// lateness go into the runtime's statistics list (SystemStats.h). The loop
// runs only on the apartment's own thread.
#pragma once

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageQueue.h"
#include "halyn.system/Time.h"

namespace HalynSystem {

// Interval-event keys in use.
constexpr uint32_t kRealTimeKeyVoiceProcessor = 2000;
constexpr uint32_t kRealTimeKeyLocalVoiceProcessor = 5000;

// The clock and the wait of the real-time loop. The system's reads the
// monotonic tick and blocks in the queue's semaphore; tests put a scripted
// clock in its place.
class IRealTimeClock {
public:
    virtual ~IRealTimeClock() {}
    // Microseconds on the tick clock.
    virtual DateTime GetTickCount() = 0;
    // A message from the queue, waiting until the clock reaches until when
    // none is queued; null when none came.
    virtual Object *WaitForMessage(MessageQueue &queue, const DateTime &until) = 0;
};

IRealTimeClock &GetSystemRealTimeClock();

}  // namespace HalynSystem
