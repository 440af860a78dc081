// UDP and TCP transports: sockets, the outbound filter and the datagram hooks
// on UDP, Content-Length framing, CRLF keep-alives and connection limits on
// TCP. Every call runs under the agent's lock.
#pragma once

#include "zored.ua/eXosip.h"

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace HalynZoRed {
namespace Ua {

class Core;

// Network input bounds.
constexpr size_t kMaxTcpMessage = 64 * 1024;
// Connections others opened to us and connections we opened have separate
// caps, so strangers can never use up the ones to our registrar or proxy.
constexpr size_t kMaxTcpInbound = HALYN_UA_MAX_TCP_INBOUND;
constexpr size_t kMaxTcpOutbound = HALYN_UA_MAX_TCP_OUTBOUND;
// An inbound connection with nothing received for this long is closed.
constexpr int kTcpIdleTimeoutMs = HALYN_UA_TCP_IDLE_S * 1000;
// A message begun on any connection must be complete within this time.
constexpr int kTcpPartialTimeoutMs = HALYN_UA_TCP_PARTIAL_S * 1000;
constexpr size_t kMaxTcpOutput = 1024 * 1024;
constexpr size_t kMaxUdpDatagram = 65535;
constexpr size_t kMaxUdpSend = HALYN_UA_MAX_DATAGRAM;

enum class Transport { Udp, Tcp };

// Where a message came from or goes to.
struct Flow {
    Transport transport = Transport::Udp;
    sockaddr_in peer{};
    int connId = 0;  // TCP connection, 0 when none
};

struct TcpConn {
    int id = 0;
    int fd = -1;
    sockaddr_in peer{};
    bool connecting = false;
    bool outbound = false;  // opened by us: our keep-alive pings go on it
    std::string out;
    std::string in;
    int64_t lastMs = 0;          // last byte received (or sent, for ours)
    int64_t partialSinceMs = 0;  // a message began arriving, 0 when none is pending
};

// The next hop of a request: its first Route, else its Request-URI.
struct NextHop {
    std::string host;
    int port = 5060;
    Transport transport = Transport::Udp;
    bool transportGiven = false;
};
NextHop NextHopOf(const osip_message_t *msg);
// The transport of msg's top Via (UDP when it has none or names another).
Transport ViaTransportOf(const osip_message_t *msg);

// Name resolution for next hops, called without the agent's lock.
using Resolver = bool (*)(const char *host, int port, sockaddr_in &out);
bool ResolveWithSystem(const char *host, int port, sockaddr_in &out);
bool ParseLiteral(const char *host, int port, sockaddr_in &out);

struct TransportLayer {
    explicit TransportLayer(Core &core) : core(core) {}
    Core &core;

    int udpFd = -1;
    bool udpAdopted = false;
    uint16_t udpBoundPort = 0;
    int udpViaPort = 0;
    int tcpListenFd = -1;
    uint16_t tcpBoundPort = 0;
    std::unordered_map<int, TcpConn> conns;
    size_t inboundCount = 0;
    size_t outboundCount = 0;
    int nextConnId = 1;
    std::vector<sockaddr_in> keepAliveFlows;

    static std::atomic<int> s_idleTimeoutMs;     // kTcpIdleTimeoutMs; shorter in tests
    static std::atomic<int> s_partialTimeoutMs;  // kTcpPartialTimeoutMs; shorter in tests

    int Listen(int transport, const char *addr, int port, int family);
    int Adopt(int transport, int fd, int port);
    void CloseAll();
    bool Has(Transport t) const;
    int ViaPort(Transport t) const;
    std::string LocalHostFor(const sockaddr_in *dest) const;

    // Sends text on a flow (TCP: the flow's connection, or one to its peer,
    // opened when needed; connId is set). 0 sent, <0 failed.
    int SendOnFlow(const char *data, size_t len, Flow &flow, bool isSip);
    int SendUdp(const char *data, size_t len, const sockaddr_in &to, int kind);
    int SendTcp(const char *data, size_t len, Flow &flow);
    // The send path without a transaction: writes msg and sends it on flow;
    // the text sent goes to written when given.
    int SendMessage(osip_message_t *msg, bool compact, Flow &flow, std::string *written = nullptr);

    void SendKeepAlives();
    // Reads what waits on the UDP socket fd, each datagram handed to take
    // (in order, from a buffer reused at the next read). Touches nothing of
    // the agent's: the SIP thread runs it without the lock.
    using DatagramTaker = void (*)(void *arg, const char *data, size_t len, const Flow &from);
    static void ReadUdp(int fd, DatagramTaker take, void *arg);
    void AcceptTcp();
    void ServiceTcp(int connId, short revents);
    void CloseTcp(int connId);
    // A TcpIdle deadline for the connection came due.
    void CheckIdle(int connId, int64_t nowMs);

private:
    void ParseTcpInput(TcpConn &conn);
    TcpConn *FindConnTo(const sockaddr_in &peer);
    TcpConn *OpenTcp(const sockaddr_in &peer);
    void FlushTcp(TcpConn &conn);
};

// Frees datagram hook pairs replaced since the last call. Only with the
// agent's lock held and no SIP thread running (quit): every datagram is
// sent under that lock.
void FreeRetiredDatagramHooks();
// The IPv4 address the default-route probe connects to (option 8).
void SetIpv4Probe(const std::string &address);
void ResetOutboundFilterForTest();

}  // namespace Ua
}  // namespace HalynZoRed
