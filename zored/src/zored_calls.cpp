// The call table: records of calls with their RTP ports and candidates,
// the agent's call events, and the start of a call's media from its two
// SDP bodies. Everything here runs under the agent's lock.
#include "zored.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "ZoredInternal.h"
#include "zored.stun/StunClient.h"

using HalynZoRed::Glue::AgentLock;
using HalynZoRed::Glue::CopyText;

namespace {

constexpr int kCandidateDeadlineS = 10;

bool InUse(const am_call_t &c) { return c.state != 0; }

am_call_t *Table(int i) {
    return palometc.calls != nullptr && i >= 0 && i < palometc.max_calls ? &palometc.calls[i] : nullptr;
}

int IndexOf(const am_call_t *call) {
    return palometc.calls != nullptr && call >= palometc.calls && call < palometc.calls + palometc.max_calls
               ? static_cast<int>(call - palometc.calls)
               : -1;
}

am_call_t *FirstFree() {
    for (int i = 0; i < palometc.max_calls; ++i) {
        if (!InUse(*Table(i))) {
            return Table(i);
        }
    }
    return nullptr;
}

void Zero(am_call_t *call) {
    if (call->local_tag != nullptr) {
        osip_uri_param_free(call->local_tag);
    }
    os_sound_drop_held(call);
    std::memset(call, 0, sizeof *call);
}

// The record of an event: by call and dialog id, else the call's record
// without dialog yet.
am_call_t *FindByEvent(int cid, int did) {
    for (int i = 0; i < palometc.max_calls; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->cid == cid && c->did == did) {
            return c;
        }
    }
    for (int i = 0; i < palometc.max_calls; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->cid == cid && c->did == 0) {
            return c;
        }
    }
    return nullptr;
}

am_call_t *FindExact(int cid, int did) {
    for (int i = 0; i < palometc.max_calls; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->cid == cid && c->did == did) {
            return c;
        }
    }
    return nullptr;
}

int RtpPort(const am_call_t *c) { return c->stun_candidates[0].port; }

// True when another in-use record has port as its RTP port.
bool PortTaken(int port, const am_call_t *except) {
    for (int i = 0; i < palometc.max_calls; ++i) {
        const am_call_t *c = Table(i);
        if (c != except && InUse(*c) && RtpPort(c) == port) {
            return true;
        }
    }
    return false;
}

void DefaultPortRange() {
    if (palometc.initial_audio_port == 0) {
        palometc.initial_audio_port = AM_CALL_AUDIO_PORT;
        palometc.maximum_audio_port = AM_CALL_AUDIO_PORT_MAX;
    }
}

bool StunForMedia() {
    return palometc.network.stun_blocked == 0 && palometc.stun_server[0] != '\0' &&
           (palometc.use_mapped_address != 0 || palometc.network.stun_media != 0);
}

// STUN under the agent's lock stalls the SIP thread: one STUN time-out at
// most for the whole gathering, whatever the caller's deadline.
time_t StunDeadline(time_t deadline) {
    time_t bound = time(nullptr) + (stunGetTimeout() + 999) / 1000;
    return deadline < bound ? deadline : bound;
}

bool Gathered(const am_call_t *c) {
    return c->local_candidates[0].address[0] != '\0' || c->stun_candidates[0].address[0] != '\0' || RtpPort(c) != 0;
}

// The pairs of the audio range in search order: from the initial port up
// (the span's pairs, as always counted), then from the floor up to the
// initial port, so a first port drawn near the top still finds the pairs
// below it.
int AudioPairCount() {
    int initial = static_cast<int>(palometc.initial_audio_port);
    int maximum = static_cast<int>(palometc.maximum_audio_port);
    int up = maximum > initial ? (maximum - initial) / 2 : 0;
    int floor = static_cast<int>(palometc.lowest_audio_port);
    int down = floor > 0 && floor < initial ? (initial - floor) / 2 : 0;
    return up + down;
}

int AudioPairAt(int k) {
    int initial = static_cast<int>(palometc.initial_audio_port);
    int maximum = static_cast<int>(palometc.maximum_audio_port);
    int up = maximum > initial ? (maximum - initial) / 2 : 0;
    if (k < up) return initial + 2 * k;
    int floor = static_cast<int>(palometc.lowest_audio_port);
    // The floor on the initial port's parity.
    if ((initial - floor) % 2 != 0) ++floor;
    return floor + 2 * (k - up);
}

// A pair (port, port + 1) inside the audio range and no other call's.
bool PairUsable(int port, const am_call_t *call) {
    return port > 0 && port + 1 <= static_cast<int>(palometc.maximum_audio_port) && port + 1 <= 65535 &&
           !PortTaken(port, call);
}

// The RTP port and candidates of an incoming call: initial + 2 x index when
// that pair is in range and free, else the first free pair of the range.
int GatherIncoming(am_call_t *call, time_t deadline) {
    DefaultPortRange();
    int index = IndexOf(call);
    int port = static_cast<int>(palometc.initial_audio_port) + 2 * (index < 0 ? 0 : index);
    if (!PairUsable(port, call)) {
        port = 0;
        for (int k = 0; k < AudioPairCount() && port == 0; ++k) {
            int p = AudioPairAt(k);
            if (PairUsable(p, call)) {
                port = p;
            }
        }
    }
    if (port == 0) {
        return -1;  // no pair: the answer fails (500)
    }
    am_network_add_local_candidates(call->local_candidates, port);
    bool added = false;
    if (StunForMedia() && RtpPort(call) == 0) {
        added = am_network_add_stun_candidates(call->stun_candidates, palometc.stun_server, port,
                                               StunDeadline(deadline)) > 0;
    }
    if (!added) {
        call->stun_candidates[0].port = port;
    }
    return 0;
}

void ReadUserAgent(am_call_t *call, osip_message_t *m) { _am_calls_get_remote_user_agent(call, m); }

bool HasSdp(osip_message_t *m) {
    sdp_message_t *sdp = m != nullptr ? eXosip_get_sdp_info(m) : nullptr;
    if (sdp == nullptr) {
        return false;
    }
    sdp_message_free(sdp);
    return true;
}

// True when the INVITE's offer names an enabled codec (by rtpmap or by the
// static payload numbers).
bool Acceptable(sdp_media_t *media) {
    for (int i = 0; i < osip_list_size(&media->a_attributes); ++i) {
        auto *a = static_cast<sdp_attribute_t *>(osip_list_get(&media->a_attributes, i));
        if (a == nullptr || a->a_att_field == nullptr || std::strcmp(a->a_att_field, "rtpmap") != 0 ||
            a->a_att_value == nullptr || std::strlen(a->a_att_value) >= 64) {
            continue;
        }
        const char *blank = std::strchr(a->a_att_value, ' ');
        if (blank == nullptr) {
            continue;
        }
        std::string name(blank + 1);
        name = name.substr(0, name.find('/'));
        int entry = _am_codec_get_definition(name.c_str());
        if (entry >= 0 && palometc.codecs[entry].enabled > 0) {
            return true;
        }
    }
    static const struct {
        const char *payload, *codec;
    } kStatic[] = {{"0", "PCMU"}, {"8", "PCMA"}, {"18", "G729"}, {"3", "GSM"}};
    for (int i = 0; i < osip_list_size(&media->m_payloads); ++i) {
        auto *p = static_cast<const char *>(osip_list_get(&media->m_payloads, i));
        for (const auto &s : kStatic) {
            int entry = _am_codec_get_definition(s.codec);
            if (p != nullptr && std::strcmp(p, s.payload) == 0 && entry >= 0 && palometc.codecs[entry].enabled > 0) {
                return true;
            }
        }
    }
    return false;
}

// A free record, zeroed, for a call the table does not know yet (an answer
// came first); none when the table is full or the ids cannot name it
// (needBoth: either below 1, else both).
am_call_t *TakeForUnknown(const eXosip_event_t *je, bool needBoth) {
    am_call_t *call = FirstFree();
    if (call == nullptr) {
        return nullptr;
    }
    Zero(call);
    call->cid = je->cid;
    call->did = je->did;
    bool unusable = needBoth ? (je->cid < 1 || je->did < 1) : (je->cid < 1 && je->did < 1);
    return unusable ? nullptr : call;
}

void StartFromSipMessages(am_call_t *call, osip_message_t *local, osip_message_t *remote, int remoteFirst) {
    _calls_start_audio_from_sipmessage(call, local, remote, remoteFirst);
}

// Releases the record unless it was answered (then the failure is of a
// re-INVITE and the call goes on).
int FailureKeepsAnswered(eXosip_event_t *je, bool releaseAnswered) {
    am_call_t *call = FindByEvent(je->cid, je->did);
    if (call == nullptr) {
        return -1;
    }
    call->did = je->did;
    if (call->answered != 1 || releaseAnswered) {
        am_call_release(call);
    }
    return 0;
}

}  // namespace

extern "C" {

am_call_t *_am_calls_find_audio_connection(int tid, int did, time_t deadline) {
    am_call_t *found = nullptr;
    for (int i = 0; i < palometc.max_calls && found == nullptr && tid != -2; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->tid == tid && c->did == did) {
            found = c;
        }
    }
    for (int i = 0; i < palometc.max_calls && found == nullptr && did > 0; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->did == did) {
            found = c;
        }
    }
    if (found != nullptr && tid != -2 && !Gathered(found)) {
        GatherIncoming(found, deadline);
    }
    return found;
}

am_call_t *_am_calls_new_audio_connection(int *status, time_t deadline) {
    int dummy = 0;
    int &s = status != nullptr ? *status : dummy;
    s = 0;
    DefaultPortRange();
    am_call_t *call = FirstFree();
    if (call == nullptr) {
        s = -3;
        return nullptr;
    }
    int pairs = AudioPairCount();
    if (pairs == 0) {
        s = -2;
        return nullptr;
    }
    bool lastWasStun = false;
    for (int k = 0; k < pairs; ++k) {
        int port = AudioPairAt(k);
        if (PortTaken(port, nullptr)) {
            continue;
        }
        Zero(call);
        call->state = -1;
        am_network_add_local_candidates(call->local_candidates, port);
        if (StunForMedia()) {
            int rc = am_network_add_stun_candidates(call->stun_candidates, palometc.stun_server, port,
                                                    StunDeadline(deadline));
            if (rc > 0) {
                os_sound_hold_ports(call, port);
                return call;
            }
            if (rc == STUN_PORT_UNAVAILABLE) {
                s = STUN_PORT_UNAVAILABLE;
                lastWasStun = true;
                Zero(call);
                continue;
            }
        }
        lastWasStun = false;
        call->stun_candidates[0].port = port;
        os_sound_hold_ports(call, port);
        s = 0;
        return call;
    }
    if (!lastWasStun) {
        s = -2;
    }
    return nullptr;
}

const char *_am_calls_get_conf_name(void) { return nullptr; }

int am_session_is_held(int cid, int did) {
    AgentLock lock;
    return FindExact(cid, did) != nullptr ? 1 : 0;
}

void am_call_release(am_call_t *call) {
    if (call == nullptr) {
        return;
    }
    if (call->local_tag != nullptr) {
        osip_uri_param_free(call->local_tag);
        call->local_tag = nullptr;
    }
    if (call->audio_state > 0) {
        call->audio_state = -1;
        os_sound_close(call);
    }
    os_sound_drop_held(call);
    call->state = 0;
}

int call_remove(am_call_t *call) {
    if (call == nullptr) {
        return -1;
    }
    am_call_release(call);
    return 0;
}

void am_close_all_calls(void) {
    for (int i = 0; i < palometc.max_calls; ++i) {
        if (InUse(*Table(i))) {
            am_call_release(Table(i));
        }
    }
}

int call_stop_sound(int cid, int did) {
    am_call_t *call = FindByEvent(cid, did);
    if (call == nullptr) {
        return -1;
    }
    call->did = did;
    if (call->audio_state > 0) {
        call->audio_state = -1;
        os_sound_close(call);
    }
    return 0;
}

int _am_calls_get_remote_user_agent(am_call_t *call, osip_message_t *message) {
    if (call == nullptr || message == nullptr) {
        return -1;
    }
    osip_header_t *h = nullptr;
    if (osip_message_header_get_byname(message, "user-agent", 0, &h) >= 0 && h != nullptr && h->hvalue != nullptr) {
        CopyText(call->remote_user_agent, h->hvalue);
    } else {
        call->remote_user_agent[0] = '\0';
    }
    return 0;
}

int _am_calls_get_remote_candidate(am_call_t *call, osip_message_t *message, time_t deadline) {
    if (call == nullptr || message == nullptr) {
        return -1;
    }
    if (call->local_candidates[0].address[0] == '\0' && !Gathered(call)) {
        if (_am_calls_find_audio_connection(call->tid, call->did, deadline) == nullptr) {
            return -1;
        }
    }
    return HasSdp(message) ? 0 : -1;
}

int _calls_media_direction(int l, int r, int z) {
    if (l == 1) {
        return z ? 2 : 1;
    }
    if (l == 2) {
        return 2;
    }
    if (r == 1) {
        return 2;
    }
    if (r == 2) {
        return z ? 2 : 1;
    }
    return z ? 2 : 0;
}

int _calls_start_audio_from_sdpmessage(am_call_t *call, sdp_message_t *sdp_a, sdp_message_t *sdp_b, int remote_first) {
    if (call == nullptr || sdp_a == nullptr || sdp_b == nullptr) {
        return -1;
    }
    char *textA = nullptr, *textB = nullptr;
    if (sdp_message_to_str(sdp_a, &textA) != 0 || sdp_message_to_str(sdp_b, &textB) != 0) {
        osip_free(textA);
        osip_free(textB);
        return -1;
    }
    char addrA[64], addrB[64];
    int portA = 0, portB = 0;
    _calls_get_ip_port(sdp_a, addrA, sizeof addrA, &portA);
    _calls_get_ip_port(sdp_b, addrB, sizeof addrB, &portB);
    if (addrA[0] == '\0' || addrB[0] == '\0') {
        osip_free(textA);
        osip_free(textB);
        return -1;
    }
    if (call->audio_state == 1) {
        // A restart: the owner hears the stop but stays the owner, so the
        // new session reaches it too (start and stop alternate).
        const am_media_callbacks_t *callbacks = call->media_callbacks;
        void *userData = call->user_data;
        osip_uri_param_t *tag = call->local_tag;
        call->local_tag = nullptr;
        call->audio_state = -1;
        os_sound_close(call);
        call->media_callbacks = callbacks;
        call->user_data = userData;
        call->local_tag = tag;
    }
    if (portA == 0 || portB == 0) {
        osip_free(textA);
        osip_free(textB);
        return 0;
    }
    sdp_message_t *local = remote_first ? sdp_b : sdp_a;
    sdp_message_t *remote = remote_first ? sdp_a : sdp_b;
    const char *remoteAddress = remote_first ? addrA : addrB;
    int remotePort = remote_first ? portA : portB;
    int localPort = remote_first ? portB : portA;
    int l = _sdp_analyse_attribute(local, eXosip_get_audio_media(local));
    int r = _sdp_analyse_attribute(remote, eXosip_get_audio_media(remote));
    call->media_direction = _calls_media_direction(l, r, std::strcmp(remoteAddress, "0.0.0.0") == 0);
    call->remote_address_status = 0;
    snprintf(call->remote_rtp_address, sizeof call->remote_rtp_address, "%s:%i", remoteAddress, remotePort);
    if (os_sound_start(call, textB, textA, localPort, remoteAddress, remotePort) == 0) {
        call->audio_state = 1;
    }
    osip_free(textA);
    osip_free(textB);
    return 0;
}

int _calls_start_audio_from_sipmessage(am_call_t *call, osip_message_t *a, osip_message_t *b, int remote_first) {
    sdp_message_t *sdpA = a != nullptr ? eXosip_get_sdp_info(a) : nullptr;
    sdp_message_t *sdpB = b != nullptr ? eXosip_get_sdp_info(b) : nullptr;
    int rc =
        sdpA != nullptr && sdpB != nullptr ? _calls_start_audio_from_sdpmessage(call, sdpA, sdpB, remote_first) : -1;
    if (sdpA != nullptr) {
        sdp_message_free(sdpA);
    }
    if (sdpB != nullptr) {
        sdp_message_free(sdpB);
    }
    return rc;
}

int _calls_start_audio_with_sipanswer(am_call_t *call, int tid, osip_message_t *b, int remote_first) {
    sdp_message_t *sdpA = eXosip_get_remote_sdp_from_tid(tid);
    sdp_message_t *sdpB = b != nullptr ? eXosip_get_sdp_info(b) : nullptr;
    int rc =
        sdpA != nullptr && sdpB != nullptr ? _calls_start_audio_from_sdpmessage(call, sdpA, sdpB, remote_first) : -1;
    if (sdpA != nullptr) {
        sdp_message_free(sdpA);
    }
    if (sdpB != nullptr) {
        sdp_message_free(sdpB);
    }
    return rc;
}

int _calls_start_audio_with_id(int tid, int did, const am_media_callbacks_t *callbacks, void *user_data,
                               osip_message_t *answer) {
    am_call_t *call = nullptr;
    for (int i = 0; i < palometc.max_calls && call == nullptr; ++i) {
        if (InUse(*Table(i)) && Table(i)->did == did) {
            call = Table(i);
        }
    }
    if (call == nullptr || RtpPort(call) == 0) {
        return -1;  // no RTP port could be had: the answer fails
    }
    call->media_callbacks = callbacks;
    call->user_data = user_data;
    return _calls_start_audio_with_sipanswer(call, tid, answer, 1);
}

int call_new(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FirstFree();
    if (call == nullptr) {
        // No record to hold it: answered at once, or the caller would wait
        // for its own time-out.
        eXosip_call_send_answer(je->tid, 486, nullptr);
        return -1;
    }
    Zero(call);
    call->cid = je->cid;
    call->did = je->did;
    call->tid = je->tid;
    if (je->cid < 1 && je->did < 1) {
        return -1;
    }
    sdp_message_t *sdp = je->request != nullptr ? eXosip_get_sdp_info(je->request) : nullptr;
    if (sdp != nullptr) {
        char address[64];
        int port = 0;
        _calls_get_ip_port(sdp, address, sizeof address, &port);
        sdp_media_t *audio = eXosip_get_audio_media(sdp);
        int answer = 0;
        if (address[0] == '\0') {
            answer = 400;
        } else if (audio == nullptr || port == 0) {
            answer = 415;
        } else if (!Acceptable(audio)) {
            answer = 415;
        }
        sdp_message_free(sdp);
        if (answer != 0) {
            eXosip_call_send_answer(je->tid, answer, nullptr);
            Zero(call);
            return 0;
        }
    }
    ReadUserAgent(call, je->request);
    call->state = je->type;
    _am_calls_get_remote_candidate(call, je->request, time(nullptr) + kCandidateDeadlineS);
    return 0;
}

int call_proceeding(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FindByEvent(je->cid, je->did);
    if (call != nullptr) {
        call->did = je->did;
        call->state = je->type;
        return 0;
    }
    call = TakeForUnknown(je, true);
    if (call == nullptr) {
        return -1;
    }
    call->state = je->type;
    return 0;
}

int call_ringing(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FindByEvent(je->cid, je->did);
    if (call == nullptr && (call = TakeForUnknown(je, true)) == nullptr) {
        return -1;
    }
    call->cid = je->cid;
    call->did = je->did;
    call->tid = je->tid;
    osip_header_t *rseq = nullptr;
    if (je->response != nullptr && osip_message_header_get_byname(je->response, "RSeq", 0, &rseq) >= 0 &&
        rseq != nullptr && rseq->hvalue != nullptr) {
        osip_message_t *prack = nullptr;
        if (eXosip_call_build_prack(je->tid, &prack) == 0) {
            eXosip_call_send_prack(je->tid, prack);
        }
    }
    ReadUserAgent(call, je->response);
    _am_calls_get_remote_candidate(call, je->response, time(nullptr) + kCandidateDeadlineS);
    if (HasSdp(je->request) && HasSdp(je->response)) {
        StartFromSipMessages(call, je->request, je->response, 0);
    }
    call->state = je->type;
    return 0;
}

int call_answered(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FindByEvent(je->cid, je->did);
    if (call == nullptr && (call = TakeForUnknown(je, false)) == nullptr) {
        return -1;
    }
    call->did = je->did;
    osip_message_t *ack = nullptr;
    osip_message_t *ackCopy = nullptr;
    if (eXosip_call_build_ack(je->did, &ack) == 0 && ack != nullptr) {
        if (je->request != nullptr && je->response != nullptr && !HasSdp(je->request) && HasSdp(je->response)) {
            // The offer came in the 200: our answer goes in the ACK.
            sdp_message_t *offer = eXosip_get_sdp_info(je->response);
            if (offer != nullptr && sdp_complete_message(call, offer, ack) == 0) {
                osip_message_clone(ack, &ackCopy);
            }
            if (offer != nullptr) {
                sdp_message_free(offer);
            }
        }
        eXosip_call_send_ack(je->did, ack);
    }
    ReadUserAgent(call, je->response);
    _am_calls_get_remote_candidate(call, je->response, time(nullptr) + kCandidateDeadlineS);
    if (ackCopy == nullptr) {
        StartFromSipMessages(call, je->request, je->response, 0);
    } else {
        StartFromSipMessages(call, je->response, ackCopy, 1);
        osip_message_free(ackCopy);
    }
    call->answered = 1;
    call->state = je->type;
    return 0;
}

int call_redirected(eXosip_event_t *je) { return je != nullptr ? FailureKeepsAnswered(je, false) : -1; }

int call_serverfailure(eXosip_event_t *je) { return je != nullptr ? FailureKeepsAnswered(je, false) : -1; }

int call_globalfailure(eXosip_event_t *je) { return je != nullptr ? FailureKeepsAnswered(je, false) : -1; }

int call_requestfailure(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    int status = je->response != nullptr ? je->response->status_code : 0;
    if (status == 401 || status == 407) {
        return 0;
    }
    return FailureKeepsAnswered(je, status == 481 || status == 408);
}

int call_ack(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FindExact(je->cid, je->did);
    if (call == nullptr) {
        return -1;
    }
    if (HasSdp(je->ack)) {
        _calls_start_audio_with_sipanswer(call, je->tid, je->ack, 0);
    }
    call->state = je->type;
    return 0;
}

int call_closed(eXosip_event_t *je) {
    for (int i = 0; je != nullptr && i < palometc.max_calls; ++i) {
        am_call_t *c = Table(i);
        if (InUse(*c) && c->cid == je->cid) {
            am_call_release(c);
        }
    }
    return -1;
}

int call_modified(eXosip_event_t *je) {
    if (je == nullptr) {
        return -1;
    }
    am_call_t *call = FindExact(je->cid, je->did);
    if (call == nullptr) {
        return -1;
    }
    call->tid = je->tid;
    call->state = je->type;
    osip_message_t *answer = nullptr;
    if (eXosip_call_build_answer(je->tid, 200, &answer) != 0 || answer == nullptr) {
        eXosip_call_send_answer(je->tid, 400, nullptr);
        return 0;
    }
    osip_message_t *copy = nullptr;
    sdp_message_t *offer = je->request != nullptr ? eXosip_get_sdp_info(je->request) : nullptr;
    if (offer != nullptr) {
        int rc = sdp_complete_message(call, offer, answer);
        sdp_message_free(offer);
        if (rc != 0) {
            osip_message_free(answer);
            eXosip_call_send_answer(je->tid, 415, nullptr);
            return 0;
        }
        osip_message_clone(answer, &copy);
    }
    eXosip_call_send_answer(je->tid, 200, answer);
    if (copy != nullptr) {
        ReadUserAgent(call, je->request);
        _am_calls_get_remote_candidate(call, je->request, time(nullptr) + kCandidateDeadlineS);
        StartFromSipMessages(call, je->request, copy, 1);
        osip_message_free(copy);
    }
    return 0;
}

int call_update(eXosip_event_t *je) { return call_modified(je); }

}  // extern "C"
