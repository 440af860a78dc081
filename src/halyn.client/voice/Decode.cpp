#include <ortp/ortp.h>

#include <cstring>

#include "RateLimitedCheck.h"
#include "RtpQueues.h"
#include "halyn.client/voice/RtpGlue.h"
#include "halyn.client/voice/VoiceClock.h"
#include "halyn/hn_memory.h"
#include "halyn.system/Time.h"
#include "zored.rtpext/rtpext.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::MediaStats;
using HalynCore::RtpStats;

namespace HalynClient {

namespace {

// The container every decoded frame comes in.
const MediaFormat &DecodedFormat() {
    static const MediaFormat f(0, 32000, 16, 2);
    return f;
}

}  // namespace

lumo_decoder *alloc_lumo_decoder() {
    lumo_decoder *d = static_cast<lumo_decoder *>(hn_calloc_internal(1, sizeof(lumo_decoder)));
    if (!d) return nullptr;
    d->input = NewRtpQueue();
    d->output = NewRtpQueue();
    if (!d->input || !d->output) {
        FreeRtpQueue(d->input);
        FreeRtpQueue(d->output);
        hn_free_internal(d);
        return nullptr;
    }
    vevavozud_dec_init(d);
    return d;
}

void lumo_recv_and_decode(lumo_decoder *decoder, void *rtpSession, uint32_t timestamp, SimplePayloadPtrQueue &out) {
    out.clear();
    if (!HN_TICK_CHECK(decoder != nullptr, "decoder != NULL")) return;
    if (!HN_TICK_CHECK(rtpSession != nullptr, "rtpsession != NULL")) return;
    RtpSession *session = static_cast<RtpSession *>(rtpSession);

    // oRTP 5 hands over one block with the header and the payload together.
    if (mblk_t *mp = rtp_session_recvm_with_ts(session, timestamp)) {
        emodel_recvd_packet(session, rtp_get_seqnumber(mp));
        if (mp->b_cont) {
            mblk_t *payload = mp->b_cont;
            mp->b_cont = nullptr;
            freeb(mp);
            putq(decoder->input, payload);
        } else {
            uint8_t *start = nullptr;
            if (rtp_get_payload(mp, &start) > 0 && start) {
                mp->b_rptr = start;
                putq(decoder->input, mp);
            } else {
                freemsg(mp);
            }
        }
    }
    ++decoder->ticks;
    vevavozud_dec_process(decoder);
    flushq(decoder->input, FLUSHALL);

    while (mblk_t *m = getq(decoder->output)) {
        const size_t size = msgdsize(m);
        if (size == 0) {
            freemsg(m);
            continue;
        }
        if (m->b_cont) msgpullup(m, static_cast<size_t>(-1));
        MediaPayloadPtr frame(new MediaPayload(DecodedFormat(), static_cast<uint32_t>(size)));
        std::memcpy(frame->GetPayloadData(), m->b_rptr, size);
        freemsg(m);
        out.push_back(frame);
    }
}

void free_lumo_decoder(lumo_decoder *decoder) {
    if (!HN_CHECK(decoder != nullptr, "decoder != NULL")) return;
    flushq(decoder->input, FLUSHALL);
    flushq(decoder->output, FLUSHALL);
    vevavozud_dec_uninit(decoder);
    FreeRtpQueue(decoder->input);
    FreeRtpQueue(decoder->output);
    hn_free_internal(decoder);
}

void update_lumo_decoder_stats(lumo_decoder *decoder, bool reset, MediaStats &stats) {
    if (!decoder) return;
    stats.ConcealedPackets = static_cast<int32_t>(vevavozud_get_concealed_packets(decoder, reset ? 1 : 0));
}

void free_rtp_items(void *rtpSession, void *rtpProfile) {
    if (rtpSession) {
        RtpSession *session = static_cast<RtpSession *>(rtpSession);
        emodel_erase(session);
        rtp_session_destroy(session);
    }
    if (rtpProfile) rtp_profile_destroy(static_cast<RtpProfile *>(rtpProfile));
}

bool no_recv_rtp_for(void *rtpSession, int ms) {
    uint64_t last = 0;
    if (!rtpSession || emodel_get_last_recv_us(static_cast<RtpSession *>(rtpSession), &last) != 0 || last == 0)
        return false;
    const uint64_t now = VoiceClock::Now().GetTotalMicroseconds();
    return now > last && now - last > uint64_t(ms > 0 ? ms : 0) * 1000u;
}

void update_rtp_stats(void *rtpSession, bool reset, RtpStats &stats) {
    if (!rtpSession) return;
    RtpSession *session = static_cast<RtpSession *>(rtpSession);
    JBParameters jb;
    rtp_session_get_jitter_buffer_params(session, &jb);
    stats.JitterCompensation = jb.nom_size;
    uint32_t received = 0, lost = 0;
    emodel_get_counts(session, &received, &lost);
    stats.IncomingReceived = static_cast<int32_t>(received);
    stats.IncomingPacketLoss = static_cast<int32_t>(lost);
    const uint32_t expected = received + lost;
    stats.IncomingExpected = static_cast<int32_t>(expected);
    stats.PacketLoss = expected > 100 ? static_cast<int32_t>(uint64_t(lost) * 100 / expected) : 0;
    const rtp_stats_t *s = rtp_session_get_stats(session);
    if (s) {
        stats.OutgoingSent = static_cast<int32_t>(s->packet_sent);
        stats.IncomingOutOfTime = static_cast<int32_t>(s->outoftime);
        stats.IncomingDiscarded = static_cast<int32_t>(s->discarded);
    }
    const double rtt = rtp_session_get_round_trip_propagation(session) * 1000.0;
    stats.RTT = static_cast<int32_t>(rtt);
    stats.LastRoundTripTime = rtt;
    stats.IntervalsWithLoss = 0;
    stats.TotalIntervals = 0;
    stats.CountPingPacketsSent = 0;
    stats.CountPingPacketsDropped = 0;
    stats.CountPingPacketsMalformed = 0;
    stats.CountNegativeRoundtripTimes = 0;
    stats.RFactor = 100.0;
    const uint64_t wall = HalynSystem::DateTime::GetNow().GetTotalMicroseconds();
    stats.SampleIntervalEnd = double(wall / 1000000u) + double(wall % 1000000u) / 1000000.0;
    if (reset) rtp_session_reset_stats(session);
}

}  // namespace HalynClient
