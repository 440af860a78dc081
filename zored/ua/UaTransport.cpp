// UDP and TCP transports of the agent (see UaTransport.h).
#include "UaCore.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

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

bool OutboundBlocked(const char *data, size_t len) {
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

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    int fdFlags = fcntl(fd, F_GETFD, 0);
    return fdFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

// Length of the body announced in a header block, -1 when it is malformed.
long ContentLengthOf(const std::string &head) {
    long found = -2;
    size_t pos = head.find("\r\n");  // skip the start line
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
        long v = ParseContentLength(line.data() + colon + 1, line.size() - colon - 1);
        if (v < 0) {
            return -1;
        }
        if (found >= 0 && found != v) {
            return -1;  // two different lengths: no safe framing
        }
        found = v;
    }
    // RFC 3261 18.3: on a stream the length is mandatory.
    return found == -2 ? -1 : found;
}

bool FlushOut(TcpConn &conn) {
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

}  // namespace

void SetIpv4Probe(const std::string &address) {
    std::lock_guard<std::mutex> g(g_probeLock);
    g_ipv4Probe = address.empty() ? "192.0.2.1" : address;
}

void FreeRetiredDatagramHooks() { g_hooks.FreeReplaced(); }

void ResetOutboundFilterForTest() {
    std::lock_guard<std::mutex> g(g_filterLock);
    g_filterRead = false;
    g_filter.clear();
}

Transport ViaTransportOf(const osip_message_t *msg) {
    auto *via = static_cast<const osip_via_t *>(osip_list_get(&msg->vias, 0));
    return via != nullptr && via->protocol != nullptr && strcasecmp(via->protocol, "TCP") == 0 ? Transport::Tcp
                                                                                               : Transport::Udp;
}

NextHop NextHopOf(const osip_message_t *msg) {
    NextHop hop;
    const osip_uri_t *uri = msg->req_uri;
    auto *route = static_cast<osip_route_t *>(osip_list_get(&msg->routes, 0));
    if (route != nullptr && route->url != nullptr && route->url->host != nullptr) {
        uri = route->url;
    }
    if (uri == nullptr || uri->host == nullptr) {
        return hop;
    }
    hop.host = uri->host;
    bool secure = uri->scheme != nullptr && strcasecmp(uri->scheme, "sips") == 0;
    hop.port = secure ? 5061 : 5060;
    if (uri->port != nullptr && uri->port[0] != '\0') {
        hop.port = std::atoi(uri->port);
    }
    osip_uri_param_t *t = nullptr;
    osip_uri_uparam_get_byname(const_cast<osip_uri_t *>(uri), const_cast<char *>("transport"), &t);
    if (t != nullptr && t->gvalue != nullptr) {
        hop.transportGiven = true;
        hop.transport = strcasecmp(t->gvalue, "tcp") == 0 ? Transport::Tcp : Transport::Udp;
    }
    return hop;
}

std::atomic<int> TransportLayer::s_idleTimeoutMs{kTcpIdleTimeoutMs};
std::atomic<int> TransportLayer::s_partialTimeoutMs{kTcpPartialTimeoutMs};

bool ParseLiteral(const char *host, int port, sockaddr_in &out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return host != nullptr && inet_pton(AF_INET, host, &out.sin_addr) == 1;
}

bool ResolveWithSystem(const char *host, int port, sockaddr_in &out) {
    if (host == nullptr || host[0] == '\0' || port <= 0 || port > 65535) {
        return false;
    }
    if (ParseLiteral(host, port, out)) {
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

int TransportLayer::Listen(int transport, const char *addr, int port, int family) {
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
    if ((udp && udpFd >= 0) || (!udp && tcpListenFd >= 0)) {
        return OSIP_WRONG_STATE;
    }
    int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        UaLog(LogKind::SystemCall, 0, "socket failed: %s", strerror(errno));
        return OSIP_NO_NETWORK;
    }
    if (!udp) {
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            UaLog(LogKind::SystemCall, 1, "SO_REUSEADDR failed: %s", strerror(errno));
        }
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
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen) != 0) {
        UaLog(LogKind::SystemCall, 0, "getsockname failed: %s", strerror(errno));
        close(fd);
        return OSIP_NO_NETWORK;
    }
    if (udp) {
        udpFd = fd;
        udpAdopted = false;
        udpBoundPort = ntohs(bound.sin_port);
        udpViaPort = udpBoundPort;
    } else {
        tcpListenFd = fd;
        tcpBoundPort = ntohs(bound.sin_port);
    }
    return OSIP_SUCCESS;
}

int TransportLayer::Adopt(int transport, int fd, int port) {
    if (transport != IPPROTO_UDP || fd < 0 || port <= 0 || port > 65535) {
        return OSIP_BADPARAMETER;
    }
    if (udpFd >= 0) {
        return OSIP_WRONG_STATE;
    }
    int type = 0;
    socklen_t tlen = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_DGRAM || !SetNonBlocking(fd)) {
        return OSIP_BADPARAMETER;
    }
    sockaddr_in bound{};
    socklen_t blen = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen) != 0 || bound.sin_family != AF_INET) {
        return OSIP_BADPARAMETER;
    }
    udpFd = fd;
    udpAdopted = true;
    udpBoundPort = ntohs(bound.sin_port);
    udpViaPort = port;
    return OSIP_SUCCESS;
}

void TransportLayer::CloseAll() {
    for (auto &c : conns) {
        close(c.second.fd);
    }
    conns.clear();
    inboundCount = outboundCount = 0;
    if (udpFd >= 0) {
        close(udpFd);
        udpFd = -1;
    }
    if (tcpListenFd >= 0) {
        close(tcpListenFd);
        tcpListenFd = -1;
    }
    keepAliveFlows.clear();
}

bool TransportLayer::Has(Transport t) const {
    return t == Transport::Udp ? udpFd >= 0 : (tcpListenFd >= 0 || udpFd >= 0);
}

int TransportLayer::ViaPort(Transport t) const {
    if (t == Transport::Tcp && tcpBoundPort != 0) {
        return tcpBoundPort;
    }
    return udpViaPort != 0 ? udpViaPort : tcpBoundPort;
}

std::string TransportLayer::LocalHostFor(const sockaddr_in *dest) const {
    if (dest != nullptr && (ntohl(dest->sin_addr.s_addr) >> 24) == 127) {
        return "127.0.0.1";
    }
    char buf[64];
    eXosip_guess_localip(AF_INET, buf, sizeof buf);
    return buf;
}

int TransportLayer::SendUdp(const char *data, size_t len, const sockaddr_in &to, int kind) {
    if (udpFd < 0) {
        return -1;
    }
    if (kind == HALYN_UA_DATAGRAM_SIP && OutboundBlocked(data, len)) {
        return 0;  // counts as sent, no hooks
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
    ssize_t n = sendto(udpFd, out, static_cast<size_t>(outLen), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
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

TcpConn *TransportLayer::FindConnTo(const sockaddr_in &peer) {
    for (auto &c : conns) {
        if (c.second.peer.sin_addr.s_addr == peer.sin_addr.s_addr && c.second.peer.sin_port == peer.sin_port) {
            return &c.second;
        }
    }
    return nullptr;
}

TcpConn *TransportLayer::OpenTcp(const sockaddr_in &peer) {
    if (outboundCount >= kMaxTcpOutbound) {
        UaLog(LogKind::TcpCap, 1, "no new TCP connection: %zu of ours are open", outboundCount);
        return nullptr;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        UaLog(LogKind::SystemCall, 0, "socket failed: %s", strerror(errno));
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
    conn.id = nextConnId++;
    conn.fd = fd;
    conn.peer = peer;
    conn.connecting = connecting;
    conn.outbound = true;
    conn.lastMs = NowMs();
    auto &stored = conns[conn.id];
    stored = std::move(conn);
    ++outboundCount;
    core.Wake();  // the loop polls the new fd
    return &stored;
}

void TransportLayer::FlushTcp(TcpConn &conn) {
    if (!conn.connecting && !FlushOut(conn)) {
        CloseTcp(conn.id);
    }
}

int TransportLayer::SendTcp(const char *data, size_t len, Flow &flow) {
    TcpConn *conn = nullptr;
    if (flow.connId != 0) {
        auto it = conns.find(flow.connId);
        if (it != conns.end()) {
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
    if (conn->outbound) {
        conn->lastMs = NowMs();
    }
    if (!conn->connecting && !FlushOut(*conn)) {
        CloseTcp(conn->id);
        return -1;
    }
    if (!conn->out.empty()) {
        core.Wake();  // the loop must poll for room to write the rest
    }
    return 0;
}

int TransportLayer::SendOnFlow(const char *data, size_t len, Flow &flow, bool isSip) {
    if (flow.transport == Transport::Udp) {
        return SendUdp(data, len, flow.peer, isSip ? HALYN_UA_DATAGRAM_SIP : HALYN_UA_DATAGRAM_KEEPALIVE);
    }
    return SendTcp(data, len, flow);
}

int TransportLayer::SendMessage(osip_message_t *msg, bool compact, Flow &flow, std::string *written) {
    size_t len = 0;
    char *text = WriteMessage(msg, compact, &len);
    if (text == nullptr) {
        return -1;
    }
    if (written != nullptr) {
        written->assign(text, len);
    }
    int rc = SendOnFlow(text, len, flow, true);
    osip_free(text);
    return rc == 0 ? 0 : -1;
}

void TransportLayer::SendKeepAlives() {
    static const char kKeepAlive[4] = {'j', 'a', 'K', '\0'};
    for (const sockaddr_in &dest : keepAliveFlows) {
        SendUdp(kKeepAlive, sizeof kKeepAlive, dest, HALYN_UA_DATAGRAM_KEEPALIVE);
    }
    // RFC 5626 double-CRLF ping on our own TCP flows.
    std::vector<int> ours;
    for (auto &c : conns) {
        if (c.second.outbound && !c.second.connecting && c.second.out.empty()) {
            ours.push_back(c.first);
        }
    }
    for (int id : ours) {
        auto it = conns.find(id);
        if (it != conns.end()) {
            it->second.out = "\r\n\r\n";
            FlushTcp(it->second);
        }
    }
}

void TransportLayer::CloseTcp(int connId) {
    auto it = conns.find(connId);
    if (it == conns.end()) {
        return;
    }
    close(it->second.fd);
    if (it->second.outbound) {
        --outboundCount;
    } else {
        --inboundCount;
    }
    conns.erase(it);
    core.tx.FailOnConn(connId);
}

void TransportLayer::CheckIdle(int connId, int64_t nowMs) {
    auto it = conns.find(connId);
    if (it == conns.end()) {
        return;
    }
    TcpConn &c = it->second;
    int partial = s_partialTimeoutMs.load();
    int idle = s_idleTimeoutMs.load();
    if (c.partialSinceMs != 0 && nowMs - c.partialSinceMs >= partial) {
        UaLog(LogKind::TcpTimeout, 1, "closed a TCP connection: a message stayed incomplete for %d ms", partial);
        CloseTcp(connId);
        return;
    }
    if (!c.outbound && nowMs - c.lastMs >= idle) {
        UaLog(LogKind::TcpTimeout, 2, "closed an inbound TCP connection idle for %d ms", idle);
        CloseTcp(connId);
        return;
    }
    // Next look: when either could run out.
    int64_t due = c.outbound ? 0 : c.lastMs + idle;
    if (c.partialSinceMs != 0 && (due == 0 || c.partialSinceMs + partial < due)) {
        due = c.partialSinceMs + partial;
    }
    if (due != 0) {
        core.deadlines.Add(std::max(due, nowMs + 1), DeadlineKind::TcpIdle, connId);
    }
}

void TransportLayer::AcceptTcp() {
    for (int i = 0; i < 8; ++i) {
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int fd = accept4(tcpListenFd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                UaLog(LogKind::SystemCall, 1, "accept failed: %s", strerror(errno));
            }
            return;
        }
        if (inboundCount >= kMaxTcpInbound) {
            UaLog(LogKind::TcpCap, 1, "refused a TCP connection: %zu inbound ones are open", inboundCount);
            close(fd);  // bounded: the peer may retry later
            continue;
        }
        TcpConn conn;
        conn.id = nextConnId++;
        conn.fd = fd;
        conn.peer = peer;
        conn.lastMs = NowMs();
        ++inboundCount;
        conns[conn.id] = std::move(conn);
        core.deadlines.Add(NowMs() + s_idleTimeoutMs.load(), DeadlineKind::TcpIdle, conn.id);
    }
}

void TransportLayer::ServiceTcp(int connId, short revents) {
    auto it = conns.find(connId);
    if (it == conns.end()) {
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
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            if (n <= 0) {
                // Answers read before the close count first: a peer may send
                // its final answer and close at once, and the answer waits
                // on its transaction until the step ends.
                core.tx.RunReady();
                CloseTcp(connId);
                return;
            }
            conn.in.append(buf, static_cast<size_t>(n));
            conn.lastMs = NowMs();
            ParseTcpInput(conn);
            if (conns.find(connId) == conns.end()) {
                return;  // closed for bad framing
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

void TransportLayer::ParseTcpInput(TcpConn &conn) {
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
            if (in.size() - pos < 4 &&
                std::string("\r\n\r\n").compare(0, in.size() - pos, in, pos, std::string::npos) == 0) {
                break;  // maybe the start of a ping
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
    bool wasPartial = conn.partialSinceMs != 0;
    bool partial = !in.empty() && in != "\r" && in != "\r\n" && in != "\r\n\r";
    if (!partial) {
        conn.partialSinceMs = 0;
    } else if (!wasPartial || !frames.empty()) {
        // A message began: it must be whole within the partial time-out.
        conn.partialSinceMs = NowMs();
        core.deadlines.Add(conn.partialSinceMs + s_partialTimeoutMs.load(), DeadlineKind::TcpIdle, connId);
    }
    Flow flow;
    flow.transport = Transport::Tcp;
    flow.peer = conn.peer;
    flow.connId = connId;
    if (pong) {
        conn.out += "\r\n";
        FlushTcp(conn);
    }
    if (bad) {
        UaLog(LogKind::BadInput, 1, "closed a TCP connection: bad framing");
        CloseTcp(connId);
    }
    for (const std::string &f : frames) {
        core.OnIncoming(f.data(), f.size(), flow);
    }
}

void TransportLayer::ReadUdp(int fd, DatagramTaker take, void *arg) {
    // Several datagrams per system call; a short batch means the socket is
    // drained, which saves the call that would only say so.
    constexpr unsigned kBatch = 8;
    // Left unfilled: a page becomes resident only when a datagram reaches it.
    struct Slots {
        std::unique_ptr<char[]> bufs[kBatch];
        sockaddr_in from[kBatch];
        iovec iov[kBatch];
        mmsghdr msgs[kBatch];
    };
    static thread_local Slots s;
    for (unsigned read = 0; read < 64;) {
        for (unsigned i = 0; i < kBatch; ++i) {
            if (!s.bufs[i]) {
                s.bufs[i].reset(new char[kMaxUdpDatagram + 1]);
            }
            s.iov[i] = {s.bufs[i].get(), kMaxUdpDatagram + 1};
            s.msgs[i] = {};
            s.msgs[i].msg_hdr.msg_name = &s.from[i];
            s.msgs[i].msg_hdr.msg_namelen = sizeof s.from[i];
            s.msgs[i].msg_hdr.msg_iov = &s.iov[i];
            s.msgs[i].msg_hdr.msg_iovlen = 1;
        }
        int got = recvmmsg(fd, s.msgs, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (got <= 0) {
            return;
        }
        read += static_cast<unsigned>(got);
        for (int i = 0; i < got; ++i) {
            size_t n = s.msgs[i].msg_len;
            const sockaddr_in &from = s.from[i];
            if (n > kMaxUdpDatagram || (s.msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 ||
                s.msgs[i].msg_hdr.msg_namelen < sizeof from || from.sin_family != AF_INET) {
                continue;  // cut by the kernel: never half a message
            }
            Flow flow;
            flow.transport = Transport::Udp;
            flow.peer = from;
            s.bufs[i][n] = '\0';
            take(arg, s.bufs[i].get(), n, flow);
        }
        if (static_cast<unsigned>(got) < kBatch) {
            return;
        }
    }
}

}  // namespace Ua
}  // namespace HalynZoRed

using namespace HalynZoRed::Ua;

extern "C" {

char *extend_message(char *data, int32_t length, const void *prefix, int32_t prefix_length, const void *suffix,
                     int32_t suffix_length, int32_t *new_length, int free_old) {
    size_t p = (prefix != nullptr && prefix_length > 0) ? static_cast<size_t>(prefix_length) : 0;
    size_t s = (suffix != nullptr && suffix_length > 0) ? static_cast<size_t>(suffix_length) : 0;
    if (p == 0 && s == 0) {
        return data;
    }
    size_t d = (data != nullptr && length > 0) ? static_cast<size_t>(length) : 0;
    size_t total = p + d + s;  // size_t: three int32 values cannot overflow it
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

void halyn_ua_set_datagram_hooks(void *cookie, hn_before_send_hook_t before, hn_after_send_hook_t after) {
    g_hooks.Replace((before != nullptr || after != nullptr) ? new DatagramHooks{cookie, before, after} : nullptr);
}

int eXosip_guess_localip(int family, char *address, int size) {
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
            ok =
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&local)->sin6_addr, text, sizeof text) != nullptr;
        } else if (ok) {
            auto *a = reinterpret_cast<sockaddr_in *>(&local);
            ok = a->sin_addr.s_addr != htonl(INADDR_ANY) &&
                 inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr;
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

int eXosip_is_public_address(const char *addr) { return IsPrivateIpv4(addr) ? 0 : 1; }

int eXosip_generate_random(char *buf, int buf_size) {
    if (buf == nullptr || buf_size <= 0) {
        return OSIP_BADPARAMETER;
    }
    snprintf(buf, static_cast<size_t>(buf_size), "%u", RandomU32());
    return OSIP_SUCCESS;
}

uint32_t halyn_ua_random_u32(void) { return RandomU32(); }

}  // extern "C"
