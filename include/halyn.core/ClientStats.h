// The voice processor's statistics list: counters of its receive path
// (slots 0 to 15, 32-bit) and of capture delays and render batches (slots
// 16 to 32, 64-bit). Slot numbers are given to other libraries and must not
// drift.
#pragma once

#include <cstdint>

#include "halyn.system/Stats.h"

namespace HalynClient {

enum ClientStat : uint32_t {
    StatVoiceProcessorRealtimePolls = 0,
    StatEmptyReceiveQueue = 1,
    StatNonEmptyReceiveQueue = 2,
    StatSiren14Payloads = 3,
    StatPcmuPayloads = 4,
    StatUnknownPayloads = 5,
    StatPcmuNoSessionDiscards = 6,
    StatPayloadItemsNoRosterUpdates = 7,
    StatPayloadItemsRosterUpdates = 8,
    StatRosterUpdateNoSession = 9,
    StatPayloadItemNoAudio = 10,
    StatPayloadItemWithAudio = 11,
    StatPayloadItemSiren14P2P = 12,
    StatPayloadItemSiren14NotP2P = 13,
    StatPayloadItemWithAudioHasSession = 14,
    StatPayloadItemWithAudioNoSession = 15,
    StatTotalTimestampedFramesCaptured = 16,
    StatTotalCaptureProcessingDelayUsec = 17,
    StatMeanCaptureProcessingDelayUsec = 18,
    StatMaxCaptureProcessingDelayUsec = 19,
    StatLastCaptureProcessingDelayUsec = 20,
    StatConsecutiveRenderPayloadsEq0 = 21,  // then eq 1 to eq 4 and ge 5: slots 21 to 26
    StatConsecutiveRenderPayloadsGe5 = 26,
    StatRenderPayloadBatchSizeEq0 = 27,  // then eq 1 to eq 4 and ge 5: slots 27 to 32
    StatRenderPayloadBatchSizeGe5 = 32,
    ClientStatCount = 33,
};

extern HalynSystem::StatsList g_stats;

}  // namespace HalynClient
