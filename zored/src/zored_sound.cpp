// The RTP session of a call, built from the answer and offer of its SDP
// exchange and handed to the call's owner through its media callbacks.
// The owner takes session and profile over; nothing here keeps them.
#include "zored.h"

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "ZoredInternal.h"
#include "zored.rtpext/rtpext.h"

using HalynZoRed::Glue::CopyText;

namespace {

constexpr int kRecvBufferBytes = 1500;
constexpr int kJitterMs = 20;
// What a burst of packets (or one of another SSRC) may hold back the talkers
// behind it: at most 500 ms queued (room enough for the audio thread to stall
// a moment without losing what arrived), a new SSRC followed after 100 ms. The
// timestamp-jump limit stays the library's: each jump resynchronises and
// loses the packet that made it, often the roster records after a silence.
constexpr int kMaxQueuedPackets = 25;
constexpr int kSsrcChangePackets = 5;

void OnTimestampJump(RtpSession *session, void *, void *, void *) { rtp_session_resync(session); }

void OnSsrcChanged(RtpSession *session, void *, void *, void *) { rtp_session_resync(session); }

// The descriptor an rtpmap name maps to in the call's profile.
bool DescriptorFor(const std::string &name, const std::string &rest, PayloadType &out) {
    const char *n = name.c_str();
    if (strcasecmp(n, "telephone-event") == 0) {
        get_payload_type_telephone_event(&out);
    } else if (strcasecmp(n, "speex") == 0) {
        if (rest.find("16000") != std::string::npos) {
            get_payload_type_speex_wb(&out);
        } else {
            get_payload_type_speex_nb(&out);
        }
    } else if (strcasecmp(n, "ilbc") == 0) {
        get_payload_type_ilbc(&out);
    } else if (strcasecmp(n, "SIREN14-3D") == 0) {
        get_payload_type_siren14_3d(&out);
    } else if (strcasecmp(n, "VEVAVOZUD") == 0) {
        get_payload_type_vevavozud(&out);
    } else {
        return false;
    }
    return true;
}

void SetPayload(RtpProfile *profile, int number, PayloadType &pt) {
    if (number < 0 || number >= RTP_PROFILE_MAX_PAYLOADS) {
        return;
    }
    PayloadType *old = rtp_profile_get_payload(profile, number);
    if (old != nullptr) {
        rtp_profile_clear_payload(profile, number);
    }
    rtp_profile_set_payload(profile, number, payload_type_clone(&pt));
}

struct Choice {
    int payload = 0;
    bool rtcpOff = false;
};

// Fills the profile from the answer's audio stream and picks the payload
// to send.
Choice ChooseFromAnswer(RtpProfile *profile, const char *answerText, const char *offerText) {
    Choice choice;
    if (answerText == nullptr || offerText == nullptr) {
        return choice;
    }
    sdp_message_t *answer = nullptr, *offer = nullptr;
    sdp_message_init(&answer);
    sdp_message_init(&offer);
    bool parsed = answer != nullptr && offer != nullptr && sdp_message_parse(answer, answerText) == 0 &&
                  sdp_message_parse(offer, offerText) == 0;
    sdp_media_t *media = nullptr;
    for (int m = 0; parsed && media == nullptr && m < osip_list_size(&answer->m_medias); ++m) {
        auto *candidate = static_cast<sdp_media_t *>(osip_list_get(&answer->m_medias, m));
        if (candidate != nullptr && candidate->m_media != nullptr && std::strcmp(candidate->m_media, "audio") == 0) {
            media = candidate;
        }
    }
    if (media != nullptr) {
        int telephoneEvent = -1;
        int payloads = osip_list_size(&media->m_payloads);
        for (int p = 0; p < payloads; ++p) {
            const char *number = static_cast<const char *>(osip_list_get(&media->m_payloads, p));
            for (int i = 0; number != nullptr && i < osip_list_size(&media->a_attributes); ++i) {
                auto *a = static_cast<sdp_attribute_t *>(osip_list_get(&media->a_attributes, i));
                if (a == nullptr || a->a_att_field == nullptr || std::strcmp(a->a_att_field, "rtpmap") != 0 ||
                    a->a_att_value == nullptr || std::strlen(a->a_att_value) >= 64) {
                    continue;
                }
                std::string v = a->a_att_value;
                size_t blank = v.find(' ');
                size_t slash = v.find('/', blank == std::string::npos ? 0 : blank);
                if (blank == std::string::npos || slash == std::string::npos || v.substr(0, blank) != number) {
                    continue;
                }
                std::string name = v.substr(blank + 1, slash - blank - 1);
                PayloadType pt;
                if (DescriptorFor(name, v.substr(slash), pt)) {
                    SetPayload(profile, std::atoi(number), pt);
                    if (p == 0 && strcasecmp(name.c_str(), "telephone-event") == 0) {
                        telephoneEvent = std::atoi(number);
                    }
                }
            }
        }
        int last = -1;
        bool chosen = false;
        for (int p = 0; p < payloads && !chosen; ++p) {
            int n = std::atoi(static_cast<const char *>(osip_list_get(&media->m_payloads, p)));
            if (n == telephoneEvent && p + 1 < payloads) {
                n = std::atoi(static_cast<const char *>(osip_list_get(&media->m_payloads, p + 1)));
            }
            last = n;
            PayloadType *pt = n >= 0 && n < 128 ? rtp_profile_get_payload(profile, n) : nullptr;
            if (pt != nullptr && pt->mime_type != nullptr) {
                int entry = _am_codec_get_definition(pt->mime_type);
                chosen = entry >= 0 && palometc.codecs[entry].enabled > 0;
            }
        }
        choice.payload = last < 0 ? 0 : last;
        for (int i = 0; chosen && i < osip_list_size(&media->a_attributes); ++i) {
            auto *a = static_cast<sdp_attribute_t *>(osip_list_get(&media->a_attributes, i));
            if (a != nullptr && a->a_att_field != nullptr && std::strcmp(a->a_att_field, "hn_rtcp") == 0 &&
                a->a_att_value != nullptr && std::strcmp(a->a_att_value, "0") == 0) {
                choice.rtcpOff = true;
            }
        }
    }
    if (answer != nullptr) {
        sdp_message_free(answer);
    }
    if (offer != nullptr) {
        sdp_message_free(offer);
    }
    return choice;
}

// Tells the owner that media stopped and forgets it.
void StopOwner(am_call_t *call) {
    if (call->user_data != nullptr && call->media_callbacks != nullptr) {
        if (call->media_callbacks->stop != nullptr) {
            call->media_callbacks->stop(call->user_data);
        }
        call->media_callbacks = nullptr;
        call->user_data = nullptr;
    }
}

void DestroySession(RtpSession *session, RtpProfile *profile) {
    if (session != nullptr) {
        emodel_erase(session);
        rtp_session_destroy(session);
    }
    if (profile != nullptr) {
        rtp_profile_destroy(profile);
    }
}

bool SymmetricFor(const char *userAgent) {
    return strncasecmp(userAgent, "palomet/", 8) != 0 && std::strstr(userAgent, "zored") != nullptr &&
           palometc.symmetric_rtp == 1;
}

void LogThrough(OrtpLogFunc handler, const char *format, ...) {
    va_list args;
    va_start(args, format);
    handler("ortp", ORTP_ERROR, format, args);
    va_end(args);
}

}  // namespace

extern "C" {

void am_ortp_error_undefined_payload(void) {
    OrtpLogFunc handler = ortp_get_logv_out();
    if (handler != nullptr && (ortp_get_log_level_mask() & ORTP_ERROR) != 0) {
        LogThrough(handler, "%s", "am_ms2_win32: undefined payload type.");
    }
}

int os_sound_init(void) { return 0; }

void os_sound_hold_ports(am_call_t *call, int port) {
    if (call == nullptr) {
        return;
    }
    os_sound_drop_held(call);
    RtpSession *session = rtp_session_new(RTP_SESSION_SENDRECV);
    if (session == nullptr) {
        return;
    }
    if (rtp_session_set_local_addr(session, "0.0.0.0", port, port + 1) != 0) {
        rtp_session_destroy(session);
        return;
    }
    call->held_rtp = session;
    call->held_port = port;
}

void os_sound_drop_held(am_call_t *call) {
    if (call == nullptr || call->held_rtp == nullptr) {
        return;
    }
    rtp_session_destroy(static_cast<RtpSession *>(call->held_rtp));
    call->held_rtp = nullptr;
    call->held_port = 0;
}

int os_sound_start(am_call_t *call, const char *answer, const char *offer, int local_sdp_port,
                   const char *remote_address, int remote_port) {
    if (call == nullptr) {
        return -1;
    }
    int localPort = call->stun_candidates[0].mapped_port > 0 ? call->stun_candidates[0].port : local_sdp_port;
    // The session bound since the offer, when it holds this very port.
    RtpSession *held = call->held_rtp != nullptr && call->held_port == localPort
                           ? static_cast<RtpSession *>(call->held_rtp)
                           : nullptr;
    if (held != nullptr) {
        call->held_rtp = nullptr;
        call->held_port = 0;
    } else {
        os_sound_drop_held(call);
    }
    RtpProfile *profile = rtp_profile_new("RtpProfile1");
    RtpSession *session = nullptr;
    if (profile != nullptr) {
        PayloadType pcmu;
        get_payload_type_pcmu8000(&pcmu);
        SetPayload(profile, 0, pcmu);
    }
    Choice choice = profile != nullptr ? ChooseFromAnswer(profile, answer, offer) : Choice{};
    bool ok = profile != nullptr && call->media_direction != 1 && call->media_direction != 2;
    if (ok) {
        session = held != nullptr ? held : rtp_session_new(RTP_SESSION_SENDRECV);
        held = nullptr;
        ok = session != nullptr && rtpext_attach_session(session) == 0;
    }
    if (held != nullptr) {
        rtp_session_destroy(held);
        held = nullptr;
    }
    if (ok) {
        rtp_session_set_recv_buf_size(session, kRecvBufferBytes);
        rtp_session_set_profile(session, profile);
        if (rtp_session_get_local_port(session) != localPort)
            rtp_session_set_local_addr(session, "0.0.0.0", localPort, localPort + 1);
        if (remote_port > 0 && remote_address != nullptr) {
            rtp_session_set_remote_addr(session, remote_address, remote_port);
        }
        rtp_session_set_scheduling_mode(session, 0);
        rtp_session_set_blocking_mode(session, 0);
        rtp_session_set_payload_type(session, choice.payload);
        rtp_session_set_jitter_compensation(session, kJitterMs);
        rtp_session_enable_adaptive_jitter_compensation(session, TRUE);
        rtp_session_enable_jitter_buffer(session, FALSE);
        JBParameters queue;
        rtp_session_get_jitter_buffer_params(session, &queue);
        queue.max_packets = kMaxQueuedPackets;
        rtp_session_set_jitter_buffer_params(session, &queue);
        rtp_session_set_ssrc_changed_threshold(session, kSsrcChangePackets);
        rtp_session_set_ssrc(session, HalynZoRed::Glue::Random32());
        rtp_session_signal_connect(session, "timestamp_jump", reinterpret_cast<RtpCallback>(&OnTimestampJump), 0);
        rtp_session_signal_connect(session, "ssrc_changed", reinterpret_cast<RtpCallback>(&OnSsrcChanged), 0);
        PayloadType *pt = choice.payload < 128 ? rtp_profile_get_payload(profile, choice.payload) : nullptr;
        if (pt == nullptr || pt->mime_type == nullptr) {
            DestroySession(session, nullptr);
            session = nullptr;
            call->payload_name[0] = '\0';
            StopOwner(call);
            am_ortp_error_undefined_payload();
            ok = false;
        }
    }
    if (!ok) {
        // Nothing built stays behind: the owner never saw it.
        DestroySession(session, profile);
        call->payload_name[0] = '\0';
        StopOwner(call);
        return -1;
    }
    PayloadType *pt = rtp_profile_get_payload(profile, choice.payload);
    emodel_init(session, choice.payload);
    uint32_t mask = 0;
    for (const am_codec_t &c : palometc.codecs) {
        if (std::strcmp(c.payload_name, pt->mime_type) == 0) {
            mask = c.available_codecs;
            break;
        }
    }
    if (choice.rtcpOff) {
        rtp_session_enable_rtcp(session, FALSE);
    }
    emodel_init(session, rtp_session_get_recv_payload_type(session));
    if (SymmetricFor(call->remote_user_agent)) {
        rtp_session_set_symmetric_rtp(session, TRUE);
    }
    if (call->user_data == nullptr || call->media_callbacks == nullptr || call->media_callbacks->start == nullptr) {
        // Nobody takes it over (an unowned call, or callbacks cleared).
        DestroySession(session, profile);
        call->payload_name[0] = '\0';
        return -1;
    }
    call->audio_state = 1;
    CopyText(call->payload_name, pt->mime_type);
    call->media_callbacks->start(call->user_data, session, profile, call->payload_name, mask);
    return 0;
}

void os_sound_close(am_call_t *call) {
    if (call == nullptr) {
        return;
    }
    call->audio_state = -1;
    call->payload_name[0] = '\0';
    StopOwner(call);
    if (call->local_tag != nullptr) {
        osip_uri_param_free(call->local_tag);
        call->local_tag = nullptr;
    }
}

}  // extern "C"
