// The core library's statistics list: slots 0 to 5 show the first six words
// of the configuration record (never written through here), 6 to 8 are
// counters of their own. Slot numbers are given to other libraries and must
// not drift.
#pragma once

#include <cstdint>

#include "halyn.system/Stats.h"

namespace HalynCore {

enum CoreStat : uint32_t {
    StatNumCodecThreads = 0,                 // "Num Codec Threads"
    StatNumVoiceThreads = 1,                 // "Num Voice Threads"
    StatNumWebThreads = 2,                   // "Num Web Threads"
    StatRenderSourceQueueDepthMax = 3,       // "Render Source Queue Depth Max"
    StatRenderSourceInitialBufferCount = 4,  // "Render Source Initial Buffer Count"
    StatUpstreamJitterFrameCount = 5,        // "Upstream Jitter Frame Count"
    StatLoggedInUsers = 6,                   // "Logged In Users"
    StatMediaPayloadsAllocated = 7,          // "Media Payloads Allocated"
    StatMediaPayloadsFreed = 8,              // "Media Payloads Freed"
    CoreStatCount = 9,
};

extern HalynSystem::StatsList g_stats;

}  // namespace HalynCore
