#include "halyn.client/HnInet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using HalynSystem::String;

namespace HalynClient {

bool HnGetLocalIpAddressFrom(const struct ifaddrs *list, String &out) {
    for (const struct ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        // Linux lists the IPv4 entries of interfaces that are down too.
        if ((entry->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) continue;
        char host[NI_MAXHOST];
        int failed =
            getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        if (failed != 0) {
            perror("getnameinfo");
            return false;
        }
        out.append(host);
        return true;
    }
    return false;
}

bool HnGetLocalIpAddress(const String &, String &out) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = HnGetLocalIpAddressFrom(list, out);
    freeifaddrs(list);
    return found;
}

void HnSetAddr(struct in_addr *address, unsigned int value) {
    if (address != nullptr) address->s_addr = value;
}

bool HnResolveIpv4(const char *name, uint32_t *address) {
    if (name == nullptr || address == nullptr || *name == '\0') return false;
    struct in_addr dotted;
    if (inet_pton(AF_INET, name, &dotted) == 1) {
        *address = ntohl(dotted.s_addr);
        return true;
    }
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (struct addrinfo *at = found; at != nullptr && !ok; at = at->ai_next) {
        if (at->ai_family != AF_INET || at->ai_addr == nullptr) continue;
        *address = ntohl(reinterpret_cast<const struct sockaddr_in *>(at->ai_addr)->sin_addr.s_addr);
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

String HnDotted(uint32_t address) {
    struct in_addr a;
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return String();
    return String(text);
}

int HnWaitReadable(int fd, int64_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounded up, so a wait never ends a fraction early.
            int64_t leftUs = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
            int64_t left = leftUs > 0 ? (leftUs + 999) / 1000 : 0;
            wait = static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        }
        struct pollfd p = {fd, POLLIN | POLLPRI, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            if (wait > 0 && Clock::now() < until) continue;
            return 0;
        }
        return (p.revents & POLLNVAL) ? -1 : 1;
    }
}

}  // namespace HalynClient
