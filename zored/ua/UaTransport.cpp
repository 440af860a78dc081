// UDP and TCP transports of the agent: sockets, the outbound filter and the
// datagram hooks on UDP, Content-Length framing and CRLF keep-alives on TCP.
// All socket I/O runs on the SIP thread under the agent's lock, apart from
// opening the listening sockets.
#include "zored/ua/UaCore.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

struct DatagramHooks {
    void *cookie;
    hn_before_send_hook_t before;
    hn_after_send_hook_t after;
};

ReplaceableHooks<DatagramHooks> g_hooks;

// HALYN_BLOCK_OUTBOUND_SIP, read at the first SIP datagram and kept.
std::mutex g_filterLock;
bool g_filterRead = false;
std::string g_filter;

bool OutboundBlocked(const char *data, size_t len)
{
    std::lock_guard<std::mutex> g(g_filterLock);
    if (!g_filterRead) {
        const char *v = getenv("HALYN_BLOCK_OUTBOUND_SIP");
        g_filter = v != nullptr ? v : "";
        g_filterRead = true;
    }
    if (g_filter.empty()) {
        return false;
    }
    if (g_filter == "*") {
        return true;
    }
    return memmem(data, len, g_filter.data(), g_filter.size()) != nullptr;
}

bool SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    int fdFlags = fcntl(fd, F_GETFD, 0);
    return fdFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

bool Resolve(const char *host, int port, sockaddr_in &out)
{
    if (host == nullptr || host[0] == '\0' || port <= 0 || port > 65535) {
        return false;
    }
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &out.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    out.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// Length of the body announced in a header block, -1 when it is malformed.
long ContentLengthOf(const std::string &head)
{
    long found = -2;
    size_t pos = head.find("\r\n"); // skip the start line
    while (pos != std::string::npos && pos < head.size()) {
        pos += 2;
        size_t eol = head.find("\r\n", pos);
        std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.pop_back();
        }
        if (strcasecmp(name.c_str(), "content-length") != 0 && strcasecmp(name.c_str(), "l") != 0) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t");
        if (b == std::string::npos) {
            return -1;
        }
        value = value.substr(b, e - b + 1);
        if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        long v = std::strtol(value.c_str(), nullptr, 10);
        if (found >= 0 && found != v) {
            return -1; // two different lengths: no safe framing
        }
        found = v;
    }
    return found == -2 ? 0 : found;
}

bool FlushOut(TcpConn &conn)
{
    while (!conn.out.empty()) {
        ssize_t n = send(conn.fd, conn.out.data(), conn.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        conn.out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

std::mutex g_probeLock;
std::string g_ipv4Probe = "192.0.2.1";

} // namespace

void SetIpv4Probe(const std::string &address)
{
    std::lock_guard<std::mutex> g(g_probeLock);
    g_ipv4Probe = address.empty() ? "192.0.2.1" : address;
}

void FreeRetiredDatagramHooks()
{
    g_hooks.FreeReplaced();
}

void ResetOutboundFilterForTest()
{
    std::lock_guard<std::mutex> g(g_filterLock);
    g_filterRead = false;
    g_filter.clear();
}

int Core::ListenAddr(int transport, const char *addr, int port, int family)
{
    if (family != AF_INET || port < 0 || port > 65535 || (transport != IPPROTO_UDP && transport != IPPROTO_TCP)) {
        return OSIP_BADPARAMETER;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (addr == nullptr || addr[0] == '\0') {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, addr, &local.sin_addr) != 1) {
        return OSIP_BADPARAMETER;
    }
    bool udp = transport == IPPROTO_UDP;
    if ((udp && m_udpFd >= 0) || (!udp && m_tcpListenFd >= 0)) {
        return OSIP_WRONG_STATE;
    }
    int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return OSIP_NO_NETWORK;
    }
    if (!udp) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // UDP without SO_REUSEADDR: a port someone else holds must fail here.
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        int err = errno;
        close(fd);
        return err == EADDRINUSE ? OSIP_PORT_BUSY : OSIP_NO_NETWORK;
    }
    if (!udp && listen(fd, 16) != 0) {
        close(fd);
        return OSIP_NO_NETWORK;
    }
    sockaddr_in bound{};
    socklen_t blen = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen);
    if (udp) {
        m_udpFd = fd;
        m_udpAdopted = false;
        m_udpBoundPort = ntohs(bound.sin_port);
        m_udpViaPort = m_udpBoundPort;
    } else {
        m_tcpListenFd = fd;
        m_tcpBoundPort = ntohs(bound.sin_port);
    }
    StartThreadIfNeeded();
    return OSIP_SUCCESS;
}

int Core::SetSocket(int transport, int fd, int port)
{
    if (transport != IPPROTO_UDP || fd < 0 || port <= 0 || port > 65535) {
        return OSIP_BADPARAMETER;
    }
    if (m_udpFd >= 0) {
        return OSIP_WRONG_STATE;
    }
    int type = 0;
    socklen_t tlen = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_DGRAM || !SetNonBlocking(fd)) {
        return OSIP_BADPARAMETER;
    }
    sockaddr_in bound{};
    socklen_t blen = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen);
    m_udpFd = fd;
    m_udpAdopted = true;
    m_udpBoundPort = ntohs(bound.sin_port);
    m_udpViaPort = port;
    StartThreadIfNeeded();
    return OSIP_SUCCESS;
}

bool Core::HasTransport(Transport t) const
{
    return t == Transport::Udp ? m_udpFd >= 0 : (m_tcpListenFd >= 0 || m_udpFd >= 0);
}

int Core::ViaPort(Transport t) const
{
    if (t == Transport::Tcp && m_tcpBoundPort != 0) {
        return m_tcpBoundPort;
    }
    return m_udpViaPort != 0 ? m_udpViaPort : m_tcpBoundPort;
}

std::string Core::LocalHostFor(const sockaddr_in *dest) const
{
    if (dest != nullptr && (ntohl(dest->sin_addr.s_addr) >> 24) == 127) {
        return "127.0.0.1";
    }
    char buf[64];
    eXosip_guess_localip(AF_INET, buf, sizeof buf);
    return buf;
}

int Core::SendUdp(const char *data, size_t len, const sockaddr_in &to, int kind)
{
    if (m_udpFd < 0) {
        return -1;
    }
    if (kind == 2 && OutboundBlocked(data, len)) {
        return 0; // counts as sent, no hooks
    }
    DatagramHooks *hooks = g_hooks.Get();
    const char *out = data;
    int32_t outLen = static_cast<int32_t>(len);
    char *extended = nullptr;
    void *prefix = nullptr;
    void *suffix = nullptr;
    int32_t prefixLen = 0;
    int32_t suffixLen = 0;
    if (hooks != nullptr && hooks->before != nullptr) {
        hooks->before(hooks->cookie, kind, data, outLen, &prefix, &prefixLen, &suffix, &suffixLen);
        int32_t newLen = outLen;
        char *ext = extend_message(const_cast<char *>(data), outLen, prefix, prefixLen, suffix, suffixLen, &newLen, 0);
        if (ext == nullptr) {
            if (hooks->after != nullptr) {
                hooks->after(hooks->cookie, kind, data, outLen, prefix, prefixLen, suffix, suffixLen, -1);
            }
            return -1;
        }
        if (ext != data) {
            extended = ext;
        }
        out = ext;
        outLen = newLen;
    }
    ssize_t n = sendto(m_udpFd, out, static_cast<size_t>(outLen), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
                       sizeof to);
    int err = errno;
    if (hooks != nullptr && hooks->after != nullptr) {
        hooks->after(hooks->cookie, kind, out, outLen, prefix, prefixLen, suffix, suffixLen, static_cast<int>(n));
    }
    if (extended != nullptr) {
        osip_free(extended);
    }
    if (n < 0) {
        return err == ECONNREFUSED ? 1 : -1;
    }
    return 0;
}

TcpConn *Core::FindConnTo(const sockaddr_in &peer)
{
    for (auto &c : m_conns) {
        if (c.second.peer.sin_addr.s_addr == peer.sin_addr.s_addr && c.second.peer.sin_port == peer.sin_port) {
            return &c.second;
        }
    }
    return nullptr;
}

TcpConn *Core::OpenTcp(const sockaddr_in &peer)
{
    if (m_conns.size() >= kMaxTcpConnections) {
        return nullptr;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    bool connecting = false;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return nullptr;
        }
        connecting = true;
    }
    TcpConn conn;
    conn.id = m_nextConnId++;
    conn.fd = fd;
    conn.peer = peer;
    conn.connecting = connecting;
    conn.outbound = true;
    conn.lastMs = NowMs();
    auto &stored = m_conns[conn.id];
    stored = std::move(conn);
    Wake(); // the loop polls the new fd
    return &stored;
}

void Core::FlushTcp(TcpConn &conn)
{
    if (!conn.connecting && !FlushOut(conn)) {
        CloseTcp(conn.id);
    }
}

int Core::SendTcp(const char *data, size_t len, Flow &flow)
{
    TcpConn *conn = nullptr;
    if (flow.connId != 0) {
        auto it = m_conns.find(flow.connId);
        if (it != m_conns.end()) {
            conn = &it->second;
        }
    }
    if (conn == nullptr) {
        conn = FindConnTo(flow.peer);
    }
    if (conn == nullptr) {
        conn = OpenTcp(flow.peer);
    }
    if (conn == nullptr || conn->out.size() + len > kMaxTcpOutput) {
        return -1;
    }
    flow.connId = conn->id;
    conn->out.append(data, len);
    conn->lastMs = NowMs();
    if (!conn->connecting && !FlushOut(*conn)) {
        CloseTcp(conn->id);
        return -1;
    }
    return 0;
}

int Core::SendOnFlow(const char *data, size_t len, Flow &flow, bool isSip)
{
    if (flow.transport == Transport::Udp) {
        return SendUdp(data, len, flow.peer, isSip ? 2 : 3);
    }
    return SendTcp(data, len, flow);
}

void Core::CloseTcp(int connId)
{
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) {
        return;
    }
    close(it->second.fd);
    m_conns.erase(it);
    FailClientTxOnConn(connId);
}

void Core::AcceptTcp()
{
    for (int i = 0; i < 8; ++i) {
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int fd = accept4(m_tcpListenFd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (m_conns.size() >= kMaxTcpConnections) {
            close(fd); // bounded: the peer may retry later
            continue;
        }
        TcpConn conn;
        conn.id = m_nextConnId++;
        conn.fd = fd;
        conn.peer = peer;
        conn.lastMs = NowMs();
        m_conns[conn.id] = std::move(conn);
    }
}

void Core::ServiceTcp(int connId, short revents)
{
    auto it = m_conns.find(connId);
    if (it == m_conns.end()) {
        return;
    }
    TcpConn &conn = it->second;
    if (conn.connecting) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            return;
        }
        int err = 0;
        socklen_t elen = sizeof err;
        if (getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0 || err != 0) {
            CloseTcp(connId);
            return;
        }
        conn.connecting = false;
    }
    if (revents & POLLIN) {
        char buf[16384];
        for (int i = 0; i < 8; ++i) {
            ssize_t n = recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                CloseTcp(connId);
                return;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    break;
                }
                CloseTcp(connId);
                return;
            }
            conn.in.append(buf, static_cast<size_t>(n));
            conn.lastMs = NowMs();
            ParseTcpInput(conn);
            if (m_conns.find(connId) == m_conns.end()) {
                return; // closed for bad framing
            }
        }
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        CloseTcp(connId);
        return;
    }
    if ((revents & POLLOUT) && !conn.out.empty()) {
        FlushTcp(conn);
    }
}

void Core::ParseTcpInput(TcpConn &conn)
{
    std::vector<std::string> frames;
    bool bad = false;
    size_t pos = 0;
    std::string &in = conn.in;
    bool pong = false;
    while (pos < in.size()) {
        // Keep-alives between messages: "\r\n\r\n" is a ping, a lone "\r\n" a pong.
        if (in.compare(pos, 4, "\r\n\r\n") == 0) {
            pos += 4;
            pong = true;
            continue;
        }
        if (in.compare(pos, 2, "\r\n") == 0) {
            if (in.size() - pos < 4 && std::string("\r\n\r\n").compare(0, in.size() - pos, in, pos, std::string::npos) == 0) {
                break; // maybe the start of a ping
            }
            pos += 2;
            continue;
        }
        size_t headEnd = in.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) {
            if (in.size() - pos > kMaxTcpMessage) {
                bad = true;
            }
            break;
        }
        long bodyLen = ContentLengthOf(in.substr(pos, headEnd - pos));
        size_t total = headEnd + 4 - pos + static_cast<size_t>(bodyLen < 0 ? 0 : bodyLen);
        if (bodyLen < 0 || total > kMaxTcpMessage) {
            bad = true;
            break;
        }
        if (in.size() - pos < total) {
            break;
        }
        frames.push_back(in.substr(pos, total));
        pos += total;
    }
    in.erase(0, pos);
    int connId = conn.id;
    Flow flow;
    flow.transport = Transport::Tcp;
    flow.peer = conn.peer;
    flow.connId = connId;
    if (pong) {
        conn.out += "\r\n";
        FlushTcp(conn);
    }
    if (bad) {
        CloseTcp(connId);
    }
    for (const std::string &f : frames) {
        OnIncoming(f.data(), f.size(), flow);
    }
}

void Core::ReadUdp()
{
    static thread_local std::vector<char> buf(kMaxUdpDatagram + 1);
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(m_udpFd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr *>(&from), &flen);
        if (n < 0) {
            return;
        }
        if (static_cast<size_t>(n) > kMaxUdpDatagram || from.sin_family != AF_INET) {
            continue; // cut by the kernel: never half a message
        }
        Flow flow;
        flow.transport = Transport::Udp;
        flow.peer = from;
        OnIncoming(buf.data(), static_cast<size_t>(n), flow);
    }
}

int Core::OnOsipSend(osip_transaction_t *tr, osip_message_t *msg, const char *host, int port)
{
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx == nullptr || msg == nullptr) {
        return -1;
    }
    Flow flow = ctx->flow;
    if (MSG_IS_RESPONSE(msg)) {
        sockaddr_in dest{};
        bool haveDest = Resolve(host, port, dest);
        if (flow.transport == Transport::Udp || m_conns.find(flow.connId) == m_conns.end()) {
            if (!haveDest) {
                return -1;
            }
            flow.peer = dest;
            flow.connId = 0;
        }
    }
    size_t len = 0;
    bool compact = MSG_IS_REQUEST(msg) ? ctx->compact : ctx->compactAnswer;
    char *text = WriteMessage(msg, compact, &len);
    if (text == nullptr) {
        return -1;
    }
    int rc = SendOnFlow(text, len, flow, true);
    osip_free(text);
    if (ctx == static_cast<TxContext *>(osip_transaction_get_your_instance(tr))) {
        ctx->flow.connId = flow.connId;
    }
    return rc == 0 ? 0 : -1;
}

} // namespace Ua
} // namespace HalynZoRed

using namespace HalynZoRed::Ua;

extern "C" {

char *extend_message(char *data, int32_t length, const void *prefix, int32_t prefix_length, const void *suffix,
                     int32_t suffix_length, int32_t *new_length, int free_old)
{
    size_t p = (prefix != nullptr && prefix_length > 0) ? static_cast<size_t>(prefix_length) : 0;
    size_t s = (suffix != nullptr && suffix_length > 0) ? static_cast<size_t>(suffix_length) : 0;
    if (p == 0 && s == 0) {
        return data;
    }
    size_t d = (data != nullptr && length > 0) ? static_cast<size_t>(length) : 0;
    size_t total = p + d + s; // size_t: three int32 values cannot overflow it
    if (total > kMaxUdpSend) {
        return nullptr;
    }
    auto *out = static_cast<char *>(osip_malloc(total + 1));
    if (out == nullptr) {
        return nullptr;
    }
    if (p != 0) {
        std::memcpy(out, prefix, p);
    }
    if (d != 0) {
        std::memcpy(out + p, data, d);
    }
    if (s != 0) {
        std::memcpy(out + p + d, suffix, s);
    }
    out[total] = '\0';
    if (new_length != nullptr) {
        *new_length = static_cast<int32_t>(total);
    }
    if (free_old && data != nullptr) {
        osip_free(data);
    }
    return out;
}

void halyn_ua_set_datagram_hooks(void *cookie, hn_before_send_hook_t before, hn_after_send_hook_t after)
{
    g_hooks.Replace((before != nullptr || after != nullptr) ? new DatagramHooks{cookie, before, after} : nullptr);
}

int eXosip_guess_localip(int family, char *address, int size)
{
    if (address == nullptr || size <= 0) {
        return OSIP_BADPARAMETER;
    }
    const char *fallback = family == AF_INET6 ? "::1" : "127.0.0.1";
    std::string probe = "2001:db8::1";
    if (family != AF_INET6) {
        std::lock_guard<std::mutex> g(g_probeLock);
        probe = g_ipv4Probe;
    }
    int fd = socket(family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    if (ok) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_storage ss{};
        socklen_t sl = 0;
        if (family == AF_INET6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(11111);
            ok = inet_pton(AF_INET6, probe.c_str(), &a->sin6_addr) == 1;
            sl = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_port = htons(11111);
            ok = inet_pton(AF_INET, probe.c_str(), &a->sin_addr) == 1;
            sl = sizeof *a;
        }
        ok = ok && connect(fd, reinterpret_cast<sockaddr *>(&ss), sl) == 0;
        sockaddr_storage local{};
        socklen_t ll = sizeof local;
        ok = ok && getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) == 0;
        char text[INET6_ADDRSTRLEN] = "";
        if (ok && family == AF_INET6) {
            ok = inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&local)->sin6_addr, text, sizeof text) != nullptr;
        } else if (ok) {
            auto *a = reinterpret_cast<sockaddr_in *>(&local);
            ok = a->sin_addr.s_addr != htonl(INADDR_ANY) && inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr;
        }
        close(fd);
        if (ok) {
            snprintf(address, static_cast<size_t>(size), "%s", text);
            return OSIP_SUCCESS;
        }
    }
    snprintf(address, static_cast<size_t>(size), "%s", fallback);
    return -1;
}

int eXosip_is_public_address(const char *addr)
{
    return IsPrivateIpv4(addr) ? 0 : 1;
}

int eXosip_generate_random(char *buf, int buf_size)
{
    if (buf == nullptr || buf_size <= 0) {
        return OSIP_BADPARAMETER;
    }
    snprintf(buf, static_cast<size_t>(buf_size), "%u", RandomU32());
    return OSIP_SUCCESS;
}

} // extern "C"
