// Life of the agent: state and fds, the SIP thread and its loop step, the
// event FIFO and the wake-up hook, options and ids.
#include "zored/ua/UaCore.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

std::atomic<Core *> g_core{nullptr};

std::atomic<int> g_tid{0}, g_cid{0}, g_did{0}, g_rid{0}, g_sid{0}, g_nid{0};

int Next(std::atomic<int> &counter)
{
    // Never 0 or negative, even after 2^31 ids.
    int v = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return v > 0 ? v : (counter.store(1), 1);
}

struct WakePair {
    void (*fn)(void *);
    void *arg;
};

ReplaceableHooks<WakePair> g_wake;

void CallWakeHook()
{
    WakePair *p = g_wake.Get();
    if (p != nullptr && p->fn != nullptr) {
        p->fn(p->arg);
    }
}

void WriteFd(int fd)
{
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainFd(int fd)
{
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

// oSIP callbacks.
int CbSend(osip_transaction_t *tr, osip_message_t *msg, char *host, int port, int)
{
    Core *core = GetCore();
    return core != nullptr ? core->OnOsipSend(tr, msg, host, port) : -1;
}

void CbNict(int type, osip_transaction_t *tr, osip_message_t *msg)
{
    if (Core *core = GetCore()) {
        core->OnNictMessage(type, tr, msg);
    }
}

void CbIgnore(int, osip_transaction_t *, osip_message_t *) {}

void CbKill(int, osip_transaction_t *tr)
{
    if (Core *core = GetCore()) {
        core->OnKill(tr);
    }
}

void CbTransportError(int, osip_transaction_t *tr, int error)
{
    if (Core *core = GetCore()) {
        core->OnTransportError(tr, error);
    }
}

} // namespace

std::atomic<bool> Core::s_trustAllSenders{false};
std::atomic<int> Core::s_serverAnswerTimeoutMs{kServerAnswerTimeoutMs};

Core *GetCore()
{
    return g_core.load(std::memory_order_acquire);
}

int NextTid() { return Next(g_tid); }
int NextCid() { return Next(g_cid); }
int NextDid() { return Next(g_did); }
int NextRid() { return Next(g_rid); }
int NextSid() { return Next(g_sid); }
int NextNid() { return Next(g_nid); }

Core::Core() = default;

Core::~Core()
{
    Quit();
}

int Core::Init()
{
    static std::once_flag parserOnce;
    std::call_once(parserOnce, [] { parser_init(); });

    m_ctlFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_evFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_ctlFd < 0 || m_evFd < 0 || osip_init(&m_osip) != 0) {
        return OSIP_NOMEM;
    }
    osip_set_application_context(m_osip, this);
    osip_set_cb_send_message(m_osip, &CbSend);
    for (int t = 0; t < OSIP_MESSAGE_CALLBACK_COUNT; ++t) {
        osip_set_message_callback(m_osip, t, &CbIgnore);
    }
    const int nict[] = {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED, OSIP_NICT_STATUS_3XX_RECEIVED,
                        OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED, OSIP_NICT_STATUS_6XX_RECEIVED,
                        OSIP_NICT_STATUS_TIMEOUT};
    for (int t : nict) {
        osip_set_message_callback(m_osip, t, &CbNict);
    }
    for (int t = 0; t < OSIP_KILL_CALLBACK_COUNT; ++t) {
        osip_set_kill_transaction_callback(m_osip, t, &CbKill);
    }
    for (int t = 0; t < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++t) {
        osip_set_transport_error_callback(m_osip, t, &CbTransportError);
    }
    return OSIP_SUCCESS;
}

void Core::Quit()
{
    if (m_thread.joinable()) {
        m_stop.store(true);
        WriteFd(m_ctlFd);
        int depth = GetAgentLock().ReleaseAll();
        m_thread.join();
        GetAgentLock().Reacquire(depth);
    }
    for (auto &entry : m_txById) {
        TxContext *ctx = entry.second;
        if (ctx->tr != nullptr) {
            osip_transaction_set_your_instance(ctx->tr, nullptr);
            osip_transaction_free(ctx->tr);
        }
        delete ctx;
    }
    m_txById.clear();
    m_garbage.clear(); // their contexts were in the table
    m_ended.clear();
    m_compact.clear();
    for (auto &c : m_conns) {
        close(c.second.fd);
    }
    m_conns.clear();
    if (m_udpFd >= 0) {
        close(m_udpFd);
        m_udpFd = -1;
    }
    if (m_tcpListenFd >= 0) {
        close(m_tcpListenFd);
        m_tcpListenFd = -1;
    }
    {
        std::lock_guard<std::mutex> g(m_fifoLock);
        for (eXosip_event_t *e : m_events) {
            eXosip_event_free(e);
        }
        m_events.clear();
    }
    if (m_osip != nullptr) {
        osip_release(m_osip);
        m_osip = nullptr;
    }
    if (m_ctlFd >= 0) {
        close(m_ctlFd);
        m_ctlFd = -1;
    }
    if (m_evFd >= 0) {
        close(m_evFd);
        m_evFd = -1;
    }
    m_credentials.clear();
    m_nonceCounts.clear();
    m_trusted.clear();
    m_keepAliveFlows.clear();
}

void Core::StartThreadIfNeeded()
{
    if (m_thread.joinable()) {
        Wake(); // let the loop see the new socket
        return;
    }
    m_stop.store(false);
    m_thread = std::thread([this] { ThreadMain(); });
    // Named by its creator, so the name is there as soon as listening returns.
    // Linux refuses names above 15 bytes; this one fits.
    pthread_setname_np(m_thread.native_handle(), "Halyn SIP");
}

void Core::ThreadMain()
{
    while (!m_stop.load()) {
        if (ExecuteStep() == -2000) {
            break;
        }
    }
}

int Core::PollTimeoutMs()
{
    timeval tv{};
    osip_timers_gettimeout(m_osip, &tv);
    int64_t ms = static_cast<int64_t>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
    // Our own timers (unanswered server transactions, keep-alives) are
    // checked at least every second.
    if (ms > 1000 || ms < 0) {
        ms = 1000;
    }
    if (m_keepAliveMs > 0) {
        int64_t due = m_lastKeepAliveMs + m_keepAliveMs - NowMs();
        ms = std::max<int64_t>(0, std::min(ms, due));
    }
    return static_cast<int>(ms);
}

int Core::ExecuteStep()
{
    std::vector<pollfd> fds;
    std::vector<int> connIds;
    int timeout = 0;
    AgentLock &lock = GetAgentLock();
    lock.Lock();
    if (m_stop.load() || m_osip == nullptr) {
        lock.Unlock();
        return -2000;
    }
    fds.push_back({m_ctlFd, POLLIN, 0});
    if (m_udpFd >= 0) {
        fds.push_back({m_udpFd, POLLIN, 0});
    }
    if (m_tcpListenFd >= 0) {
        fds.push_back({m_tcpListenFd, POLLIN, 0});
    }
    size_t firstConn = fds.size();
    for (auto &c : m_conns) {
        short ev = POLLIN;
        if (c.second.connecting || !c.second.out.empty()) {
            ev |= POLLOUT;
        }
        fds.push_back({c.second.fd, ev, 0});
        connIds.push_back(c.first);
    }
    timeout = PollTimeoutMs();
    lock.Unlock();

    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
        n = 0;
    }

    lock.Lock();
    if (m_stop.load()) {
        lock.Unlock();
        return -2000;
    }
    if (n > 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == m_ctlFd && i == 0) {
                DrainControlFd();
            } else if (i >= firstConn) {
                ServiceTcp(connIds[i - firstConn], fds[i].revents);
            } else if (fds[i].fd == m_udpFd) {
                ReadUdp();
            } else if (fds[i].fd == m_tcpListenFd) {
                AcceptTcp();
            }
        }
    }
    RunTransactions();
    RunOwnTimers();
    RunTransactions();
    CollectGarbage();
    lock.Unlock();
    return 0;
}

void Core::DrainControlFd()
{
    DrainFd(m_ctlFd);
}

void Core::RunTransactions()
{
    osip_timers_ict_execute(m_osip);
    osip_timers_ist_execute(m_osip);
    osip_timers_nict_execute(m_osip);
    osip_timers_nist_execute(m_osip);
    // Callbacks may queue further events (a kill after a final answer).
    for (int i = 0; i < 2; ++i) {
        osip_ict_execute(m_osip);
        osip_ist_execute(m_osip);
        osip_nict_execute(m_osip);
        osip_nist_execute(m_osip);
    }
}

void Core::RunOwnTimers()
{
    int64_t now = NowMs();
    std::vector<TxContext *> expired;
    for (auto &entry : m_txById) {
        TxContext *ctx = entry.second;
        if (!ctx->finalSent && ctx->answerDeadlineMs != 0 && now >= ctx->answerDeadlineMs) {
            expired.push_back(ctx);
        }
    }
    for (TxContext *ctx : expired) {
        KillTx(ctx); // silently: nobody answered within 64*T1
    }
    for (size_t i = 0; i < m_ended.size();) {
        if (now >= m_ended[i].forgetAtMs) {
            m_ended[i] = m_ended.back();
            m_ended.pop_back();
        } else {
            ++i;
        }
    }
    if (m_keepAliveMs > 0 && now - m_lastKeepAliveMs >= m_keepAliveMs) {
        m_lastKeepAliveMs = now;
        static const char kKeepAlive[4] = {'j', 'a', 'K', '\0'};
        for (const sockaddr_in &dest : m_keepAliveFlows) {
            SendUdp(kKeepAlive, sizeof kKeepAlive, dest, 3);
        }
        // RFC 5626 double-CRLF ping on our own TCP flows.
        for (auto &c : m_conns) {
            if (c.second.outbound && !c.second.connecting && c.second.out.empty()) {
                c.second.out = "\r\n\r\n";
                FlushTcp(c.second);
            }
        }
    }
}

void Core::CollectGarbage()
{
    std::vector<osip_transaction_t *> garbage;
    garbage.swap(m_garbage);
    for (osip_transaction_t *tr : garbage) {
        auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
        if (ctx != nullptr) {
            if (ctx->fsm == NICT || ctx->fsm == ICT) {
                m_ended.push_back({ctx->tid, ctx->compact, NowMs() + kServerAnswerTimeoutMs});
            }
            m_txById.erase(ctx->tid);
            delete ctx;
        }
        m_compact.erase(tr->orig_request);
        m_compact.erase(tr->last_response);
        osip_transaction_set_your_instance(tr, nullptr);
        osip_transaction_free(tr);
    }
}

void Core::OnKill(osip_transaction_t *tr)
{
    for (osip_transaction_t *t : m_garbage) {
        if (t == tr) {
            return;
        }
    }
    m_garbage.push_back(tr);
}

void Core::KillTx(TxContext *ctx)
{
    // Outside oSIP's execute loop: the transaction goes with the garbage.
    OnKill(ctx->tr);
    ctx->answerDeadlineMs = 0;
}

TxContext *Core::NewTxContext(osip_transaction_t *tr, osip_fsm_type_t fsm)
{
    auto *ctx = new TxContext();
    ctx->tid = NextTid();
    ctx->tr = tr;
    ctx->fsm = fsm;
    osip_transaction_set_your_instance(tr, ctx);
    m_txById[ctx->tid] = ctx;
    return ctx;
}

TxContext *Core::FindTx(int tid)
{
    auto it = m_txById.find(tid);
    return it == m_txById.end() ? nullptr : it->second;
}

void Core::Wake()
{
    if (m_ctlFd >= 0) {
        WriteFd(m_ctlFd);
    }
    CallWakeHook();
}

void Core::PushEvent(eXosip_event_t *evt)
{
    if (evt == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_fifoLock);
        m_events.push_back(evt);
        WriteFd(m_evFd);
    }
    CallWakeHook();
}

eXosip_event_t *Core::PopEvent(int waitMs)
{
    int64_t deadline = NowMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_fifoLock);
            if (!m_events.empty()) {
                eXosip_event_t *e = m_events.front();
                m_events.pop_front();
                if (m_events.empty()) {
                    DrainFd(m_evFd);
                }
                return e;
            }
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            return nullptr;
        }
        pollfd p{m_evFd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

eXosip_event_t *Core::NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                               const osip_message_t *response)
{
    auto *evt = static_cast<eXosip_event_t *>(osip_malloc(sizeof(eXosip_event_t)));
    if (evt == nullptr) {
        return nullptr;
    }
    std::memset(evt, 0, sizeof *evt);
    evt->type = type;
    if (ctx != nullptr) {
        evt->tid = ctx->tid;
        evt->rid = ctx->rid;
        evt->cid = ctx->cid;
        evt->did = ctx->did;
        evt->sid = ctx->sid;
        evt->nid = ctx->nid;
    }
    if (request != nullptr && osip_message_clone(request, &evt->request) != 0) {
        evt->request = nullptr;
    }
    if (response != nullptr && osip_message_clone(response, &evt->response) != 0) {
        evt->response = nullptr;
    }
    if (response != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%d %s", response->status_code,
                 response->reason_phrase != nullptr ? response->reason_phrase : "");
    } else if (request != nullptr && request->sip_method != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%s", request->sip_method);
    }
    return evt;
}

int Core::SetOption(int opt, const void *value)
{
    auto intValue = [value]() { return value != nullptr ? *static_cast<const int *>(value) : 0; };
    auto textValue = [value]() { return value != nullptr ? std::string(static_cast<const char *>(value)) : std::string(); };
    switch (opt) {
    case EXOSIP_OPT_UDP_KEEP_ALIVE:
        m_keepAliveMs = intValue() > 0 ? intValue() : 0;
        Wake(); // the loop may be asleep on a longer poll timeout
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
        return OSIP_SUCCESS; // 101 is never sent anyway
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

int Core::SetUserAgent(const char *text)
{
    if (HasLineBreakOrControl(text)) {
        return OSIP_BADPARAMETER;
    }
    m_userAgent = text != nullptr ? text : "";
    return OSIP_SUCCESS;
}

void Core::Masquerade(const char *ip, int port)
{
    if (ip == nullptr || ip[0] == '\0' || HasLineBreakOrControl(ip)) {
        m_masqIp.clear();
        m_masqPort = 0;
        return;
    }
    m_masqIp = ip;
    m_masqPort = port > 0 && port < 65536 ? port : 0;
}

void Core::SetCompact(osip_message_t *msg, bool on)
{
    if (on) {
        m_compact.insert(msg);
    } else {
        m_compact.erase(msg);
    }
}

bool Core::TakeCompact(osip_message_t *msg)
{
    return m_compact.erase(msg) != 0;
}

void Core::ForgetCompact(osip_message_t *msg)
{
    m_compact.erase(msg);
}

void Core::AddKeepAliveFlow(const sockaddr_in &dest)
{
    for (const sockaddr_in &d : m_keepAliveFlows) {
        if (d.sin_addr.s_addr == dest.sin_addr.s_addr && d.sin_port == dest.sin_port) {
            return;
        }
    }
    m_keepAliveFlows.push_back(dest);
}

void Core::RemoveKeepAliveFlow(const sockaddr_in &dest)
{
    for (size_t i = 0; i < m_keepAliveFlows.size(); ++i) {
        if (m_keepAliveFlows[i].sin_addr.s_addr == dest.sin_addr.s_addr && m_keepAliveFlows[i].sin_port == dest.sin_port) {
            m_keepAliveFlows.erase(m_keepAliveFlows.begin() + static_cast<long>(i));
            return;
        }
    }
}

void Core::AddTrustedPeer(in_addr_t addr)
{
    m_trusted.insert(addr);
}

bool Core::IsTrusted(const Flow &flow) const
{
    return s_trustAllSenders.load() || m_trusted.count(flow.peer.sin_addr.s_addr) != 0;
}

} // namespace Ua
} // namespace HalynZoRed

using namespace HalynZoRed::Ua;

extern "C" {

int eXosip_init(void)
{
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
    g_core.store(core);
    lock.Unlock();
    return OSIP_SUCCESS;
}

void eXosip_quit(void)
{
    AgentLock &lock = GetAgentLock();
    lock.Lock();
    Core *core = g_core.load();
    if (core == nullptr) {
        lock.Unlock();
        return;
    }
    core->Quit(); // joins the thread with the lock released
    g_core.store(nullptr);
    delete core;
    FreeRetiredDatagramHooks();
    lock.Unlock();
    // The current pair stays installed: the provider removes it itself.
    g_wake.FreeReplaced();
}

int eXosip_execute(void)
{
    Core *core = GetCore();
    return core != nullptr ? core->ExecuteStep() : -2000;
}

int eXosip_lock(void)
{
    GetAgentLock().Lock();
    return 0;
}

int eXosip_unlock(void)
{
    GetAgentLock().Unlock();
    return 0;
}

void eXosip_set_wakeup_callback(void (*callback)(void *), void *arg)
{
    g_wake.Replace(callback != nullptr ? new WakePair{callback, arg} : nullptr);
}

eXosip_event_t *eXosip_event_wait(int tv_s, int tv_ms)
{
    Core *core = GetCore();
    if (core == nullptr) {
        return nullptr;
    }
    int64_t ms = static_cast<int64_t>(tv_s) * 1000 + tv_ms;
    if (ms < 0) {
        ms = 0;
    }
    return core->PopEvent(static_cast<int>(ms > 0x7fffffff ? 0x7fffffff : ms));
}

void eXosip_event_free(eXosip_event_t *je)
{
    if (je == nullptr) {
        return;
    }
    if (je->request != nullptr) {
        osip_message_free(je->request);
    }
    if (je->response != nullptr) {
        osip_message_free(je->response);
    }
    if (je->ack != nullptr) {
        osip_message_free(je->ack);
    }
    osip_free(je);
}

} // extern "C"
