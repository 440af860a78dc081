// Events of the SIP glue taken as the provider takes them: its queue is
// polled, so a test polls too, with the same 5 ms pause between tries.
// Only for tests that link the glue.
#pragma once

#include <chrono>
#include <thread>

#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace HalynTest {

// Hands each event to take for up to ms, until take returns true; take
// owns the event (releases or keeps it).
template <class Take>
bool PollGlueEvents(int ms, Take take) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        eXosip_event_t e{};
        if (am_event_get(&e) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (take(e)) return true;
    }
    return false;
}

// Waits for the first event of type, kept in out; the others are released.
inline bool WaitEvent(int type, eXosip_event_t &out, int ms = 5000) {
    return PollGlueEvents(ms, [&](eXosip_event_t &e) {
        if (e.type == type) {
            out = e;
            return true;
        }
        am_event_release(&e);
        return false;
    });
}

}  // namespace HalynTest
