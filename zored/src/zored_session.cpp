// The call operations: placing a call with its INVITE and offer, answering
// and declining, answering in-call requests, ending a call, and the
// offered in-call requests. Each takes the agent's lock for its work.
#include "zored.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "ZoredInternal.h"

using HalynZoRed::Glue::AgentLock;
using HalynZoRed::Glue::CopyText;
using HalynZoRed::Glue::kRouteMax;
using HalynZoRed::Glue::ProxyNamesHost;

namespace {

constexpr size_t kSdpBytes = 4096;

void AddHeaders(osip_message_t *m, const osip_list_t *headers) {
    for (int i = 0; headers != nullptr && i < osip_list_size(headers); ++i) {
        auto *h = static_cast<osip_header_t *>(osip_list_get(headers, i));
        if (h != nullptr && h->hname != nullptr) {
            osip_message_set_header(m, h->hname, h->hvalue != nullptr ? h->hvalue : "");
        }
    }
}

// Drops every URI parameter whose name is a leading part of "passwd" or
// "alg" (so "pass" goes too): credentials never travel in the To header.
void RemoveSecretParameters(osip_uri_t *uri) {
    if (uri == nullptr) {
        return;
    }
    for (int i = 0; i < osip_list_size(&uri->url_params);) {
        auto *p = static_cast<osip_uri_param_t *>(osip_list_get(&uri->url_params, i));
        size_t n = p != nullptr && p->gname != nullptr ? std::strlen(p->gname) : 0;
        if (n > 0 && (std::strncmp(p->gname, "passwd", n) == 0 || std::strncmp(p->gname, "alg", n) == 0) && n <= 6) {
            osip_list_remove(&uri->url_params, i);
            osip_uri_param_free(p);
        } else {
            ++i;
        }
    }
}

int SetSdpBody(osip_message_t *m, const char *text, size_t length) {
    if (osip_message_set_body(m, text, length) != 0) {
        return -1;
    }
    osip_message_set_content_type(m, "application/sdp");
    return 0;
}

am_call_t *ByDialog(int did) { return _am_calls_find_audio_connection(-2, did, 0); }

// The INVITE's first Contact becomes the conference focus.
bool MakeFocus(osip_message_t *m, const char *conference) {
    osip_contact_t *contact = nullptr;
    if (osip_message_get_contact(m, 0, &contact) < 0 || contact == nullptr || contact->url == nullptr) {
        return false;
    }
    osip_free(contact->url->username);
    contact->url->username = osip_strdup(conference);
    osip_contact_param_add(contact, osip_strdup("isfocus"), nullptr);
    return true;
}

// The dialog's local SDP as text with rewrite applied, as an in-dialog
// INVITE's body; the INVITE is sent.
template <typename Rewrite>
int ReInvite(int did, const char *conference, Rewrite rewrite) {
    sdp_message_t *sdp = eXosip_get_local_sdp(did);
    if (sdp == nullptr) {
        return -1;
    }
    osip_message_t *invite = nullptr;
    if (eXosip_call_build_request(did, "INVITE", &invite) != 0 || invite == nullptr) {
        sdp_message_free(sdp);
        return -1;
    }
    if (conference != nullptr && !MakeFocus(invite, conference)) {
        sdp_message_free(sdp);
        osip_message_free(invite);
        return -1;
    }
    osip_message_set_header(invite, "Supported", "path, 100rel");
    rewrite(sdp);
    char *text = nullptr;
    int rc = sdp_message_to_str(sdp, &text);
    sdp_message_free(sdp);
    if (rc != 0 || text == nullptr || SetSdpBody(invite, text, std::strlen(text)) != 0) {
        osip_free(text);
        osip_message_free(invite);
        return -1;
    }
    osip_free(text);
    return eXosip_call_send_request(did, invite);
}

}  // namespace

extern "C" {

int am_session_start(const char *from, const char *to, const char *proxy, const char *route, const osip_list_t *headers,
                     const char *extra_attributes, const am_media_callbacks_t *callbacks, void *user_data, int,
                     int compact_headers, time_t deadline) {
    return am_session_add_in_conference(from, to, proxy, route, nullptr, headers, extra_attributes, callbacks,
                                        user_data, compact_headers, deadline);
}

int am_session_add_in_conference(const char *from, const char *to, const char *proxy, const char *route,
                                 const char *conference_id, const osip_list_t *headers, const char *extra_attributes,
                                 const am_media_callbacks_t *callbacks, void *user_data, int compact_headers,
                                 time_t deadline) {
    AgentLock lock;
    if (to == nullptr || to[0] == '\0' || proxy == nullptr || proxy[0] == '\0') {
        return -1;
    }
    osip_from_t *target = nullptr;
    if (osip_from_init(&target) != 0 || osip_from_parse(target, to) != 0 || target->url == nullptr) {
        osip_from_free(target);
        return -1;
    }
    // No route to the proxy itself ("sip:" + the target's host).
    std::string routeText;
    const char *host = target->url->host;
    if (ProxyNamesHost(proxy, host)) {
        if (route != nullptr && route[0] != '\0') {
            routeText = route;
        }
    } else {
        routeText = std::string("<") + proxy + ";lr>";
    }
    char *targetText = nullptr;
    osip_uri_to_str(target->url, &targetText);
    std::string targetUri = targetText != nullptr ? targetText : "";
    osip_free(targetText);
    osip_from_free(target);
    if (routeText.size() > kRouteMax) {
        return -1;  // a cut route would send the call elsewhere
    }
    int status = 0;
    am_call_t *call = _am_calls_new_audio_connection(&status, deadline);
    if (call == nullptr) {
        return status;
    }
    call->media_callbacks = callbacks;
    call->user_data = user_data;
    auto fail = [call](osip_message_t *m, int rc) {
        if (m != nullptr) {
            osip_message_free(m);
        }
        am_call_release(call);
        return rc;
    };
    osip_message_t *invite = nullptr;
    if (eXosip_call_build_initial_invite(&invite, to, from, routeText.empty() ? nullptr : routeText.c_str(), nullptr) !=
            0 ||
        invite == nullptr) {
        return fail(nullptr, -1);
    }
    if (conference_id != nullptr && conference_id[0] != '\0' && !MakeFocus(invite, conference_id)) {
        return fail(invite, -1);
    }
    osip_message_set_header(invite, "Supported", "path, 100rel");
    osip_message_set_use_compact_headers(invite, compact_headers != 0 ? 1 : 0);
    if (palometc.sdp_in_ack == 0) {
        char sdp[kSdpBytes];
        int n = am_sdp_write_offer(call, targetUri.c_str(), extra_attributes, sdp, sizeof sdp);
        if (n < 0 || SetSdpBody(invite, sdp, static_cast<size_t>(n)) != 0) {
            return fail(invite, -1);
        }
        AddHeaders(invite, headers);
    }
    RemoveSecretParameters(invite->to != nullptr ? invite->to->url : nullptr);
    osip_uri_param_t *tag = nullptr;
    osip_generic_param_t *fromTag = nullptr;
    if (invite->from != nullptr &&
        osip_generic_param_get_byname(&invite->from->gen_params, const_cast<char *>("tag"), &fromTag) == 0 &&
        fromTag != nullptr) {
        osip_uri_param_init(&tag);
        if (tag != nullptr) {
            osip_uri_param_set(tag, osip_strdup("tag"), osip_strdup(fromTag->gvalue));
        }
    }
    int cid = eXosip_call_send_initial_invite(invite);
    if (cid < 1) {
        if (tag != nullptr) {
            osip_uri_param_free(tag);
        }
        am_call_release(call);
        return cid;
    }
    call->local_tag = tag;
    call->cid = cid;
    return cid;
}

int am_session_answer(int tid, int did, int code, int with_sdp, const osip_list_t *headers,
                      const am_media_callbacks_t *callbacks, void *user_data, int, const char *display_name,
                      time_t deadline) {
    AgentLock lock;
    am_call_t *call = _am_calls_find_audio_connection(tid, did, deadline);
    if (call == nullptr) {
        return -1;
    }
    if (with_sdp != 0) {
        osip_message_t *answer = nullptr;
        int rc = eXosip_call_build_answer(tid, code, &answer);
        if (rc != 0 || answer == nullptr) {
            eXosip_call_send_answer(tid, 400, nullptr);
            return rc != 0 ? rc : -1;
        }
        AddHeaders(answer, headers);
        if (code == 183) {
            osip_message_set_header(answer, "Require", "100rel");
            osip_message_set_header(answer, "RSeq", "1");
        }
        if (sdp_complete_200ok(call, answer) != 0) {
            osip_message_free(answer);
            eXosip_call_send_answer(tid, 415, nullptr);
            return -1;
        }
        call->media_callbacks = callbacks;
        call->user_data = user_data;
        if (_calls_start_audio_with_id(tid, did, callbacks, user_data, answer) == 0 && call->audio_state == 1) {
            return eXosip_call_send_answer(tid, code, answer);
        }
        osip_message_free(answer);
        eXosip_call_send_answer(tid, 500, nullptr);
        return -1;
    }
    if (display_name != nullptr && display_name[0] != '\0') {
        osip_message_t *answer = nullptr;
        if (eXosip_call_build_answer(call->tid, code, &answer) != 0 || answer == nullptr) {
            return eXosip_call_send_answer(call->tid, 400, nullptr);
        }
        if (answer->to != nullptr) {
            osip_free(answer->to->displayname);
            answer->to->displayname = osip_strdup(display_name);
        }
        return eXosip_call_send_answer(tid, code, answer);
    }
    return eXosip_call_send_answer(call->tid, code, nullptr);
}

int am_session_answer_request(int tid, int, int code) {
    AgentLock lock;
    osip_message_t *answer = nullptr;
    int rc = eXosip_call_build_answer(tid, code, &answer);
    if (rc != 0 || answer == nullptr) {
        eXosip_call_send_answer(tid, 400, nullptr);
        return rc != 0 ? rc : -1;
    }
    return eXosip_call_send_answer(tid, code, answer);
}

int am_session_stop(int cid, int did, int) {
    AgentLock lock;
    call_stop_sound(cid, did);
    return eXosip_call_terminate(cid, did);
}

void am_session_stop_callbacks(void *user_data) {
    AgentLock lock;
    for (int i = 0; palometc.calls != nullptr && i < palometc.max_calls; ++i) {
        am_call_t &c = palometc.calls[i];
        if (c.user_data == user_data) {
            c.user_data = nullptr;
            c.media_callbacks = nullptr;
        }
    }
}

int am_session_redirect(int tid, int code, const char *contact) {
    if (contact == nullptr || contact[0] == '\0') {
        return -1;
    }
    AgentLock lock;
    osip_message_t *answer = nullptr;
    int rc = eXosip_call_build_answer(tid, code, &answer);
    if (rc == 0 && answer != nullptr) {
        rc = osip_message_set_contact(answer, contact);
        if (rc == 0) {
            return eXosip_call_send_answer(tid, code, answer);
        }
        osip_message_free(answer);
    }
    eXosip_call_send_answer(tid, 500, nullptr);
    return rc != 0 ? rc : -1;
}

int am_session_refer(int did, const char *refer_to) {
    osip_message_t *refer = nullptr;
    {
        AgentLock lock;
        if (eXosip_call_build_refer(did, refer_to, &refer) != 0 || refer == nullptr) {
            return -1;
        }
    }
    AgentLock lock;
    return eXosip_call_send_request(did, refer);
}

int am_session_get_referto(int did, char *refer_to, size_t size) {
    // The agent asserts its lock for every call; take it here too.
    AgentLock lock;
    return eXosip_call_get_referto(did, refer_to, size);
}

int am_session_send_request(int did, const char *method, const char *content_type, const char *body, size_t length) {
    return am_session_send_request_ex(did, method, content_type, body, length, nullptr, nullptr, nullptr);
}

int am_session_send_request_ex(int did, const char *method, const char *content_type, const char *body, size_t length,
                               const char *header_name, const char *header_value, osip_message_t **message) {
    if (message != nullptr) {
        *message = nullptr;
    }
    AgentLock lock;
    osip_message_t *request = nullptr;
    int rc = eXosip_call_build_request(did, method, &request);
    if (rc != 0 || request == nullptr) {
        return rc != 0 ? rc : -1;
    }
    if (header_name != nullptr && header_name[0] != '\0') {
        osip_message_set_header(request, header_name, header_value != nullptr ? header_value : "");
    }
    if (content_type != nullptr) {
        osip_message_set_content_type(request, content_type);
    }
    if (body != nullptr && length > 0) {
        osip_message_set_body(request, body, length);
    }
    if (message != nullptr) {
        *message = request;
    }
    return eXosip_call_send_request(did, request);
}

int am_session_turn_into_conference(int did, const char *conference_id) {
    if (conference_id == nullptr) {
        return -1;
    }
    AgentLock lock;
    return ReInvite(did, conference_id, [](sdp_message_t *sdp) { _sdp_off_hold_call(sdp); });
}

int am_session_modify_bitrate(int did, const char *codec_name, int lower_bitrate, time_t) {
    AgentLock lock;
    if (ByDialog(did) == nullptr) {
        return -1;
    }
    return ReInvite(did, nullptr, [codec_name, lower_bitrate](sdp_message_t *sdp) {
        _sdp_switch_to_codec(sdp, codec_name, lower_bitrate);
    });
}

int am_session_send_dtmf(int did, char digit, time_t) {
    AgentLock lock;
    if (ByDialog(did) == nullptr) {
        return -1;
    }
    char body[64];
    int n = snprintf(body, sizeof body, "Signal=%c\r\nDuration=250\r\n", digit);
    return am_session_send_request(did, "INFO", "application/dtmf-relay", body, static_cast<size_t>(n));
}

int am_session_get_audio_remote(int did, char *buffer, time_t) {
    AgentLock lock;
    am_call_t *call = ByDialog(did);
    if (call == nullptr) {
        return -1;
    }
    if (buffer != nullptr) {
        CopyText(buffer, AM_TEXT_SIZE, call->remote_rtp_address);
    }
    return call->remote_address_status;
}

}  // extern "C"
