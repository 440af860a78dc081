// The core library's process-wide counters ("g_stats" of the core): slots 0
// to 5 show the first six words of the configuration record, 6 to 8 are
// counters of their own. Any thread; counters are relaxed atomics, readers
// may see a value that is a step behind.
#pragma once

#include <cstdint>

namespace HalynCore {

enum CoreStatId : uint32_t {
    CoreStatNumCodecThreads = 0,
    CoreStatNumVoiceThreads = 1,
    CoreStatNumWebThreads = 2,
    CoreStatRenderSourceQueueDepthMax = 3,
    CoreStatRenderSourceInitialBufferCount = 4,
    CoreStatUpstreamJitterFrameCount = 5,
    CoreStatLoggedInUsers = 6,
    CoreStatMediaPayloadsAllocated = 7,
    CoreStatMediaPayloadsFreed = 8,
    CoreStatCount = 9,
};

// "Num Codec Threads", ..., "Media Payloads Freed"; null for other ids.
const char *GetCoreStatName(uint32_t id);
// 0 for ids outside the list.
uint32_t GetCoreStat(uint32_t id);
// The new value; the configuration-backed slots 0 to 5 are never written and
// give their current value.
uint32_t IncCoreStat(uint32_t id);
uint32_t DecCoreStat(uint32_t id);

}  // namespace HalynCore
