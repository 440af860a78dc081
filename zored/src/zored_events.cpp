// Event retrieval: one event from the agent's queue, the actions the glue
// owes it (automatic actions, credential retries, the registration period,
// the call table, OPTIONS), then handed to the caller.
#include "zored.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "ZoredInternal.h"

using HalynZoRed::Glue::AgentLock;

namespace {

std::atomic<int (*)(int, int, const char *)> g_setPeriod{nullptr};

int SetPeriod(int rid, int seconds, const char *line) {
    int (*seam)(int, int, const char *) = g_setPeriod.load(std::memory_order_acquire);
    return seam != nullptr ? seam(rid, seconds, line) : eXosip_set_registration_timeout(rid, seconds, line);
}

const char *ParamValue(const osip_list_t *params, const char *name) {
    for (int i = 0; params != nullptr && i < osip_list_size(params); ++i) {
        auto *p = static_cast<osip_generic_param_t *>(osip_list_get(params, i));
        if (p != nullptr && p->gname != nullptr && strcasecmp(p->gname, name) == 0) {
            return p->gvalue;
        }
    }
    return nullptr;
}

// Digits only: "600", not "600x" or "-1".
bool Seconds(const char *text, int *out) {
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > 9) {
        return false;
    }
    for (const char *c = text; *c != '\0'; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) {
            return false;
        }
    }
    *out = std::atoi(text);
    return true;
}

int PortOf(const char *text, int fallback) {
    int port = 0;
    return Seconds(text, &port) ? port : fallback;
}

void Dispatch(eXosip_event_t *je) {
    switch (je->type) {
    case EXOSIP_REGISTRATION_SUCCESS:
        am_event_learn_registration_period(je);
        break;
    case EXOSIP_CALL_INVITE:
        call_new(je);
        break;
    case EXOSIP_CALL_REINVITE:
        call_modified(je);
        break;
    case EXOSIP_CALL_PROCEEDING:
        call_proceeding(je);
        break;
    case EXOSIP_CALL_RINGING:
        call_ringing(je);
        break;
    case EXOSIP_CALL_ANSWERED:
        call_answered(je);
        break;
    case EXOSIP_CALL_REDIRECTED:
        call_redirected(je);
        break;
    case EXOSIP_CALL_REQUESTFAILURE:
        call_requestfailure(je);
        break;
    case EXOSIP_CALL_SERVERFAILURE:
        call_serverfailure(je);
        break;
    case EXOSIP_CALL_GLOBALFAILURE:
        call_globalfailure(je);
        break;
    case EXOSIP_CALL_ACK:
        call_ack(je);
        break;
    case EXOSIP_CALL_CLOSED:
    case EXOSIP_CALL_RELEASED:
        call_closed(je);
        break;
    // The agent reports the answers to a re-INVITE among the in-dialog
    // ones (21-24); the call table treats them as the INVITE failures
    // they are (an answered call survives a 488, not a 481).
    case EXOSIP_CALL_MESSAGE_REDIRECTED:
    case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
    case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
    case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
        if (je->request != nullptr && je->request->sip_method != nullptr &&
            std::strcmp(je->request->sip_method, "INVITE") == 0) {
            if (je->type == EXOSIP_CALL_MESSAGE_REDIRECTED) {
                call_redirected(je);
            } else if (je->type == EXOSIP_CALL_MESSAGE_REQUESTFAILURE) {
                call_requestfailure(je);
            } else if (je->type == EXOSIP_CALL_MESSAGE_SERVERFAILURE) {
                call_serverfailure(je);
            } else {
                call_globalfailure(je);
            }
        }
        break;
    case EXOSIP_MESSAGE_NEW:
        if (je->request != nullptr && je->request->sip_method != nullptr &&
            std::strcmp(je->request->sip_method, "OPTIONS") == 0) {
            eXosip_options_send_answer(je->tid, 200, nullptr);
        }
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

void am_event_set_period_seam(int (*set_period)(int rid, int seconds, const char *line)) {
    g_setPeriod.store(set_period, std::memory_order_release);
}

void am_event_learn_registration_period(eXosip_event_t *je) {
    osip_message_t *answer = je != nullptr ? je->response : nullptr;
    if (answer == nullptr) {
        return;
    }
    osip_via_t *via = nullptr;
    bool haveVia = osip_message_get_via(answer, 0, &via) >= 0 && via != nullptr;
    std::string viaHost;
    int viaPort = 0;
    if (haveVia) {
        const char *received = ParamValue(&via->via_params, "received");
        viaHost = received != nullptr && received[0] != '\0' ? received : (via->host != nullptr ? via->host : "");
        const char *rport = ParamValue(&via->via_params, "rport");
        viaPort = rport != nullptr && rport[0] != '\0' ? PortOf(rport, 0) : PortOf(via->port, 5060);
    }
    bool appliedNonZero = false;
    bool matchedAny = false;
    int lastValue = 0;
    for (int i = 0; haveVia && i < osip_list_size(&answer->contacts); ++i) {
        auto *contact = static_cast<osip_contact_t *>(osip_list_get(&answer->contacts, i));
        if (contact == nullptr || contact->url == nullptr) {
            continue;
        }
        std::string host = contact->url->host != nullptr ? contact->url->host : "";
        int port = PortOf(contact->url->port, 5060);
        const char *received = ParamValue(&contact->gen_params, "received");
        if (received != nullptr) {
            std::string r = received;
            if (!r.empty() && r[0] == '"') {
                r.erase(0, 1);
            }
            if (!r.empty() && r.back() == '"') {
                r.pop_back();
            }
            if (r.compare(0, 4, "sip:") == 0) {
                r = r.substr(4);
                size_t colon = r.find(':');
                host = r.substr(0, colon);
                if (colon != std::string::npos) {
                    port = PortOf(r.substr(colon + 1).c_str(), port);
                }
            }
        }
        int value = 0;
        // Exact host (any case), not a prefix: 10.0.0.1 is not 10.0.0.12.
        if (port != viaPort || strcasecmp(host.c_str(), viaHost.c_str()) != 0 ||
            !Seconds(ParamValue(&contact->gen_params, "expires"), &value)) {
            continue;
        }
        osip_uri_param_t *line = nullptr;
        osip_uri_uparam_get_byname(contact->url, const_cast<char *>("line"), &line);
        SetPeriod(je->rid, value, line != nullptr ? line->gvalue : nullptr);
        matchedAny = true;
        lastValue = value;
        appliedNonZero = appliedNonZero || value != 0;
    }
    if (!appliedNonZero && matchedAny) {
        SetPeriod(je->rid, lastValue, nullptr);
    }
}

int am_event_get(eXosip_event_t *record) {
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
    }
    eXosip_event_t *je = eXosip_event_wait(0, 0);
    {
        AgentLock lock;
        eXosip_automatic_action();
        if (je == nullptr) {
            return -1;
        }
        if (je->type >= EXOSIP_MESSAGE_PROCEEDING && je->type <= EXOSIP_MESSAGE_GLOBALFAILURE &&
            je->response != nullptr && (je->response->status_code == 401 || je->response->status_code == 407)) {
            eXosip_default_action(je);
        }
    }
    AgentLock lock;
    Dispatch(je);
    if (record != nullptr) {
        *record = *je;
    } else {
        osip_message_free(je->request);
        osip_message_free(je->response);
        osip_message_free(je->ack);
    }
    // The shell goes; its messages are the record's now.
    je->request = nullptr;
    je->response = nullptr;
    je->ack = nullptr;
    eXosip_event_free(je);
    return 0;
}

void am_event_release(eXosip_event_t *record) {
    if (record == nullptr) {
        return;
    }
    if (record->request != nullptr) {
        osip_message_free(record->request);
        record->request = nullptr;
    }
    if (record->response != nullptr) {
        osip_message_free(record->response);
        record->response = nullptr;
    }
    if (record->ack != nullptr) {
        osip_message_free(record->ack);
        record->ack = nullptr;
    }
}

}  // extern "C"
