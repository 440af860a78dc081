#include "zored.stun/StunClient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zored.stun/StunMessage.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_timeoutMs{2000};

// First wait after a send; doubled after each retransmission up to the cap.
constexpr int kFirstWaitMs = 100;
constexpr int kMaxWaitMs = 1600;
// A hairpinned datagram comes back at once or not at all.
constexpr int kHairpinWaitMs = 250;

// The epoch-seconds deadline of the interface, as one monotonic instant.
Clock::time_point MonotonicDeadline(time_t deadline) {
    time_t now = time(nullptr);
    if (deadline <= now) return Clock::now();
    return Clock::now() + std::chrono::seconds(deadline - now);
}

int MsUntil(Clock::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

void Trace(bool verbose, const char *what, uint32_t addr, int port) {
    if (!verbose) return;
    char text[INET_ADDRSTRLEN] = "";
    in_addr a{htonl(addr)};
    inet_ntop(AF_INET, &a, text, sizeof text);
    std::fprintf(stderr, "stun: %s %s:%d\n", what, text, port);
}

int OpenBound(const StunAddress4 *src, int port) {
    if (port < 0 || port > 65535) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(src != nullptr ? src->addr : INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t BoundPort(int fd) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

// The local address the system would send from toward dest (nothing is sent).
uint32_t RouteAddress(const StunAddress4 &dest) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(dest.port);
    to.sin_addr.s_addr = htonl(dest.addr);
    uint32_t result = 0;
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0) {
            result = ntohl(local.sin_addr.s_addr);
        }
    }
    close(fd);
    return result;
}

struct Reply {
    bool hasMapped = false;
    StunAddress4 mapped{};
    bool hasChanged = false;
    StunAddress4 changed{};
};

// One request with its retransmissions; true when a reply carrying the
// request's ID decoded before the time-out and the deadline. Stray or broken
// datagrams are dropped and the wait goes on.
bool Exchange(int fd, const CSTUNMessage &request, const StunAddress4 &to, Clock::time_point deadline, Reply *out,
              int boundMs) {
    const auto end = std::min(Clock::now() + std::chrono::milliseconds(boundMs), deadline);
    CSTUNMessage reply(0);
    int wait = kFirstWaitMs;
    // Whole milliseconds only: a sub-millisecond rest must not become a burst of sends.
    while (MsUntil(end) > 0) {
        if (!request.SendTo(fd, to.addr, to.port)) return false;
        const auto slotEnd = std::min(Clock::now() + std::chrono::milliseconds(wait), end);
        for (int left = MsUntil(slotEnd); left > 0; left = MsUntil(slotEnd)) {
            unsigned int fromAddr = 0;
            unsigned short fromPort = 0;
            if (!reply.RecvFrom(fd, &fromAddr, &fromPort, left)) continue;
            if (reply.GetSTUNHeader().id != request.GetSTUNHeader().id) continue;
            if (out != nullptr) {
                const STUN_ADDRESS_ATTRIBUTE *m = nullptr;
                if (reply.HasXorMappedAddressAttribute())
                    m = &reply.GetXorMappedAddressAttribute();
                else if (reply.HasMappedAddressAttribute())
                    m = &reply.GetMappedAddressAttribute();
                out->hasMapped = m != nullptr;
                if (m != nullptr) out->mapped = {m->port, m->address};
                const STUN_ADDRESS_ATTRIBUTE *c = nullptr;
                if (reply.HasChangedAddressAttribute())
                    c = &reply.GetChangedAddressAttribute();
                else if (reply.HasOtherAddressAttribute())
                    c = &reply.GetOtherAddressAttribute();
                out->hasChanged = c != nullptr;
                if (c != nullptr) out->changed = {c->port, c->address};
            }
            return true;
        }
        wait = std::min(wait * 2, kMaxWaitMs);
    }
    return false;
}

bool Test(int fd, const StunAddress4 &to, bool changeIp, bool changePort, Clock::time_point deadline, Reply *out) {
    CSTUNMessage request(STUN_BINDING_REQUEST);
    if (changeIp || changePort) request.SetChangeRequestAttribute(changeIp, changePort);
    return Exchange(fd, request, to, deadline, out, g_timeoutMs.load(std::memory_order_relaxed));
}

// Whether a datagram sent to our own mapped address comes back to us.
bool Hairpin(int fd, const StunAddress4 &mapped, Clock::time_point deadline) {
    CSTUNMessage probe(STUN_BINDING_REQUEST);
    // An attribute so the probe is more than a bare header and decodes.
    probe.SetChangeRequestAttribute(false, false);
    int bound = std::min(kHairpinWaitMs, g_timeoutMs.load(std::memory_order_relaxed));
    const auto end = std::min(Clock::now() + std::chrono::milliseconds(bound), deadline);
    if (!probe.SendTo(fd, mapped.addr, mapped.port)) return false;
    CSTUNMessage got(0);
    for (int left = MsUntil(end); left > 0; left = MsUntil(end)) {
        if (got.RecvFrom(fd, nullptr, nullptr, left) && got.GetSTUNHeader().id == probe.GetSTUNHeader().id) {
            return true;
        }
    }
    return false;
}

bool ValidServer(const StunAddress4 *dest) { return dest != nullptr && dest->addr != 0 && dest->port != 0; }

}  // namespace

void stunSetTimeout(int milliseconds) {
    if (milliseconds > 0) g_timeoutMs.store(milliseconds, std::memory_order_relaxed);
}

int stunGetTimeout() { return g_timeoutMs.load(std::memory_order_relaxed); }

bool stunParseServerName(const char *serverName, StunAddress4 *out) {
    if (serverName == nullptr || out == nullptr) return false;
    std::string text(serverName, strnlen(serverName, 1024));
    if (text.empty() || text.size() >= 1024) return false;
    uint16_t port = STUN_DEFAULT_PORT;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
        if (value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        text.resize(colon);
    }
    if (text.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    uint32_t addr = ntohl(reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(result);
    if (addr == 0) return false;
    out->addr = addr;
    out->port = port;
    return true;
}

int stunOpenSocket(const StunAddress4 *dest, StunAddress4 *mappedAddr, int port, const StunAddress4 *srcAddr,
                   bool verbose, time_t deadline) {
    if (!ValidServer(dest)) return -1;
    const auto until = MonotonicDeadline(deadline);
    int fd = OpenBound(srcAddr, port);
    if (fd < 0) {
        Trace(verbose, "cannot bind port", srcAddr != nullptr ? srcAddr->addr : 0, port);
        return -1;
    }
    Reply reply;
    if (!Test(fd, *dest, false, false, until, &reply) || !reply.hasMapped) {
        Trace(verbose, "no usable answer from", dest->addr, dest->port);
        close(fd);
        return -1;
    }
    if (mappedAddr != nullptr) *mappedAddr = reply.mapped;
    Trace(verbose, "mapped", reply.mapped.addr, reply.mapped.port);
    return fd;
}

int stunOpenSocketPair(const StunAddress4 *dest, StunAddress4 *mappedAddr, StunAddress4 *mappedAddr2, int *fd1,
                       int *fd2, int port, const StunAddress4 *srcAddr, bool verbose, time_t deadline) {
    if (!ValidServer(dest) || fd1 == nullptr || fd2 == nullptr) return -1;
    const auto until = MonotonicDeadline(deadline);
    int first = OpenBound(srcAddr, port);
    if (first < 0) return STUN_PORT_UNAVAILABLE;
    int firstPort = BoundPort(first);
    int second = firstPort > 0 && firstPort < 65535 ? OpenBound(srcAddr, firstPort + 1) : -1;
    if (second < 0) {
        Trace(verbose, "cannot bind the pair's second port", srcAddr != nullptr ? srcAddr->addr : 0, firstPort + 1);
        close(first);
        return STUN_PORT_UNAVAILABLE;
    }
    Reply r1;
    Reply r2;
    if (!Test(first, *dest, false, false, until, &r1) || !r1.hasMapped ||
        !Test(second, *dest, false, false, until, &r2) || !r2.hasMapped) {
        Trace(verbose, "no usable answer from", dest->addr, dest->port);
        close(first);
        close(second);
        return -1;
    }
    if (mappedAddr != nullptr) *mappedAddr = r1.mapped;
    if (mappedAddr2 != nullptr) *mappedAddr2 = r2.mapped;
    *fd1 = first;
    *fd2 = second;
    return 0;
}

int stunNatType(const StunAddress4 *dest, bool verbose, bool *preservePort, bool *hairpin, int port,
                const StunAddress4 *srcAddr, time_t deadline) {
    if (!ValidServer(dest)) return StunTypeFailure;
    const auto until = MonotonicDeadline(deadline);
    int fd = OpenBound(srcAddr, port);
    if (fd < 0) return StunTypeFailure;
    const StunAddress4 local{BoundPort(fd),
                             srcAddr != nullptr && srcAddr->addr != 0 ? srcAddr->addr : RouteAddress(*dest)};

    int type;
    Reply test1;
    if (!Test(fd, *dest, false, false, until, &test1)) {
        Trace(verbose, "no answer to test I from", dest->addr, dest->port);
        type = StunTypeBlocked;
    } else if (!test1.hasMapped || !test1.hasChanged) {
        type = StunTypeUnknown;
    } else {
        Trace(verbose, "test I mapped", test1.mapped.addr, test1.mapped.port);
        if (preservePort != nullptr) *preservePort = test1.mapped.port == local.port;
        bool pinned = Hairpin(fd, test1.mapped, until);
        if (hairpin != nullptr) *hairpin = pinned;
        const bool translated = test1.mapped.addr != local.addr || test1.mapped.port != local.port;
        const bool test2 = Test(fd, *dest, true, true, until, nullptr);
        if (!translated) {
            type = test2 ? StunTypeOpen : StunTypeSymFirewall;
        } else if (test2) {
            type = StunTypeConeNat;
        } else {
            Reply test1b;
            if (!Test(fd, test1.changed, false, false, until, &test1b) || !test1b.hasMapped) {
                type = StunTypeUnknown;
            } else if (test1b.mapped.addr != test1.mapped.addr || test1b.mapped.port != test1.mapped.port) {
                type = StunTypeSymNat;
            } else {
                type = Test(fd, *dest, false, true, until, nullptr) ? StunTypeRestrictedNat : StunTypePortRestrictedNat;
            }
        }
    }
    close(fd);
    return type;
}
