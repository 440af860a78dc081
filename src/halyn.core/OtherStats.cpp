// The statistics lists of the SIP layer, the audio device layer and the
// voice processor. They live here, below every library that writes them.
#include "halyn.core/ClientStats.h"
#include "halyn.core/MediaHnaStats.h"
#include "halyn.core/ZoRedStats.h"

using HalynSystem::StatsEntry;
using HalynSystem::StatsTypeDouble;
using HalynSystem::StatsTypeUInt32;
using HalynSystem::StatsTypeUInt64;
using HalynSystem::StatsValue;

MsSiren14Stats g_mssiren14_stats = {0, 0};

namespace HalynZoRed {

namespace {

StatsEntry s_entries[ZoRedStatCount] = {
    {0, "Epoch seconds", StatsValue(StatsTypeUInt64)},
    {1, "Connected Calls", StatsValue(StatsTypeUInt64)},
    {2, "Total MsSiren14 Frames", StatsValue(&g_mssiren14_stats.totalFrames)},
    {3, "Bad MsSiren14 Frames", StatsValue(&g_mssiren14_stats.badFrames)},
    {4, "Call Duration Sample Count", StatsValue(StatsTypeDouble)},
    {5, "Call Duration Sum", StatsValue(StatsTypeDouble)},
    {6, "Call Duration SumOfSquares", StatsValue(StatsTypeDouble)},
    {7, "Call Duration Mean", StatsValue(StatsTypeDouble)},
    {8, "Call Duration StdDev", StatsValue(StatsTypeDouble)},
    {9, "Call Duration Min", StatsValue(StatsTypeDouble)},
    {10, "Call Duration Max", StatsValue(StatsTypeDouble)},
    {11, "Call Duration Last", StatsValue(StatsTypeDouble)},
};

}  // namespace

HalynSystem::StatsList g_stats = {s_entries, ZoRedStatCount};

}  // namespace HalynZoRed

namespace HalynMediaHna {

namespace {

StatsEntry s_entries[MediaHnaStatCount] = {
    {0, "CaptureDeviceSampleRate", StatsValue(StatsTypeUInt32)},
    {1, "CaptureDeviceBufferUnderflows", StatsValue(StatsTypeUInt32)},
    {2, "CaptureDeviceBufferOverflows", StatsValue(StatsTypeUInt32)},
    {3, "CaptureDeviceOtherErrors", StatsValue(StatsTypeUInt32)},
    {4, "RenderDeviceSampleRate", StatsValue(StatsTypeUInt32)},
    {5, "RenderDeviceBufferUnderflows", StatsValue(StatsTypeUInt32)},
    {6, "RenderDeviceBufferOverflows", StatsValue(StatsTypeUInt32)},
    {7, "RenderDeviceOtherErrors", StatsValue(StatsTypeUInt32)},
};

}  // namespace

HalynSystem::StatsList g_stats = {s_entries, MediaHnaStatCount};

}  // namespace HalynMediaHna

namespace HalynClient {

namespace {

StatsEntry s_entries[ClientStatCount] = {
    {0, "Voice Processor Realtime Polls", StatsValue(StatsTypeUInt32)},
    {1, "Voice Processor Empty Receive Queue", StatsValue(StatsTypeUInt32)},
    {2, "Voice Processor Non Empty Receive Queue", StatsValue(StatsTypeUInt32)},
    {3, "Voice Processor Siren14 Payloads", StatsValue(StatsTypeUInt32)},
    {4, "Voice Processor PCMU Payloads", StatsValue(StatsTypeUInt32)},
    {5, "Voice Processor Unknown Payloads", StatsValue(StatsTypeUInt32)},
    {6, "Voice Processor PCMU No Session Discards", StatsValue(StatsTypeUInt32)},
    {7, "Voice Processor Payload Items no Roster Updates", StatsValue(StatsTypeUInt32)},
    {8, "Voice Processor Payload Items Roster Updates", StatsValue(StatsTypeUInt32)},
    {9, "Voice Processor Roster Update No Session", StatsValue(StatsTypeUInt32)},
    {10, "Voice Processor Payload Item No Audio", StatsValue(StatsTypeUInt32)},
    {11, "Voice Processor Payload Item With Audio", StatsValue(StatsTypeUInt32)},
    {12, "Voice Processor Payload Item Siren14 P2P", StatsValue(StatsTypeUInt32)},
    {13, "Voice Processor Payload Item Siren14 Not P2P", StatsValue(StatsTypeUInt32)},
    {14, "Voice Processor Payload Item with Audio Has Session", StatsValue(StatsTypeUInt32)},
    {15, "Voice Processor Payload Item with Audio No Session", StatsValue(StatsTypeUInt32)},
    {16, "Voice Processor Total Timestamped Frames Captured", StatsValue(StatsTypeUInt64)},
    {17, "Voice Processor Total Capture Processing Delay usec", StatsValue(StatsTypeUInt64)},
    {18, "Voice Processor Mean Capture Processing Delay usec", StatsValue(StatsTypeUInt64)},
    {19, "Voice Processor Max Capture Processing Delay usec", StatsValue(StatsTypeUInt64)},
    {20, "Voice Processor Last Capture Processing Delay usec", StatsValue(StatsTypeUInt64)},
    {21, "Voice Processor Consecutive Render Payloads eq 0", StatsValue(StatsTypeUInt64)},
    {22, "Voice Processor Consecutive Render Payloads eq 1", StatsValue(StatsTypeUInt64)},
    {23, "Voice Processor Consecutive Render Payloads eq 2", StatsValue(StatsTypeUInt64)},
    {24, "Voice Processor Consecutive Render Payloads eq 3", StatsValue(StatsTypeUInt64)},
    {25, "Voice Processor Consecutive Render Payloads eq 4", StatsValue(StatsTypeUInt64)},
    {26, "Voice Processor Consecutive Render Payloads ge 5", StatsValue(StatsTypeUInt64)},
    {27, "Voice Processor Render Payload Batch Size eq 0", StatsValue(StatsTypeUInt64)},
    {28, "Voice Processor Render Payload Batch Size eq 1", StatsValue(StatsTypeUInt64)},
    {29, "Voice Processor Render Payload Batch Size eq 2", StatsValue(StatsTypeUInt64)},
    {30, "Voice Processor Render Payload Batch Size eq 3", StatsValue(StatsTypeUInt64)},
    {31, "Voice Processor Render Payload Batch Size eq 4", StatsValue(StatsTypeUInt64)},
    {32, "Voice Processor Render Payload Batch Size ge 5", StatsValue(StatsTypeUInt64)},
};

}  // namespace

HalynSystem::StatsList g_stats = {s_entries, ClientStatCount};

}  // namespace HalynClient
