// The out-of-dialog usage (see UaOutOfDialog.h).
#include "UaCore.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

// A header named "Event..." whose value begins with "x-halyn-", both in any case.
bool IsServiceNotify(const osip_message_t *msg) {
    osip_list_iterator_t it;
    auto *h = static_cast<osip_header_t *>(osip_list_get_first(const_cast<osip_list_t *>(&msg->headers), &it));
    for (; h != nullptr; h = static_cast<osip_header_t *>(osip_list_get_next(&it))) {
        if (h->hname != nullptr && h->hvalue != nullptr && strncasecmp(h->hname, "Event", 5) == 0 &&
            strncasecmp(h->hvalue, "x-halyn-", 8) == 0) {
            return true;
        }
    }
    return false;
}

// What answering a request reads of it (BuildResponse and the OPTIONS
// check): its method, Vias, From, To, Call-ID, CSeq and Record-Routes.
// Null when memory runs out.
osip_message_t *AnsweringCopy(const osip_message_t *req) {
    osip_message_t *m = nullptr;
    if (osip_message_init(&m) != 0 || m == nullptr) {
        return nullptr;
    }
    MessagePtr copy(m);
    m->sip_method = osip_strdup(req->sip_method);
    m->sip_version = osip_strdup(req->sip_version);
    bool ok = m->sip_method != nullptr &&
              osip_list_clone(&req->vias, &m->vias, reinterpret_cast<int (*)(void *, void **)>(&osip_via_clone)) == 0 &&
              osip_list_clone(&req->record_routes, &m->record_routes,
                              reinterpret_cast<int (*)(void *, void **)>(&osip_record_route_clone)) == 0 &&
              osip_from_clone(req->from, &m->from) == 0 && osip_to_clone(req->to, &m->to) == 0 &&
              osip_call_id_clone(req->call_id, &m->call_id) == 0 && osip_cseq_clone(req->cseq, &m->cseq) == 0;
    return ok ? copy.release() : nullptr;
}

}  // namespace

void OutOfDialog::OnRequest(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    auto refuse = [&](int code, const char *why) { core.Refuse(evt, code, from, why); };
    if (HasToTag(req)) {
        refuse(481, "no dialog of ours matches");
        return;
    }
    bool message = MethodIs(req, "MESSAGE");
    bool options = MethodIs(req, "OPTIONS");
    bool notify = MethodIs(req, "NOTIFY");
    if (notify && !IsServiceNotify(req)) {
        refuse(481, "no subscription of ours matches");
        return;
    }
    bool subscribe = MethodIs(req, "SUBSCRIBE");
    if ((message || notify || subscribe) && !core.IsTrusted(from)) {
        refuse(403, "sender not trusted");
        return;
    }
    if (MethodIs(req, "CANCEL")) {
        refuse(481, "no pending INVITE of ours matches");
        return;
    }
    if (subscribe) {
        core.inSubscriptions.OnNew(evt, from);
        return;
    }
    if (!message && !options && !notify) {
        refuse(405, "method not allowed");
        return;
    }
    // The event takes the request itself; the transaction keeps only what
    // its answers are made of, so nothing the application may change or
    // take is read by the stack again. Out of memory: the event copies it.
    MessagePtr taken;
    if (osip_message_t *answering = AnsweringCopy(req)) {
        taken.reset(req);
        evt->sip = answering;
    }
    TxContext *ctx = core.StartServerOr503(evt, from);
    if (ctx == nullptr) {
        return;
    }
    auto newEvent = [&](eXosip_event_type_t type) {
        return taken != nullptr ? NewEventTaking(type, ctx, taken.release(), nullptr)
                                : NewEvent(type, ctx, req, nullptr);
    };
    if (notify) {
        ctx->purpose = TxPurpose::XHalynNotify;
        eXosip_event_t *e = newEvent(EXOSIP_SUBSCRIPTION_NOTIFY);
        if (e == nullptr) {
            core.SendAnswer(ctx->tid, 500, nullptr);
            return;
        }
        ParseSubscriptionState(req, e->ss_status, e->ss_reason);
        core.PushEvent(e);
        return;
    }
    core.PushEvent(newEvent(EXOSIP_MESSAGE_NEW));
}

int OutOfDialog::BuildRequest(osip_message_t **out, const char *method, const char *to, const char *from,
                              const char *route, const char *requestUri) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    if (!IsToken(method) || to == nullptr || from == nullptr || HasLineBreakOrControl(to) ||
        HasLineBreakOrControl(from) || HasLineBreakOrControl(route) || HasLineBreakOrControl(requestUri)) {
        return -1;
    }
    osip_to_t *toH = nullptr;
    osip_from_t *fromH = nullptr;
    osip_route_t *routeH = nullptr;
    bool ok = osip_to_init(&toH) == 0 && osip_to_parse(toH, to) == 0 && toH->url != nullptr &&
              toH->url->host != nullptr && toH->url->host[0] != '\0';
    ok = ok && osip_from_init(&fromH) == 0 && osip_from_parse(fromH, from) == 0 && fromH->url != nullptr &&
         fromH->url->host != nullptr;
    if (ok && route != nullptr && route[0] != '\0') {
        ok = osip_route_init(&routeH) == 0 && osip_route_parse(routeH, route) == 0 && routeH->url != nullptr &&
             routeH->url->host != nullptr && routeH->url->host[0] != '\0';
    }
    osip_message_t *msg = nullptr;
    osip_uri_t *ruri = nullptr;
    if (ok && requestUri != nullptr) {
        ok = osip_uri_init(&ruri) == 0 && osip_uri_parse(ruri, requestUri) == 0 && ruri->host != nullptr &&
             ruri->host[0] != '\0';
        if (!ok) {
            osip_uri_free(ruri);
            ruri = nullptr;
        }
    }
    ok = ok && osip_message_init(&msg) == 0 && (ruri != nullptr || osip_uri_clone(toH->url, &ruri) == 0);
    if (!ok) {
        osip_to_free(toH);
        osip_from_free(fromH);
        osip_route_free(routeH);
        osip_uri_free(ruri);
        osip_message_free(msg);
        return -1;
    }
    osip_message_set_method(msg, osip_strdup(method));
    osip_message_set_version(msg, osip_strdup("SIP/2.0"));
    osip_message_set_uri(msg, ruri);
    // URI headers ("?subject=...") of the target are not part of the Request-URI.
    osip_uri_param_freelist(&ruri->url_headers);
    msg->to = toH;
    msg->from = fromH;
    osip_from_set_tag(fromH, OsipRandomToken("", 12));
    osip_call_id_t *callId = nullptr;
    osip_call_id_init(&callId);
    osip_call_id_set_number(callId, OsipRandomToken("", 24));
    msg->call_id = callId;
    osip_cseq_t *cseq = nullptr;
    osip_cseq_init(&cseq);
    osip_cseq_set_number(cseq, osip_strdup("1"));
    osip_cseq_set_method(cseq, osip_strdup(method));
    msg->cseq = cseq;
    if (routeH != nullptr) {
        osip_list_add(&msg->routes, routeH, -1);
    }
    osip_message_set_max_forwards(msg, "70");

    NextHop hop = NextHopOf(msg);
    const TransportLayer &t = core.transport;
    Transport tr =
        hop.transportGiven ? hop.transport : (t.udpFd >= 0 || t.tcpListenFd < 0 ? Transport::Udp : Transport::Tcp);
    sockaddr_in dest{};
    bool literal = ParseLiteral(hop.host.c_str(), hop.port, dest);
    int rc = core.AddVia(msg, tr, literal ? &dest : nullptr);
    if (rc != OSIP_SUCCESS) {
        osip_message_free(msg);
        return rc;
    }
    core.AddCommonHeaders(msg);
    core.ForgetCompact(msg);
    *out = msg;
    return OSIP_SUCCESS;
}

int OutOfDialog::DefaultAction(eXosip_event_t *evt) {
    if (evt == nullptr || evt->type < EXOSIP_MESSAGE_PROCEEDING || evt->type > EXOSIP_MESSAGE_GLOBALFAILURE ||
        evt->request == nullptr || evt->response == nullptr) {
        return OSIP_BADPARAMETER;
    }
    int code = evt->response->status_code;
    if (code != 401 && code != 407) {
        return OSIP_BADPARAMETER;
    }
    int compact = 0;
    if (TxContext *ctx = core.tx.Find(evt->tid)) {
        compact = ctx->compact ? 1 : 0;
    } else {
        auto it = core.tx.ended.find(evt->tid);
        if (it != core.tx.ended.end()) {
            compact = it->second.compact ? 1 : 0;
        }
    }
    MessagePtr req = AnswerInCopy(core.auth, evt->request, evt->response, false);
    if (req == nullptr) {
        return OSIP_NOTFOUND;
    }
    core.ForgetCompact(req.get());
    // Same Call-ID, tags and application data; next CSeq and a new branch.
    RenumberForRetry(req.get(), CseqOf(req.get()) + 1);
    TxPurpose purpose = MethodIs(req.get(), "PUBLISH") ? TxPurpose::Publish : TxPurpose::OutOfDialog;
    int tid = core.SendRequest(req.release(), purpose, compact);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

}  // namespace Ua
}  // namespace HalynZoRed
