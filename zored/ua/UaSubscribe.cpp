// The subscription usages (see UaSubscribe.h).
#include "UaCore.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace HalynZoRed {
namespace Ua {

// Both caps are read afresh for each new SUBSCRIBE, so a lowered value holds back later ones and
// leaves subscriptions already alive in place. With a cap of N, the Nth is accepted and the next
// one refused.
std::atomic<size_t> InSubscriptions::s_maxPerRegistration{kMaxInSubscriptionsPerRegistration};
std::atomic<size_t> InSubscriptions::s_maxOverall{kMaxInSubscriptions};

namespace {

// An event that names no transaction, only a usage's ids.
eXosip_event_t *UsageEvent(eXosip_event_type_t type, int sid, int did, MessagePtr request) {
    // A throwaway context on the stack: only sid and did are filled in and the rest keeps its
    // defaults. release() hands the request over to the event.
    TxContext ids;
    ids.sid = sid;
    ids.did = did;
    return NewEventTaking(type, &ids, request.release(), nullptr);
}

// Checks of a SUBSCRIBE from outside; the status to refuse it with, or 0.
int CheckIncomingSubscribe(const osip_message_t *req) {
    // The full header name and the compact one are tried in turn, so the request is refused only
    // when neither holds a valid event.
    if (!IsValidEvent(HeaderOf(req, "Event").c_str()) && !IsValidEvent(HeaderOf(req, "o").c_str())) {
        return 489;  // Bad Event (RFC 6665 8.2.1)
    }
    // Expires is optional: a negative result means it is absent, which passes. A header that is
    // present must parse as a count; how much of it is used is bounded later, where ExpiresOf is
    // given kMaxSubscribeExpiresS.
    osip_header_t *h = nullptr;
    if (osip_message_get_expires(req, 0, &h) >= 0 && (h == nullptr || ParseCount(h->hvalue, LONG_MAX) < 0)) {
        return 400;
    }
    int accepts = osip_list_size(&req->accepts);
    if (accepts > 16) {
        return 400;
    }
    // Sums the text of all Accept values, so many short ones are bounded as well as one long one.
    // The loop stops at the first value that is invalid or takes the sum over the limit.
    size_t acceptLength = 0;
    for (int i = 0; i < accepts; ++i) {
        auto *a = static_cast<osip_accept_t *>(osip_list_get(&req->accepts, i));
        char *text = nullptr;
        if (a == nullptr || osip_accept_to_str(a, &text) != 0 || text == nullptr) {
            osip_free(text);
            return 400;
        }
        // Both the check and the length need the text, so they come before it is freed.
        bool ok = IsValidAccept(text);
        acceptLength += std::strlen(text);
        osip_free(text);
        if (!ok || acceptLength > kMaxAcceptLength) {
            return 400;
        }
    }
    osip_contact_t *c = nullptr;
    if (osip_message_get_contact(req, 0, &c) < 0 || c == nullptr || c->url == nullptr || c->url->host == nullptr) {
        return 400;  // the dialog needs a remote target
    }
    return 0;
}

// The first Contact of msg as text, "" when it has none.
std::string ContactText(const osip_message_t *msg) {
    // text stays null unless the conversion succeeds in filling it, so the one osip_free at the
    // end serves every path.
    std::string contact;
    osip_contact_t *c = nullptr;
    char *text = nullptr;
    if (osip_message_get_contact(msg, 0, &c) >= 0 && c != nullptr && osip_contact_to_str(c, &text) == 0 &&
        text != nullptr) {
        contact = text;
    }
    osip_free(text);
    return contact;
}

// The full name wins over the compact one. The value comes back as written, parameters included,
// which is why callers compare it with SameEvent and not as plain strings.
std::string EventOf(const osip_message_t *msg) {
    std::string e = HeaderOf(msg, "Event");
    return e.empty() ? HeaderOf(msg, "o") : e;
}

}  // namespace

// --- subscriptions we make ---

int Subscriptions::BuildInitial(osip_message_t **out, const char *to, const char *from, const char *route,
                                const char *event, int expires) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    // Both ends of the range are accepted: 0 asks for no lasting subscription, and
    // kMaxSubscribeExpiresS itself is still allowed.
    if (!IsValidEvent(event) || expires < 0 || expires > kMaxSubscribeExpiresS) {
        return OSIP_BADPARAMETER;
    }
    osip_message_t *msg = nullptr;
    int rc = core.outOfDialog.BuildRequest(&msg, "SUBSCRIBE", to, from, route);
    if (rc != OSIP_SUCCESS) {
        return rc;
    }
    osip_message_set_header(msg, "Event", event);
    SetExpires(msg, expires);
    // The Contact is derived from the request, so the request has to be built first. *out is set
    // only after this step, so on failure the caller has nothing to free.
    std::string contact = core.ContactForRequest(msg);
    if (osip_message_set_contact(msg, contact.c_str()) != 0) {
        osip_message_free(msg);
        return OSIP_SYNTAXERROR;
    }
    *out = msg;
    return OSIP_SUCCESS;
}

// Takes msg whatever the result and returns the new sid, or a negative error. A To tag is refused
// because it would place the request inside an existing dialog; refreshes go through SendRefresh.
int Subscriptions::SendInitial(osip_message_t *msg) {
    if (msg == nullptr || !MSG_IS_SUBSCRIBE(msg) || msg->from == nullptr || msg->to == nullptr ||
        msg->cseq == nullptr || msg->cseq->number == nullptr || !TagOf(msg->to).empty() ||
        !IsValidEvent(EventOf(msg).c_str())) {
        core.ForgetCompact(msg);
        osip_message_free(msg);
        return OSIP_BADPARAMETER;
    }
    // One Call-ID may belong to one subscription only, since OnFinal and OnEarlyNotify find theirs
    // by it. The From tag is required because it becomes localTag, which an early NOTIFY must
    // carry in its To.
    std::string callId = CallIdOf(msg);
    if (callId.empty() || TagOf(msg->from).empty() || m_byCallId.count(callId) != 0) {
        core.ForgetCompact(msg);
        osip_message_free(msg);
        return OSIP_BADPARAMETER;
    }
    int sid = NextSid();
    // The record goes into both maps before anything is sent: Send looks the sid up again after
    // the request has left and fails when it is not there. If sending fails, Forget takes both
    // entries out again.
    Subscription &sub = m_bySid[sid];
    sub.sid = sid;
    sub.callId = callId;
    sub.localTag = TagOf(msg->from);
    sub.event = EventOf(msg);
    sub.compact = core.TakeCompact(msg);
    m_byCallId[callId] = sid;
    int tid = Send(sub, msg);
    if (tid < 0) {
        Forget(sid);
        return tid;
    }
    return sid;
}

// Sends a first SUBSCRIBE, a refresh or a credential retry, and records what went out for
// LastRequest. It takes msg and returns the tid or a negative error. sid and compact are copied
// first, because subIn may be gone by the time SendRequest returns.
int Subscriptions::Send(Subscription &subIn, osip_message_t *msg) {
    int sid = subIn.sid;
    bool compact = subIn.compact;
    // Compact names would not all read back as the headers they stand for:
    // such a subscription keeps a copy of the message.
    MessagePtr copy = compact ? CloneMessage(msg) : MessagePtr();
    if (compact && copy == nullptr) {
        osip_message_free(msg);
        return OSIP_NOMEM;
    }
    // Read now, because msg belongs to the transaction layer once it is sent.
    unsigned long cseq = CseqOf(msg);
    std::string bytes;
    // The capture writes into the local bytes, so it is switched off again right after the send,
    // before this method can return and leave it pointing at a dead string.
    core.tx.CaptureSent(compact ? nullptr : msg, &bytes);
    int tid = core.SendRequest(msg, TxPurpose::Subscribe, compact ? 1 : 0, TxTags::Subscription(sid, subIn.did));
    core.tx.CaptureSent(nullptr, nullptr);
    // The lock may have been let go while a name was resolved.
    auto it = m_bySid.find(sid);
    if (tid < 0 || it == m_bySid.end()) {
        return tid < 0 ? tid : OSIP_WRONG_STATE;
    }
    if (!compact && bytes.empty()) {
        if (TxContext *ctx = core.FindTx(tid)) {
            copy = CloneMessage(ctx->request);  // not written: kept as it is
        }
    }
    // Taken from the new lookup, not from subIn. The failures above return before this point, so
    // they leave the previous SUBSCRIBE's bytes and CSeq as they were.
    Subscription &sub = it->second;
    sub.lastSent = std::move(bytes);
    sub.last = std::move(copy);
    sub.sent = !sub.lastSent.empty() || sub.last != nullptr;
    sub.lastCseq = cseq;
    sub.round.retryDue = false;
    return tid;
}

// Prefers the kept copy and otherwise parses the stored bytes. The result is the caller's own and
// may be null, either because nothing was sent yet or because the bytes do not parse, so callers
// must check it.
MessagePtr Subscriptions::LastRequest(const Subscription &sub) const {
    if (sub.last != nullptr) {
        return CloneMessage(sub.last.get());
    }
    if (sub.lastSent.empty()) {
        return MessagePtr();
    }
    // The parser reads from a padded copy but is told the real length, so the padding does not
    // count as part of the message.
    std::string padded = PaddedForParse(sub.lastSent);
    osip_message_t *m = nullptr;
    if (osip_message_init(&m) != 0) {
        return MessagePtr();
    }
    // Owned from here on, so a failed parse frees the half-filled message too.
    MessagePtr read(m);
    if (osip_message_parse(m, padded.c_str(), sub.lastSent.size()) != 0) {
        return MessagePtr();
    }
    return read;
}

// The usage has to be checked before usageId is used: in a dialog of an in-subscription that
// number is a nid, and nid 4 would otherwise lead to the unrelated subscription with sid 4.
Subscription *Subscriptions::FindByDid(int did) {
    Dialog *d = did > 0 ? core.dialogs.Find(did) : nullptr;
    if (d == nullptr || d->usage != DialogUsage::Subscription) {
        return nullptr;
    }
    auto it = m_bySid.find(d->usageId);
    return it == m_bySid.end() ? nullptr : &it->second;
}

int Subscriptions::BuildRefresh(int did, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    Subscription *sub = FindByDid(did);
    if (sub == nullptr) {
        return OSIP_NOTFOUND;
    }
    // Find can be dereferenced without a check, because FindByDid has just found the same dialog
    // under the same lock.
    return core.dialogs.BuildRequest(*core.dialogs.Find(did), "SUBSCRIBE", out);
}

// Takes msg whatever the result and returns OSIP_SUCCESS, not the tid. Call-ID and From tag must
// be the subscription's own, so a message built for another dialog is refused with
// OSIP_BADPARAMETER.
int Subscriptions::SendRefresh(int did, osip_message_t *msg) {
    Subscription *sub = FindByDid(did);
    if (sub == nullptr || msg == nullptr || !MSG_IS_SUBSCRIBE(msg) || msg->cseq == nullptr ||
        msg->cseq->number == nullptr || CallIdOf(msg) != sub->callId || TagOf(msg->from) != sub->localTag) {
        core.ForgetCompact(msg);
        osip_message_free(msg);
        return sub == nullptr ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    // A caller may name another package only in a new subscription.
    if (!EventOf(msg).empty() && !SameEvent(EventOf(msg).c_str(), sub->event.c_str())) {
        core.ForgetCompact(msg);
        osip_message_free(msg);
        return OSIP_BADPARAMETER;
    }
    // Set again for each message, since a refresh may be compact where the first SUBSCRIBE was
    // not. The new credential round belongs to requests of the application; AutomaticAction calls
    // Send directly and so stays within the current round.
    sub->compact = core.TakeCompact(msg);
    sub->round.NewRound();
    int tid = Send(*sub, msg);
    return tid < 0 ? tid : OSIP_SUCCESS;
}

// An unknown sid does nothing, so callers need not check first. The dialog and the Call-ID entry
// go before the record, because sub refers into the map and is dead after the erase.
void Subscriptions::Forget(int sid) {
    auto it = m_bySid.find(sid);
    if (it == m_bySid.end()) {
        return;
    }
    Subscription &sub = it->second;
    if (sub.did != 0) {
        core.dialogs.Free(sub.did);
    }
    m_byCallId.erase(sub.callId);
    m_bySid.erase(it);
}

// Accepts a sid or a did and tries the sid first. If 3 is both the sid of one subscription and the
// did of another, the one with sid 3 goes.
int Subscriptions::Remove(int id) {
    if (m_bySid.count(id) != 0) {
        Forget(id);
        return OSIP_SUCCESS;
    }
    if (Subscription *sub = FindByDid(id)) {
        Forget(sub->sid);
        return OSIP_SUCCESS;
    }
    return OSIP_NOTFOUND;
}

void Subscriptions::AutomaticAction() {
    // The sids are collected first and each is looked up again, because Send may let the lock go
    // and the map may change meanwhile, which would spoil an iterator held across the loop.
    std::vector<int> due;
    for (auto &entry : m_bySid) {
        if (entry.second.round.Due() && entry.second.sent) {
            due.push_back(entry.first);
        }
    }
    for (int sid : due) {
        auto it = m_bySid.find(sid);
        if (it == m_bySid.end()) {
            continue;
        }
        Subscription &sub = it->second;
        MessagePtr last = LastRequest(sub);
        MessagePtr msg = last != nullptr ? sub.round.Retry(core.auth, last.get()) : MessagePtr();
        if (msg == nullptr) {
            continue;  // no credentials for that realm
        }
        // The retry needs a CSeq above the last SUBSCRIBE and above anything else sent in the
        // dialog. With lastCseq 5 it is 6, but if the dialog has already reached 7 it becomes 8.
        // The dialog stores the number so that its next request goes higher still.
        unsigned long cseq = sub.lastCseq + 1;
        Dialog *d = sub.did != 0 ? core.dialogs.Find(sub.did) : nullptr;
        if (d != nullptr) {
            if (d->localCseq >= cseq) {
                cseq = d->localCseq + 1UL;
            }
            d->localCseq = static_cast<uint32_t>(cseq);
        }
        RenumberForRetry(msg.get(), cseq);
        Send(sub, msg.release());
    }
}

bool Subscriptions::OnFinal(TxContext *ctx, const osip_message_t *response) {
    // The subscription is found by the Call-ID of our own request, so this works before any dialog
    // exists. A context without a request counts as not found.
    auto byCall = ctx->request != nullptr ? m_byCallId.find(CallIdOf(ctx->request)) : m_byCallId.end();
    auto it = byCall != m_byCallId.end() ? m_bySid.find(byCall->second) : m_bySid.end();
    if (it == m_bySid.end()) {
        return false;  // removed: its answers are nobody's
    }
    Subscription &sub = it->second;
    ctx->sid = sub.sid;
    ctx->did = sub.did;
    // A time-out leaves the subscription in place; the ids set above are all the event needs.
    if (response == nullptr) {
        return true;
    }
    int code = response->status_code;
    // The challenge is kept so that AutomaticAction can answer it with credentials later.
    if (code == 401 || code == 407) {
        sub.round.Keep(response);
        return true;
    }
    // Other refusals change nothing here: the record stays until Remove or a terminating NOTIFY
    // takes it away.
    if (code < 200 || code >= 300) {
        return true;
    }
    // The first 2xx makes the dialog, unless a NOTIFY overtook it and OnEarlyNotify already did.
    // An early dialog is confirmed, and a later 2xx, as to a refresh, only updates the remote
    // target.
    Dialog *d = sub.did != 0 ? core.dialogs.Find(sub.did) : nullptr;
    if (d == nullptr) {
        d = core.dialogs.CreateAsUac(ctx->request, response, ctx->flow, DialogUsage::Subscription, sub.sid);
        if (d != nullptr) {
            sub.did = d->did;
        }
    } else if (d->state == DialogState::Early) {
        core.dialogs.Confirm(*d, response);
    } else {
        core.dialogs.TargetRefresh(*d, response);
    }
    // Set a second time because the did copied above was still 0 if the dialog was made just now.
    ctx->did = sub.did;
    return true;
}

bool Subscriptions::OnEarlyNotify(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    if (!MethodIs(req, "NOTIFY")) {
        return false;
    }
    auto byCall = m_byCallId.find(CallIdOf(req));
    auto it = byCall != m_byCallId.end() ? m_bySid.find(byCall->second) : m_bySid.end();
    if (it == m_bySid.end()) {
        return false;
    }
    Subscription &sub = it->second;
    // With a did the dialog exists and the NOTIFY is not an early one. Otherwise it must name our
    // From tag in its To and carry the same event, as the Call-ID alone does not prove that it
    // answers this SUBSCRIBE.
    if (sub.did != 0 || !sub.sent || TagOf(req->to) != sub.localTag ||
        !SameEvent(EventOf(req).c_str(), sub.event.c_str())) {
        return false;
    }
    // Our Contact, read back from the SUBSCRIBE only here: a NOTIFY before
    // the 200 is rare.
    MessagePtr last = LastRequest(sub);
    std::string contact = last != nullptr ? ContactText(last.get()) : std::string();
    // The NOTIFY makes the dialog as their request would (RFC 6665 4.1.2.4):
    // its Record-Route in order and its Contact; our CSeq goes on from the
    // SUBSCRIBE.
    Dialog *d = core.dialogs.CreateAsUas(req, sub.localTag, contact, from, DialogUsage::Subscription, sub.sid);
    if (d == nullptr) {
        return false;
    }
    d->localCseq = static_cast<uint32_t>(sub.lastCseq);
    d->remoteCseqSet = false;  // OnNotify takes this NOTIFY's number
    // Has to be set before OnNotify: if this NOTIFY ends the subscription, Forget frees the dialog
    // by this did.
    sub.did = d->did;
    OnNotify(evt, from, sub, *d);
    return true;
}

void Subscriptions::OnInDialog(osip_event_t *evt, const Flow &from, Dialog &d) {
    // For these dialogs usageId is the sid. The dialog may outlast a usable record, so a missing
    // one is answered 481 like a wrong method.
    auto it = m_bySid.find(d.usageId);
    if (it == m_bySid.end() || !MethodIs(evt->sip, "NOTIFY")) {
        core.Refuse(evt, 481, from, "no usage of this dialog takes it");
        return;
    }
    OnNotify(evt, from, it->second, d);
}

void Subscriptions::OnNotify(osip_event_t *evt, const Flow &from, Subscription &sub, Dialog &d) {
    osip_message_t *req = evt->sip;
    if (!SameEvent(EventOf(req).c_str(), sub.event.c_str())) {
        core.Refuse(evt, 489, from, "another event package than the subscription's");
        return;
    }
    // The event is checked before Admit, and the target is refreshed only after it, so a NOTIFY
    // refused at either step does not move the dialog's remote target.
    TxContext *ctx = core.dialogs.Admit(d, evt, from);
    if (ctx == nullptr) {
        return;
    }
    core.dialogs.TargetRefresh(d, req);
    ctx->sid = sub.sid;
    ctx->did = d.did;
    // The event is made while ctx still exists, and sid, did and tid are copied for the same
    // reason: sending the 200 may end the transaction, and neither ctx nor the references are used
    // after it.
    eXosip_event_t *e = NewEvent(EXOSIP_SUBSCRIPTION_NOTIFY, ctx, nullptr, nullptr);
    int sid = sub.sid;
    int did = d.did;
    int tid = ctx->tid;
    core.SendAnswer(tid, 200, nullptr);
    if (e == nullptr) {
        return;
    }
    // Answered, the transaction ends (its answer's bytes stay for
    // retransmissions) and hands the NOTIFY over; else the event has a copy.
    MessagePtr taken = core.tx.TakeAnsweredRequest(tid);
    if (taken == nullptr) {
        if (TxContext *alive = core.tx.Find(tid)) {
            taken = CloneMessage(alive->request);
        }
    }
    e->request = taken.release();
    snprintf(e->textinfo, sizeof e->textinfo, "%s", "NOTIFY");
    ParseSubscriptionState(e->request, e->ss_status, e->ss_reason);
    // Read before the push, which gives the event away.
    bool terminated = e->ss_status == EXOSIP_SUBCRSTATE_TERMINATED;
    core.PushEvent(e);
    // The NOTIFY is reported first and the closing event after it. LastRequest reads the record,
    // so the closing event has to be built before Forget erases it.
    auto it = m_bySid.find(sid);
    if (terminated && it != m_bySid.end()) {
        core.PushEvent(UsageEvent(EXOSIP_SUBSCRIPTION_CLOSED, sid, did, LastRequest(it->second)));
        Forget(sid);
    }
}

// Clears the records only; unlike Forget, it does not free their dialogs.
void Subscriptions::FreeAll() {
    m_bySid.clear();
    m_byCallId.clear();
}

// --- subscriptions made to us ---

void InSubscriptions::OnNew(osip_event_t *evt, const Flow &from) {
    osip_message_t *req = evt->sip;
    auto refuse = [&](int code, const char *why) { core.Refuse(evt, code, from, why); };
    if (int code = CheckIncomingSubscribe(req)) {
        refuse(code, "malformed or out of bounds");
        return;
    }
    // Stays empty when the Request-URI has no line parameter; such requests share the count kept
    // under the empty key.
    std::string line;
    osip_uri_param_t *p = nullptr;
    if (osip_uri_uparam_get_byname(req->req_uri, const_cast<char *>("line"), &p) == 0 && p != nullptr &&
        p->gvalue != nullptr) {
        line = p->gvalue;
    }
    // Only our registrations' lines get a count of their own: fresh ones
    // would each open one.
    if (!line.empty() && !core.registrations.HasLine(line)) {
        refuse(404, "no registration of ours has this line");
        return;
    }
    if (m_byDid.size() >= s_maxOverall.load()) {
        refuse(503, "too many subscriptions");
        return;
    }
    // find and not [], so a refused request leaves no empty entry behind. The count goes up only
    // once the dialog has been made.
    auto counted = m_perLine.find(line);
    if (counted != m_perLine.end() && counted->second >= s_maxPerRegistration.load()) {
        refuse(503, "too many subscriptions to this registration");
        return;
    }
    // The Call-ID stays mapped until Remove, because OnFinal uses it to match the answers to our
    // NOTIFYs.
    std::string callId = CallIdOf(req);
    if (m_byCallId.count(callId) != 0) {
        refuse(482, "a subscription with this Call-ID is being made");  // a merged request (RFC 3261 8.2.2.2)
        return;
    }
    // From here on the request has a server transaction, so a later failure is answered through
    // its tid and no longer through refuse.
    TxContext *ctx = core.StartServerOr503(evt, from);
    if (ctx == nullptr) {
        return;
    }
    // Chosen before the dialog is made, so that the answer's To tag and the dialog's local tag are
    // the same.
    ctx->toTag = RandomHex(12);
    std::string contact = core.ContactFor(req->req_uri->username, from.transport, &from.peer, "");
    int nid = NextNid();
    Dialog *d = core.dialogs.CreateAsUas(req, ctx->toTag, contact, from, DialogUsage::InSubscription, nid);
    if (d == nullptr) {
        core.SendAnswer(ctx->tid, 500, nullptr);
        return;
    }
    InSubscription &in = m_byDid[d->did];
    in.did = d->did;
    in.nid = nid;
    in.event = EventOf(req);
    in.line = line;
    in.initialTid = ctx->tid;
    // Negative when the SUBSCRIBE has no Expires. BuildNotify uses it for NOTIFYs sent before any
    // 2xx has set the real end.
    in.askedS = ExpiresOf(req, kMaxSubscribeExpiresS);
    m_perLine[line]++;
    m_byCallId[callId] = in.did;
    ctx->did = in.did;
    ctx->nid = nid;
    // Unanswered, it goes a little after its transaction.
    Arm(in, NowMs() + Core::s_serverAnswerTimeoutMs.load() + 1000);
    core.PushEvent(NewEvent(EXOSIP_IN_SUBSCRIPTION_NEW, ctx, req, nullptr));
}

void InSubscriptions::OnInDialog(osip_event_t *evt, const Flow &from, Dialog &d) {
    osip_message_t *req = evt->sip;
    auto refuse = [&](int code, const char *why) { core.Refuse(evt, code, from, why); };
    auto it = m_byDid.find(d.did);
    if (it == m_byDid.end() || !MethodIs(req, "SUBSCRIBE")) {
        refuse(481, "no usage of this dialog takes it");
        return;
    }
    // A refresh is reported as the same event type as a new SUBSCRIBE, but with the did and nid
    // already known. The record itself is not touched here: its period moves only when SendAnswer
    // sends a 2xx, so a refused refresh keeps the old end.
    InSubscription &in = it->second;
    if (int code = CheckIncomingSubscribe(req)) {
        refuse(code, "malformed or out of bounds");
        return;
    }
    if (!SameEvent(EventOf(req).c_str(), in.event.c_str())) {
        refuse(489, "another event package than the subscription's");
        return;
    }
    TxContext *ctx = core.dialogs.Admit(d, evt, from);
    if (ctx == nullptr) {
        return;
    }
    core.dialogs.TargetRefresh(d, req);
    // In a dialog the tag is already fixed, so the answer reuses it instead of drawing a new one.
    ctx->toTag = d.localTag;
    ctx->did = in.did;
    ctx->nid = in.nid;
    core.PushEvent(NewEvent(EXOSIP_IN_SUBSCRIPTION_NEW, ctx, req, nullptr));
}

// Accepts only a non-INVITE server transaction holding a SUBSCRIBE, so the tid of a SUBSCRIBE we
// sent, or of another method, is turned away. *out is written only on success.
InSubscription *InSubscriptions::ForTransaction(int tid, TxContext **out) {
    TxContext *ctx = core.FindTx(tid);
    if (ctx == nullptr || ctx->fsm != NIST || ctx->request == nullptr || !MSG_IS_SUBSCRIBE(ctx->request)) {
        return nullptr;
    }
    auto it = m_byDid.find(ctx->did);
    if (it == m_byDid.end()) {
        return nullptr;
    }
    *out = ctx;
    return &it->second;
}

int InSubscriptions::BuildAnswer(int tid, int status, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    TxContext *ctx = nullptr;
    InSubscription *in = ForTransaction(tid, &ctx);
    if (in == nullptr) {
        return OSIP_NOTFOUND;
    }
    int rc = core.BuildAnswer(tid, status, out);
    // Only a 2xx carries the Contact and the period; any other status goes back as the core built
    // it.
    if (rc != OSIP_SUCCESS || status < 200 || status >= 300) {
        return rc;
    }
    Dialog *d = core.dialogs.Find(in->did);
    if (d != nullptr && !d->localContact.empty()) {
        osip_message_set_contact(*out, d->localContact.c_str());
    }
    // The proposal grants what was asked, and an explicit 0 stays 0. Only a request without
    // Expires gets kDefaultSubscribeExpiresS. The application may change it before sending.
    long asked = ExpiresOf(ctx->request, kMaxSubscribeExpiresS);
    SetExpires(*out, static_cast<int>(asked >= 0 ? asked : kDefaultSubscribeExpiresS));
    return OSIP_SUCCESS;
}

int InSubscriptions::SendAnswer(int tid, int status, osip_message_t *answer) {
    TxContext *ctx = nullptr;
    InSubscription *in = ForTransaction(tid, &ctx);
    if (in == nullptr) {
        core.ForgetCompact(answer);
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    // The status of a given message wins over the argument. Without a message, 101 to 699 get one
    // built here; other values go on to the core with none.
    int code = answer != nullptr ? answer->status_code : status;
    if (answer == nullptr && code >= 101 && code <= 699) {
        int rc = BuildAnswer(tid, code, &answer);
        if (rc != OSIP_SUCCESS) {
            return rc;
        }
    }
    // Everything needed later is read before the send, which takes the answer and may end ctx and
    // the record.
    int did = in->did;
    bool initial = in->initialTid == tid;
    long granted = -1;
    if (answer != nullptr && code >= 200 && code < 300) {
        // The answer's own Expires counts first. If 3600 was asked and the answer says 600, 600 is
        // granted; if the answer says nothing, 3600; if neither does, the default.
        granted = ExpiresOf(answer, kMaxSubscribeExpiresS);
        if (granted < 0) {
            long asked = ExpiresOf(ctx->request, kMaxSubscribeExpiresS);
            granted = asked >= 0 ? asked : kDefaultSubscribeExpiresS;
        }
    }
    int rc = core.SendAnswer(tid, code, answer);
    if (rc != OSIP_SUCCESS || code < 200) {
        return rc;
    }
    auto it = m_byDid.find(did);
    if (it == m_byDid.end()) {
        return rc;
    }
    InSubscription &live = it->second;
    // A final answer has gone out, so Expire no longer has to wait for this transaction.
    if (initial) {
        live.initialTid = 0;
    }
    if (code >= 300) {
        // Only the refusal of the first SUBSCRIBE removes the record. After a refused refresh the
        // subscription runs on to the end already granted.
        if (initial) {
            Remove(did);  // refused: there is no subscription
        }
        return rc;
    }
    if (Dialog *d = core.dialogs.Find(did)) {
        // We are the answering side, so there is no response to learn from and null is passed.
        core.dialogs.Confirm(*d, nullptr);
    }
    int64_t now = NowMs();
    // Granted seconds become milliseconds: 600 puts the end 600000 ms from now. With 0 it ends at
    // once, yet the record stays for the extra time added below.
    live.expiresAtMs = now + granted * 1000;
    // Forgotten a while after it ran out, so a terminating NOTIFY still finds it.
    Arm(live, live.expiresAtMs + Core::s_serverAnswerTimeoutMs.load());
    return rc;
}

int InSubscriptions::BuildNotify(int did, int state, int reason, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    auto it = m_byDid.find(did);
    Dialog *d = core.dialogs.Find(did);
    if (it == m_byDid.end() || d == nullptr) {
        return OSIP_NOTFOUND;
    }
    InSubscription &in = it->second;
    // Before a 2xx the period asked for, or the default, stands in. Afterwards the time left is
    // rounded up: 1500 ms gives 2 s and 1 ms gives 1 s, so 0 appears only when the period is
    // really over.
    long remaining = in.askedS >= 0 ? in.askedS : kDefaultSubscribeExpiresS;
    if (in.expiresAtMs != 0) {
        int64_t ms = in.expiresAtMs - NowMs();
        remaining = ms > 0 ? static_cast<long>((ms + 999) / 1000) : 0;
    }
    // An empty text means the state is not one we can express. It is made before the request, so
    // there is no message to free on that path.
    std::string text = SubscriptionStateText(state, reason, remaining);
    if (text.empty()) {
        return OSIP_BADPARAMETER;
    }
    int rc = core.dialogs.BuildRequest(*d, "NOTIFY", out);
    if (rc != OSIP_SUCCESS) {
        return rc;
    }
    osip_message_set_header(*out, "Event", in.event.c_str());
    osip_message_set_header(*out, "Subscription-State", text.c_str());
    return OSIP_SUCCESS;
}

// Takes msg whatever the result. Sending a NOTIFY that says terminated does not remove anything
// here; the record goes with Remove or Expire.
int InSubscriptions::SendNotify(int did, osip_message_t *msg) {
    auto it = m_byDid.find(did);
    Dialog *d = core.dialogs.Find(did);
    if (it == m_byDid.end() || d == nullptr || msg == nullptr || !MSG_IS_NOTIFY(msg) || CallIdOf(msg) != d->callId ||
        TagOf(msg->from) != d->localTag) {
        core.ForgetCompact(msg);
        osip_message_free(msg);
        return it == m_byDid.end() || d == nullptr ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    int nid = it->second.nid;
    int tid = core.SendRequest(msg, TxPurpose::Notification, -1, TxTags::Notification(did, nid));
    return tid < 0 ? tid : OSIP_SUCCESS;
}

bool InSubscriptions::OnFinal(TxContext *ctx, const osip_message_t *response) {
    (void)response;
    // Matched by Call-ID, so the answer to a NOTIFY still finds its ids. The status is not looked
    // at, and the record is left as it is.
    auto byCall = ctx->request != nullptr ? m_byCallId.find(CallIdOf(ctx->request)) : m_byCallId.end();
    if (byCall == m_byCallId.end()) {
        return false;  // removed: its answers are nobody's
    }
    auto it = m_byDid.find(byCall->second);
    if (it == m_byDid.end()) {
        return false;
    }
    ctx->did = it->second.did;
    ctx->nid = it->second.nid;
    return true;
}

int InSubscriptions::Remove(int did) {
    auto it = m_byDid.find(did);
    if (it == m_byDid.end()) {
        return OSIP_NOTFOUND;
    }
    InSubscription &in = it->second;
    // The count entry is erased when its last subscription goes, so m_perLine holds only lines in
    // use. This needs in.line, so it comes before the record is erased.
    auto line = m_perLine.find(in.line);
    if (line != m_perLine.end() && --line->second == 0) {
        m_perLine.erase(line);
    }
    // The Call-ID is kept in the dialog and not in the record, so it must be read before the
    // dialog is freed.
    if (Dialog *d = core.dialogs.Find(did)) {
        m_byCallId.erase(d->callId);
        core.dialogs.Free(did);
    }
    m_byDid.erase(it);
    return OSIP_SUCCESS;
}

// Earlier deadlines are not withdrawn. dueMs remembers the newest, and Expire ignores the others
// when they fire. The wake-up lets a deadline nearer than the current wait be noticed.
void InSubscriptions::Arm(InSubscription &in, int64_t dueMs) {
    in.dueMs = dueMs;
    core.deadlines.Add(dueMs, DeadlineKind::InSubscriptionExpiry, in.did);
    core.WakeForDeadlines();
}

void InSubscriptions::Expire(int did, int64_t dueMs) {
    auto it = m_byDid.find(did);
    if (it == m_byDid.end() || it->second.dueMs != dueMs) {
        return;  // stale: a later answer moved it
    }
    // initialTid is non-zero only until the first final answer. While that transaction lives, the
    // check is put off in steps of one second; once it is gone, the record goes too.
    if (it->second.initialTid != 0 && core.FindTx(it->second.initialTid) != nullptr) {
        Arm(it->second, dueMs + 1000);  // its transaction still waits for an answer
        return;
    }
    Remove(did);  // silently: unanswered, or not refreshed in time
}

// All three maps go together, since a Call-ID or count left behind would make OnNew refuse new
// subscriptions for ones that no longer exist.
void InSubscriptions::FreeAll() {
    m_byDid.clear();
    m_byCallId.clear();
    m_perLine.clear();
}

}  // namespace Ua
}  // namespace HalynZoRed
