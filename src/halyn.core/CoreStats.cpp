#include "halyn.core/CoreStats.h"

#include <atomic>
#include <cstring>

#include "sdk/hn_config.h"

namespace HalynCore {

namespace {

const char *const kNames[CoreStatCount] = {
    "Num Codec Threads",           "Num Voice Threads",
    "Num Web Threads",             "Render Source Queue Depth Max",
    "Render Source Initial Buffer Count", "Upstream Jitter Frame Count",
    "Logged In Users",             "Media Payloads Allocated",
    "Media Payloads Freed",
};

const uint32_t kFirstCounter = CoreStatLoggedInUsers;

std::atomic<uint32_t> s_counters[CoreStatCount - kFirstCounter];

// The six slots point at the record's first six 32-bit words.
uint32_t ConfigWord(uint32_t id) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char *>(&g_hn_sdk_config) + 4 * id, sizeof word);
    return word;
}

}  // namespace

const char *GetCoreStatName(uint32_t id) { return id < CoreStatCount ? kNames[id] : nullptr; }

uint32_t GetCoreStat(uint32_t id) {
    if (id >= CoreStatCount) return 0;
    if (id < kFirstCounter) return ConfigWord(id);
    return s_counters[id - kFirstCounter].load(std::memory_order_relaxed);
}

uint32_t IncCoreStat(uint32_t id) {
    if (id >= CoreStatCount) return 0;
    if (id < kFirstCounter) return ConfigWord(id);
    return s_counters[id - kFirstCounter].fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t DecCoreStat(uint32_t id) {
    if (id >= CoreStatCount) return 0;
    if (id < kFirstCounter) return ConfigWord(id);
    return s_counters[id - kFirstCounter].fetch_sub(1, std::memory_order_relaxed) - 1;
}

}  // namespace HalynCore
