// The SIP layer's statistics list: the provider's start time, connected
// calls, the Siren14 decoder's two frame counters (slots 2 and 3 read and
// write those counters themselves) and one sample block of call durations.
// Slot numbers are given to other libraries and must not drift.
#pragma once

#include <cstdint>

#include "halyn.system/Stats.h"

// The Siren14 decoder glue counts every frame and every bad frame here.
struct MsSiren14Stats {
    uint32_t totalFrames;
    uint32_t badFrames;
};
extern MsSiren14Stats g_mssiren14_stats;

namespace HalynZoRed {

enum ZoRedStat : uint32_t {
    StatEpochSeconds = 0,          // "Epoch seconds"
    StatConnectedCalls = 1,        // "Connected Calls"
    StatTotalMsSiren14Frames = 2,  // "Total MsSiren14 Frames"
    StatBadMsSiren14Frames = 3,    // "Bad MsSiren14 Frames"
    // The sample block (count, sum, sum of squares, mean, deviation, min,
    // max, last) of call durations: slots 4 to 11.
    StatCallDuration = 4,
    ZoRedStatCount = 12,
};

extern HalynSystem::StatsList g_stats;

}  // namespace HalynZoRed
