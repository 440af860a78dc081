/*
 * Builds the table of core statistics and exposes it, with its length, as g_stats, which other
 * code passes along with a row index to count events. Six rows point at words of g_hn_sdk_config,
 * while the last three hold their own 32-bit values. A row's number equals its position, so rows
 * must stay in index order.
 */
#include "halyn.core/CoreStats.h"

#include "halyn.system/SdkConfig.h"

using HalynSystem::StatsEntry;
using HalynSystem::StatsValue;

namespace HalynCore {

namespace {

// The six slots read and write the record's words themselves.
StatsEntry s_entries[CoreStatCount] = {
    {0, "Num Codec Threads", StatsValue(&g_hn_sdk_config.version_1)},
    {1, "Num Voice Threads", StatsValue(&g_hn_sdk_config.version_2)},
    {2, "Num Web Threads", StatsValue(&g_hn_sdk_config.processing_mode)},
    {3, "Render Source Queue Depth Max", StatsValue(&g_hn_sdk_config.range_word_1)},
    {4, "Render Source Initial Buffer Count", StatsValue(&g_hn_sdk_config.range_word_2)},
    {5, "Upstream Jitter Frame Count", StatsValue(&g_hn_sdk_config.spare_word_1)},
    {6, "Logged In Users", StatsValue(HalynSystem::StatsTypeUInt32)},
    {7, "Media Payloads Allocated", StatsValue(HalynSystem::StatsTypeUInt32)},
    {8, "Media Payloads Freed", StatsValue(HalynSystem::StatsTypeUInt32)},
};

}  // namespace

HalynSystem::StatsList g_stats = {s_entries, CoreStatCount};

}  // namespace HalynCore
