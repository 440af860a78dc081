// The SIP user agent's core: one process-wide agent over libosip2 with its
// own thread ("Halyn SIP"), UDP/TCP transports, transaction contexts and the
// event FIFO. Everything in Core is guarded by the agent's recursive lock
// (eXosip_lock); the event FIFO has its own small lock and the hooks are
// atomic pairs, so those may be used without it.
#pragma once

#include "zored/ua/eXosip.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace HalynZoRed {
namespace Ua {

// RFC 3261 timers, ms.
constexpr int kT1 = 500;
constexpr int kT2 = 4000;
// Server transactions the application leaves unanswered are dropped after 64*T1.
constexpr int kServerAnswerTimeoutMs = 64 * kT1;
// Network input bounds.
constexpr size_t kMaxTcpMessage = 64 * 1024;
constexpr size_t kMaxTcpConnections = 32;
constexpr size_t kMaxTcpOutput = 1024 * 1024;
constexpr size_t kMaxUdpDatagram = 65535;
constexpr size_t kMaxUdpSend = 65507;

enum class Transport { Udp, Tcp };

// Where a message came from or goes to.
struct Flow {
    Transport transport = Transport::Udp;
    sockaddr_in peer{};
    int connId = 0; // TCP connection, 0 when none
};

enum class TxPurpose {
    OutOfDialog, // MESSAGE, NOTIFY, OPTIONS, PUBLISH sent or received outside dialogs
    XHalynNotify // out-of-dialog NOTIFY accepted for the service (43, did 0)
};

// Our side of one oSIP transaction (kept in its your_instance pointer).
struct TxContext {
    int tid = 0;
    osip_transaction_t *tr = nullptr;
    osip_fsm_type_t fsm = NICT;
    TxPurpose purpose = TxPurpose::OutOfDialog;
    osip_message_t *request = nullptr; // owned by the oSIP transaction
    bool compact = false;       // our request
    bool compactAnswer = false; // our answers (server)
    Flow flow;
    std::string toTag;      // server: our To-tag, fixed for every answer
    bool finalSent = false; // server: a final answer was handed over
    bool finalSeen = false; // client: a final answer or failure was reported
    int64_t answerDeadlineMs = 0; // server: dropped silently when still unanswered
    int rid = 0, cid = 0, did = 0, sid = 0, nid = 0;
};

// A client transaction's facts kept a while after it ended, for retries
// from events (eXosip_default_action).
struct EndedClientTx {
    int tid;
    bool compact;
    int64_t forgetAtMs;
};

struct TcpConn {
    int id = 0;
    int fd = -1;
    sockaddr_in peer{};
    bool connecting = false;
    bool outbound = false; // opened by us: our keep-alive pings go on it
    std::string out;
    std::string in;
    int64_t lastMs = 0;
};

struct Credential {
    std::string user;
    std::string userid;
    std::string passwd;
    std::string ha1;
    std::string realm;
};

// The agent's recursive lock with an owner, so functions can check that
// their caller holds it.
class AgentLock {
public:
    void Lock();
    void Unlock();
    bool HeldByMe() const;
    // Releases every level held by this thread; returns the count for Reacquire.
    int ReleaseAll();
    void Reacquire(int depth);

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

AgentLock &GetAgentLock();

int64_t NowMs(); // CLOCK_MONOTONIC

// Random material from getrandom(2).
void RandomBytes(void *buf, size_t size);
uint32_t RandomU32();
std::string RandomHex(size_t chars);

// Checks of text taken from outside before it goes into a message.
bool IsToken(const char *text);
bool HasLineBreakOrControl(const char *text); // CR, LF, NUL-free C text with other C0 except HTAB
bool IsPrivateIpv4(const char *text);

// Digest (RFC 2617 with qop=auth, and the RFC 2069 form without qop).
std::string Md5Hex(const std::string &data);
std::string DigestResponse(const std::string &ha1, const std::string &nonce, const std::string &nc,
                           const std::string &cnonce, const std::string &qop, const std::string &method,
                           const std::string &uri);
std::string DigestHa1(const std::string &user, const std::string &realm, const std::string &password);

// Writes a message as SIP text, with compact header names when asked.
// Returns an osip_malloc'd buffer or nullptr.
char *WriteMessage(osip_message_t *msg, bool compact, size_t *length);
// Rewrites the header names of SIP text to their compact forms.
std::string CompactHeaderNames(const std::string &text);

// Checks an outgoing message: extra header names are tokens, no value holds
// CR, LF or NUL, mandatory headers are present.
bool ValidateOutgoing(const osip_message_t *msg);
// Checks a parsed incoming message before it reaches the transaction layer.
bool ValidateIncoming(const osip_message_t *msg);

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

    // Builders.
    int BuildRequest(osip_message_t **out, const char *method, const char *to, const char *from,
                     const char *route);
    int BuildAnswer(int tid, int status, osip_message_t **out);
    // Our Contact for user over transport t towards dest (null: the default
    // route): the guessed local address (on UDP the address a registrar saw,
    // when option 2 learned one), or the masquerade address when that one is
    // private; ";transport=tcp" on TCP. Extra URI parameters follow
    // the port (e.g. ";line=...").
    std::string ContactFor(const char *user, Transport t, const sockaddr_in *dest, const std::string &uriParams) const;
    // compact: 1 or 0, or -1 for the flag set on the message.
    int SendRequest(osip_message_t *msg, TxPurpose purpose, int compact = -1);
    int SendAnswer(int tid, int status, osip_message_t *answer);

    // Credentials.
    int AddCredential(const char *user, const char *userid, const char *passwd, const char *ha1,
                      const char *realm);
    void ClearCredentials();
    int DefaultAction(eXosip_event_t *evt);
    // Adds an Authorization (401) or Proxy-Authorization (407) answering the
    // challenges of response to request; 0 when one was added.
    int AddCredentialsFor(osip_message_t *request, const osip_message_t *response);

    // Events.
    void PushEvent(eXosip_event_t *evt);
    eXosip_event_t *PopEvent(int waitMs);
    eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                             const osip_message_t *response);
    void Wake(); // control fd write + wake-up hook

    // Compact flags of messages not yet handed to a transaction.
    void SetCompact(osip_message_t *msg, bool on);
    bool TakeCompact(osip_message_t *msg);
    void ForgetCompact(osip_message_t *msg);

    // Senders whose out-of-dialog requests are accepted (registrar and proxy
    // flows); others get 403.
    void AddTrustedPeer(in_addr_t addr);
    bool IsTrusted(const Flow &flow) const;

    // UDP flows that get the 4-byte keep-alive "jaK\0" every option-1
    // interval (registrar flows); kind 3 for the hooks, no outbound filter.
    void AddKeepAliveFlow(const sockaddr_in &dest);
    void RemoveKeepAliveFlow(const sockaddr_in &dest);

    // Transport.
    int SendOnFlow(const char *data, size_t len, Flow &flow, bool isSip);
    int SendUdp(const char *data, size_t len, const sockaddr_in &to, int kind);
    int SendTcp(const char *data, size_t len, Flow &flow);
    void OnIncoming(const char *data, size_t len, const Flow &from);
    std::string LocalHostFor(const sockaddr_in *dest) const;
    int ViaPort(Transport t) const;
    bool HasTransport(Transport t) const;

    // oSIP glue (called from the oSIP callbacks).
    int OnOsipSend(osip_transaction_t *tr, osip_message_t *msg, const char *host, int port);
    void OnNictMessage(int type, osip_transaction_t *tr, osip_message_t *msg);
    void OnKill(osip_transaction_t *tr);
    void OnTransportError(osip_transaction_t *tr, int error);

    TxContext *FindTx(int tid);
    // Timers and state machines of every transaction (under the lock).
    void RunTransactions();
    uint16_t UdpPort() const { return m_udpBoundPort; }
    uint16_t TcpPort() const { return m_tcpBoundPort; }

    static std::atomic<bool> s_trustAllSenders; // test seam
    static std::atomic<int> s_serverAnswerTimeoutMs; // kServerAnswerTimeoutMs; shorter in tests

private:
    void StartThreadIfNeeded();
    void ThreadMain();
    int PollTimeoutMs();
    void RunOwnTimers();
    void CollectGarbage();
    void DrainControlFd();
    void ReadUdp();
    void AcceptTcp();
    void ServiceTcp(int connId, short revents);
    void CloseTcp(int connId);
    void FailClientTxOnConn(int connId);
    void ParseTcpInput(TcpConn &conn);
    TcpConn *FindConnTo(const sockaddr_in &peer);
    TcpConn *OpenTcp(const sockaddr_in &peer);
    void FlushTcp(TcpConn &conn);

    void OnIncomingRequest(osip_event_t *evt, const Flow &from);
    void OnIncomingResponse(osip_event_t *evt, const Flow &from);
    TxContext *NewServerTx(osip_event_t *evt, const Flow &from, osip_fsm_type_t fsm);
    void AnswerNow(TxContext *ctx, int code);
    void FailClientTx(TxContext *ctx);
    void KillTx(TxContext *ctx);
    TxContext *NewTxContext(osip_transaction_t *tr, osip_fsm_type_t fsm);
    void RaiseClientAnswer(TxContext *ctx, const osip_message_t *response);
    // Option 2: the received/rport a registrar saw for our UDP flow.
    void LearnFromAnswer(const TxContext *ctx, const osip_message_t *response);
    void AddCommonHeaders(osip_message_t *msg);
    int BuildResponseFor(TxContext *ctx, const osip_message_t *request, int status, osip_message_t **out);

    osip_t *m_osip = nullptr;
    int m_ctlFd = -1;
    int m_evFd = -1;
    int m_udpFd = -1;
    bool m_udpAdopted = false;
    uint16_t m_udpBoundPort = 0;
    int m_udpViaPort = 0;
    int m_tcpListenFd = -1;
    uint16_t m_tcpBoundPort = 0;
    std::map<int, TcpConn> m_conns;
    int m_nextConnId = 1;

    std::thread m_thread;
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
    std::string m_learnedHost; // from REGISTER answers, with option 2 set
    int m_learnedPort = 0;
    int64_t m_lastKeepAliveMs = 0;

    // Events.
    std::mutex m_fifoLock;
    std::deque<eXosip_event_t *> m_events;

    std::unordered_map<int, TxContext *> m_txById;
    std::vector<osip_transaction_t *> m_garbage;
    std::vector<EndedClientTx> m_ended;
    std::unordered_set<const osip_message_t *> m_compact;

    std::vector<Credential> m_credentials;
    std::map<std::string, uint32_t> m_nonceCounts;

    std::unordered_set<in_addr_t> m_trusted;
    std::vector<sockaddr_in> m_keepAliveFlows;
};

// The one agent between eXosip_init and eXosip_quit, or null.
Core *GetCore();

// Ids: positive process-wide counters, never reset and never reused.
int NextTid();
int NextCid();
int NextDid();
int NextRid();
int NextSid();
int NextNid();

// The IPv4 address the default-route probe connects to (option 8).
void SetIpv4Probe(const std::string &address);

// A hook pair that the application may replace while the SIP thread is
// calling the old one: replaced pairs are kept, and freed only at quit, when
// no thread can still hold one.
template <typename T>
class ReplaceableHooks {
public:
    T *Get() const { return m_current.load(std::memory_order_acquire); }
    void Replace(T *fresh)
    {
        T *old = m_current.exchange(fresh, std::memory_order_acq_rel);
        if (old != nullptr) {
            std::lock_guard<std::mutex> g(m_lock);
            m_retired.push_back(old);
        }
    }
    void FreeReplaced()
    {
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

// Frees datagram hook pairs replaced since the last call. Only with the
// agent's lock held and no SIP thread running (quit): every datagram is
// sent under that lock.
void FreeRetiredDatagramHooks();

// Test seams.
void ResetOutboundFilterForTest();

} // namespace Ua
} // namespace HalynZoRed
