// The call usage (see UaCall.h).
#include "UaCore.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace HalynZoRed {
namespace Ua {

namespace {

// An answer sent or received reliably (RFC 3262): Require: 100rel and an RSeq.
uint32_t ReliableRseq(const osip_message_t *answer) {
    if (answer->status_code <= 100 || answer->status_code >= 200 ||
        strcasestr(HeaderOf(answer, "require").c_str(), "100rel") == nullptr) {
        return 0;
    }
    std::string v = HeaderOf(answer, "rseq");
    char *end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n == 0 || n > 0xffffffffUL) {
        return 0;
    }
    return static_cast<uint32_t>(n);
}

bool IsSdp(const osip_content_type_t *ct) {
    return ct != nullptr && ct->type != nullptr && ct->subtype != nullptr && strcasecmp(ct->type, "application") == 0 &&
           strcasecmp(ct->subtype, "sdp") == 0;
}

bool IsMultipart(const osip_content_type_t *ct) {
    return ct != nullptr && ct->type != nullptr && strcasecmp(ct->type, "multipart") == 0;
}

// Where a request without a transaction (our ACK) goes: its next hop.
bool FlowOf(const osip_message_t *msg, Flow &flow) {
    NextHop hop = NextHopOf(msg);
    flow.transport = ViaTransportOf(msg);
    if (hop.port <= 0 || hop.port > 65535) {
        return false;
    }
    if (ParseLiteral(hop.host.c_str(), hop.port, flow.peer)) {
        return true;
    }
    // A name: an ACK is rare enough to resolve in place.
    return Core::s_resolver.load()(hop.host.c_str(), hop.port, flow.peer);
}

}  // namespace

std::string SdpBodyOf(const osip_message_t *msg) {
    if (msg == nullptr) {
        return std::string();
    }
    bool multipart = IsMultipart(msg->content_type);
    if (!multipart && !IsSdp(msg->content_type)) {
        return std::string();
    }
    osip_list_iterator_t it;
    auto *b = static_cast<osip_body_t *>(osip_list_get_first(const_cast<osip_list_t *>(&msg->bodies), &it));
    for (; b != nullptr; b = static_cast<osip_body_t *>(osip_list_get_next(&it))) {
        if (b->body == nullptr || (multipart && !IsSdp(b->content_type))) {
            continue;
        }
        if (b->length > kMaxSdpBytes) {
            return std::string();
        }
        return std::string(b->body, b->length);
    }
    return std::string();
}

sdp_message_t *ParseSdp(const std::string &text) {
    if (text.empty() || text.size() > kMaxSdpBytes || std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return nullptr;
    }
    sdp_message_t *sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) {
        return nullptr;
    }
    if (sdp_message_parse(sdp, PaddedForParse(text).c_str()) != 0) {
        sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

Call *Calls::Find(int cid) {
    auto it = m_calls.find(cid);
    return it == m_calls.end() ? nullptr : it->second.get();
}

Call *Calls::CallOfDialog(int did, Dialog **out) {
    Dialog *d = core.dialogs.Find(did);
    if (d == nullptr || d->usage != DialogUsage::Call) {
        return nullptr;
    }
    Call *c = Find(d->usageId);
    if (c == nullptr || c->dialogs.count(did) == 0) {
        return nullptr;
    }
    if (out != nullptr) {
        *out = d;
    }
    return c;
}

const osip_message_t *Calls::OurInvite(Call &c) {
    if (c.invite != nullptr) {
        return c.invite.get();
    }
    TxContext *ctx = core.FindTx(c.inviteTid);
    return ctx != nullptr && ctx->fsm == ICT ? ctx->request : nullptr;
}

void Calls::IndexInvite(Call &c, int tid) {
    m_cidByTid[tid] = c.cid;
    c.inviteTids.push_back(tid);
}

Call *Calls::CallOfTid(int tid) {
    auto it = m_cidByTid.find(tid);
    return it == m_cidByTid.end() ? nullptr : Find(it->second);
}

void Calls::Raise(eXosip_event_type_t type, int tid, int cid, int did, const osip_message_t *request,
                  const osip_message_t *response, const osip_message_t *ack) {
    eXosip_event_t *e = NewEvent(type, nullptr, request, response);
    if (e == nullptr) {
        return;
    }
    e->tid = tid;
    e->cid = cid;
    e->did = did;
    if (ack != nullptr && osip_message_clone(ack, &e->ack) != 0) {
        e->ack = nullptr;
    }
    core.PushEvent(e);
}

void Calls::RaiseTaking(eXosip_event_type_t type, int tid, int cid, int did, MessagePtr request, MessagePtr response) {
    eXosip_event_t *e = NewEventTaking(type, nullptr, request.release(), response.release());
    if (e == nullptr) {
        return;
    }
    e->tid = tid;
    e->cid = cid;
    e->did = did;
    core.PushEvent(e);
}

void Calls::Release(Call &c, bool closed, int tid, MessagePtr request, MessagePtr response) {
    int cid = c.cid;
    int did = c.confirmedDid;
    if (did == 0 && !c.dialogs.empty()) {
        did = c.dialogs.begin()->first;
    }
    if (closed) {
        RaiseTaking(EXOSIP_CALL_CLOSED, tid, cid, did, std::move(request), std::move(response));
    }
    Raise(EXOSIP_CALL_RELEASED, tid, cid, did, nullptr, nullptr);
    for (auto &entry : c.dialogs) {
        core.dialogs.Free(entry.first);
    }
    for (int tid : c.inviteTids) {
        auto it = m_cidByTid.find(tid);
        if (it != m_cidByTid.end() && it->second == cid) {
            m_cidByTid.erase(it);
        }
    }
    if (!c.inviteKey.empty()) {
        m_byInviteKey.erase(c.inviteKey);
    }
    m_calls.erase(cid);  // c is gone
}

void Calls::FreeAll() {
    m_calls.clear();
    m_byInviteKey.clear();
    m_cidByTid.clear();
}

// --- Our INVITE ---------------------------------------------------------

int Calls::BuildInitialInvite(osip_message_t **out, const char *to, const char *from, const char *route,
                              const char *subject) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    if (HasLineBreakOrControl(subject)) {
        return OSIP_BADPARAMETER;
    }
    osip_message_t *msg = nullptr;
    int rc = core.outOfDialog.BuildRequest(&msg, "INVITE", to, from, route);
    if (rc != OSIP_SUCCESS) {
        return rc;
    }
    std::string contact = core.ContactForRequest(msg);
    osip_message_set_contact(msg, contact.c_str());
    if (subject != nullptr && subject[0] != '\0') {
        osip_message_set_subject(msg, subject);
    }
    *out = msg;
    return OSIP_SUCCESS;
}

int Calls::SendInitialInvite(osip_message_t *invite) {
    if (invite == nullptr || !MSG_IS_REQUEST(invite) || !MSG_IS_INVITE(invite) || HasToTag(invite) ||
        invite->from == nullptr || invite->cseq == nullptr) {
        core.ForgetCompact(invite);
        osip_message_free(invite);
        return OSIP_BADPARAMETER;
    }
    auto call = std::make_unique<Call>();
    Call &c = *call;
    c.cid = NextCid();
    c.uac = true;
    c.offerSdp = SdpBodyOf(invite);
    c.compact = core.TakeCompact(invite);
    int cid = c.cid;
    m_calls[cid] = std::move(call);
    int tid = core.SendRequest(invite, TxPurpose::Call, c.compact ? 1 : 0, TxTags::Call(cid));
    Call *still = Find(cid);
    if (tid < 0) {
        if (still != nullptr) {
            m_calls.erase(cid);  // nothing went out: no events follow
        }
        return tid;
    }
    if (still != nullptr) {
        still->inviteTid = tid;
        IndexInvite(*still, tid);
    }
    return cid;
}

int Calls::SendCancel(Call &c) {
    // RFC 3261 9.1: the INVITE's Request-URI, Call-ID, From, To, CSeq
    // number, Route and top Via (its branch matches the INVITE's).
    const osip_message_t *inv = OurInvite(c);
    if (inv == nullptr) {
        return OSIP_WRONG_STATE;  // its transaction is over
    }
    osip_message_t *cancel = nullptr;
    if (osip_message_init(&cancel) != 0) {
        return OSIP_NOMEM;
    }
    osip_message_set_method(cancel, osip_strdup("CANCEL"));
    osip_message_set_version(cancel, osip_strdup("SIP/2.0"));
    osip_uri_t *ruri = nullptr;
    auto *via = static_cast<osip_via_t *>(osip_list_get(&inv->vias, 0));
    osip_via_t *viaCopy = nullptr;
    bool ok = osip_uri_clone(inv->req_uri, &ruri) == 0 && osip_from_clone(inv->from, &cancel->from) == 0 &&
              osip_to_clone(inv->to, &cancel->to) == 0 && osip_call_id_clone(inv->call_id, &cancel->call_id) == 0 &&
              osip_cseq_init(&cancel->cseq) == 0 && via != nullptr && osip_via_clone(via, &viaCopy) == 0;
    if (ok) {
        osip_message_set_uri(cancel, ruri);
        ruri = nullptr;
        osip_list_add(&cancel->vias, viaCopy, -1);
        osip_cseq_set_number(cancel->cseq, osip_strdup(inv->cseq->number));
        osip_cseq_set_method(cancel->cseq, osip_strdup("CANCEL"));
        ok = osip_list_clone(&inv->routes, &cancel->routes, (int (*)(void *, void **)) & osip_route_clone) == 0;
    }
    osip_uri_free(ruri);
    if (!ok) {
        osip_message_free(cancel);
        return OSIP_NOMEM;
    }
    osip_message_set_max_forwards(cancel, "70");
    core.AddCommonHeaders(cancel);
    c.cancelSent = true;
    int tid = core.SendRequest(cancel, TxPurpose::Call, -1, TxTags::Call(c.cid));
    return tid > 0 ? OSIP_SUCCESS : tid;
}

void Calls::OnClientAnswer(TxContext *ctx, const osip_message_t *response) {
    if (ctx->request != nullptr && (MSG_IS_CANCEL(ctx->request) || MethodIs(ctx->request, "PRACK"))) {
        return;  // their answers say nothing the application needs
    }
    Call *c = Find(ctx->cid);
    if (c == nullptr) {
        return;  // the call ended meanwhile (a late answer to our BYE)
    }
    if (ctx->purpose == TxPurpose::Call) {
        OnInitialInviteAnswer(*c, ctx, response);
    } else {
        OnInDialogAnswer(*c, ctx, response);
    }
}

void Calls::OnInitialInviteAnswer(Call &c, TxContext *ctx, const osip_message_t *response) {
    if (c.finalSeen) {
        return;
    }
    if (response == nullptr) {
        c.finalSeen = true;
        ctx->finalSeen = true;
        RaiseTaking(EXOSIP_CALL_TIMEOUT, ctx->tid, c.cid, 0, core.tx.TakeRequest(ctx, true), nullptr);
        Release(c, false, ctx->tid, nullptr, nullptr);
        return;
    }
    int code = response->status_code;
    Dialog *d = nullptr;
    if (HasToTag(response)) {
        d = core.dialogs.MatchResponse(response);
        if (d == nullptr && code < 300) {
            d = core.dialogs.CreateAsUac(ctx->request, response, ctx->flow, DialogUsage::Call, c.cid);
            if (d != nullptr) {
                CallDialog &cd = c.dialogs[d->did];
                cd.localSdp = c.offerSdp;
                cd.inviteCseq = static_cast<uint32_t>(CseqOf(ctx->request));
            }
        }
        if (d != nullptr && c.dialogs.count(d->did) == 0) {
            d = nullptr;  // another usage's dialog
        }
    }
    int did = d != nullptr ? d->did : 0;
    std::string sdp = SdpBodyOf(response);
    if (!sdp.empty()) {
        c.remoteSdpByTid[ctx->tid] = sdp;
        if (d != nullptr) {
            c.dialogs[did].remoteSdp = sdp;
        }
    }
    if (code < 200) {
        uint32_t rseq = ReliableRseq(response);
        if (rseq != 0 && d != nullptr) {
            CallDialog &cd = c.dialogs[did];
            if (rseq <= cd.lastRseq) {
                return;  // a retransmission of a reliable 1xx: its PRACK went
            }
            cd.lastRseq = rseq;
            cd.prackTid = ctx->tid;
        }
        if (d != nullptr) {
            core.dialogs.TargetRefresh(*d, response);
        }
        c.got1xx = true;
        if (c.terminate && !c.cancelSent) {
            SendCancel(c);
        }
        bool ringing = code == 180 || code == 183;
        RaiseTaking(ringing ? EXOSIP_CALL_RINGING : EXOSIP_CALL_PROCEEDING, ctx->tid, c.cid, did,
                    core.tx.TakeRequest(ctx, false), core.tx.TakeResponse(ctx, response));
        return;
    }
    c.finalSeen = true;
    ctx->finalSeen = true;
    if (code < 300) {
        if (d == nullptr) {
            // A 2xx without a usable To-tag makes no dialog: end the call.
            RaiseTaking(EXOSIP_CALL_GLOBALFAILURE, ctx->tid, c.cid, 0, core.tx.TakeRequest(ctx, true),
                        core.tx.TakeResponse(ctx, response));
            Release(c, false, ctx->tid, nullptr, nullptr);
            return;
        }
        core.dialogs.Confirm(*d, response);
        c.dialogs[did].answered = true;
        c.confirmedDid = did;
        RaiseTaking(EXOSIP_CALL_ANSWERED, ctx->tid, c.cid, did, core.tx.TakeRequest(ctx, true),
                    core.tx.TakeResponse(ctx, response));
        if (c.terminate) {
            // Ended while the 2xx crossed our CANCEL: confirm it, then end it.
            osip_message_t *ack = nullptr;
            if (BuildAck(did, &ack) == OSIP_SUCCESS) {
                SendAck(did, ack);
            }
            SendBye(c, did);
        }
        return;
    }
    static const eXosip_event_type_t failures[] = {EXOSIP_CALL_REDIRECTED, EXOSIP_CALL_REQUESTFAILURE,
                                                   EXOSIP_CALL_SERVERFAILURE, EXOSIP_CALL_GLOBALFAILURE};
    int cls = std::min(code / 100, 6) - 3;
    bool challenged = (code == 401 || code == 407) && !c.terminate;
    if (challenged) {
        // Before the event takes them: the answer, and the INVITE to retry.
        c.round.Keep(response);
        c.invite = CloneMessage(ctx->request);
    }
    RaiseTaking(failures[cls], ctx->tid, c.cid, did, core.tx.TakeRequest(ctx, true),
                core.tx.TakeResponse(ctx, response));
    if (challenged && c.round.retryDue) {
        return;  // the call waits for eXosip_automatic_action
    }
    Release(c, false, ctx->tid, nullptr, nullptr);
}

void Calls::OnInDialogAnswer(Call &c, TxContext *ctx, const osip_message_t *response) {
    if (ctx->finalSeen) {
        return;
    }
    int code = response != nullptr ? response->status_code : 0;
    if (response == nullptr || code >= 200) {
        ctx->finalSeen = true;
    }
    Dialog *d = core.dialogs.Find(ctx->did);
    bool invite = ctx->request != nullptr && MSG_IS_INVITE(ctx->request);
    if (invite && d != nullptr && code >= 200 && code < 300) {
        core.dialogs.TargetRefresh(*d, response);
        std::string sdp = SdpBodyOf(response);
        if (!sdp.empty()) {
            c.dialogs[ctx->did].remoteSdp = sdp;
            c.remoteSdpByTid[ctx->tid] = sdp;
        }
    }
    eXosip_event_type_t type = EXOSIP_CALL_MESSAGE_REQUESTFAILURE;
    if (response != nullptr) {
        int cls = std::min(code / 100, 6) - 1;
        type = EventsFor(TxPurpose::InDialog).byClass[cls];
    }
    bool final = response == nullptr || code >= 200;
    bool ends = ctx->tid == c.byeTid && final;
    MessagePtr request = core.tx.TakeRequest(ctx, final);
    MessagePtr answer = core.tx.TakeResponse(ctx, response);
    // The closing event has copies: the first event's messages are the application's once pushed.
    MessagePtr closedRequest = ends ? CloneMessage(request.get()) : MessagePtr();
    MessagePtr closedAnswer = ends ? CloneMessage(answer.get()) : MessagePtr();
    RaiseTaking(type, ctx->tid, c.cid, ctx->did, std::move(request), std::move(answer));
    if (ends) {
        Release(c, true, ctx->tid, std::move(closedRequest), std::move(closedAnswer));
    }
}

bool Calls::OnStrayResponse(const osip_message_t *response) {
    if (response->status_code < 200 || response->status_code >= 300 || response->cseq == nullptr ||
        response->cseq->method == nullptr || std::strcmp(response->cseq->method, "INVITE") != 0) {
        return false;
    }
    Dialog *d = core.dialogs.MatchResponse(response);
    Call *c = d != nullptr ? CallOfDialog(d->did) : nullptr;
    if (c == nullptr) {
        return false;
    }
    CallDialog &cd = c->dialogs[d->did];
    if (cd.ack != nullptr && CseqOf(cd.ack.get()) == CseqOf(response)) {
        // RFC 3261 13.2.2.4: the 2xx came again, so our ACK was lost.
        Flow flow;
        if (FlowOf(cd.ack.get(), flow)) {
            core.transport.SendMessage(cd.ack.get(), false, flow);
        }
    }
    return true;
}

int Calls::BuildAck(int did, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    Dialog *d = nullptr;
    Call *c = CallOfDialog(did, &d);
    if (c == nullptr) {
        return OSIP_NOTFOUND;
    }
    CallDialog &cd = c->dialogs[did];
    if (cd.inviteCseq == 0) {
        return OSIP_WRONG_STATE;  // we sent no INVITE in this dialog
    }
    return core.dialogs.BuildRequest(*d, "ACK", out, cd.inviteCseq);
}

int Calls::SendAck(int did, osip_message_t *ack) {
    Call *c = CallOfDialog(did);
    if (c == nullptr || ack == nullptr || !MSG_IS_ACK(ack) || !ValidateOutgoing(ack)) {
        core.ForgetCompact(ack);
        osip_message_free(ack);
        return ack == nullptr ? OSIP_BADPARAMETER : c == nullptr ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    return SendAckMessage(*c, c->dialogs[did], ack);
}

int Calls::SendAckMessage(Call &, CallDialog &cd, osip_message_t *ack) {
    bool compact = core.TakeCompact(ack);
    Flow flow;
    if (!FlowOf(ack, flow)) {
        osip_message_free(ack);
        return OSIP_UNKNOWN_HOST;
    }
    int rc = core.transport.SendMessage(ack, compact, flow);
    std::string sdp = SdpBodyOf(ack);
    if (!sdp.empty()) {
        cd.localSdp = sdp;
    }
    cd.ack.reset(ack);  // kept for the 2xx repeated
    return rc < 0 ? rc : OSIP_SUCCESS;
}

int Calls::BuildPrack(int tid, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    Call *c = CallOfTid(tid);
    if (c == nullptr) {
        return OSIP_NOTFOUND;
    }
    for (auto &entry : c->dialogs) {
        CallDialog &cd = entry.second;
        Dialog *d = core.dialogs.Find(entry.first);
        if (cd.prackTid != tid || cd.lastRseq == 0 || d == nullptr) {
            continue;
        }
        int rc = core.dialogs.BuildRequest(*d, "PRACK", out);
        if (rc != OSIP_SUCCESS) {
            return rc;
        }
        std::string rack = std::to_string(cd.lastRseq) + " " + std::to_string(cd.inviteCseq) + " INVITE";
        osip_message_set_header(*out, "RAck", rack.c_str());
        return OSIP_SUCCESS;
    }
    return OSIP_WRONG_STATE;  // no reliable 1xx came on it
}

int Calls::SendPrack(int tid, osip_message_t *prack) {
    Call *c = CallOfTid(tid);
    if (c == nullptr || prack == nullptr || !MSG_IS_REQUEST(prack) || !MethodIs(prack, "PRACK")) {
        core.ForgetCompact(prack);
        osip_message_free(prack);
        return c == nullptr ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    Dialog *d = core.dialogs.MatchResponse(prack);  // From ours, To theirs: as an answer's
    int ptid = core.SendRequest(prack, TxPurpose::Call, -1, TxTags::Call(c->cid, d != nullptr ? d->did : 0));
    return ptid > 0 ? OSIP_SUCCESS : ptid;
}

// --- Requests inside a call ---------------------------------------------

int Calls::BuildRequest(int did, const char *method, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    Dialog *d = nullptr;
    if (CallOfDialog(did, &d) == nullptr) {
        return OSIP_NOTFOUND;
    }
    if (method == nullptr || std::strcmp(method, "ACK") == 0 || std::strcmp(method, "CANCEL") == 0) {
        return OSIP_BADPARAMETER;  // eXosip_call_build_ack, eXosip_call_terminate
    }
    return core.dialogs.BuildRequest(*d, method, out);
}

int Calls::SendRequest(int did, osip_message_t *request) {
    Call *c = CallOfDialog(did);
    if (c == nullptr || request == nullptr || !MSG_IS_REQUEST(request) || MSG_IS_ACK(request) ||
        MSG_IS_CANCEL(request)) {
        core.ForgetCompact(request);
        osip_message_free(request);
        return c == nullptr ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    bool invite = MSG_IS_INVITE(request);
    bool bye = MethodIs(request, "BYE");
    auto cseq = static_cast<uint32_t>(CseqOf(request));
    std::string sdp = invite ? SdpBodyOf(request) : std::string();
    int cid = c->cid;
    int tid = core.SendRequest(request, TxPurpose::InDialog, -1, TxTags::Call(cid, did));
    c = Find(cid);
    if (tid < 0 || c == nullptr) {
        return tid;
    }
    if (invite) {
        CallDialog &cd = c->dialogs[did];
        cd.inviteCseq = cseq;
        if (!sdp.empty()) {
            cd.localSdp = sdp;
        }
        IndexInvite(*c, tid);
    }
    if (bye) {
        c->byeTid = tid;
        StopResend(*c);
    }
    return tid;
}

int Calls::SendBye(Call &c, int did) {
    Dialog *d = core.dialogs.Find(did);
    osip_message_t *bye = nullptr;
    int rc = d != nullptr ? core.dialogs.BuildRequest(*d, "BYE", &bye) : OSIP_NOTFOUND;
    if (rc != OSIP_SUCCESS) {
        return rc;
    }
    int tid = SendRequest(did, bye);
    (void)c;
    return tid > 0 ? OSIP_SUCCESS : tid;
}

int Calls::BuildRefer(int did, const char *referTo, osip_message_t **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (referTo == nullptr || referTo[0] == '\0' || HasLineBreakOrControl(referTo)) {
        return OSIP_BADPARAMETER;
    }
    int rc = BuildRequest(did, "REFER", out);
    if (rc == OSIP_SUCCESS) {
        osip_message_set_header(*out, "Refer-To", referTo);
    }
    return rc;
}

int Calls::GetReferTo(int did, char *out, size_t size) {
    Dialog *d = nullptr;
    if (out == nullptr || size == 0) {
        return OSIP_BADPARAMETER;
    }
    out[0] = '\0';
    if (CallOfDialog(did, &d) == nullptr) {
        return OSIP_NOTFOUND;
    }
    char *target = nullptr;
    if (osip_uri_to_str(d->remoteTarget, &target) != 0 || target == nullptr) {
        return OSIP_NOMEM;
    }
    // RFC 3891: an INVITE to the far end that replaces this dialog, the
    // tags seen from there; the header value escaped for a URI (RFC 3261 25).
    std::string replaces = d->callId + ";to-tag=" + d->remoteTag + ";from-tag=" + d->localTag;
    std::string escaped;
    for (unsigned char ch : replaces) {
        if (std::isalnum(ch) || std::strchr("-_.!~*'()[]/?:+$", ch) != nullptr) {
            escaped += static_cast<char>(ch);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            escaped += hex;
        }
    }
    std::string value = std::string("<") + target + "?Replaces=" + escaped + ">";
    osip_free(target);
    if (value.size() + 1 > size) {
        return OSIP_BADPARAMETER;
    }
    std::memcpy(out, value.c_str(), value.size() + 1);
    return OSIP_SUCCESS;
}

void Calls::AutomaticAction() {
    std::vector<int> due;
    for (auto &entry : m_calls) {
        if (entry.second->round.Due()) {
            due.push_back(entry.first);
        }
    }
    for (int cid : due) {
        Call *c = Find(cid);
        if (c == nullptr) {
            continue;
        }
        // The latest challenge is what counts: the old credentials go.
        MessagePtr msg = c->round.Retry(core.auth, c->invite.get());
        if (msg == nullptr) {
            Release(*c, false, c->inviteTid, nullptr, nullptr);  // no credentials for it
            continue;
        }
        RenumberForRetry(msg.get(), CseqOf(c->invite.get()) + 1UL);  // same Call-ID, tags and body
        MessagePtr copy = CloneMessage(msg.get());
        if (copy == nullptr) {
            Release(*c, false, c->inviteTid, nullptr, nullptr);
            continue;
        }
        c->invite = std::move(copy);
        c->finalSeen = false;
        c->got1xx = false;
        int tid = core.SendRequest(msg.release(), TxPurpose::Call, c->compact ? 1 : 0, TxTags::Call(cid));
        if ((c = Find(cid)) == nullptr) {
            continue;  // failed at once: its events came
        }
        if (tid < 0) {
            Release(*c, false, c->inviteTid, nullptr, nullptr);
            continue;
        }
        c->inviteTid = tid;
        IndexInvite(*c, tid);
    }
}

int Calls::Terminate(int cid, int did) {
    Call *c = Find(cid);
    if (c == nullptr) {
        return OSIP_NOTFOUND;
    }
    if (c->round.retryDue) {
        Release(*c, false, c->inviteTid, nullptr, nullptr);  // nothing is outstanding
        return OSIP_SUCCESS;
    }
    if (c->uac) {
        if (c->confirmedDid != 0) {
            if (c->byeTid != 0) {
                return OSIP_WRONG_STATE;  // our BYE is out already: one per call
            }
            return SendBye(*c, did > 0 && c->dialogs.count(did) != 0 ? did : c->confirmedDid);
        }
        if (c->terminate) {
            return OSIP_WRONG_STATE;
        }
        c->terminate = true;
        // RFC 3261 9.1: no CANCEL before a provisional answer; sent on the first.
        return c->got1xx ? SendCancel(*c) : OSIP_SUCCESS;
    }
    if (!c->answered) {
        return SendAnswer(c->inviteTid, 603, nullptr);
    }
    if (c->byeTid != 0) {
        return OSIP_WRONG_STATE;
    }
    return SendBye(*c, c->confirmedDid);
}

// --- Their INVITE and what follows -----------------------------------------

bool Calls::OnRequest(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    if (MSG_IS_CANCEL(req)) {
        return OnCancel(evt, from);
    }
    if (!HasToTag(req)) {
        if (!MSG_IS_INVITE(req)) {
            return false;
        }
        OnNewInvite(evt, from);
        return true;
    }
    Dialog *d = core.dialogs.MatchRequest(req);
    if (d == nullptr || d->usage != DialogUsage::Call || Find(d->usageId) == nullptr) {
        return false;
    }
    if (MSG_IS_ACK(req)) {
        OnAck(evt, *d);
    } else {
        OnInDialog(evt, *d, from);
    }
    return true;
}

void Calls::OnNewInvite(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    std::string key = ServerKey(req);
    if (m_byInviteKey.count(key) != 0) {
        // Their INVITE again after our 2xx ended its transaction: absorbed
        // (RFC 6026 7.1); only our own timer sends the 2xx again.
        osip_event_free(evt);
        return;
    }
    if (!core.IsTrusted(from)) {
        core.Refuse(evt, 403, from, "sender not trusted");
        return;
    }
    TxContext *ctx = core.StartServerOr503(evt, from);
    if (ctx == nullptr) {
        return;
    }
    ctx->purpose = TxPurpose::Call;
    auto call = std::make_unique<Call>();
    Call &c = *call;
    c.cid = NextCid();
    c.inviteTid = ctx->tid;
    c.inviteKey = key;
    ctx->toTag = RandomHex(12);
    const char *user = req->to != nullptr && req->to->url != nullptr ? req->to->url->username : nullptr;
    std::string contact = core.ContactFor(user, from.transport, &from.peer, "");
    Dialog *d = core.dialogs.CreateAsUas(req, ctx->toTag, contact, from, DialogUsage::Call, c.cid);
    c.invite = CloneMessage(req);
    if (d == nullptr || c.invite == nullptr) {
        if (d != nullptr) {
            core.dialogs.Free(d->did);
        }
        core.SendAnswer(ctx->tid, 400, nullptr);
        return;
    }
    ctx->cid = c.cid;
    ctx->did = d->did;
    CallDialog &cd = c.dialogs[d->did];
    cd.remoteSdp = SdpBodyOf(req);
    if (!cd.remoteSdp.empty()) {
        c.remoteSdpByTid[ctx->tid] = cd.remoteSdp;
    }
    int cid = c.cid;
    m_calls[cid] = std::move(call);
    m_byInviteKey[key] = cid;
    IndexInvite(c, ctx->tid);
    // 100 at once (RFC 3261 17.2.1): the application may take its time.
    osip_message_t *trying = nullptr;
    std::string noTag;
    if (BuildResponse(req, 100, noTag, core.UserAgent(), &trying) == OSIP_SUCCESS) {
        core.tx.Feed(ctx, osip_new_outgoing_sipmessage(trying));
    }
    Raise(EXOSIP_CALL_INVITE, ctx->tid, cid, d->did, req, nullptr);
}

bool Calls::OnCancel(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    std::string key = ServerKey(req);
    size_t bar = key.rfind('|');
    if (bar == std::string::npos) {
        return false;
    }
    key = key.substr(0, bar + 1) + "INVITE";
    auto it = core.tx.byKey.find(key);
    if (it == core.tx.byKey.end() || it->second->dead || it->second->fsm != IST) {
        return false;  // 481 by the out-of-dialog usage
    }
    TxContext *ist = it->second;
    int inviteTid = ist->tid;
    Call *c = Find(ist->cid);
    TxContext *ctx = core.StartServerOr503(evt, from);
    if (ctx == nullptr) {
        return true;
    }
    ctx->purpose = TxPurpose::Call;
    ctx->toTag = ist->toTag;  // the 200 to a CANCEL carries the INVITE's To-tag (RFC 3261 9.2)
    MessagePtr cancel = CloneMessage(req);
    core.SendAnswer(ctx->tid, 200, nullptr);
    ist = core.FindTx(inviteTid);
    if (c == nullptr || ist == nullptr || ist->finalSent || c->inviteTid != inviteTid) {
        return true;  // answered already: the CANCEL changes nothing (RFC 3261 9.2)
    }
    osip_message_t *terminated = nullptr;
    MessagePtr copy;
    if (core.BuildAnswer(inviteTid, 487, &terminated) == OSIP_SUCCESS) {
        copy = CloneMessage(terminated);
        core.SendAnswer(inviteTid, 487, terminated);
    }
    int did = c->dialogs.empty() ? 0 : c->dialogs.begin()->first;
    Raise(EXOSIP_CALL_CANCELLED, inviteTid, c->cid, did, cancel.get(), nullptr);
    Release(*c, true, inviteTid, CloneMessage(c->invite.get()), std::move(copy));
    return true;
}

void Calls::OnAck(osip_event_t *evt, Dialog &d) {
    Call *c = Find(d.usageId);
    osip_message_t *ack = evt->sip;
    Resend &r = c->resend;
    if (r.answer == nullptr || r.rseq != 0 || r.did != d.did || CseqOf(ack) != r.cseq) {
        osip_event_free(evt);  // a repeated ACK, or one for nothing we sent
        return;
    }
    CallDialog &cd = c->dialogs[d.did];
    std::string sdp = SdpBodyOf(ack);
    if (!sdp.empty()) {
        cd.remoteSdp = sdp;
    }
    Raise(EXOSIP_CALL_ACK, r.tid, c->cid, d.did, r.request.get(), r.answer.get(), ack);
    StopResend(*c);
    osip_event_free(evt);
}

void Calls::OnInDialog(osip_event_t *evt, Dialog &d, const Flow &from) {
    osip_message_t *req = evt->sip;
    Call *c = Find(d.usageId);
    auto refuse = [&](int code, const char *why) { core.Refuse(evt, code, from, why); };
    if (MethodIs(req, "UPDATE")) {
        refuse(501, "UPDATE is not handled by this agent");
        return;
    }
    bool invite = MSG_IS_INVITE(req);
    if (invite && d.remoteCseqSet && CseqOf(req) == d.remoteCseq) {
        osip_event_free(evt);  // their re-INVITE again after our 2xx: absorbed as above
        return;
    }
    if (MethodIs(req, "PRACK")) {
        // RFC 3262 3: the PRACK of our reliable 1xx stops its resending.
        Resend &r = c->resend;
        std::string rack = HeaderOf(req, "rack");
        std::string want = std::to_string(r.rseq) + " " + std::to_string(r.cseq) + " INVITE";
        if (r.answer == nullptr || r.rseq == 0 || r.did != d.did || strcasecmp(rack.c_str(), want.c_str()) != 0) {
            refuse(481, "no reliable provisional answer of ours matches its RAck");
            return;
        }
        TxContext *ctx = core.StartServerOr503(evt, from);
        if (ctx == nullptr) {
            return;
        }
        ctx->purpose = TxPurpose::InDialog;
        StopResend(*c);
        core.SendAnswer(ctx->tid, 200, nullptr);
        return;
    }
    TxContext *ctx = core.dialogs.Admit(d, evt, from);
    if (ctx == nullptr) {
        return;
    }
    ctx->purpose = TxPurpose::InDialog;
    ctx->cid = c->cid;
    ctx->did = d.did;
    ctx->toTag = d.localTag;
    if (invite) {
        core.dialogs.TargetRefresh(d, req);
        std::string sdp = SdpBodyOf(req);
        if (!sdp.empty()) {
            c->dialogs[d.did].remoteSdp = sdp;
            c->remoteSdpByTid[ctx->tid] = sdp;
        }
        IndexInvite(*c, ctx->tid);
        Raise(EXOSIP_CALL_REINVITE, ctx->tid, c->cid, d.did, req, nullptr);
        return;
    }
    if (MethodIs(req, "BYE")) {
        c->byeTid = ctx->tid;
        StopResend(*c);
    }
    Raise(EXOSIP_CALL_MESSAGE_NEW, ctx->tid, c->cid, d.did, req, nullptr);
}

int Calls::BuildAnswer(int tid, int status, osip_message_t **out) {
    int rc = core.BuildAnswer(tid, status, out);
    TxContext *ctx = core.FindTx(tid);
    if (rc != OSIP_SUCCESS || ctx == nullptr || ctx->fsm != IST || status >= 300) {
        return rc;
    }
    // Answers that make or keep a dialog carry our Contact (RFC 3261 12.1.1).
    Dialog *d = core.dialogs.Find(ctx->did);
    if (d != nullptr && !d->localContact.empty()) {
        osip_message_set_contact(*out, d->localContact.c_str());
    }
    return rc;
}

int Calls::SendAnswer(int tid, int status, osip_message_t *answer) {
    TxContext *ctx = core.FindTx(tid);
    if (ctx == nullptr || ctx->cid == 0 || Find(ctx->cid) == nullptr) {
        core.ForgetCompact(answer);
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    if (answer == nullptr && status > 100 && status < 700 && !ctx->finalSent) {
        int rc = BuildAnswer(tid, status, &answer);
        if (rc != OSIP_SUCCESS) {
            return rc;
        }
    }
    Call &c = *Find(ctx->cid);
    int code = answer != nullptr ? answer->status_code : status;
    bool ist = ctx->fsm == IST;
    int did = ctx->did;
    Flow flow = ctx->flow;
    auto cseq = static_cast<uint32_t>(CseqOf(ctx->request));
    bool compact = answer != nullptr && core.TakeCompact(answer);
    if (compact) {
        core.SetCompact(answer, true);
    }
    uint32_t rseq = ist && answer != nullptr ? ReliableRseq(answer) : 0;
    MessagePtr keep;
    MessagePtr request;
    bool wantCopies = answer != nullptr && ((ist && code >= 200 && code < 300) || rseq != 0 || tid == c.byeTid);
    if (wantCopies) {
        keep = CloneMessage(answer);
        request = CloneMessage(ctx->request);
        if (request == nullptr) {
            keep.reset();
        }
    }
    std::string sdp = ist ? SdpBodyOf(answer) : std::string();
    int cid = c.cid;
    int rc = core.SendAnswer(tid, code, answer);
    Call *still = Find(cid);
    if (rc != OSIP_SUCCESS || still == nullptr) {
        return rc;
    }
    if (ist) {
        if (!sdp.empty() && c.dialogs.count(did) != 0) {
            c.dialogs[did].localSdp = sdp;
        }
        if (code >= 200 && code < 300) {
            Dialog *d = core.dialogs.Find(did);
            if (d != nullptr) {
                core.dialogs.Confirm(*d, nullptr);
            }
            c.dialogs[did].answered = true;
            c.confirmedDid = did;
            if (tid == c.inviteTid) {
                c.answered = true;
            }
            if (keep != nullptr) {
                StartResend(c, std::move(keep), std::move(request), flow, compact, tid, did, 0);
                (void)cseq;
            }
        } else if (rseq != 0 && keep != nullptr) {
            StartResend(c, std::move(keep), std::move(request), flow, compact, tid, did, rseq);
        } else if (code >= 300 && tid == c.inviteTid && !c.answered) {
            Release(c, false, tid, nullptr, nullptr);  // declined: no dialog stays
        }
    } else if (tid == c.byeTid && code >= 200) {
        Release(c, true, tid, std::move(request), std::move(keep));
    }
    return OSIP_SUCCESS;
}

void Calls::OnServerDropped(const TxContext *ctx) {
    Call *c = Find(ctx->cid);
    if (c == nullptr) {
        return;
    }
    if (ctx->tid == c->inviteTid && !c->answered) {
        Release(*c, false, ctx->tid, nullptr, nullptr);
    } else if (ctx->tid == c->byeTid) {
        Release(*c, true, ctx->tid, CloneMessage(ctx->request), nullptr);
    }
}

void Calls::StartResend(Call &c, MessagePtr answer, MessagePtr request, const Flow &flow, bool compact, int tid,
                        int did, uint32_t rseq) {
    StopResend(c);
    Resend &r = c.resend;
    r.answer = std::move(answer);
    r.request = std::move(request);
    r.flow = flow;
    r.compact = compact;
    r.tid = tid;
    r.did = did;
    r.rseq = rseq;
    r.cseq = static_cast<uint32_t>(CseqOf(r.request.get()));
    r.intervalMs = kT1;
    int64_t now = NowMs();
    r.giveUpMs = now + 64 * kT1;
    // Over TCP nothing is lost on the way: only the wait for the ACK stays.
    r.nextMs = flow.transport == Transport::Tcp ? r.giveUpMs : now + r.intervalMs;
    core.deadlines.Add(r.nextMs, DeadlineKind::CallResend, c.cid);
    core.WakeForDeadlines();
}

void Calls::StopResend(Call &c) { c.resend = Resend(); }

void Calls::OnTimer(int cid, int64_t dueMs) {
    Call *c = Find(cid);
    if (c == nullptr || c->resend.answer == nullptr || c->resend.nextMs != dueMs) {
        return;  // stale
    }
    Resend &r = c->resend;
    int64_t now = NowMs();
    if (now >= r.giveUpMs) {
        if (r.rseq != 0) {
            StopResend(*c);  // no PRACK: the INVITE's own answer still comes
            return;
        }
        // RFC 3261 13.3.1.4: no ACK for our 2xx, so the dialog ends with a BYE.
        int tid = r.tid;
        int did = r.did;
        MessagePtr request = std::move(r.request);
        StopResend(*c);
        RaiseTaking(EXOSIP_CALL_TIMEOUT, tid, cid, did, std::move(request), nullptr);
        SendBye(*c, did);
        if ((c = Find(cid)) != nullptr) {
            Release(*c, true, tid, nullptr, nullptr);
        }
        return;
    }
    Flow f = r.flow;
    core.transport.SendMessage(r.answer.get(), r.compact, f);
    r.intervalMs = r.rseq != 0 ? r.intervalMs * 2 : std::min(r.intervalMs * 2, kT2);
    r.nextMs = std::min(now + r.intervalMs, r.giveUpMs);
    core.deadlines.Add(r.nextMs, DeadlineKind::CallResend, cid);
}

// --- SDP of a dialog --------------------------------------------------------

sdp_message_t *Calls::RemoteSdp(int did) {
    Call *c = CallOfDialog(did);
    return c != nullptr ? ParseSdp(c->dialogs[did].remoteSdp) : nullptr;
}

sdp_message_t *Calls::LocalSdp(int did) {
    Call *c = CallOfDialog(did);
    return c != nullptr ? ParseSdp(c->dialogs[did].localSdp) : nullptr;
}

sdp_message_t *Calls::RemoteSdpFromTid(int tid) {
    Call *c = CallOfTid(tid);
    if (c == nullptr) {
        return nullptr;
    }
    auto it = c->remoteSdpByTid.find(tid);
    return it != c->remoteSdpByTid.end() ? ParseSdp(it->second) : nullptr;
}

}  // namespace Ua
}  // namespace HalynZoRed
