/*
 * Holds the table of process-wide statistics and records timings in it. UpdateTimerStats and
 * UpdateSleepSkewStats both go through RecordTiming, which differs between them only in the
 * entries it is given. One measurement in microseconds updates a last value, a total, one
 * histogram bucket and a maximum.
 */
#include "halyn.system/SystemStats.h"

namespace HalynSystem {

namespace {

#define HN_STAT(number, name, type) \
    { number, name, StatsValue(type) }

// An id is used directly as the index into this table, so entries must stay in number order
// without gaps. Entries 21 to 28 follow the layout SampleStatImpl writes, from count to last
// sample, so they must stay together and in this order.
StatsEntry s_entries[SystemStatCount] = {
    HN_STAT(0, "Realtime Apartment Polling Interval ms", StatsTypeUInt32),
    HN_STAT(1, "RTA Last Time Per Poll usec", StatsTypeUInt32),
    HN_STAT(2, "RTA Total Time Poll usec", StatsTypeUInt32),
    HN_STAT(3, "RTA Service lt 1 ms", StatsTypeUInt32),
    HN_STAT(4, "RTA Service lt 5 ms", StatsTypeUInt32),
    HN_STAT(5, "RTA Service lt 10 ms", StatsTypeUInt32),
    HN_STAT(6, "RTA Service lt 16 ms", StatsTypeUInt32),
    HN_STAT(7, "RTA Service lt 20 ms", StatsTypeUInt32),
    HN_STAT(8, "RTA Service lt 25 ms", StatsTypeUInt32),
    HN_STAT(9, "RTA Service ge 25 ms", StatsTypeUInt32),
    HN_STAT(10, "RTA Service Max ms", StatsTypeUInt32),
    HN_STAT(11, "RTA Last Sleep Skew usec", StatsTypeUInt32),
    HN_STAT(12, "RTA Total Sleep Skew usec", StatsTypeUInt64),
    HN_STAT(13, "RTA Sleep Skew lt 1 ms", StatsTypeUInt32),
    HN_STAT(14, "RTA Sleep Skew lt 5 ms", StatsTypeUInt32),
    HN_STAT(15, "RTA Sleep Skew lt 10 ms", StatsTypeUInt32),
    HN_STAT(16, "RTA Sleep Skew lt 16 ms", StatsTypeUInt32),
    HN_STAT(17, "RTA Sleep Skew lt 20 ms", StatsTypeUInt32),
    HN_STAT(18, "RTA Sleep Skew lt 25 ms", StatsTypeUInt32),
    HN_STAT(19, "RTA Sleep Skew ge 25 ms", StatsTypeUInt32),
    HN_STAT(20, "RTA Sleep Skew Max ms", StatsTypeUInt32),
    HN_STAT(21, "Total Outstanding Http Requests on Enqueue Sample Count", StatsTypeDouble),
    HN_STAT(22, "Total Outstanding Http Requests on Enqueue Sum", StatsTypeDouble),
    HN_STAT(23, "Total Outstanding Http Requests on Enqueue SumOfSquares", StatsTypeDouble),
    HN_STAT(24, "Total Outstanding Http Requests on Enqueue Mean", StatsTypeDouble),
    HN_STAT(25, "Total Outstanding Http Requests on Enqueue StdDev", StatsTypeDouble),
    HN_STAT(26, "Total Outstanding Http Requests on Enqueue Min", StatsTypeDouble),
    HN_STAT(27, "Total Outstanding Http Requests on Enqueue Max", StatsTypeDouble),
    HN_STAT(28, "Total Outstanding Http Requests on Enqueue Last", StatsTypeDouble),
    HN_STAT(29, "RTA Early Ticks", StatsTypeUInt32),
};

#undef HN_STAT

// The seven buckets must be consecutive entries starting at firstBucket. A time of 12345
// microseconds becomes the last value, is added to the total, counts in bucket 3 and offers 12 as
// the maximum.
void RecordTiming(uint64_t t, uint32_t last, uint32_t total, uint32_t firstBucket, uint32_t max) {
    SetStat<unsigned long long>(g_stats, last, t);
    AddStat<unsigned long long>(g_stats, total, t);
    IncStatImpl(g_stats, firstBucket + TimingBucket(t));
    // The maximum is kept in whole milliseconds, so the division drops the rest: 999 microseconds
    // count as 0.
    MaxStat<unsigned long long>(g_stats, max, t / 1000);
}

}  // namespace

StatsList g_stats = {s_entries, SystemStatCount};

// Maps microseconds to a bucket from 0 to 6. Upper bounds are exclusive: 999 falls in bucket 0 and
// 1000 in bucket 1. The number of results must match the bucket entries in the table.
uint32_t TimingBucket(uint64_t us) {
    if (us < 1000) return 0;
    if (us < 5000) return 1;
    if (us < 10000) return 2;
    if (us < 16000) return 3;
    if (us < 20000) return 4;
    if (us < 25000) return 5;
    return 6;
}

void UpdateTimerStats(uint64_t serviceTime) {
    RecordTiming(serviceTime, StatRtaLastTimePerPollUsec, StatRtaTotalTimePollUsec, StatRtaServiceLt1Ms,
                 StatRtaServiceMaxMs);
}

// Takes how late a sleep ended, in microseconds, and fills the second set of entries the same way.
void UpdateSleepSkewStats(uint64_t late) {
    RecordTiming(late, StatRtaLastSleepSkewUsec, StatRtaTotalSleepSkewUsec, StatRtaSleepSkewLt1Ms,
                 StatRtaSleepSkewMaxMs);
}

}  // namespace HalynSystem
