#include "halyn.client/Udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "halyn.client/HnInet.h"
#include "halyn.system/Log.h"

namespace HalynClient {

namespace {

constexpr uint32_t kFirstPort = 10000;
constexpr uint32_t kLastPort = 60000;
constexpr int kBindAttempts = 100;

// Shared with the SIP stack's NAT detection, which opens sockets on other
// threads. 0: not seeded yet.
std::atomic<uint32_t> g_nextPort{0};

uint32_t Seed() {
    uint32_t random = 0;
    uint8_t *p = reinterpret_cast<uint8_t *>(&random);
    size_t left = sizeof random;
    while (left > 0) {
        ssize_t n = getrandom(p, left, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // no randomness: the first port then
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return kFirstPort + random % (kLastPort - kFirstPort + 1);
}

// Takes the counter's value and moves it on, wrapping 60000 to 10000.
uint32_t TakePort() {
    uint32_t current = g_nextPort.load();
    for (;;) {
        uint32_t port = current;
        if (port < kFirstPort || port > kLastPort) port = Seed();
        uint32_t next = port >= kLastPort ? kFirstPort : port + 1;
        if (g_nextPort.compare_exchange_weak(current, next)) return port;
    }
}

bool Bind(int fd, unsigned long localAddress, uint16_t port) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(static_cast<uint32_t>(localAddress));
    local.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
}

}  // namespace

bool UDP_InitSockets() { return true; }
void UDP_DeinitSockets() {}

int UDP_OpenSocket(unsigned long localAddress, unsigned short *port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (port != nullptr && *port != 0) {
        if (!Bind(fd, localAddress, *port)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        uint32_t candidate = TakePort();
        if (Bind(fd, localAddress, static_cast<uint16_t>(candidate))) {
            if (port != nullptr) *port = static_cast<unsigned short>(candidate);
            return fd;
        }
    }
    close(fd);
    return -1;
}

void UDP_CloseSocket(int socket) {
    if (socket >= 0) close(socket);
}

int UDP_SendTo(int socket, const char *data, int length, unsigned int address, unsigned short port) {
    if (!HN_CHECK(socket >= 0 && data != nullptr && length >= 0 && port != 0,
                  "socket >= 0 && data != NULL && port != 0"))
        return -1;
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ssize_t n;
    do {
        n = sendto(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to),
                   sizeof to);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int UDP_RecvFrom(int socket, char *data, int length, unsigned int *address, unsigned short *port, int timeoutMs) {
    if (!HN_CHECK(socket >= 0 && data != nullptr && length > 0 && address != nullptr && port != nullptr,
                  "socket >= 0 && data != NULL && address != NULL && port != NULL"))
        return -1;
    int ready = HnWaitReadable(socket, timeoutMs);
    if (ready != 1) return ready;
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLength = sizeof from;
    ssize_t n;
    do {
        n = recvfrom(socket, data, static_cast<size_t>(length), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                     &fromLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    if (n > 0) {
        *address = ntohl(from.sin_addr.s_addr);
        *port = ntohs(from.sin_port);
    }
    return static_cast<int>(n);
}

uint32_t UDP_GetNextPort() { return g_nextPort.load(); }
void UDP_SetNextPort(uint32_t port) { g_nextPort.store(port); }

}  // namespace HalynClient
