// Call statistics of a session group (type 133).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_sessiongroup_get_stats;
using Resp = hn_resp_sessiongroup_get_stats;

// reset_stats is not carried.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

// The call statistics block: the counters up to OutgoingSent and CallId are
// required, the rest optional; the latency extremes read -1.0 when missing
// and an empty CodecName reads as NULL.
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, insufficient_bandwidth, "InsufficientBandwidth", APM_RESP_PATH("InsufficientBandwidth"), Required, 0),
    APM_INT(Resp, min_bars, "MinBars", APM_RESP_PATH("MinBars"), Required, 0),
    APM_INT(Resp, max_bars, "MaxBars", APM_RESP_PATH("MaxBars"), Required, 0),
    APM_INT(Resp, current_bars, "CurrentBars", APM_RESP_PATH("CurrentBars"), Required, 0),
    APM_INT(Resp, packet_loss, "PacketLoss", APM_RESP_PATH("PacketLoss"), Required, 0),
    APM_INT(Resp, incoming_received, "IncomingReceived", APM_RESP_PATH("IncomingReceived"), Required, 0),
    APM_INT(Resp, incoming_expected, "IncomingExpected", APM_RESP_PATH("IncomingExpected"), Required, 0),
    APM_INT(Resp, incoming_packetloss, "IncomingPacketLoss", APM_RESP_PATH("IncomingPacketLoss"), Required, 0),
    APM_INT(Resp, incoming_out_of_time, "IncomingOutOfTime", APM_RESP_PATH("IncomingOutOfTime"), Required, 0),
    APM_INT(Resp, incoming_discarded, "IncomingDiscarded", APM_RESP_PATH("IncomingDiscarded"), Required, 0),
    APM_INT(Resp, outgoing_sent, "OutgoingSent", APM_RESP_PATH("OutgoingSent"), Required, 0),
    APM_TEXT(Resp, call_id, "CallId", APM_RESP_PATH("CallId"), Required, nullptr),
    APM_BOOL(Resp, plc_on, "PlcOn", APM_RESP_PATH("PlcOn"), Optional, 0),
    APM_INT(Resp, plc_synthetic_frames, "PlcSyntheticFrames", APM_RESP_PATH("PlcSyntheticFrames"), Optional, 0),
    APM_TEXT(Resp, codec_name, "CodecName", APM_RESP_PATH("CodecName"), EmptyIsNull, nullptr),
    APM_INT(Resp, codec_mode, "CodecMode", APM_RESP_PATH("CodecMode"), Optional, 0),
    APM_DOUBLE(Resp, min_latency, "MinLatency", APM_RESP_PATH("MinLatency"), Optional, -1.0),
    APM_DOUBLE(Resp, max_latency, "MaxLatency", APM_RESP_PATH("MaxLatency"), Optional, -1.0),
    APM_INT(Resp, latency_measurement_count, "LatencyMeasurementCount", APM_RESP_PATH("LatencyMeasurementCount"),
            Optional, 0),
    APM_DOUBLE(Resp, latency_sum, "LatencySum", APM_RESP_PATH("LatencySum"), Optional, 0.0),
    APM_DOUBLE(Resp, last_latency, "LastLatency", APM_RESP_PATH("LastLatency"), Optional, 0.0),
    APM_INT(Resp, latency_packets_lost, "LatencyPacketsLost", APM_RESP_PATH("LatencyPacketsLost"), Optional, 0),
    APM_DOUBLE(Resp, r_factor, "RFactor", APM_RESP_PATH("RFactor"), Optional, 0.0),
    APM_INT(Resp, latency_packets_sent, "LatencyPacketsSent", APM_RESP_PATH("LatencyPacketsSent"), Optional, 0),
    APM_INT(Resp, latency_packets_dropped, "LatencyPacketsDropped", APM_RESP_PATH("LatencyPacketsDropped"), Optional,
            0),
    APM_INT(Resp, latency_packets_malformed, "LatencyPacketsMalformed", APM_RESP_PATH("LatencyPacketsMalformed"),
            Optional, 0),
    APM_INT(Resp, latency_packets_negative_latency, "LatencyPacketsNegativeLatency",
            APM_RESP_PATH("LatencyPacketsNegativeLatency"), Optional, 0),
    APM_DOUBLE(Resp, sample_interval_begin, "SampleIntervalBegin", APM_RESP_PATH("SampleIntervalBegin"), Optional, 0.0),
    APM_DOUBLE(Resp, sample_interval_end, "SampleIntervalEnd", APM_RESP_PATH("SampleIntervalEnd"), Optional, 0.0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(sessiongroup_get_stats, kRequest)
APM_RESPONSE_TYPE(sessiongroup_get_stats, kResponse, false)
