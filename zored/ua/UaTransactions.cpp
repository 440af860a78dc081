// Transactions over oSIP's state machines, run one at a time (see
// UaTransactions.h), the purpose table of their events, and the answers the
// agent builds.
#include "UaCore.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>

// oSIP's per-transaction timer checks (exported, not in its public headers):
// each returns the timer's event when it is due in the transaction's state.
extern "C" {
osip_event_t *__osip_ict_need_timer_a_event(osip_ict_t *ict, state_t state, int transactionid);
osip_event_t *__osip_ict_need_timer_b_event(osip_ict_t *ict, state_t state, int transactionid);
osip_event_t *__osip_ict_need_timer_d_event(osip_ict_t *ict, state_t state, int transactionid);
osip_event_t *__osip_ist_need_timer_g_event(osip_ist_t *ist, state_t state, int transactionid);
osip_event_t *__osip_ist_need_timer_h_event(osip_ist_t *ist, state_t state, int transactionid);
osip_event_t *__osip_ist_need_timer_i_event(osip_ist_t *ist, state_t state, int transactionid);
osip_event_t *__osip_nict_need_timer_e_event(osip_nict_t *nict, state_t state, int transactionid);
osip_event_t *__osip_nict_need_timer_f_event(osip_nict_t *nict, state_t state, int transactionid);
osip_event_t *__osip_nict_need_timer_k_event(osip_nict_t *nict, state_t state, int transactionid);
osip_event_t *__osip_nist_need_timer_j_event(osip_nist_t *nist, state_t state, int transactionid);
}

namespace HalynZoRed {
namespace Ua {

namespace {

#define HN_NO_CLASS \
    { kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent }
const PurposeEvents kPurposeEvents[static_cast<int>(TxPurpose::Count)] = {
    // OutOfDialog
    {{EXOSIP_MESSAGE_PROCEEDING, EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REDIRECTED, EXOSIP_MESSAGE_REQUESTFAILURE,
      EXOSIP_MESSAGE_SERVERFAILURE, EXOSIP_MESSAGE_GLOBALFAILURE},
     EXOSIP_MESSAGE_REQUESTFAILURE},
    // XHalynNotify: a server transaction, nothing to raise
    {HN_NO_CLASS, kNoEvent},
    // Register: every final answer is a success or a failure, 1xx nothing
    {{kNoEvent, EXOSIP_REGISTRATION_SUCCESS, EXOSIP_REGISTRATION_FAILURE, EXOSIP_REGISTRATION_FAILURE,
      EXOSIP_REGISTRATION_FAILURE, EXOSIP_REGISTRATION_FAILURE},
     EXOSIP_REGISTRATION_FAILURE},
    // Call (our INVITE)
    {{EXOSIP_CALL_PROCEEDING, EXOSIP_CALL_ANSWERED, EXOSIP_CALL_REDIRECTED, EXOSIP_CALL_REQUESTFAILURE,
      EXOSIP_CALL_SERVERFAILURE, EXOSIP_CALL_GLOBALFAILURE},
     EXOSIP_CALL_TIMEOUT},
    // InDialog (our requests inside a call)
    {{EXOSIP_CALL_MESSAGE_PROCEEDING, EXOSIP_CALL_MESSAGE_ANSWERED, EXOSIP_CALL_MESSAGE_REDIRECTED,
      EXOSIP_CALL_MESSAGE_REQUESTFAILURE, EXOSIP_CALL_MESSAGE_SERVERFAILURE, EXOSIP_CALL_MESSAGE_GLOBALFAILURE},
     EXOSIP_CALL_MESSAGE_REQUESTFAILURE},
    // Subscribe
    {{EXOSIP_SUBSCRIPTION_PROCEEDING, EXOSIP_SUBSCRIPTION_ANSWERED, EXOSIP_SUBSCRIPTION_REDIRECTED,
      EXOSIP_SUBSCRIPTION_REQUESTFAILURE, EXOSIP_SUBSCRIPTION_SERVERFAILURE, EXOSIP_SUBSCRIPTION_GLOBALFAILURE},
     EXOSIP_SUBSCRIPTION_NOANSWER},
    // Notification (our NOTIFY in an in-subscription)
    {{EXOSIP_NOTIFICATION_PROCEEDING, EXOSIP_NOTIFICATION_ANSWERED, EXOSIP_NOTIFICATION_REDIRECTED,
      EXOSIP_NOTIFICATION_REQUESTFAILURE, EXOSIP_NOTIFICATION_SERVERFAILURE, EXOSIP_NOTIFICATION_GLOBALFAILURE},
     EXOSIP_NOTIFICATION_NOANSWER},
    // Publish
    {{EXOSIP_MESSAGE_PROCEEDING, EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REDIRECTED, EXOSIP_MESSAGE_REQUESTFAILURE,
      EXOSIP_MESSAGE_SERVERFAILURE, EXOSIP_MESSAGE_GLOBALFAILURE},
     EXOSIP_MESSAGE_REQUESTFAILURE},
};
#undef HN_NO_CLASS

const char *TopBranch(const osip_message_t *msg) {
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    osip_generic_param_t *branch = nullptr;
    if (via == nullptr || osip_via_param_get_byname(via, const_cast<char *>("branch"), &branch) != 0 ||
        branch == nullptr || branch->gvalue == nullptr) {
        return nullptr;
    }
    return branch->gvalue;
}

// Ms from oSIP's clock until t, or -1 when the timer is off.
int64_t MsUntil(const struct timeval &t, const struct timeval &now) {
    if (t.tv_sec == -1) {
        return -1;
    }
    int64_t us = (static_cast<int64_t>(t.tv_sec) - now.tv_sec) * 1000000 + (t.tv_usec - now.tv_usec);
    return us <= 0 ? 0 : (us + 999) / 1000;
}

void Earliest(int64_t &best, const struct timeval &t, const struct timeval &now, bool on) {
    if (!on) {
        return;
    }
    int64_t ms = MsUntil(t, now);
    if (ms >= 0 && (best < 0 || ms < best)) {
        best = ms;
    }
}

}  // namespace

uint64_t FlowKeyOf(const Flow &flow) {
    if (flow.transport == Transport::Tcp) {
        return (uint64_t(1) << 63) | static_cast<uint32_t>(flow.connId);
    }
    return (uint64_t(ntohl(flow.peer.sin_addr.s_addr)) << 16) | ntohs(flow.peer.sin_port);
}

const PurposeEvents &EventsFor(TxPurpose purpose) { return kPurposeEvents[static_cast<int>(purpose)]; }

namespace {
// key = the parts joined, sized once.
void Join(std::string &key, std::initializer_list<const char *> parts) {
    size_t len = 0;
    for (const char *p : parts) {
        len += std::strlen(p);
    }
    key.clear();
    key.reserve(len);
    for (const char *p : parts) {
        key.append(p);
    }
}
}  // namespace

void ClientKeyInto(const osip_message_t *msg, std::string &key) {
    const char *branch = TopBranch(msg);
    if (branch == nullptr || msg->cseq == nullptr || msg->cseq->method == nullptr) {
        key.clear();
        return;
    }
    Join(key, {branch, "|", msg->cseq->method});
}

void ServerKeyInto(const osip_message_t *msg, std::string &key) {
    const char *branch = TopBranch(msg);
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    if (branch == nullptr || msg->sip_method == nullptr) {
        key.clear();
        return;
    }
    const char *method = MSG_IS_ACK(msg) ? "INVITE" : msg->sip_method;
    Join(key, {branch, "|", via->host != nullptr ? via->host : "", ":", via->port != nullptr ? via->port : "", "|",
               method});
}

std::string ClientKey(const osip_message_t *msg) {
    std::string key;
    ClientKeyInto(msg, key);
    return key;
}

std::string ServerKey(const osip_message_t *msg) {
    std::string key;
    ServerKeyInto(msg, key);
    return key;
}

int BuildResponse(const osip_message_t *req, int status, std::string &toTag, const std::string &userAgent,
                  osip_message_t **out) {
    *out = nullptr;
    if (req == nullptr) {
        return OSIP_BADPARAMETER;
    }
    osip_message_t *r = nullptr;
    if (osip_message_init(&r) != 0) {
        return OSIP_NOMEM;
    }
    osip_message_set_version(r, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r, status);
    const char *reason = osip_message_get_reason(status);
    osip_message_set_reason_phrase(r, osip_strdup(reason != nullptr ? reason : "Unknown"));
    osip_list_iterator_t it;
    auto *v = static_cast<osip_via_t *>(osip_list_get_first(const_cast<osip_list_t *>(&req->vias), &it));
    for (; v != nullptr; v = static_cast<osip_via_t *>(osip_list_get_next(&it))) {
        osip_via_t *copy = nullptr;
        if (osip_via_clone(v, &copy) == 0) {
            osip_list_add(&r->vias, copy, -1);
        }
    }
    bool ok = osip_from_clone(req->from, &r->from) == 0 && osip_to_clone(req->to, &r->to) == 0 &&
              osip_call_id_clone(req->call_id, &r->call_id) == 0 && osip_cseq_clone(req->cseq, &r->cseq) == 0;
    if (!ok) {
        osip_message_free(r);
        return OSIP_NOMEM;
    }
    // A dialog this answer may set up keeps the proxies that asked to stay
    // in its path (RFC 3261 12.1.1): without them the far end sends its
    // in-dialog requests to a proxy that cannot route them.
    if (status > 100 && status < 300 && !HasToTag(r)) {
        osip_list_clone(&req->record_routes, &r->record_routes,
                        reinterpret_cast<int (*)(void *, void **)>(&osip_record_route_clone));
    }
    if (status > 100 && !HasToTag(r)) {
        if (toTag.empty()) {
            toTag = RandomHex(12);
        }
        osip_to_set_tag(r->to, osip_strdup(toTag.c_str()));
    }
    if (!userAgent.empty()) {
        osip_message_set_user_agent(r, userAgent.c_str());
    }
    *out = r;
    return OSIP_SUCCESS;
}

namespace {
// oSIP copies a request's From, To and CSeq into each transaction to match
// messages against its own lists, which stay empty here (Adopt frees the
// copies at once): it is given empty stand-ins to copy instead. Its state
// machines read the request itself; the Call-ID stays for its trace.
int InitTransaction(osip_transaction_t **tr, osip_fsm_type_t fsm, osip_t *osip, osip_message_t *msg) {
    char dash[] = "-";
    char one[] = "1";
    osip_from_t from{};
    osip_to_t to{};
    osip_cseq_t cseq{};
    cseq.method = dash;
    cseq.number = one;
    osip_from_t *realFrom = msg->from;
    osip_to_t *realTo = msg->to;
    osip_cseq_t *realCseq = msg->cseq;
    msg->from = &from;
    msg->to = &to;
    msg->cseq = &cseq;
    int rc = osip_transaction_init(tr, fsm, osip, msg);
    msg->from = realFrom;
    msg->to = realTo;
    msg->cseq = realCseq;
    return rc;
}
}  // namespace

int Transactions::Init() { return osip_init(&osip) == 0 ? OSIP_SUCCESS : OSIP_NOMEM; }

void Transactions::FreeAll() {
    for (auto &entry : byId) {
        TxContext *ctx = entry.second;
        if (ctx->tr != nullptr) {
            osip_transaction_set_your_instance(ctx->tr, nullptr);
            osip_transaction_free2(ctx->tr);
        }
        delete ctx;
    }
    byId.clear();
    byKey.clear();
    ready.clear();
    garbage.clear();  // their contexts were in the table
    ended.clear();
    serverCount = 0;
    serverAliveCount = 0;
    waitingPerFlow.clear();
    answered.clear();
    answeredByAge.clear();
    answeredByFlow.clear();
    flowsByAnswered.clear();
    m_released.reset();
    m_releasedTid = 0;
    if (osip != nullptr) {
        osip_release(osip);
        osip = nullptr;
    }
}

TxContext *Transactions::Find(int tid) {
    auto it = byId.find(tid);
    return it == byId.end() || it->second->dead ? nullptr : it->second;
}

TxContext *Transactions::Adopt(osip_transaction_t *tr, osip_fsm_type_t fsm, const std::string &key) {
    // Out of oSIP's lists: they are walked on every lookup and timer check.
    osip_remove_transaction(osip, tr);
    // oSIP's copies of the top Via, the Call-ID and stand-ins for the rest
    // (see InitTransaction) are for its lists, which stay empty here.
    osip_via_free(tr->topvia);
    osip_from_free(tr->from);
    osip_to_free(tr->to);
    osip_call_id_free(tr->callid);
    osip_cseq_free(tr->cseq);
    tr->topvia = nullptr;
    tr->from = nullptr;
    tr->to = nullptr;
    tr->callid = nullptr;
    tr->cseq = nullptr;
    auto *ctx = new TxContext();
    ctx->tid = NextTid();
    ctx->tr = tr;
    ctx->fsm = fsm;
    ctx->key = key;
    osip_transaction_set_your_instance(tr, ctx);
    byId[ctx->tid] = ctx;
    if (!key.empty()) {
        byKey[key] = ctx;
    }
    return ctx;
}

TxContext *Transactions::StartClient(osip_message_t *msg, TxPurpose purpose, const Flow &flow, bool compact,
                                     const TxTags &tags) {
    osip_transaction_t *tr = nullptr;
    osip_fsm_type_t fsm = MSG_IS_INVITE(msg) ? ICT : NICT;
    if (InitTransaction(&tr, fsm, osip, msg) != 0 || tr == nullptr) {
        osip_message_free(msg);
        return nullptr;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &flow.peer.sin_addr, ip, sizeof ip);
    if (fsm == NICT) {
        osip_nict_set_destination(tr->nict_context, osip_strdup(ip), ntohs(flow.peer.sin_port));
        // Timer K only absorbs retransmitted answers, which no transaction
        // hears of anyway: ended at once, an answer repeated later is a
        // stray one and dropped the same, and nothing waits T4 in memory.
        tr->nict_context->timer_k_length = 0;
    } else {
        osip_ict_set_destination(tr->ict_context, osip_strdup(ip), ntohs(flow.peer.sin_port));
    }
    TxContext *ctx = Adopt(tr, fsm, ClientKey(msg));
    ctx->purpose = purpose;
    ctx->rid = tags.rid;
    ctx->cid = tags.cid;
    ctx->did = tags.did;
    ctx->sid = tags.sid;
    ctx->nid = tags.nid;
    ctx->request = msg;
    ctx->callersRequest = !core.OnSipThread();
    ctx->compact = compact;
    ctx->flow = flow;
    Feed(ctx, osip_new_outgoing_sipmessage(msg));
    return ctx;
}

TxContext *Transactions::StartServer(osip_event_t *evt, const Flow &from) {
    uint64_t flowKey = FlowKeyOf(from);
    auto waiting = waitingPerFlow.find(flowKey);
    size_t ofFlow = waiting != waitingPerFlow.end() ? waiting->second : 0;
    if (serverCount >= kMaxServerTransactions || serverAliveCount - answered.size() >= kMaxServerTransactionsAlive ||
        ofFlow >= kMaxServerTransactionsPerFlow) {
        UaLog(LogKind::ServerTxCap, 1, "%zu server transactions are outstanding (%zu of its flow): a %s is refused",
              serverCount, ofFlow, evt->sip->sip_method);
        return nullptr;
    }
    osip_fsm_type_t fsm = MSG_IS_INVITE(evt->sip) ? IST : NIST;
    osip_transaction_t *tr = nullptr;
    if (InitTransaction(&tr, fsm, osip, evt->sip) != 0 || tr == nullptr) {
        return nullptr;
    }
    TxContext *ctx = Adopt(tr, fsm, ServerKey(evt->sip));
    ++serverCount;
    ++serverAliveCount;
    ++waitingPerFlow[flowKey];
    ctx->flowKey = flowKey;
    ctx->flow = from;
    ctx->request = evt->sip;
    ctx->createdMs = NowMs();
    core.deadlines.Add(ctx->createdMs + Core::s_serverAnswerTimeoutMs.load(), DeadlineKind::ServerAnswer, ctx->tid);
    osip_transaction_add_event(tr, evt);
    MarkReady(ctx);
    return ctx;
}

bool Transactions::Dispatch(osip_event_t *evt) {
    // Looked up in a buffer this thread reuses: most messages find their
    // transaction, and none needs a key of its own for that.
    thread_local std::string key;
    if (MSG_IS_RESPONSE(evt->sip)) {
        ClientKeyInto(evt->sip, key);
    } else {
        ServerKeyInto(evt->sip, key);
    }
    if (key.empty()) {
        return false;
    }
    auto it = byKey.find(key);
    if (it == byKey.end() || it->second->dead) {
        auto done = MSG_IS_REQUEST(evt->sip) ? answered.find(key) : answered.end();
        if (done == answered.end()) {
            return false;
        }
        // A retransmission of a request we answered: the same answer again.
        Flow flow = done->second.flow;
        core.transport.SendOnFlow(done->second.bytes.data(), done->second.bytes.size(), flow, true);
        osip_event_free(evt);
        return true;
    }
    TxContext *ctx = it->second;
    bool client = ctx->fsm == NICT || ctx->fsm == ICT;
    if (client != MSG_IS_RESPONSE(evt->sip)) {
        return false;
    }
    osip_transaction_add_event(ctx->tr, evt);
    MarkReady(ctx);
    return true;
}

void Transactions::MarkReady(TxContext *ctx) {
    if (!ctx->ready) {
        ctx->ready = true;
        ready.push_back(ctx->tid);
    }
}

void Transactions::Feed(TxContext *ctx, osip_event_t *evt) {
    osip_transaction_add_event(ctx->tr, evt);
    MarkReady(ctx);
}

void Transactions::ServerAnswered(TxContext *ctx) {
    // Answered, it waits no more: only its retransmission time is left.
    if (!ctx->finalSent) {
        --serverCount;
        auto w = waitingPerFlow.find(ctx->flowKey);
        if (w != waitingPerFlow.end() && --w->second == 0) {
            waitingPerFlow.erase(w);
        }
    }
    ctx->finalSent = true;
}

void Transactions::Execute(TxContext *ctx) {
    osip_transaction_t *tr = ctx->tr;
    osip_event_t *evt = nullptr;
    while (!ctx->dead && (evt = static_cast<osip_event_t *>(osip_fifo_tryget(tr->transactionff))) != nullptr) {
        osip_transaction_execute(tr, evt);
    }
    if (!ctx->dead && ctx->fsm == NIST && tr->state == NIST_COMPLETED && !ctx->answerSent.empty()) {
        // Completed: all it does for 64*T1 is answer retransmissions, which
        // the answer's bytes do; the transaction and both messages go now.
        KeepAnswer(ctx);
        Kill(ctx);
        return;
    }
    if (!ctx->dead && ctx->fsm == NICT && tr->state == NICT_COMPLETED && tr->nict_context != nullptr &&
        tr->nict_context->timer_k_length == 0) {
        // Its final answer is in and timer K waits nothing: over now, not
        // after one more trip through the deadline queue.
        Kill(ctx);
        return;
    }
    if (!ctx->dead) {
        Schedule(ctx);
    }
}

void Transactions::KeepAnswer(TxContext *ctx) {
    if (answered.size() >= kMaxAnsweredKept && !flowsByAnswered.empty()) {
        // Full: the flow keeping the most gives up its oldest.
        auto hog = answeredByFlow.find(flowsByAnswered.rbegin()->second);
        if (hog != answeredByFlow.end() && !hog->second.empty()) {
            std::pair<std::string, uint64_t> oldest = hog->second.front();
            DropAnswered(oldest.first, oldest.second);
        }
    }
    auto old = answered.find(ctx->key);
    if (old != answered.end()) {
        DropAnswered(old->first, old->second.seq);
    }
    AnsweredTx &a = answered[ctx->key];
    ++serverAliveCount;
    a.bytes = std::move(ctx->answerSent);
    a.flow = ctx->flow;
    a.flowKey = ctx->flowKey;
    a.seq = ++answeredSeq;
    int64_t forgetAt = NowMs() + Core::s_serverAnswerTimeoutMs.load();
    bool wasEmpty = answeredByAge.empty();
    answeredByAge.push_back({forgetAt, {ctx->key, a.seq}});
    if (answeredByAge.size() > 2 * kMaxAnsweredKept) {
        // Mostly entries of answers forgotten early: keep the ages bounded.
        std::deque<std::pair<int64_t, std::pair<std::string, uint64_t>>> live;
        for (auto &entry : answeredByAge) {
            auto k = answered.find(entry.second.first);
            if (k != answered.end() && k->second.seq == entry.second.second) {
                live.push_back(std::move(entry));
            }
        }
        answeredByAge.swap(live);
    }
    auto &order = answeredByFlow[a.flowKey];
    flowsByAnswered.erase({order.size(), a.flowKey});
    order.push_back({ctx->key, a.seq});
    flowsByAnswered.insert({order.size(), a.flowKey});
    if (wasEmpty) {
        core.deadlines.Add(forgetAt, DeadlineKind::ForgetAnswered, 0);
    }
}

void Transactions::DropAnswered(const std::string &key, uint64_t seq) {
    auto a = answered.find(key);
    if (a == answered.end() || a->second.seq != seq) {
        return;
    }
    uint64_t flowKey = a->second.flowKey;
    answered.erase(a);
    --serverAliveCount;
    auto f = answeredByFlow.find(flowKey);
    if (f == answeredByFlow.end()) {
        return;
    }
    auto &order = f->second;
    flowsByAnswered.erase({order.size(), flowKey});
    // Its entry is the oldest of its flow almost always: answers share one lifetime.
    if (!order.empty() && order.front().second == seq) {
        order.pop_front();
    } else {
        for (auto it = order.begin(); it != order.end(); ++it) {
            if (it->second == seq) {
                order.erase(it);
                break;
            }
        }
    }
    if (order.empty()) {
        answeredByFlow.erase(f);
    } else {
        flowsByAnswered.insert({order.size(), flowKey});
    }
}

void Transactions::ForgetAnswered(int64_t nowMs) {
    while (!answeredByAge.empty() && answeredByAge.front().first <= nowMs) {
        DropAnswered(answeredByAge.front().second.first, answeredByAge.front().second.second);
        answeredByAge.pop_front();
    }
    if (!answeredByAge.empty()) {
        core.deadlines.Add(answeredByAge.front().first, DeadlineKind::ForgetAnswered, 0);
    }
}

MessagePtr Transactions::TakeRequest(TxContext *ctx, bool final) {
    osip_transaction_t *tr = ctx->tr;
    bool client = ctx->fsm == NICT || ctx->fsm == ICT;
    if (final && client && tr != nullptr && ctx->request != nullptr && tr->orig_request == ctx->request) {
        // Nothing of a client transaction reads its request once it has its
        // final answer (an ICT's ACK to 3xx-6xx is made before).
        MessagePtr taken(ctx->request);
        tr->orig_request = nullptr;
        ctx->request = nullptr;
        if (ctx->callersRequest) {
            MarkCallersMessage(taken.get());
        }
        return taken;
    }
    return CloneMessage(ctx->request);
}

MessagePtr Transactions::TakeResponse(TxContext *ctx, const osip_message_t *response) {
    osip_transaction_t *tr = ctx->tr;
    bool client = ctx->fsm == NICT || ctx->fsm == ICT;
    if (client && tr != nullptr && response != nullptr && tr->last_response == response) {
        // A client transaction keeps its last answer only to free it.
        tr->last_response = nullptr;
        return MessagePtr(const_cast<osip_message_t *>(response));
    }
    return CloneMessage(response);
}

MessagePtr Transactions::TakeAnsweredRequest(int tid) {
    if (m_releasedTid != tid || tid == 0) {
        return MessagePtr();
    }
    m_releasedTid = 0;
    return std::move(m_released);
}

void Transactions::RunReady() {
    // Callbacks may make further transactions ready (a kill after a final
    // answer, a retry): run until none is left.
    std::vector<int> nested;
    std::vector<int> &now = m_runDepth == 0 ? m_running : nested;
    ++m_runDepth;
    for (int round = 0; round < 8 && !ready.empty(); ++round) {
        now.clear();
        now.swap(ready);
        for (int tid : now) {
            auto it = byId.find(tid);
            if (it == byId.end()) {
                continue;
            }
            it->second->ready = false;
            Execute(it->second);
        }
    }
    now.clear();
    --m_runDepth;
    CollectGarbage();
}

void Transactions::Schedule(TxContext *ctx) {
    struct timeval now {};
    osip_gettimeofday(&now, nullptr);
    osip_transaction_t *tr = ctx->tr;
    state_t st = tr->state;
    int64_t ms = -1;
    switch (ctx->fsm) {
    case NICT:
        if (tr->nict_context != nullptr) {
            bool running = st == NICT_TRYING || st == NICT_PROCEEDING;
            Earliest(ms, tr->nict_context->timer_e_start, now, running);
            Earliest(ms, tr->nict_context->timer_f_start, now, running);
            Earliest(ms, tr->nict_context->timer_k_start, now, st == NICT_COMPLETED);
        }
        break;
    case NIST:
        if (tr->nist_context != nullptr) {
            Earliest(ms, tr->nist_context->timer_j_start, now, st == NIST_COMPLETED);
        }
        break;
    case ICT:
        if (tr->ict_context != nullptr) {
            Earliest(ms, tr->ict_context->timer_a_start, now, st == ICT_CALLING);
            Earliest(ms, tr->ict_context->timer_b_start, now, st == ICT_CALLING);
            Earliest(ms, tr->ict_context->timer_d_start, now, st == ICT_COMPLETED);
        }
        break;
    case IST:
        if (tr->ist_context != nullptr) {
            Earliest(ms, tr->ist_context->timer_g_start, now, st == IST_COMPLETED);
            Earliest(ms, tr->ist_context->timer_h_start, now, st == IST_COMPLETED);
            Earliest(ms, tr->ist_context->timer_i_start, now, st == IST_CONFIRMED);
        }
        break;
    }
    if (ms < 0) {
        ctx->timerDueMs = 0;
        return;
    }
    int64_t due = NowMs() + ms + 1;  // oSIP fires strictly after its instant
    if (due != ctx->timerDueMs) {
        ctx->timerDueMs = due;
        core.deadlines.Add(due, DeadlineKind::TxTimers, ctx->tid);
    }
}

void Transactions::RunTimers(int tid) {
    TxContext *ctx = Find(tid);
    if (ctx == nullptr || ctx->timerDueMs == 0 || ctx->timerDueMs > NowMs()) {
        return;  // stale: an earlier or later entry stands for it
    }
    osip_transaction_t *tr = ctx->tr;
    osip_event_t *evts[3] = {nullptr, nullptr, nullptr};
    switch (ctx->fsm) {
    case NICT:
        evts[0] = __osip_nict_need_timer_e_event(tr->nict_context, tr->state, tr->transactionid);
        evts[1] = __osip_nict_need_timer_f_event(tr->nict_context, tr->state, tr->transactionid);
        evts[2] = __osip_nict_need_timer_k_event(tr->nict_context, tr->state, tr->transactionid);
        break;
    case NIST:
        evts[0] = __osip_nist_need_timer_j_event(tr->nist_context, tr->state, tr->transactionid);
        break;
    case ICT:
        evts[0] = __osip_ict_need_timer_a_event(tr->ict_context, tr->state, tr->transactionid);
        evts[1] = __osip_ict_need_timer_b_event(tr->ict_context, tr->state, tr->transactionid);
        evts[2] = __osip_ict_need_timer_d_event(tr->ict_context, tr->state, tr->transactionid);
        break;
    case IST:
        evts[0] = __osip_ist_need_timer_g_event(tr->ist_context, tr->state, tr->transactionid);
        evts[1] = __osip_ist_need_timer_h_event(tr->ist_context, tr->state, tr->transactionid);
        evts[2] = __osip_ist_need_timer_i_event(tr->ist_context, tr->state, tr->transactionid);
        break;
    }
    int64_t before = ctx->timerDueMs;
    ctx->timerDueMs = 0;
    bool any = false;
    for (osip_event_t *e : evts) {
        if (e != nullptr) {
            osip_transaction_add_event(tr, e);
            any = true;
        }
    }
    Execute(ctx);
    if (!any && !ctx->dead && ctx->timerDueMs != 0 && ctx->timerDueMs <= before) {
        // oSIP's clock is behind ours by a hair: look again shortly, never spin.
        ctx->timerDueMs = NowMs() + 2;
        core.deadlines.Add(ctx->timerDueMs, DeadlineKind::TxTimers, ctx->tid);
    }
}

void Transactions::OnKill(osip_transaction_t *tr) {
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx == nullptr || ctx->dead) {
        return;
    }
    ctx->dead = true;
    garbage.push_back(ctx);
}

void Transactions::Kill(TxContext *ctx) { OnKill(ctx->tr); }

void Transactions::CollectGarbage() {
    if (garbage.empty()) {
        return;
    }
    std::vector<TxContext *> &now = m_collecting;
    now.clear();
    now.swap(garbage);
    int64_t nowMs = NowMs();
    for (TxContext *ctx : now) {
        if (ctx->fsm == NICT || ctx->fsm == ICT) {
            if (ctx->challenged) {  // only a challenge can be retried from its event
                ended[ctx->tid] = {ctx->compact, nowMs + kServerAnswerTimeoutMs};
                core.deadlines.Add(nowMs + kServerAnswerTimeoutMs, DeadlineKind::ForgetEnded, ctx->tid);
            }
        } else {
            --serverAliveCount;
            if (!ctx->finalSent) {
                ServerAnswered(ctx);  // its count goes as if answered
            } else if (ctx->fsm == NIST && ctx->tr->orig_request != nullptr) {
                // Answered and over: an event about it may take the request.
                m_released.reset(ctx->tr->orig_request);
                ctx->tr->orig_request = nullptr;
                m_releasedTid = ctx->tid;
            }
        }
        auto k = byKey.find(ctx->key);
        if (k != byKey.end() && k->second == ctx) {
            byKey.erase(k);
        }
        byId.erase(ctx->tid);
        osip_transaction_t *tr = ctx->tr;
        core.ForgetCompact(tr->orig_request);
        core.ForgetCompact(tr->last_response);
        osip_transaction_set_your_instance(tr, nullptr);
        osip_transaction_free2(tr);
        delete ctx;
    }
    now.clear();
}

void Transactions::RaiseAnswer(TxContext *ctx, const osip_message_t *response) {
    if (ctx->purpose == TxPurpose::Call || ctx->purpose == TxPurpose::InDialog) {
        core.calls.OnClientAnswer(ctx, response);  // dialogs decide the ids and events
        return;
    }
    int code = response->status_code;
    if (code >= 200) {
        if (ctx->finalSeen) {
            return;
        }
        ctx->finalSeen = true;
    }
    int cls = code / 100 - 1;
    if (cls < 0 || cls > 5) {
        return;
    }
    eXosip_event_type_t type = EventsFor(ctx->purpose).byClass[cls];
    if (code == 401 || code == 407) {
        ctx->challenged = true;
    }
    if (code >= 200 && !core.OnClientFinal(ctx, response)) {
        return;
    }
    if (type == kNoEvent) {
        return;
    }
    // A NICT with its final answer only waits to absorb retransmissions:
    // the event takes both messages instead of copies.
    MessagePtr req = TakeRequest(ctx, code >= 200);
    MessagePtr resp = TakeResponse(ctx, response);
    core.PushEvent(NewEventTaking(type, ctx, req.release(), resp.release()));
}

void Transactions::RaiseTimeout(TxContext *ctx) {
    if (ctx->purpose == TxPurpose::Call || ctx->purpose == TxPurpose::InDialog) {
        core.calls.OnClientAnswer(ctx, nullptr);
        return;
    }
    if (ctx->finalSeen) {
        return;
    }
    ctx->finalSeen = true;
    if (!core.OnClientFinal(ctx, nullptr)) {
        return;
    }
    eXosip_event_type_t type = EventsFor(ctx->purpose).timeout;
    if (type != kNoEvent) {
        core.PushEvent(NewEventTaking(type, ctx, TakeRequest(ctx, true).release(), nullptr));
    }
}

void Transactions::OnClientMessage(int type, osip_transaction_t *tr, osip_message_t *msg) {
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx == nullptr) {
        return;
    }
    if (type == OSIP_NICT_STATUS_TIMEOUT || type == OSIP_ICT_STATUS_TIMEOUT || msg == nullptr) {
        RaiseTimeout(ctx);
        return;
    }
    core.LearnFromAnswer(ctx, msg);
    RaiseAnswer(ctx, msg);
}

void Transactions::Fail(TxContext *ctx) {
    RaiseTimeout(ctx);
    Kill(ctx);
}

void Transactions::OnTransportError(osip_transaction_t *tr, int) {
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx != nullptr && (ctx->fsm == NICT || ctx->fsm == ICT)) {
        RaiseTimeout(ctx);
    }
}

void Transactions::FailOnConn(int connId) {
    std::vector<TxContext *> hit;
    for (auto &entry : byId) {
        TxContext *ctx = entry.second;
        if ((ctx->fsm == NICT || ctx->fsm == ICT) && !ctx->dead && ctx->flow.transport == Transport::Tcp &&
            ctx->flow.connId == connId && !ctx->finalSeen) {
            hit.push_back(ctx);
        }
    }
    for (TxContext *ctx : hit) {
        Fail(ctx);
    }
}

int Transactions::OnSend(osip_transaction_t *tr, osip_message_t *msg, const char *host, int port) {
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx == nullptr || msg == nullptr) {
        return -1;
    }
    Flow flow = ctx->flow;
    TransportLayer &t = core.transport;
    if (MSG_IS_RESPONSE(msg)) {
        // Answers go where oSIP says (received/rport of the top Via): a
        // literal address, never a name to resolve on this thread.
        sockaddr_in dest{};
        bool haveDest = host != nullptr && port > 0 && port <= 65535 && ParseLiteral(host, port, dest);
        if (flow.transport == Transport::Udp || t.conns.find(flow.connId) == t.conns.end()) {
            if (!haveDest) {
                return -1;
            }
            flow.peer = dest;
            flow.connId = 0;
        }
    }
    bool compact = MSG_IS_REQUEST(msg) ? ctx->compact : ctx->compactAnswer;
    // A NIST's final answer over UDP is all it keeps once completed.
    bool keep = ctx->fsm == NIST && MSG_IS_RESPONSE(msg) && msg->status_code >= 200 && flow.transport == Transport::Udp;
    std::string *written = keep ? &ctx->answerSent : nullptr;
    if (m_captureInto != nullptr && msg == m_captureFor) {
        written = m_captureInto;
        m_captureFor = nullptr;
        m_captureInto = nullptr;
    }
    int rc = t.SendMessage(msg, compact, flow, written);
    if (ctx == static_cast<TxContext *>(osip_transaction_get_your_instance(tr))) {
        ctx->flow.connId = flow.connId;
    }
    return rc;
}

}  // namespace Ua
}  // namespace HalynZoRed
