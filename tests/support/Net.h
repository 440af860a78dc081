// Loopback ports for tests that start peers.
#pragma once

#include <cstdint>
#include <string>

namespace HalynTest {

// A port free for both UDP and TCP on 127.0.0.1 when it was checked (0 when
// none was found).
int FreePort();

// The range a test's connector draws its ports from: below the kernel's
// ephemeral ports, which every socket bound to port 0 (FreePort's too)
// takes. Drawn from the whole default range, the connector's SIP port (30
// above the RTP port it draws) can be one that a test running beside it
// holds, and the connector's start then fails (-1). {0, 0}, the default
// range, when the ephemeral ports leave no room below them.
struct PortRange {
    int low;
    int high;
};
PortRange ConnectorPorts();

// A TCP port on 127.0.0.1 that nothing listens on when it was checked.
int ClosedPort();

// True when a UDP socket could bind the port on every address just now.
bool UdpFree(int port);
// True when a TCP socket could bind 127.0.0.1:port just now.
bool TcpFree(int port);

// True once something listens on 127.0.0.1:port (TCP) or has bound it (UDP),
// as /proc/net shows it; false after timeoutMs.
bool WaitListening(int port, bool tcp, int timeoutMs = 5000);

// A UDP socket bound to 127.0.0.1 (port 0: any free one), closed when the
// object goes; for tests that speak datagrams to a peer.
class UdpEndpoint {
public:
    explicit UdpEndpoint(int port = 0);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    bool Ok() const { return m_fd >= 0; }
    int Port() const { return m_port; }
    bool SendTo(int port, const std::string &bytes);
    // The next datagram, or false after timeoutMs; fromPort gets its sender.
    bool Receive(std::string &bytes, int timeoutMs, int *fromPort = nullptr);

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace HalynTest
