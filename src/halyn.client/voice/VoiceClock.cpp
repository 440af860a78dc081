/*
 * Supplies the voice code's current time from a replaceable function, or from the system tick
 * count while none is set.
 */
#include "halyn.client/voice/VoiceClock.h"

#include <atomic>

namespace HalynClient {

namespace {
std::atomic<VoiceClock::NowFunction> s_now{nullptr};
}

HalynSystem::DateTime VoiceClock::Now() {
    NowFunction now = s_now.load(std::memory_order_relaxed);
    return now ? now() : HalynSystem::DateTime::GetTickCount();
}

void VoiceClock::SetNowFunction(NowFunction now) { s_now.store(now, std::memory_order_relaxed); }

}  // namespace HalynClient
