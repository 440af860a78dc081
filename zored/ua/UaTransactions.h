// Transactions: the glue to oSIP's state machines and our context of each.
// oSIP's own transaction lists stay empty: every incoming message goes
// straight to its transaction through an index on the top Via branch and
// the method (RFC 3261 17.1.3, 17.2.3), and only transactions that have
// events or due timers are run, so no step costs more as transactions pile up.
#pragma once

#include "UaMessage.h"
#include "UaTransport.h"
#include "zored.ua/eXosip.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace HalynZoRed {
namespace Ua {

class Core;

// RFC 3261 timers, ms.
constexpr int kT1 = 500;
constexpr int kT2 = 4000;
// Server transactions the application leaves unanswered are dropped after 64*T1.
constexpr int kServerAnswerTimeoutMs = 64 * kT1;
// A ringing INVITE waits this long for its final answer, from its arrival; 480 after it.
constexpr int kRingingAnswerTimeoutMs = 180000;
// Server transactions waiting for the application's answer at once;
// requests beyond are answered 503 without a transaction. One flow may hold
// at most three quarters of them: the service's one flow keeps most of the
// room, and another flow still gets in.
constexpr size_t kMaxServerTransactions = HALYN_UA_MAX_WAITING_REQUESTS;
constexpr size_t kMaxServerTransactionsPerFlow = kMaxServerTransactions / 4 * 3;
// oSIP server transactions alive at once (INVITEs and the unanswered);
// beyond, 503 as well.
constexpr size_t kMaxServerTransactionsAlive = HALYN_UA_MAX_ANSWERED_REQUESTS;
// Answered requests whose answer is kept 64*T1 (over UDP) for their
// retransmissions: only the answer's bytes stay. Past this many, the oldest
// answer of the flow keeping the most is forgotten, so no flow is refused
// for another's traffic.
constexpr size_t kMaxAnsweredKept = HALYN_UA_MAX_ANSWERED_REQUESTS;

// What a transaction is for; the table in UaTransactions.cpp says which
// events its answers and time-outs raise.
enum class TxPurpose {
    OutOfDialog,   // MESSAGE, NOTIFY, OPTIONS sent or received outside dialogs
    XHalynNotify,  // out-of-dialog NOTIFY accepted for the service (43, did 0)
    Register,
    Call,
    InDialog,
    Subscribe,
    Notification,
    Publish,  // our PUBLISH: the out-of-dialog events, seen by its context first
    Count
};

struct PurposeEvents {
    eXosip_event_type_t byClass[6];  // 1xx .. 6xx
    eXosip_event_type_t timeout;
};
const PurposeEvents &EventsFor(TxPurpose purpose);
constexpr eXosip_event_type_t kNoEvent = EXOSIP_EVENT_COUNT;

// The usage ids a client transaction's events carry, named by what it is for.
struct TxTags {
    int rid = 0, cid = 0, did = 0, sid = 0, nid = 0;
    static TxTags Registration(int rid) {
        TxTags t;
        t.rid = rid;
        return t;
    }
    static TxTags Call(int cid, int did = 0) {
        TxTags t;
        t.cid = cid;
        t.did = did;
        return t;
    }
    static TxTags Subscription(int sid, int did) {
        TxTags t;
        t.sid = sid;
        t.did = did;
        return t;
    }
    static TxTags Notification(int did, int nid) {
        TxTags t;
        t.did = did;
        t.nid = nid;
        return t;
    }
};

// Our side of one oSIP transaction (kept in its your_instance pointer).
struct TxContext {
    int tid = 0;
    osip_transaction_t *tr = nullptr;
    osip_fsm_type_t fsm = NICT;
    TxPurpose purpose = TxPurpose::OutOfDialog;
    osip_message_t *request = nullptr;  // owned by the oSIP transaction
    std::string key;                    // in the index
    bool compact = false;               // our request
    bool callersRequest = false;        // client: built by an application thread
    bool compactAnswer = false;         // our answers (server)
    Flow flow;
    std::string toTag;               // server: our To-tag, fixed for every answer
    bool finalSent = false;          // server: a final answer was handed over
    bool provisionalSent = false;    // server INVITE: a 1xx went out
    int64_t ringingDueMs = 0;        // server INVITE: its RingingBound deadline, from the first 1xx
    int64_t createdMs = 0;           // server: when the request came
    bool finalSeen = false;          // client: a final answer or failure was reported
    bool challenged = false;         // client: a 401 or 407 came
    bool ready = false;              // in the list of transactions with events
    bool dead = false;               // handed to the garbage
    int64_t timerDueMs = 0;          // the TxTimers deadline queued for it, 0 when none
    int rid = 0, cid = 0, did = 0, sid = 0, nid = 0;
    uint64_t flowKey = 0;    // server: the flow it counts against
    std::string answerSent;  // server (NIST): the final answer as written, for its retransmissions
};

// What an answered request keeps for its retransmissions: the answer's
// bytes and where they went.
struct AnsweredTx {
    std::string bytes;
    Flow flow;
    uint64_t flowKey = 0;
    uint64_t seq = 0;
};

// A challenged client transaction's facts kept a while after it ended, for
// retries from its event (eXosip_default_action).
struct EndedClientTx {
    bool compact;
    int64_t forgetAtMs;
};

struct Transactions {
    explicit Transactions(Core &core) : core(core) {}
    Core &core;

    osip_t *osip = nullptr;
    std::unordered_map<int, TxContext *> byId;
    std::unordered_map<std::string, TxContext *> byKey;
    std::vector<int> ready;
    std::vector<TxContext *> garbage;
    std::unordered_map<int, EndedClientTx> ended;
    size_t serverCount = 0;       // unanswered server transactions
    size_t serverAliveCount = 0;  // all server transactions, the answered ones kept as their answers included
    std::unordered_map<uint64_t, size_t> waitingPerFlow;  // unanswered ones by flow
    // Answered requests (see kMaxAnsweredKept), by server key; their ages
    // overall and by flow, and the flows by how many they keep.
    std::unordered_map<std::string, AnsweredTx> answered;
    std::deque<std::pair<int64_t, std::pair<std::string, uint64_t>>> answeredByAge;  // forget-at, key, seq
    std::unordered_map<uint64_t, std::deque<std::pair<std::string, uint64_t>>> answeredByFlow;
    std::set<std::pair<size_t, uint64_t>> flowsByAnswered;
    uint64_t answeredSeq = 0;

    int Init();
    void FreeAll();
    TxContext *Find(int tid);

    // A client transaction for msg (taken) towards dest; null on failure
    // (msg then freed).
    TxContext *StartClient(osip_message_t *msg, TxPurpose purpose, const Flow &flow, bool compact, const TxTags &tags);
    // A server transaction for the request of evt (taken on success).
    TxContext *StartServer(osip_event_t *evt, const Flow &from);
    // Hands an incoming message to its transaction; false when none matches
    // (evt is then still the caller's).
    bool Dispatch(osip_event_t *evt);
    // Queues an outgoing answer or request event for ctx and runs it.
    void Feed(TxContext *ctx, osip_event_t *evt);
    void ServerAnswered(TxContext *ctx);

    // Runs every transaction with events, then frees the ended ones.
    void RunReady();
    void RunTimers(int tid);
    void Kill(TxContext *ctx);
    void Fail(TxContext *ctx);  // client: failure event, then kill
    void FailOnConn(int connId);
    void CollectGarbage();
    // The ForgetAnswered deadline: answers past their time go.
    void ForgetAnswered(int64_t nowMs);

    // For an event: the messages of a client transaction, handed over when
    // the transaction is done with them (final is set for a final answer or
    // a time-out), else copied.
    MessagePtr TakeRequest(TxContext *ctx, bool final);
    MessagePtr TakeResponse(TxContext *ctx, const osip_message_t *response);
    // The request of the server transaction tid once it was answered and
    // ended, handed over; null when it has not ended (copy it then).
    MessagePtr TakeAnsweredRequest(int tid);

    // While set, the bytes msg goes out as the first time are copied into
    // *into (null, null: no more).
    void CaptureSent(const osip_message_t *msg, std::string *into) {
        m_captureFor = msg;
        m_captureInto = into;
    }

    // oSIP callbacks.
    int OnSend(osip_transaction_t *tr, osip_message_t *msg, const char *host, int port);
    void OnClientMessage(int type, osip_transaction_t *tr, osip_message_t *msg);
    void OnKill(osip_transaction_t *tr);
    void OnTransportError(osip_transaction_t *tr, int error);

private:
    TxContext *Adopt(osip_transaction_t *tr, osip_fsm_type_t fsm, const std::string &key);
    void KeepAnswer(TxContext *ctx);
    void DropAnswered(const std::string &key, uint64_t seq);
    // Per-step buffers, reused (a nested run uses its own).
    std::vector<int> m_running;
    std::vector<TxContext *> m_collecting;
    int m_runDepth = 0;
    MessagePtr m_released;  // the request of the last answered server transaction that ended
    int m_releasedTid = 0;
    const osip_message_t *m_captureFor = nullptr;
    std::string *m_captureInto = nullptr;
    void MarkReady(TxContext *ctx);
    void Execute(TxContext *ctx);
    void Schedule(TxContext *ctx);
    void RaiseAnswer(TxContext *ctx, const osip_message_t *response);
    void RaiseTimeout(TxContext *ctx);
};

// The flow a request came on, as the budgets count it.
uint64_t FlowKeyOf(const Flow &flow);

// Index keys: client by branch and CSeq method; server by branch, sent-by
// and method (an ACK goes to its INVITE).
std::string ClientKey(const osip_message_t *msg);
std::string ServerKey(const osip_message_t *msg);
// The same into key, reusing its memory ("" when msg has none).
void ClientKeyInto(const osip_message_t *msg, std::string &key);
void ServerKeyInto(const osip_message_t *msg, std::string &key);

// A response for request built by the agent: Vias, From, To (with toTag,
// made when empty, for codes above 100), Call-ID, CSeq, the User-Agent.
int BuildResponse(const osip_message_t *request, int status, std::string &toTag, const std::string &userAgent,
                  osip_message_t **out);

}  // namespace Ua
}  // namespace HalynZoRed
