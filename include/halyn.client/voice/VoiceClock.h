// The monotonic clock of the voice path: speaking recency and the silent-call
// rule read it, so a test can drive them without waiting. Any thread may read
// it; a test swaps it while no voice processor runs.
#pragma once

#include "halyn.system/Time.h"

namespace HalynClient {

class VoiceClock {
public:
    typedef HalynSystem::DateTime (*NowFunction)();
    // DateTime::GetTickCount unless a test replaced it.
    static HalynSystem::DateTime Now();
    // Null restores the monotonic tick.
    static void SetNowFunction(NowFunction now);
};

}  // namespace HalynClient
