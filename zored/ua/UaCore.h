// The SIP user agent's core: one process-wide agent over libosip2 with its
// own thread ("Halyn SIP"), joining the transport, the transactions, the
// authenticator, the event queue, the deadline queue and the usages.
// Everything in Core is guarded by the agent's recursive lock (eXosip_lock);
// the event queue has its own small lock and the hooks are atomic pairs, so
// those may be used without it.
#pragma once

#include "UaAuth.h"
#include "UaCall.h"
#include "UaDeadlines.h"
#include "UaDialog.h"
#include "UaEvents.h"
#include "UaLog.h"
#include "UaOutOfDialog.h"
#include "UaPublish.h"
#include "UaRegister.h"
#include "UaSubscribe.h"
#include "UaSubscribeText.h"
#include "UaSystem.h"
#include "UaText.h"
#include "UaTransactions.h"
#include "UaTransport.h"
#include "zored.ua/eXosip.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace HalynZoRed {
namespace Ua {

class Core {
public:
    Core();
    ~Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    int Init();
    void Quit();
    int ExecuteStep();
    int SetOption(int opt, const void *value);
    int SetUserAgent(const char *text);
    int ListenAddr(int transport, const char *addr, int port, int family);
    int SetSocket(int transport, int fd, int port);
    void Masquerade(const char *ip, int port);

    // Our Contact for user over transport t towards dest (null: the default
    // route): the guessed local address (on UDP the address a registrar saw,
    // when option 2 learned one), or the masquerade address when that one is
    // private; ";transport=tcp" on TCP. Extra URI parameters follow
    // the port (e.g. ";line=...").
    std::string ContactFor(const char *user, Transport t, const sockaddr_in *dest, const std::string &uriParams) const;
    // Our Contact for a request we send: its From user, over its Via's
    // transport, towards its next hop when that is an address.
    std::string ContactForRequest(const osip_message_t *msg, const std::string &uriParams = std::string()) const;
    // Starts a client transaction for msg; compact: 1 or 0, or -1 for the
    // flag set on the message. The tid, or <0 (msg freed). May release the
    // agent's lock while a host name is resolved.
    // tags: the ids its events carry (INVITE and CANCEL only go with a call's).
    int SendRequest(osip_message_t *msg, TxPurpose purpose, int compact = -1, const TxTags &tags = TxTags());
    int BuildAnswer(int tid, int status, osip_message_t **out);
    int SendAnswer(int tid, int status, osip_message_t *answer);
    // Answers request without a transaction (refusals, overload).
    void AnswerStateless(const osip_message_t *request, int status, const Flow &to);
    // Refuses evt's request: answered without a transaction (a flood of
    // refusals leaves nothing behind), logged with why, evt freed.
    void Refuse(osip_event_t *evt, int status, const Flow &to, const char *why);
    // A server transaction for evt, or null once evt was refused with 503.
    TxContext *StartServerOr503(osip_event_t *evt, const Flow &from);

    // Events.
    void PushEvent(eXosip_event_t *evt);
    static eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                                    const osip_message_t *response) {
        return Ua::NewEvent(type, ctx, request, response);
    }
    std::shared_ptr<EventQueue> Events() const { return m_events; }
    // The queue is full: an event made now is dropped when pushed.
    bool EventsFull() const { return m_events != nullptr && m_events->Size() >= kMaxQueuedEvents; }
    void Wake();  // control fd write + wake-up hook
    // Wakes the SIP thread when the deadline queue now holds something due
    // before the end of its current sleep; calls the wake-up hook always.
    void WakeForDeadlines();

    // Compact flags of messages not yet handed to a transaction.
    void SetCompact(osip_message_t *msg, bool on);
    bool TakeCompact(osip_message_t *msg);
    void ForgetCompact(osip_message_t *msg);

    // Senders whose out-of-dialog requests are accepted (registrar and proxy
    // flows); others get 403.
    void AddTrustedPeer(in_addr_t addr);
    void RemoveTrustedPeer(in_addr_t addr);
    // Trust that no REGISTER gave: counted, each pin needs its unpin.
    void PinTrustedPeer(in_addr_t addr, bool pin);
    bool IsTrusted(const Flow &flow) const;

    // UDP flows that get the 4-byte keep-alive "jaK\0" every option-1
    // interval (registrar flows); kind 3 for the hooks, no outbound filter.
    void AddKeepAliveFlow(const sockaddr_in &dest);
    void RemoveKeepAliveFlow(const sockaddr_in &dest);

    // A datagram or TCP frame that arrived: ParseIncoming, then OnParsed.
    void OnIncoming(const char *data, size_t len, const Flow &from);
    // What needs none of the agent's state: the checks, the parse and the
    // Via noted with where a request came from. Null when dropped (logged).
    // Runs without the lock. trusted: whether the sender is (a multipart
    // body of a stranger is not parsed).
    static osip_event_t *ParseIncoming(const char *data, size_t len, const Flow &from, bool trusted);
    // A parsed message (taken) on its way to its transaction or usage.
    void OnParsed(osip_event_t *evt, const Flow &from);
    // Option 2: the received/rport a registrar saw for our UDP flow.
    void LearnFromAnswer(const TxContext *ctx, const osip_message_t *response);
    // A client transaction's final answer (null: time-out) seen by its
    // usage first; false when its event is to be dropped.
    bool OnClientFinal(TxContext *ctx, const osip_message_t *response);
    void AddCommonHeaders(osip_message_t *msg) const;
    // Our Via for a request over t (branch z9hG4bK + random, rport with
    // option 7), the local address towards dest (null: the default route).
    int AddVia(osip_message_t *msg, Transport t, const sockaddr_in *dest) const;
    const std::string &UserAgent() const { return m_userAgent; }
    bool UseRport() const { return m_useRport; }

    // The calling thread is the agent's own.
    bool OnSipThread() const { return m_sipThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    uint16_t UdpPort() const { return transport.udpBoundPort; }
    uint16_t TcpPort() const { return transport.tcpBoundPort; }
    TxContext *FindTx(int tid) { return tx.Find(tid); }

    TransportLayer transport;
    Transactions tx;
    Authenticator auth;
    DeadlineQueue deadlines;
    OutOfDialog outOfDialog;
    Registrations registrations;
    Publications publications;
    Dialogs dialogs;
    Calls calls;
    Subscriptions subscriptions;
    InSubscriptions inSubscriptions;

    static std::atomic<bool> s_trustAllSenders;       // test seam
    static std::atomic<int> s_serverAnswerTimeoutMs;  // kServerAnswerTimeoutMs; shorter in tests
    // How long an INVITE that has a provisional answer may wait for its
    // final one (kRingingAnswerTimeoutMs), from its arrival; 480 after it.
    // Read at the first provisional answer.
    static std::atomic<int> s_ringingAnswerTimeoutMs;
    static std::atomic<Resolver> s_resolver;  // ResolveWithSystem; a blocking one in tests

private:
    void StartThreadIfNeeded();
    void ThreadMain();
    int PollTimeoutMs();
    void RunDeadlines();
    void OnIncomingResponse(osip_event_t *evt);
    // A request for one of our dialogs (or a NOTIFY before its dialog);
    // false when it is none (evt is then still the caller's).
    bool RouteInDialog(osip_event_t *evt, const Flow &from);

    friend struct TransportLayer;
    int m_ctlFd = -1;
    int64_t m_pollUntilMs = 0;  // end of the SIP thread's sleep, 0 while it runs
    std::shared_ptr<EventQueue> m_events;
    std::thread m_thread;
    std::atomic<std::thread::id> m_sipThread{};  // m_thread's, readable while quit joins it
    std::atomic<bool> m_stop{false};

    // Options.
    int m_keepAliveMs = 0;
    int m_learnPort = 0;
    bool m_useRport = true;
    std::string m_userAgent;
    std::string m_tunnelProxy, m_tunnelOutbound;
    int m_tunnelPort = 0;
    std::string m_masqIp;
    int m_masqPort = 0;
    std::string m_learnedHost;  // from REGISTER answers, with option 2 set
    int m_learnedPort = 0;
    int64_t m_keepAliveDueMs = 0;  // the KeepAlive deadline that counts

    std::unordered_set<const osip_message_t *> m_compact;
    std::unordered_set<in_addr_t> m_trusted;
    std::unordered_map<in_addr_t, int> m_pinned;
};

// The one agent between eXosip_init and eXosip_quit, or null.
Core *GetCore();
// Counts agents made; a Core pointer is only trusted again after the lock was
// let go when this has not moved.
uint64_t CoreGeneration();

// msg, built by an application thread, goes to the application in an
// event: the event's free frees it on the freeing thread.
void MarkCallersMessage(const osip_message_t *msg);

// Ids: positive process-wide counters, never reset and never reused.
int NextTid();
int NextCid();
int NextDid();
int NextRid();
int NextSid();
int NextNid();

// A hook pair that the application may replace while the SIP thread is
// calling the old one: replaced pairs are kept, and freed only at quit, when
// no thread can still hold one.
template <typename T>
class ReplaceableHooks {
public:
    ReplaceableHooks() = default;
    // At exit: pairs replaced after the last quit are freed too.
    ~ReplaceableHooks() {
        FreeReplaced();
        delete m_current.load();
    }
    ReplaceableHooks(const ReplaceableHooks &) = delete;
    ReplaceableHooks &operator=(const ReplaceableHooks &) = delete;
    T *Get() const { return m_current.load(std::memory_order_acquire); }
    void Replace(T *fresh) {
        T *old = m_current.exchange(fresh, std::memory_order_acq_rel);
        if (old != nullptr) {
            std::lock_guard<std::mutex> g(m_lock);
            m_retired.push_back(old);
        }
    }
    void FreeReplaced() {
        std::lock_guard<std::mutex> g(m_lock);
        for (T *p : m_retired) {
            delete p;
        }
        m_retired.clear();
    }

private:
    std::atomic<T *> m_current{nullptr};
    std::mutex m_lock;
    std::vector<T *> m_retired;
};

}  // namespace Ua
}  // namespace HalynZoRed
