// RTP and media statistics records with their text dumps. RtpStats is a plain
// value. MediaStats is shared between the audio apartment (which fills it)
// and the command handler's apartment (which reads it): both take ThisLock()
// around every access.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynCore {

class RtpStats : public HalynSystem::Object {
    HALYN_CLASS_NAME(RtpStats, HalynSystem::Object)

    RtpStats();
    RtpStats(const RtpStats &other) = default;
    RtpStats &operator=(const RtpStats &other) = default;

    // One "prefix.Key=value\n" line per dumped field.
    HalynSystem::String ToStringVar(const char *prefix) const;

    int32_t PacketLoss;
    int32_t IncomingReceived;
    int32_t IncomingExpected;
    int32_t IncomingPacketLoss;
    int32_t IncomingOutOfTime;
    int32_t IncomingDiscarded;
    int32_t OutgoingSent;
    int32_t OutgoingCodecMode;
    int32_t Bars;  // signal bars; starts at 3, not dumped
    int32_t IntervalsWithLoss;
    int32_t TotalIntervals;
    double RTT;
    double RFactor;
    int32_t JitterCompensation;
    double SumRoundTripTime;
    int32_t CountRoundTripTime;
    double MinRoundTripTime;
    double MaxRoundTripTime;
    double LastRoundTripTime;
    int32_t CountPingPacketsSent;
    int32_t CountPingPacketsDropped;
    int32_t CountPingPacketsMalformed;
    int32_t CountNegativeRoundtripTimes;
    double SampleIntervalBegin;  // seconds; -1 until set
    double SampleIntervalEnd;    // seconds; -1 until set
};

class MediaStats : public HalynSystem::FreeThreadedObject {
    HALYN_CLASS_NAME(MediaStats, HalynSystem::FreeThreadedObject)

    static constexpr int kDeviceCounterCount = 5;  // the dump writes 0 to 3

    static HalynSystem::SmartPtr<MediaStats> Create();

    HalynSystem::String ToStringVar(const char *prefix) const;

    RtpStats BaselineRtpStats;  // copy of the current one at the last reset; not dumped
    RtpStats CurrentRtpStats;
    int32_t VadSensitivity;
    int32_t VadNoiseFloor;
    int32_t VadHangover;
    int32_t MicVolume;
    int32_t SpeakerVolume;
    MediaFormat UpstreamMediaFormat;
    int32_t CaptureDeviceUnavailable;
    int32_t CaptureDevicePacketsConsecutivelyReadCount[kDeviceCounterCount];
    int32_t RenderDeviceUnavailable;
    int32_t RenderDevicePacketsConsecutivelyReadCount[kDeviceCounterCount];
    int32_t RenderRecvUnderruns;
    int32_t RenderMixUnderruns;
    // Not dumped.
    int32_t RenderBufferFailures;
    int32_t ConcealedPackets;
    // The encoder's current parameters; -1 while there is no encoder.
    int32_t OpusBitRate;
    int32_t OpusComplexity;
    int32_t OpusVbrMode;
    int32_t OpusBandwidth;
    int32_t OpusMaxPacketBytes;

protected:
    MediaStats();
    ~MediaStats() override {}
};

}  // namespace HalynCore
