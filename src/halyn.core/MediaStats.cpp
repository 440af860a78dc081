#include "halyn.core/MediaStats.h"

#include "halyn.system/StringStream.h"

using HalynSystem::String;
using HalynSystem::StringStream;

namespace HalynCore {

namespace {

template <class T>
void Line(StringStream &out, const char *prefix, const char *key, T value) {
    out << prefix << key << value << "\n";
}

}  // namespace

RtpStats::RtpStats()
    : PacketLoss(0),
      IncomingReceived(0),
      IncomingExpected(0),
      IncomingPacketLoss(0),
      IncomingOutOfTime(0),
      IncomingDiscarded(0),
      OutgoingSent(0),
      OutgoingCodecMode(0),
      Bars(3),
      IntervalsWithLoss(0),
      TotalIntervals(0),
      RTT(0.0),
      RFactor(0.0),
      JitterCompensation(0),
      SumRoundTripTime(0.0),
      CountRoundTripTime(0),
      MinRoundTripTime(0.0),
      MaxRoundTripTime(0.0),
      LastRoundTripTime(0.0),
      CountPingPacketsSent(0),
      CountPingPacketsDropped(0),
      CountPingPacketsMalformed(0),
      CountNegativeRoundtripTimes(0),
      SampleIntervalBegin(-1.0),
      SampleIntervalEnd(-1.0) {}

String RtpStats::ToStringVar(const char *prefix) const {
    StringStream out;
    Line(out, prefix, ".PacketLoss=", PacketLoss);
    Line(out, prefix, ".IncomingReceived=", IncomingReceived);
    Line(out, prefix, ".IncomingExpected=", IncomingExpected);
    Line(out, prefix, ".IncomingPacketLoss=", IncomingPacketLoss);
    Line(out, prefix, ".IncomingOutOfTime=", IncomingOutOfTime);
    Line(out, prefix, ".IncomingDiscarded=", IncomingDiscarded);
    Line(out, prefix, ".OutgoingSent=", OutgoingSent);
    Line(out, prefix, ".OutgoingCodecMode=", OutgoingCodecMode);
    Line(out, prefix, ".IntervalsWithLoss=", IntervalsWithLoss);
    Line(out, prefix, ".TotalIntervals=", TotalIntervals);
    Line(out, prefix, ".RTT=", RTT);
    Line(out, prefix, ".RFactor=", RFactor);
    Line(out, prefix, ".JitterCompensation=", JitterCompensation);
    Line(out, prefix, ".SampleIntervalBegin=", SampleIntervalBegin);
    Line(out, prefix, ".SampleIntervalEnd=", SampleIntervalEnd);
    Line(out, prefix, ".SumRoundTripTime=", SumRoundTripTime);
    Line(out, prefix, ".CountRoundTripTime=", CountRoundTripTime);
    Line(out, prefix, ".LastRoundTripTime=", LastRoundTripTime);
    Line(out, prefix, ".MinRoundTripTime=", MinRoundTripTime);
    Line(out, prefix, ".MaxRoundTripTime=", MaxRoundTripTime);
    Line(out, prefix, ".CountPingPacketsSent=", CountPingPacketsSent);
    Line(out, prefix, ".CountPingPacketsDropped=", CountPingPacketsDropped);
    Line(out, prefix, ".CountPingPacketsMalformed=", CountPingPacketsMalformed);
    Line(out, prefix, ".CountNegativeRoundtripTimes=", CountNegativeRoundtripTimes);
    return out.str();
}

MediaStats::MediaStats()
    : VadSensitivity(0),
      VadNoiseFloor(0),
      VadHangover(0),
      MicVolume(0),
      SpeakerVolume(0),
      CaptureDeviceUnavailable(0),
      CaptureDevicePacketsConsecutivelyReadCount{0, 0, 0, 0, 0},
      RenderDeviceUnavailable(0),
      RenderDevicePacketsConsecutivelyReadCount{0, 0, 0, 0, 0},
      RenderRecvUnderruns(0),
      RenderMixUnderruns(0),
      RenderBufferFailures(0),
      ConcealedPackets(0),
      OpusBitRate(-1),
      OpusComplexity(-1),
      OpusVbrMode(-1),
      OpusBandwidth(-1),
      OpusMaxPacketBytes(-1) {}

HalynSystem::SmartPtr<MediaStats> MediaStats::Create() {
    return HalynSystem::SmartPtr<MediaStats>::FromNew(new MediaStats());
}

String MediaStats::ToStringVar(const char *prefix) const {
    StringStream out;
    Line(out, prefix, ".VadSensitivity=", VadSensitivity);
    Line(out, prefix, ".VadNoiseFloor=", VadNoiseFloor);
    Line(out, prefix, ".VadHangover=", VadHangover);
    Line(out, prefix, ".MicVolume=", MicVolume);
    Line(out, prefix, ".SpeakerVolume=", SpeakerVolume);
    Line(out, prefix, ".UpstreamMediaFormat=", UpstreamMediaFormat);
    Line(out, prefix, ".CaptureDeviceUnavailable=", CaptureDeviceUnavailable);
    for (int i = 0; i < 4; ++i)
        out << prefix << ".CaptureDevicePacketsConsecutivelyReadCount[" << i
            << "]=" << CaptureDevicePacketsConsecutivelyReadCount[i] << "\n";
    Line(out, prefix, ".RenderDeviceUnavailable=", RenderDeviceUnavailable);
    for (int i = 0; i < 4; ++i)
        out << prefix << ".RenderDevicePacketsConsecutivelyReadCount[" << i
            << "]=" << RenderDevicePacketsConsecutivelyReadCount[i] << "\n";
    Line(out, prefix, ".RenderRecvUnderruns=", RenderRecvUnderruns);
    Line(out, prefix, ".RenderMixUnderruns=", RenderMixUnderruns);
    String inner = String(prefix ? prefix : "") + ".CurrentRtpStats";
    out << CurrentRtpStats.ToStringVar(inner.c_str());
    return out.str();
}

}  // namespace HalynCore
