// The voice processor's glue to the voice codec filter and the RTP library:
// encode a 20 ms frame (frame header and PCM) and send it as one RTP packet;
// receive at most one packet per call and collect what the decoder makes of
// it; and the calls on the RTP session alone (teardown, silence, statistics).
// Audio apartment only, one voice processor's handles at a time. Failed
// preconditions are logged as assertions, at most once per thousand.
#pragma once

#include <cstdint>

#include "HnMediaProc/VevavOzudCodec.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/MediaStats.h"
#include "halyn.system/Vector.h"

namespace HalynClient {

// One codec-filter instance each; the glue owns the two queues.
struct lumo_encoder : HnMsFilter {};
struct lumo_decoder : HnMsFilter {};

// Decoded frames in the order the filter made them: (None, 32000, 16, 2)
// containers of the 584-byte frame header and the PCM.
typedef HalynSystem::Vector<HalynCore::MediaPayloadPtr, HalynSystem::LessThan<HalynCore::MediaPayloadPtr>, 8>
    SimplePayloadPtrQueue;

lumo_encoder *alloc_lumo_encoder(uint32_t sendSubType);
void lumo_set_send_subtype(lumo_encoder *encoder, uint32_t subType);
// At most one packet; none when discontinuous transmission holds the frame.
// The RTP marker bit copies bit 0 of the payload block's marker word.
void lumo_encode_and_send(lumo_encoder *encoder, void *rtpSession, HalynCore::MediaPayloadPtr &frame,
                          uint32_t timestamp);
void free_lumo_encoder(lumo_encoder *encoder);
// The five Opus parameters in force, or -1 each without an Opus encoder.
void update_lumo_encoder_stats(lumo_encoder *encoder, bool reset, HalynCore::MediaStats &stats);

lumo_decoder *alloc_lumo_decoder();
// Receives at most one due packet and runs the decoder once (also without a
// packet: concealment and ageing); out gets every frame it made.
void lumo_recv_and_decode(lumo_decoder *decoder, void *rtpSession, uint32_t timestamp, SimplePayloadPtrQueue &out);
void free_lumo_decoder(lumo_decoder *decoder);
void update_lumo_decoder_stats(lumo_decoder *decoder, bool reset, HalynCore::MediaStats &stats);

// The session's quality entry, then the session (its socket closes), then
// the profile with its payload types.
void free_rtp_items(void *rtpSession, void *rtpProfile);
// True when a packet was received once and none for more than ms since, on
// the voice clock (monotonic). Never true before the first packet.
bool no_recv_rtp_for(void *rtpSession, int ms);
void update_rtp_stats(void *rtpSession, bool reset, HalynCore::RtpStats &stats);

}  // namespace HalynClient
