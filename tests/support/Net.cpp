#include "support/Net.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace HalynTest {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

}  // namespace

bool UdpFree(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool TcpFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

int FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (u < 0) return 0;
        sockaddr_in a = Loopback(0);
        socklen_t l = sizeof a;
        if (bind(u, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(u, reinterpret_cast<sockaddr *>(&a), &l) != 0) {
            close(u);
            continue;
        }
        int t = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(t, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool ok = t >= 0 && bind(t, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (t >= 0) close(t);
        close(u);
        if (ok) return ntohs(a.sin_port);
    }
    return 0;
}

PortRange ConnectorPorts() {
    int ephemeral = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> ephemeral)) ephemeral = 32768;
    // The highest SIP port drawn is high + 29; 8000 ports leave parallel
    // connectors little chance to meet.
    const int high = ephemeral - 32, low = high - 8000;
    if (low < 10000) return {0, 0};
    return {low, high};
}

int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = Loopback(0);
    socklen_t l = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool WaitListening(int port, bool tcp, int timeoutMs) {
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(tcp ? "/proc/net/tcp" : "/proc/net/udp");
        std::string line;
        std::getline(f, line);
        while (std::getline(f, line)) {
            std::istringstream ss(line);
            std::string slot, local, remote, state;
            ss >> slot >> local >> remote >> state;
            if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && (!tcp || state == "0A"))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

UdpEndpoint::UdpEndpoint(int port) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    sockaddr_in a = Loopback(port);
    socklen_t l = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
}

UdpEndpoint::~UdpEndpoint() {
    if (m_fd >= 0) close(m_fd);
}

bool UdpEndpoint::SendTo(int port, const std::string &bytes) {
    sockaddr_in a = Loopback(port);
    return m_fd >= 0 && sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
                            static_cast<ssize_t>(bytes.size());
}

bool UdpEndpoint::Receive(std::string &bytes, int timeoutMs, int *fromPort) {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char buf[65536];
    sockaddr_in from{};
    socklen_t l = sizeof from;
    ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &l);
    if (n < 0) return false;
    bytes.assign(buf, static_cast<size_t>(n));
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return true;
}

}  // namespace HalynTest
