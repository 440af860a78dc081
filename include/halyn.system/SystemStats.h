// The runtime's own statistics list: how the real-time apartment keeps its
// 20 ms pace (written by that apartment's thread) and how many HTTP requests
// were outstanding when one was queued (written by the HTTP pool). Slot
// numbers are given to other libraries and must not drift.
#pragma once

#include <cstdint>

#include "halyn.system/Stats.h"

namespace HalynSystem {

enum SystemStat : uint32_t {
    StatRealtimePollingIntervalMs = 0,  // "Realtime Apartment Polling Interval ms"
    StatRtaLastTimePerPollUsec = 1,
    StatRtaTotalTimePollUsec = 2,
    StatRtaServiceLt1Ms = 3,  // then lt 5, 10, 16, 20, 25 and ge 25 ms: slots 3 to 9
    StatRtaServiceGe25Ms = 9,
    StatRtaServiceMaxMs = 10,
    StatRtaLastSleepSkewUsec = 11,
    StatRtaTotalSleepSkewUsec = 12,
    StatRtaSleepSkewLt1Ms = 13,  // then lt 5, 10, 16, 20, 25 and ge 25 ms: slots 13 to 19
    StatRtaSleepSkewGe25Ms = 19,
    StatRtaSleepSkewMaxMs = 20,
    // The sample block (count, sum, sum of squares, mean, deviation, min,
    // max, last) of outstanding HTTP requests: slots 21 to 28.
    StatOutstandingHttpRequestsOnEnqueue = 21,
    // Ticks whose wait ended before their deadline.
    StatRtaEarlyTicks = 29,
    SystemStatCount = 30,
};

extern StatsList g_stats;

// Records one real-time tick's service time in microseconds: slots 1, 2, the
// bucket among 3 to 9, and the maximum in whole milliseconds in slot 10.
void UpdateTimerStats(uint64_t serviceTime);
// Records one wake-up's lateness in microseconds: slots 11, 12, the bucket
// among 13 to 19, and the maximum in whole milliseconds in slot 20.
void UpdateSleepSkewStats(uint64_t late);

// The bucket offset (0 to 6) of a duration in microseconds: below 1, 5, 10,
// 16, 20 and 25 ms, and 25 ms or more.
uint32_t TimingBucket(uint64_t microseconds);

}  // namespace HalynSystem
