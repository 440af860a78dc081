/*
 * Turns one raw audio frame per call into one RTP packet, with a filter that encodes between an
 * input and an output queue. lumo_encode_and_send pushes the frame through and sends the result
 * under the caller's timestamp. Both queues are empty again after a frame that reached the filter,
 * so no audio carries over in them.
 */
#include <ortp/ortp.h>

#include <cstring>

#include "RateLimitedCheck.h"
#include "RtpQueues.h"
#include "halyn.client/voice/RtpGlue.h"
#include "halyn/hn_memory.h"

using HalynCore::MediaPayloadPtr;
using HalynCore::MediaStats;

namespace HalynClient {

lumo_encoder *alloc_lumo_encoder(uint32_t sendSubType) {
    lumo_encoder *e = static_cast<lumo_encoder *>(hn_calloc_internal(1, sizeof(lumo_encoder)));
    if (!e) return nullptr;
    e->input = NewRtpQueue();
    e->output = NewRtpQueue();
    // Both queues are needed, so one failed allocation undoes the whole encoder and the caller
    // gets null.
    if (!e->input || !e->output) {
        FreeRtpQueue(e->input);
        FreeRtpQueue(e->output);
        hn_free_internal(e);
        return nullptr;
    }
    vevavozud_enc_init(e);
    vevavozud_set_send_subtype(e, sendSubType);
    return e;
}

void lumo_set_send_subtype(lumo_encoder *encoder, uint32_t subType) {
    if (!HN_CHECK(encoder != nullptr, "encoder != NULL")) return;
    vevavozud_set_send_subtype(encoder, subType);
}

void lumo_encode_and_send(lumo_encoder *encoder, void *rtpSession, MediaPayloadPtr &frame, uint32_t timestamp) {
    if (!HN_TICK_CHECK(encoder != nullptr, "encoder != NULL")) return;
    if (!HN_TICK_CHECK(rtpSession != nullptr, "rtpsession != NULL")) return;
    if (!HN_TICK_CHECK(!frame.IsNull(), "!payload.IsNull()")) return;
    // A frame that holds only encoded data passes too; its payload size is 0, so an empty block
    // goes to the filter.
    if (!HN_TICK_CHECK(frame->GetPayloadDataSize() != 0 || frame->GetEncodedDataSize() != 0, "payload->HasSomeData()"))
        return;
    const uint32_t size = frame->GetPayloadDataSize();
    mblk_t *in = allocb(size, 0);
    if (!in) return;
    if (size) std::memcpy(in->b_wptr, frame->GetPayloadData(), size);
    // allocb leaves the read and write pointers together, so this step is what marks the copied
    // bytes as data.
    in->b_wptr += size;
    putq(encoder->input, in);

    vevavozud_enc_process(encoder);
    // The filter consumes what it was given; anything left would age into
    // the next frame.
    flushq(encoder->input, FLUSHALL);
    mblk_t *payload = getq(encoder->output);
    if (!payload) return;
    // A second block would be a later frame; one packet per tick.
    flushq(encoder->output, FLUSHALL);

    RtpSession *session = static_cast<RtpSession *>(rtpSession);
    mblk_t *packet = rtp_session_create_packet(session, RTP_FIXED_HEADER_SIZE, nullptr, 0);
    if (!packet) {
        freemsg(payload);
        return;
    }
    rtp_set_markbit(packet, payload->reserved2 & 1);
    // The header packet and the payload become one chain, which the send takes over, so neither is
    // freed here afterwards.
    packet->b_cont = payload;
    const int sent = rtp_session_sendm_with_ts(session, packet, timestamp);
    HN_TICK_CHECK(sent != 0, "nSent != 0");
}

void free_lumo_encoder(lumo_encoder *encoder) {
    if (!HN_CHECK(encoder != nullptr, "encoder != NULL")) return;
    flushq(encoder->input, FLUSHALL);
    flushq(encoder->output, FLUSHALL);
    vevavozud_enc_uninit(encoder);
    FreeRtpQueue(encoder->input);
    FreeRtpQueue(encoder->output);
    hn_free_internal(encoder);
}

void update_lumo_encoder_stats(lumo_encoder *encoder, bool, MediaStats &stats) {
    int32_t rate = -1, complexity = -1, vbr = -1, bandwidth = -1, maxBytes = -1;
    // A failed query may have filled some values already, so all five go back to -1.
    if (!encoder || vevavozud_get_current_opus_params(encoder, &rate, &complexity, &vbr, &bandwidth, &maxBytes) != 0)
        rate = complexity = vbr = bandwidth = maxBytes = -1;
    stats.OpusBitRate = rate;
    stats.OpusComplexity = complexity;
    stats.OpusVbrMode = vbr;
    stats.OpusBandwidth = bandwidth;
    stats.OpusMaxPacketBytes = maxBytes;
}

}  // namespace HalynClient
