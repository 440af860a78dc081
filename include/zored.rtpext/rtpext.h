// The SIP stack's extensions over Debian's oRTP 5.1: payload descriptors,
// allocation hooks, datagram hooks and payload protection on every session,
// the E-model side table, thread naming and the bctoolbox log bridge.
// Process-wide settings (memory functions, hooks, key, log handler) are set
// on the SIP stack's apartment; sessions are then used by one thread at a
// time (the audio apartment), which may run alongside those setters.
#pragma once

#include <stdint.h>

#include <ortp/ortp.h>

#include "halyn/hn_config.h"

// oRTP 5 makes this name a macro taking a domain; ours takes none.
#undef ortp_get_log_level_mask

#ifdef __cplusplus
extern "C" {
#endif

// Datagram kinds the RTP library hands to the hooks (SIP uses 2 and 3).
enum { RTPEXT_KIND_RTP = 0, RTPEXT_KIND_RTCP = 1 };

// Payload descriptors, filled by value; clone them into a profile. The
// pointers inside refer to static text.
void get_payload_type_pcmu8000(PayloadType *out);
void get_payload_type_telephone_event(PayloadType *out);
void get_payload_type_speex_nb(PayloadType *out);
void get_payload_type_speex_wb(PayloadType *out);
void get_payload_type_ilbc(PayloadType *out);
void get_payload_type_siren14_3d(PayloadType *out);  // "SIREN14-3D", 32000 Hz, mono
void get_payload_type_vevavozud(PayloadType *out);   // "VEVAVOZUD", 32000 Hz, mono

// Every later oRTP allocation goes through these; call before ortp_init.
// Returns 0, or -1 (nothing changed) when a function is missing.
int ortp_use_malloc(void *(*alloc_fn)(size_t), void (*free_fn)(void *), void *(*realloc_fn)(void *, size_t));

// Datagram hooks for every datagram a session sends (kinds RTPEXT_KIND_*),
// run as for SIP: before-hook, prefix + datagram + suffix, sendto on the
// session's own socket, after-hook with the send result. Both or neither;
// the pair is swapped whole and takes effect at the next datagram.
void ortp_use_udp_frame_callbacks(void *cookie, hn_before_send_hook_t before, hn_after_send_hook_t after);

// The payload key of every session (copied; never logged). A null key or
// length 0 removes it. Returns 0, or -1 for a negative length.
int ortp_set_rtp_key(const void *key, int length);

// Call right after rtp_session_new: puts the hooks endpoint on both of the
// session's transports and the payload protection on its RTP transport, and
// starts the session's E-model entry from zero. 0 (also when already
// attached, which changes nothing), or -1 when session is null or memory runs
// out.
int rtpext_attach_session(RtpSession *session);

// Names the calling thread (cut to 15 bytes). 0 or the errno value.
int ortp_set_thread_name(const char *name);

// Installs the log handler for the "ortp" and "bctbx" domains (null: oRTP's
// default) and remembers it for ortp_get_logv_out.
void rtpext_set_log_handler(OrtpLogFunc handler);
OrtpLogFunc ortp_get_logv_out(void);
// Takes the classic mask (fatal 16, error 8, warning 4, message 2, debug 1,
// e.g. 16/24/28/30/31) and sets bctoolbox's renumbered one for both domains.
void rtpext_set_log_level_mask(int classic_mask);
// bctoolbox's mask of "ortp": test bits with ORTP_ERROR, ORTP_WARNING, ...
unsigned int ortp_get_log_level_mask(void);
// The classic mask in bctoolbox's numbering (16 -> 32, 31 -> 61).
unsigned int rtpext_translate_log_mask(int classic_mask);

// E-model side table, keyed by session. emodel_init starts the session's
// counts from zero for a payload; emodel_recvd_packet counts one received
// packet by its RTP sequence number (16-bit, wrapping; duplicates count once).
void emodel_init(RtpSession *session, int payload);
void emodel_recvd_packet(RtpSession *session, uint16_t sequence);
// Received and lost packets so far; -1 when the session has no entry.
int emodel_get_counts(RtpSession *session, uint32_t *received, uint32_t *lost);
// When the session last counted a packet, in microseconds of CLOCK_MONOTONIC
// (the wall clock may jump during a call); 0 before the first packet. -1
// when the session has no entry.
int emodel_get_last_recv_us(RtpSession *session, uint64_t *us);
// Drops the session's entry; call before rtp_session_destroy.
void emodel_erase(RtpSession *session);

#ifdef __cplusplus
}
#endif
