// Contract checks on the audio tick: a failure that repeats every 20 ms
// would flood the log, so each site logs its first failure and then one in
// every thousand.
#pragma once

#include <cstdint>

#include "halyn.system/Log.h"

namespace HalynClient {

inline bool TickCheckFailed(uint32_t &failures, const char *text, const char *function, int line) {
    if (failures++ % 1000 == 0) ::HalynSystem::Log::Assert(text, function, line, true);
    return false;
}

}  // namespace HalynClient

// Yields cond, like HN_CHECK.
#define HN_TICK_CHECK(cond, text)                                                  \
    ((cond) ? true : [](const char *function, int line) {                          \
        static uint32_t s_failures = 0;                                            \
        return ::HalynClient::TickCheckFailed(s_failures, (text), function, line); \
    }(__PRETTY_FUNCTION__, __LINE__))
