// Life of the agent: state and fds, the SIP thread and its loop step, the
// deadline queue that sets its poll time-out, incoming messages on their way
// to a transaction or a usage, options and ids.
#include "UaCore.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

std::atomic<Core *> g_core{nullptr};
std::atomic<uint64_t> g_generation{0};
// The queue of the current agent, for eXosip_event_wait without the lock.
std::mutex g_queueLock;
std::shared_ptr<EventQueue> g_queue;

std::atomic<int> g_tid{0}, g_cid{0}, g_did{0}, g_rid{0}, g_sid{0}, g_nid{0};

int Next(std::atomic<int> &counter) {
    // Never 0 or negative, even after 2^31 ids.
    int v = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return v > 0 ? v : (counter.store(1), 1);
}

struct WakePair {
    void (*fn)(void *);
    void *arg;
};

ReplaceableHooks<WakePair> g_wake;

// Events the application frees go back to the SIP thread, which made most
// of what they hold: memory freed on the thread that allocates it is
// reused by that thread at once, where a free on another thread leaves
// the allocator to find it again. A few wait at most; beyond, the caller
// frees them itself.
constexpr size_t kMaxDeferredFrees = 64;
std::mutex g_deferLock;
bool g_deferring = false;  // a SIP thread runs and takes them
std::vector<eXosip_event_t *> g_deferred;

void FreeEventNow(eXosip_event_t *je) {
    osip_message_free(je->request);
    osip_message_free(je->response);
    osip_message_free(je->ack);
    osip_free(je);
}

// Requests an application thread built, now in events: freed by the thread
// that frees the event, which is where their memory came from (the SIP
// thread freeing them fought the application for its allocator's lock).
// Only a hint: a stale entry just moves a free to the other thread.
constexpr size_t kMaxCallersMessages = 4096;
std::unordered_set<const osip_message_t *> g_callersMessages;

// Defers je, but its request when an application thread built it: that is
// handed out in *own. False when je is not deferred (freed by the caller).
bool DeferEventFree(eXosip_event_t *je, osip_message_t **own) {
    std::lock_guard<std::mutex> g(g_deferLock);
    bool callers = je->request != nullptr && !g_callersMessages.empty() && g_callersMessages.erase(je->request) != 0;
    if (!g_deferring || g_deferred.size() >= kMaxDeferredFrees) {
        return false;
    }
    if (callers) {
        *own = je->request;
        je->request = nullptr;
    }
    g_deferred.push_back(je);
    return true;
}

// The SIP thread's share of the application's frees; also at quit.
void FreeDeferredEvents() {
    thread_local std::vector<eXosip_event_t *> batch;
    {
        std::lock_guard<std::mutex> g(g_deferLock);
        batch.swap(g_deferred);
    }
    for (eXosip_event_t *je : batch) {
        FreeEventNow(je);
    }
    batch.clear();
}

}  // namespace

void MarkCallersMessage(const osip_message_t *msg) {
    std::lock_guard<std::mutex> g(g_deferLock);
    if (g_callersMessages.size() >= kMaxCallersMessages) {
        g_callersMessages.clear();
    }
    g_callersMessages.insert(msg);
}

namespace {

void SetDeferring(bool on) {
    std::lock_guard<std::mutex> g(g_deferLock);
    g_deferring = on;
}

// Within a step of the loop, the events it queues wake the reader and call
// the hook once, when the step has let go of the agent's lock: one hand-off
// per step instead of one per event, to a reader that finds the lock free.
thread_local bool t_batchWakes = false;
thread_local bool t_wakesPending = false;

void CallWakeHook() {
    WakePair *p = g_wake.Get();
    if (p != nullptr && p->fn != nullptr) {
        p->fn(p->arg);
    }
}

void WriteFd(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainFd(int fd) {
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

// A datagram read before the lock is taken: parsed, or (multipart: what
// is parsed depends on the sender's trust) kept to be parsed under it.
struct Collected {
    osip_event_t *evt;
    Flow from;
    std::string raw;
};

bool IsMultipart(const char *data, size_t len) {
    const void *end = memmem(data, len, "\r\n\r\n", 4);
    size_t head = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - data) : len;
    return ReadHeaderSection(data, head, false).multipart;
}

// Datagram takers of ExecuteStep: parsed for later, or routed at once.
void CollectDatagram(void *arg, const char *data, size_t len, const Flow &from) {
    auto *collected = static_cast<std::vector<Collected> *>(arg);
    if (IsMultipart(data, len)) {
        collected->push_back({nullptr, from, std::string(data, len)});
    } else if (osip_event_t *evt = Core::ParseIncoming(data, len, from, true)) {
        collected->push_back({evt, from, std::string()});
    }
}

void RouteDatagram(void *arg, const char *data, size_t len, const Flow &from) {
    static_cast<Core *>(arg)->OnIncoming(data, len, from);
}

// oSIP callbacks.
int CbSend(osip_transaction_t *tr, osip_message_t *msg, char *host, int port, int) {
    Core *core = GetCore();
    return core != nullptr ? core->tx.OnSend(tr, msg, host, port) : -1;
}

void CbClient(int type, osip_transaction_t *tr, osip_message_t *msg) {
    if (Core *core = GetCore()) {
        core->tx.OnClientMessage(type, tr, msg);
    }
}

void CbIgnore(int, osip_transaction_t *, osip_message_t *) {}

void CbKill(int, osip_transaction_t *tr) {
    if (Core *core = GetCore()) {
        core->tx.OnKill(tr);
    }
}

void CbTransportError(int, osip_transaction_t *tr, int error) {
    if (Core *core = GetCore()) {
        core->tx.OnTransportError(tr, error);
    }
}

}  // namespace

std::atomic<bool> Core::s_trustAllSenders{false};
std::atomic<int> Core::s_serverAnswerTimeoutMs{kServerAnswerTimeoutMs};
std::atomic<int> Core::s_ringingAnswerTimeoutMs{kRingingAnswerTimeoutMs};
std::atomic<Resolver> Core::s_resolver{&ResolveWithSystem};

Core *GetCore() { return g_core.load(std::memory_order_acquire); }

uint64_t CoreGeneration() { return g_generation.load(std::memory_order_acquire); }

int NextTid() { return Next(g_tid); }
int NextCid() { return Next(g_cid); }
int NextDid() { return Next(g_did); }
int NextRid() { return Next(g_rid); }
int NextSid() { return Next(g_sid); }
int NextNid() { return Next(g_nid); }

Core::Core()
    : transport(*this),
      tx(*this),
      outOfDialog(*this),
      registrations(*this),
      publications(*this),
      dialogs(*this),
      calls(*this),
      subscriptions(*this),
      inSubscriptions(*this) {}

Core::~Core() { Quit(); }

int Core::Init() {
    static std::once_flag parserOnce;
    std::call_once(parserOnce, [] { parser_init(); });
    InstallOsipBlockCache();

    m_ctlFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_events = std::make_shared<EventQueue>();
    if (m_ctlFd < 0 || !m_events->Ok() || tx.Init() != 0) {
        return OSIP_NOMEM;
    }
    osip_t *osip = tx.osip;
    osip_set_application_context(osip, this);
    osip_set_cb_send_message(osip, &CbSend);
    for (int t = 0; t < OSIP_MESSAGE_CALLBACK_COUNT; ++t) {
        osip_set_message_callback(osip, t, &CbIgnore);
    }
    const int client[] = {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED, OSIP_NICT_STATUS_3XX_RECEIVED,
                          OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED, OSIP_NICT_STATUS_6XX_RECEIVED,
                          OSIP_NICT_STATUS_TIMEOUT};
    for (int t : client) {
        osip_set_message_callback(osip, t, &CbClient);
    }
    // An ICT acknowledges 3xx-6xx itself; 2xx and time-outs go to the call usage.
    const int inviteClient[] = {OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED,
                                OSIP_ICT_STATUS_3XX_RECEIVED, OSIP_ICT_STATUS_4XX_RECEIVED,
                                OSIP_ICT_STATUS_5XX_RECEIVED, OSIP_ICT_STATUS_6XX_RECEIVED,
                                OSIP_ICT_STATUS_TIMEOUT};
    for (int t : inviteClient) {
        osip_set_message_callback(osip, t, &CbClient);
    }
    for (int t = 0; t < OSIP_KILL_CALLBACK_COUNT; ++t) {
        osip_set_kill_transaction_callback(osip, t, &CbKill);
    }
    for (int t = 0; t < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++t) {
        osip_set_transport_error_callback(osip, t, &CbTransportError);
    }
    return OSIP_SUCCESS;
}

void Core::Quit() {
    if (m_thread.joinable()) {
        m_stop.store(true);
        WriteFd(m_ctlFd);
        SetDeferring(false);
        int depth = GetAgentLock().ReleaseAll();
        m_thread.join();
        GetAgentLock().Reacquire(depth);
        FreeDeferredEvents();
    }
    tx.FreeAll();
    registrations.FreeAll();
    publications.FreeAll();
    calls.FreeAll();
    subscriptions.FreeAll();
    inSubscriptions.FreeAll();
    dialogs.FreeAll();
    m_compact.clear();
    transport.CloseAll();
    deadlines.Clear();
    if (m_events != nullptr) {
        m_events->Close();
        m_events.reset();  // the last waiter frees the queue and its events
    }
    if (m_ctlFd >= 0) {
        close(m_ctlFd);
        m_ctlFd = -1;
    }
    auth.Clear();
    m_trusted.clear();
    m_pinned.clear();
}

void Core::StartThreadIfNeeded() {
    if (m_thread.joinable()) {
        Wake();  // let the loop see the new socket
        return;
    }
    m_stop.store(false);
    m_thread = std::thread([this] { ThreadMain(); });
    m_sipThread.store(m_thread.get_id(), std::memory_order_relaxed);
    SetDeferring(true);
    // Named by its creator, so the name is there as soon as listening returns.
    // Linux refuses names above 15 bytes; this one fits.
    pthread_setname_np(m_thread.native_handle(), "Halyn SIP");
}

void Core::ThreadMain() {
    while (!m_stop.load()) {
        if (ExecuteStep() == -2000) {
            break;
        }
    }
}

int Core::PollTimeoutMs() {
    // Every timer of the agent is in the deadline queue; an hour caps the
    // sleep only so that a lost wake-up cannot stall it for good.
    int64_t ms = deadlines.MsUntilNext(NowMs());
    if (ms < 0 || ms > 3600 * 1000) {
        ms = 3600 * 1000;
    }
    return static_cast<int>(ms);
}

int Core::ExecuteStep() {
    // Reused by each thread that runs the loop: no step allocates them again.
    thread_local std::vector<pollfd> fds;
    thread_local std::vector<int> connIds;
    fds.clear();
    connIds.clear();
    AgentLock &lock = GetAgentLock();
    lock.Lock();
    if (m_stop.load() || tx.osip == nullptr) {
        lock.Unlock();
        return -2000;
    }
    fds.push_back({m_ctlFd, POLLIN, 0});
    int udpFd = transport.udpFd;
    int listenFd = transport.tcpListenFd;
    if (udpFd >= 0) {
        fds.push_back({udpFd, POLLIN, 0});
    }
    if (listenFd >= 0) {
        fds.push_back({listenFd, POLLIN, 0});
    }
    size_t firstConn = fds.size();
    for (auto &c : transport.conns) {
        short ev = POLLIN;
        if (c.second.connecting || !c.second.out.empty()) {
            ev |= POLLOUT;
        }
        fds.push_back({c.second.fd, ev, 0});
        connIds.push_back(c.first);
    }
    int timeout = PollTimeoutMs();
    m_pollUntilMs = NowMs() + timeout;
    lock.Unlock();

    int n = poll(fds.data(), fds.size(), timeout);
    FreeDeferredEvents();  // outside the lock
    if (n < 0) {
        if (errno != EINTR) {
            UaLog(LogKind::SystemCall, 0, "poll failed: %s", strerror(errno));
            usleep(10 * 1000);  // never spin on a failing poll
        }
        n = 0;
    }
    // The agent's own thread reads and parses datagrams before it takes the
    // lock: the parse is most of what a message costs and needs nothing of
    // the agent's, and the application's threads need not wait for it. Only
    // that thread reads the socket while it runs, so datagrams keep their
    // order.
    thread_local std::vector<Collected> parsed;
    parsed.clear();
    bool udpReadable = n > 0 && udpFd >= 0 && fds[1].revents != 0;
    bool readUnlocked = udpReadable && OnSipThread();
    if (readUnlocked) {
        TransportLayer::ReadUdp(udpFd, &CollectDatagram, &parsed);
    }

    lock.Lock();
    m_pollUntilMs = 0;
    if (m_stop.load()) {
        for (auto &p : parsed) {
            osip_event_free(p.evt);
        }
        parsed.clear();
        lock.Unlock();
        return -2000;
    }
    t_batchWakes = true;
    for (auto &p : parsed) {
        if (p.evt == nullptr) {
            OnIncoming(p.raw.data(), p.raw.size(), p.from);
        } else {
            OnParsed(p.evt, p.from);
        }
    }
    parsed.clear();
    if (n > 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (i == 0) {
                DrainFd(m_ctlFd);
            } else if (i >= firstConn) {
                transport.ServiceTcp(connIds[i - firstConn], fds[i].revents);
            } else if (fds[i].fd == udpFd && udpFd == transport.udpFd) {
                if (!readUnlocked && !m_thread.joinable()) {
                    TransportLayer::ReadUdp(udpFd, &RouteDatagram, this);
                }
            } else if (fds[i].fd == listenFd && listenFd == transport.tcpListenFd) {
                transport.AcceptTcp();
            }
        }
    }
    tx.RunReady();
    RunDeadlines();
    tx.RunReady();
    t_batchWakes = false;
    std::shared_ptr<EventQueue> woken;
    if (t_wakesPending) {
        t_wakesPending = false;
        woken = m_events;
    }
    lock.Unlock();
    if (woken != nullptr) {
        woken->WakeReader();
        CallWakeHook();
    }
    return 0;
}

void Core::RunDeadlines() {
    int64_t now = NowMs();
    Deadline d{};
    while (deadlines.PopDue(now, d)) {
        switch (d.kind) {
        case DeadlineKind::TxTimers:
            tx.RunTimers(d.id);
            break;
        case DeadlineKind::ServerAnswer:
            // A ringing INVITE waits for its own bound instead (RingingBound).
            if (TxContext *ctx = tx.Find(d.id)) {
                if (!ctx->finalSent && !(ctx->fsm == IST && ctx->provisionalSent)) {
                    if (ctx->cid != 0) {
                        calls.OnServerDropped(ctx);  // the call it belongs to ends with it
                    }
                    tx.Kill(ctx);  // silently: nobody answered within 64*T1
                }
            }
            break;
        case DeadlineKind::RingingBound:
            if (TxContext *ctx = tx.Find(d.id)) {
                // A ringing call waits for its user far longer than a
                // transaction would; past that bound the caller hears 480.
                if (!ctx->finalSent && ctx->ringingDueMs == d.dueMs) {
                    int tid = ctx->tid;
                    int rc = ctx->cid != 0 ? calls.SendAnswer(tid, 480, nullptr) : OSIP_NOTFOUND;
                    if (rc != OSIP_SUCCESS) {
                        SendAnswer(tid, 480, nullptr);
                    }
                }
            }
            break;
        case DeadlineKind::ForgetEnded: {
            auto it = tx.ended.find(d.id);
            if (it != tx.ended.end() && it->second.forgetAtMs <= now) {
                tx.ended.erase(it);
            }
            break;
        }
        case DeadlineKind::KeepAlive:
            if (m_keepAliveMs > 0 && d.dueMs == m_keepAliveDueMs) {
                transport.SendKeepAlives();
                m_keepAliveDueMs = now + m_keepAliveMs;
                deadlines.Add(m_keepAliveDueMs, DeadlineKind::KeepAlive, 0);
            }
            break;
        case DeadlineKind::TcpIdle:
            transport.CheckIdle(d.id, now);
            break;
        case DeadlineKind::RegisterRefresh:
            registrations.Refresh(d.id, d.dueMs);
            break;
        case DeadlineKind::CallResend:
            calls.OnTimer(d.id, d.dueMs);
            break;
        case DeadlineKind::InSubscriptionExpiry:
            inSubscriptions.Expire(d.id, d.dueMs);
            break;
        case DeadlineKind::ForgetAnswered:
            tx.ForgetAnswered(now);
            break;
        }
    }
}

void Core::WakeForDeadlines() {
    int64_t now = NowMs();
    int64_t next = deadlines.MsUntilNext(now);
    // Not asleep, or asleep past nothing new: the loop looks at the queue
    // before it sleeps. The hook still hears of the new work.
    if (m_pollUntilMs != 0 && next >= 0 && now + next < m_pollUntilMs) {
        Wake();
    } else {
        CallWakeHook();
    }
}

void Core::Wake() {
    if (m_ctlFd >= 0) {
        WriteFd(m_ctlFd);
    }
    CallWakeHook();
}

void Core::PushEvent(eXosip_event_t *evt) {
    if (evt == nullptr) {
        return;
    }
    if (m_events == nullptr || !m_events->Push(evt, !t_batchWakes)) {
        return;
    }
    if (t_batchWakes) {
        t_wakesPending = true;
        return;
    }
    CallWakeHook();
}

void Core::OnIncoming(const char *data, size_t len, const Flow &from) {
    if (osip_event_t *evt = ParseIncoming(data, len, from, IsTrusted(from))) {
        OnParsed(evt, from);
    }
}

osip_event_t *Core::ParseIncoming(const char *data, size_t len, const Flow &from, bool trusted) {
    // Keep-alives ("jaK", CRLF) and scraps are no messages.
    if (len < 16 || data == nullptr) {
        return nullptr;
    }
    size_t head = len;
    if (const void *end = memmem(data, len, "\r\n\r\n", 4)) {
        head = static_cast<size_t>(static_cast<const char *>(end) - data);
    }
    if (std::memchr(data, '\0', head) != nullptr) {
        UaLog(LogKind::BadInput, 1, "dropped a message with NUL in its header section");
        return nullptr;  // nothing sane to parse
    }
    // oSIP's multipart parser loses memory on many broken part headers: a
    // stranger's multipart body never reaches it. Its message is read (and
    // answered) from the header section alone.
    HeaderSection section = ReadHeaderSection(data, head, false);
    const bool headerOnly = head + 4 < len && section.multipart && !trusted;
    if (headerOnly) {
        section = ReadHeaderSection(data, head, true);
    }
    if (!headerOnly && head + 4 < len && HasPartWithTwoContentTypes(data + head + 4, len - head - 4)) {
        UaLog(LogKind::BadInput, 1, "dropped a message with a multipart part of two Content-Types");
        return nullptr;  // oSIP would lose memory on it
    }
    // oSIP reads past the length on some inputs: it parses a copy followed
    // by zeros, in a buffer this thread reuses.
    thread_local std::vector<char> padded;
    if (headerOnly) {
        padded.assign(section.withoutBody.begin(), section.withoutBody.end());
    } else {
        padded.assign(data, data + len);
        padded.resize(len + kParsePadding, '\0');
    }
    osip_event_t *evt = osip_parse(padded.data(), headerOnly ? padded.size() - kParsePadding : len);
    if (evt == nullptr) {
        UaLog(LogKind::BadInput, 1, "dropped an unparsable message of %zu bytes", len);
        return nullptr;
    }
    if (evt->sip == nullptr || !ValidateIncoming(evt->sip)) {
        UaLog(LogKind::BadInput, 1, "dropped an invalid message of %zu bytes", len);
        osip_event_free(evt);
        return nullptr;
    }
    // A body shorter than announced is a cut message (RFC 3261 18.3): drop it.
    const osip_content_length_t *cl = evt->sip->content_length;
    if (headerOnly || (cl != nullptr && cl->value != nullptr)) {
        size_t available = head + 4 <= len ? len - head - 4 : 0;
        long announced = headerOnly ? section.announced : ParseContentLength(cl->value, std::strlen(cl->value));
        if (announced == -2) {
            announced = 0;  // none named: the body runs to the datagram's end
        }
        if (announced < 0 || static_cast<size_t>(announced) > available) {
            UaLog(LogKind::BadInput, 1, "dropped a message shorter than its Content-Length");
            osip_event_free(evt);
            return nullptr;
        }
    }
    if (MSG_IS_RESPONSE(evt->sip)) {
        return evt;
    }
    osip_message_t *req = evt->sip;
    // RFC 3261 18.2.1 and RFC 3581: note where the request really came from.
    auto *via = static_cast<osip_via_t *>(osip_list_get(&req->vias, 0));
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.peer.sin_addr, ip, sizeof ip);
    osip_generic_param_t *rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char *>("rport"), &rport);
    if (rport != nullptr) {
        char port[8];
        snprintf(port, sizeof port, "%u", ntohs(from.peer.sin_port));
        osip_free(rport->gvalue);
        rport->gvalue = osip_strdup(port);
    }
    if (rport != nullptr || via->host == nullptr || std::strcmp(via->host, ip) != 0) {
        osip_generic_param_t *received = nullptr;
        osip_via_param_get_byname(via, const_cast<char *>("received"), &received);
        if (received != nullptr) {
            osip_free(received->gvalue);
            received->gvalue = osip_strdup(ip);
        } else {
            osip_via_set_received(via, osip_strdup(ip));
        }
    }
    return evt;
}

void Core::OnParsed(osip_event_t *evt, const Flow &from) {
    if (MSG_IS_RESPONSE(evt->sip)) {
        OnIncomingResponse(evt);
        return;
    }
    // Answers read before this request raise their events first: a
    // REGISTER's 200 must reach its registration before the MESSAGE the
    // registrar sends right behind it.
    tx.RunReady();
    osip_message_t *req = evt->sip;
    if (tx.Dispatch(evt)) {
        return;  // a retransmission or an ACK, absorbed by its transaction
    }
    if (calls.OnRequest(evt, from)) {
        return;  // INVITE, ACK, CANCEL and requests inside calls
    }
    if (MSG_IS_ACK(req)) {
        osip_event_free(evt);  // the ACK of a 2xx belongs to a dialog; none here
        return;
    }
    if (RouteInDialog(evt, from)) {
        return;
    }
    outOfDialog.OnRequest(evt, from);
}

bool Core::RouteInDialog(osip_event_t *evt, const Flow &from) {
    Dialog *d = dialogs.MatchRequest(evt->sip);
    if (d == nullptr) {
        return subscriptions.OnEarlyNotify(evt, from);
    }
    switch (d->usage) {
    case DialogUsage::Subscription:
        subscriptions.OnInDialog(evt, from, *d);
        return true;
    case DialogUsage::InSubscription:
        inSubscriptions.OnInDialog(evt, from, *d);
        return true;
    default:
        return false;
    }
}

void Core::OnIncomingResponse(osip_event_t *evt) {
    if (!tx.Dispatch(evt)) {
        if (calls.OnStrayResponse(evt->sip)) {
            osip_event_free(evt);  // a 2xx again: our ACK went again
            return;
        }
        UaLog(LogKind::StrayResponse, 2, "dropped a %d answer matching no transaction", evt->sip->status_code);
        osip_event_free(evt);  // answers nothing of ours
    }
}

void Core::Refuse(osip_event_t *evt, int status, const Flow &to, const char *why) {
    UaLog(LogKind::Refused, 2, "%s answered %d: %s", evt->sip->sip_method, status, why);
    AnswerStateless(evt->sip, status, to);
    osip_event_free(evt);
}

TxContext *Core::StartServerOr503(osip_event_t *evt, const Flow &from) {
    TxContext *ctx = tx.StartServer(evt, from);
    if (ctx == nullptr) {
        Refuse(evt, 503, from, "too many requests are waiting for an answer");
    }
    return ctx;
}

void Core::AnswerStateless(const osip_message_t *request, int status, const Flow &to) {
    std::string toTag;
    osip_message_t *answer = nullptr;
    if (BuildResponse(request, status, toTag, m_userAgent, &answer) != 0) {
        return;
    }
    if (status == 405) {
        osip_message_set_allow(answer, kAllowedMethods);
    }
    // Back where it came from: on UDP the address its received/rport name
    // (RFC 3261 18.2.2, RFC 3581), on TCP its connection.
    Flow flow = to;
    transport.SendMessage(answer, false, flow);
    osip_message_free(answer);
}

void Core::AddCommonHeaders(osip_message_t *msg) const {
    if (!m_userAgent.empty()) {
        osip_message_set_user_agent(msg, m_userAgent.c_str());
    }
}

int Core::AddVia(osip_message_t *msg, Transport t, const sockaddr_in *dest) const {
    // Made as a value, not text for oSIP to parse again.
    osip_via_t *via = nullptr;
    if (osip_via_init(&via) != 0) {
        return OSIP_NOMEM;
    }
    osip_via_set_version(via, osip_strdup("2.0"));
    osip_via_set_protocol(via, osip_strdup(t == Transport::Tcp ? "TCP" : "UDP"));
    osip_via_set_host(via, osip_strdup(transport.LocalHostFor(dest).c_str()));
    osip_via_set_port(via, osip_strdup(std::to_string(transport.ViaPort(t)).c_str()));
    osip_via_set_branch(via, OsipRandomToken("z9hG4bK", 24));
    if (m_useRport) {
        osip_via_param_add(via, osip_strdup("rport"), nullptr);
    }
    osip_list_add(&msg->vias, via, 0);
    return OSIP_SUCCESS;
}

std::string Core::ContactForRequest(const osip_message_t *msg, const std::string &uriParams) const {
    NextHop hop = NextHopOf(msg);
    sockaddr_in dest{};
    bool literal = ParseLiteral(hop.host.c_str(), hop.port, dest);
    const char *user = msg->from != nullptr && msg->from->url != nullptr ? msg->from->url->username : nullptr;
    return ContactFor(user, ViaTransportOf(msg), literal ? &dest : nullptr, uriParams);
}

std::string Core::ContactFor(const char *user, Transport t, const sockaddr_in *dest,
                             const std::string &uriParams) const {
    std::string host = transport.LocalHostFor(dest);
    int port = transport.ViaPort(t);
    if (t == Transport::Udp && m_learnPort != 0 && !m_learnedHost.empty()) {
        host = m_learnedHost;
        port = m_learnedPort;
    }
    if (!m_masqIp.empty() && eXosip_is_public_address(host.c_str()) == 0) {
        host = m_masqIp;
        if (m_masqPort != 0) {
            port = m_masqPort;
        }
    }
    std::string uri = "<sip:";
    if (user != nullptr && user[0] != '\0') {
        uri += std::string(user) + "@";
    }
    uri += host + ":" + std::to_string(port);
    if (t == Transport::Tcp) {
        uri += ";transport=tcp";
    }
    return uri + uriParams + ">";
}

void Core::LearnFromAnswer(const TxContext *ctx, const osip_message_t *response) {
    if (m_learnPort == 0 || ctx->flow.transport != Transport::Udp || response->cseq == nullptr ||
        response->cseq->method == nullptr || std::strcmp(response->cseq->method, "REGISTER") != 0) {
        return;
    }
    auto *via = static_cast<osip_via_t *>(osip_list_get(&response->vias, 0));
    if (via == nullptr) {
        return;
    }
    osip_generic_param_t *received = nullptr;
    osip_generic_param_t *rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char *>("received"), &received);
    osip_via_param_get_byname(via, const_cast<char *>("rport"), &rport);
    in_addr addr{};
    if (received == nullptr || received->gvalue == nullptr || inet_pton(AF_INET, received->gvalue, &addr) != 1) {
        return;  // only an address goes into our Contact, never a text from the answer
    }
    int port = transport.ViaPort(Transport::Udp);
    if (rport != nullptr && rport->gvalue != nullptr) {
        const char *v = rport->gvalue;
        char *end = nullptr;
        long p = std::strtol(v, &end, 10);
        if (end == v || *end != '\0' || p <= 0 || p > 65535) {
            return;
        }
        port = static_cast<int>(p);
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, text, sizeof text);
    m_learnedHost = text;
    m_learnedPort = port;
}

int Core::SetOption(int opt, const void *value) {
    auto intValue = [value]() { return value != nullptr ? *static_cast<const int *>(value) : 0; };
    auto textValue = [value]() {
        return value != nullptr ? std::string(static_cast<const char *>(value)) : std::string();
    };
    switch (opt) {
    case EXOSIP_OPT_UDP_KEEP_ALIVE:
        m_keepAliveMs = intValue() > 0 ? intValue() : 0;
        if (m_keepAliveMs > 0) {
            // The first round goes out at once; an older entry is stale now.
            m_keepAliveDueMs = NowMs();
            deadlines.Add(m_keepAliveDueMs, DeadlineKind::KeepAlive, 0);
        }
        Wake();  // the loop may be asleep on a longer poll timeout
        return OSIP_SUCCESS;
    case EXOSIP_OPT_UDP_LEARN_PORT:
        m_learnPort = intValue();
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_HTTP_TUNNEL_PORT:
        m_tunnelPort = intValue();
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_HTTP_TUNNEL_PROXY:
        m_tunnelProxy = textValue();
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_HTTP_OUTBOUND_PROXY:
        m_tunnelOutbound = textValue();
        return OSIP_SUCCESS;
    case EXOSIP_OPT_DONT_SEND_101:
        return OSIP_SUCCESS;  // 101 is never sent anyway
    case EXOSIP_OPT_USE_RPORT:
        m_useRport = intValue() != 0;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_IPV4_FOR_GATEWAY: {
        std::string probe = textValue();
        in_addr a{};
        if (!probe.empty() && inet_pton(AF_INET, probe.c_str(), &a) != 1) {
            return OSIP_BADPARAMETER;
        }
        SetIpv4Probe(probe);
        return OSIP_SUCCESS;
    }
    default:
        return OSIP_UNDEFINED_ERROR;
    }
}

int Core::SetUserAgent(const char *text) {
    if (HasLineBreakOrControl(text)) {
        return OSIP_BADPARAMETER;
    }
    m_userAgent = text != nullptr ? text : "";
    return OSIP_SUCCESS;
}

int Core::ListenAddr(int t, const char *addr, int port, int family) {
    int rc = transport.Listen(t, addr, port, family);
    if (rc == OSIP_SUCCESS) {
        StartThreadIfNeeded();
    }
    return rc;
}

int Core::SetSocket(int t, int fd, int port) {
    int rc = transport.Adopt(t, fd, port);
    if (rc == OSIP_SUCCESS) {
        StartThreadIfNeeded();
    }
    return rc;
}

void Core::Masquerade(const char *ip, int port) {
    if (ip == nullptr || ip[0] == '\0' || HasLineBreakOrControl(ip)) {
        m_masqIp.clear();
        m_masqPort = 0;
        return;
    }
    m_masqIp = ip;
    m_masqPort = port > 0 && port < 65536 ? port : 0;
}

void Core::SetCompact(osip_message_t *msg, bool on) {
    if (on) {
        m_compact.insert(msg);
    } else {
        m_compact.erase(msg);
    }
}

bool Core::TakeCompact(osip_message_t *msg) { return m_compact.erase(msg) != 0; }

void Core::ForgetCompact(osip_message_t *msg) { m_compact.erase(msg); }

void Core::AddKeepAliveFlow(const sockaddr_in &dest) {
    for (const sockaddr_in &d : transport.keepAliveFlows) {
        if (d.sin_addr.s_addr == dest.sin_addr.s_addr && d.sin_port == dest.sin_port) {
            return;
        }
    }
    transport.keepAliveFlows.push_back(dest);
}

void Core::RemoveKeepAliveFlow(const sockaddr_in &dest) {
    auto &flows = transport.keepAliveFlows;
    for (size_t i = 0; i < flows.size(); ++i) {
        if (flows[i].sin_addr.s_addr == dest.sin_addr.s_addr && flows[i].sin_port == dest.sin_port) {
            flows.erase(flows.begin() + static_cast<long>(i));
            return;
        }
    }
}

void Core::AddTrustedPeer(in_addr_t addr) { m_trusted.insert(addr); }

void Core::RemoveTrustedPeer(in_addr_t addr) { m_trusted.erase(addr); }

void Core::PinTrustedPeer(in_addr_t addr, bool pin) {
    auto it = m_pinned.find(addr);
    if (pin) {
        ++m_pinned[addr];
    } else if (it != m_pinned.end() && --it->second <= 0) {
        m_pinned.erase(it);
    }
}

bool Core::OnClientFinal(TxContext *ctx, const osip_message_t *response) {
    switch (ctx->purpose) {
    case TxPurpose::Register:
        return registrations.OnFinal(ctx, response);
    case TxPurpose::Publish:
        return publications.OnFinal(ctx, response);
    case TxPurpose::Subscribe:
        return subscriptions.OnFinal(ctx, response);
    case TxPurpose::Notification:
        return inSubscriptions.OnFinal(ctx, response);
    default:
        return true;
    }
}

bool Core::IsTrusted(const Flow &flow) const {
    return s_trustAllSenders.load() || m_trusted.count(flow.peer.sin_addr.s_addr) != 0 ||
           m_pinned.count(flow.peer.sin_addr.s_addr) != 0;
}

}  // namespace Ua
}  // namespace HalynZoRed

using namespace HalynZoRed::Ua;

extern "C" {

int eXosip_init(void) {
    AgentLock &lock = GetAgentLock();
    lock.Lock();
    if (g_core != nullptr) {
        lock.Unlock();
        return OSIP_WRONG_STATE;
    }
    auto *core = new Core();
    int rc = core->Init();
    if (rc != OSIP_SUCCESS) {
        delete core;
        lock.Unlock();
        return rc;
    }
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        g_queue = core->Events();
    }
    g_core.store(core);
    lock.Unlock();
    return OSIP_SUCCESS;
}

void eXosip_quit(void) {
    AgentLock &lock = GetAgentLock();
    lock.Lock();
    Core *core = g_core.load();
    if (core == nullptr) {
        lock.Unlock();
        return;
    }
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        g_queue.reset();
    }
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    core->Quit();  // joins the thread with the lock released
    g_core.store(nullptr);
    delete core;
    FreeRetiredDatagramHooks();
    ReleaseOsipBlocks();
    lock.Unlock();
    // The current pair stays installed: the provider removes it itself.
    g_wake.FreeReplaced();
}

int eXosip_execute(void) {
    Core *core = GetCore();
    return core != nullptr ? core->ExecuteStep() : -2000;
}

int eXosip_lock(void) {
    GetAgentLock().Lock();
    return 0;
}

int eXosip_unlock(void) {
    GetAgentLock().Unlock();
    return 0;
}

void eXosip_set_wakeup_callback(void (*callback)(void *), void *arg) {
    g_wake.Replace(callback != nullptr ? new WakePair{callback, arg} : nullptr);
}

eXosip_event_t *eXosip_event_wait(int tv_s, int tv_ms) {
    // The queue, not the agent: it stays alive for this waiter while
    // another thread quits, and wakes it.
    std::shared_ptr<EventQueue> queue;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        queue = g_queue;
    }
    if (queue == nullptr) {
        return nullptr;
    }
    int64_t ms = static_cast<int64_t>(tv_s) * 1000 + tv_ms;
    if (ms < 0) {
        ms = 0;
    }
    return queue->Pop(static_cast<int>(ms > 0x7fffffff ? 0x7fffffff : ms));
}

void eXosip_event_free(eXosip_event_t *je) {
    if (je == nullptr) {
        return;
    }
    osip_message_t *own = nullptr;
    if (!DeferEventFree(je, &own)) {
        FreeEventNow(je);
    }
    osip_message_free(own);
}

}  // extern "C"

namespace HalynZoRed {
namespace Ua {

int Core::SendRequest(osip_message_t *msg, TxPurpose purpose, int compactFlag, const TxTags &tags) {
    if (msg == nullptr) {
        return OSIP_BADPARAMETER;
    }
    MessagePtr owned(msg);  // until a transaction takes it
    bool compact = TakeCompact(msg);
    if (compactFlag >= 0) {
        compact = compactFlag != 0;
    }
    bool callRequest = purpose == TxPurpose::Call || purpose == TxPurpose::InDialog;
    if (!MSG_IS_REQUEST(msg) || MSG_IS_ACK(msg) || ((MSG_IS_INVITE(msg) || MSG_IS_CANCEL(msg)) && !callRequest) ||
        !ValidateOutgoing(msg)) {
        return OSIP_BADPARAMETER;
    }
    NextHop hop = NextHopOf(msg);
    Transport t = ViaTransportOf(msg);
    if (!transport.Has(t)) {
        return OSIP_NO_NETWORK;
    }
    Flow flow;
    flow.transport = t;
    bool ok = hop.port > 0 && hop.port <= 65535;
    if (ok && !ParseLiteral(hop.host.c_str(), hop.port, flow.peer)) {
        // A name: resolved with the agent's lock let go, so a slow resolver
        // stalls neither the SIP thread nor other senders.
        uint64_t generation = CoreGeneration();
        Resolver resolve = s_resolver.load();
        int depth = GetAgentLock().ReleaseAll();
        ok = resolve(hop.host.c_str(), hop.port, flow.peer);
        GetAgentLock().Reacquire(depth);
        if (CoreGeneration() != generation || GetCore() == nullptr) {
            return OSIP_WRONG_STATE;  // the agent went away meanwhile: this one is no more
        }
        ok = ok && !m_stop.load() && transport.Has(t);
    }
    if (!ok) {
        return OSIP_UNKNOWN_HOST;
    }
    TxContext *ctx = tx.StartClient(owned.release(), purpose, flow, compact, tags);
    if (ctx == nullptr) {
        return OSIP_UNDEFINED_ERROR;
    }
    int tid = ctx->tid;
    // Sent here and now: running one transaction costs the same whatever
    // else is alive. The SIP thread is woken only when its new timer is due
    // before the thread would look anyway.
    tx.RunReady();
    WakeForDeadlines();
    return tid;
}

int Core::BuildAnswer(int tid, int status, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    TxContext *ctx = FindTx(tid);
    if (ctx == nullptr || (ctx->fsm != NIST && ctx->fsm != IST)) {
        return OSIP_NOTFOUND;
    }
    if (status < 101 || status > 699) {
        return OSIP_BADPARAMETER;
    }
    if (ctx->finalSent) {
        return OSIP_WRONG_STATE;
    }
    int rc = BuildResponse(ctx->request, status, ctx->toTag, m_userAgent, out);
    if (rc == 0) {
        ForgetCompact(*out);
    }
    if (rc == 0 && status == 200 && ctx->request->sip_method != nullptr &&
        std::strcmp(ctx->request->sip_method, "OPTIONS") == 0) {
        osip_message_set_allow(*out, kAllowedMethods);
    }
    return rc;
}

int Core::SendAnswer(int tid, int status, osip_message_t *answerIn) {
    MessagePtr answer(answerIn);  // until its transaction takes it
    TxContext *ctx = FindTx(tid);
    if (ctx == nullptr || (ctx->fsm != NIST && ctx->fsm != IST)) {
        return OSIP_NOTFOUND;
    }
    int code = answer != nullptr ? answer->status_code : status;
    if (code < 101 || code > 699) {
        return OSIP_BADPARAMETER;
    }
    if (ctx->finalSent) {
        return OSIP_WRONG_STATE;
    }
    if (answer == nullptr) {
        osip_message_t *built = nullptr;
        int rc = BuildAnswer(tid, code, &built);
        if (rc != 0) {
            return rc;
        }
        answer.reset(built);
    }
    bool compact = TakeCompact(answer.get());
    if (MSG_IS_REQUEST(answer) || !ValidateOutgoing(answer.get())) {
        return OSIP_SYNTAXERROR;
    }
    if (code >= 200) {
        tx.ServerAnswered(ctx);
    } else if (ctx->fsm == IST && !ctx->provisionalSent) {
        ctx->provisionalSent = true;
        ctx->ringingDueMs = ctx->createdMs + s_ringingAnswerTimeoutMs.load();
        deadlines.Add(ctx->ringingDueMs, DeadlineKind::RingingBound, ctx->tid);
    }
    ctx->compactAnswer = compact;
    tx.Feed(ctx, osip_new_outgoing_sipmessage(answer.release()));
    tx.RunReady();
    WakeForDeadlines();
    return OSIP_SUCCESS;
}

}  // namespace Ua
}  // namespace HalynZoRed

void halyn_ua_set_answer_timeouts(int server_ms, int ringing_ms, int *old_server_ms, int *old_ringing_ms) {
    using HalynZoRed::Ua::Core;
    int server =
        server_ms > 0 ? Core::s_serverAnswerTimeoutMs.exchange(server_ms) : Core::s_serverAnswerTimeoutMs.load();
    int ringing =
        ringing_ms > 0 ? Core::s_ringingAnswerTimeoutMs.exchange(ringing_ms) : Core::s_ringingAnswerTimeoutMs.load();
    if (old_server_ms != nullptr) {
        *old_server_ms = server;
    }
    if (old_ringing_ms != nullptr) {
        *old_ringing_ms = ringing;
    }
}
