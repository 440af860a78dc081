// The platform helpers on Linux: a connected UDP socket tells the route,
// getifaddrs the interfaces.
#include "ppl_net.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_settingsLock;
std::string g_probe4 = "192.0.2.1";    // TEST-NET-1: routed like the internet, never answers
std::string g_probe6 = "2001:db8::1";  // the documentation prefix, likewise
ppl_net_seam_t g_seam{};
std::atomic<unsigned long> g_generation{0};

ppl_net_seam_t Seam() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return g_seam;
}

constexpr uint16_t kProbePort = 11111;

int ProbeRoute(int family, char *address, size_t size) {
    std::string probe;
    {
        std::lock_guard<std::mutex> hold(g_settingsLock);
        probe = family == AF_INET6 ? g_probe6 : g_probe4;
    }
    sockaddr_storage to{};
    socklen_t toLength = 0;
    if (family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(kProbePort);
        if (inet_pton(AF_INET6, probe.c_str(), &a->sin6_addr) != 1) {
            return -1;
        }
        toLength = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(kProbePort);
        if (inet_pton(AF_INET, probe.c_str(), &a->sin_addr) != 1) {
            return -1;
        }
        toLength = sizeof *a;
    }
    int fd = socket(family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        perror("DEBUG: [get_output_if] setsockopt(SOL_SOCKET, SO_BROADCAST");
        close(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), toLength) != 0) {
        perror("DEBUG: [get_output_if] connect");
        close(fd);
        return -1;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0) {
        perror("DEBUG: [get_output_if] getsockname");
        close(fd);
        return -1;
    }
    close(fd);
    char text[INET6_ADDRSTRLEN];
    if (ppl_inet_ntop(reinterpret_cast<sockaddr *>(&local), text, sizeof text) == nullptr) {
        return -1;
    }
    if (family != AF_INET6 && std::strcmp(text, "0.0.0.0") == 0) {
        return -1;
    }
    if (address == nullptr || size == 0 || std::strlen(text) >= size) {
        return -1;
    }
    std::memcpy(address, text, std::strlen(text) + 1);
    return 0;
}

}  // namespace

extern "C" {

int ppl_set_probe_addresses(const char *ipv4, const char *ipv6) {
    in_addr a4{};
    in6_addr a6{};
    if ((ipv4 != nullptr && inet_pton(AF_INET, ipv4, &a4) != 1) ||
        (ipv6 != nullptr && inet_pton(AF_INET6, ipv6, &a6) != 1)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_settingsLock);
    if (ipv4 != nullptr) {
        g_probe4 = ipv4;
    }
    if (ipv6 != nullptr) {
        g_probe6 = ipv6;
    }
    g_generation.fetch_add(1);
    return 0;
}

void ppl_net_set_seam(const ppl_net_seam_t *seam) {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    g_seam = seam != nullptr ? *seam : ppl_net_seam_t{};
    g_generation.fetch_add(1);
}

unsigned long ppl_net_generation(void) { return g_generation.load(); }

int ppl_dns_default_gateway(int family, char *address, size_t size) {
    ppl_net_seam_t seam = Seam();
    if (seam.default_gateway != nullptr) {
        return seam.default_gateway(family, address, size);
    }
    return family == AF_INET6 ? ppl_dns_default_gateway_ipv6(address, size)
                              : ppl_dns_default_gateway_ipv4(address, size);
}

int ppl_dns_default_gateway_ipv4(char *address, size_t size) { return ProbeRoute(AF_INET, address, size); }

int ppl_dns_default_gateway_ipv6(char *address, size_t size) { return ProbeRoute(AF_INET6, address, size); }

int ppl_getifaddrs(struct ifaddrs **list) {
    ppl_net_seam_t seam = Seam();
    return seam.get_interfaces != nullptr ? seam.get_interfaces(list) : getifaddrs(list);
}

void ppl_freeifaddrs(struct ifaddrs *list) {
    ppl_net_seam_t seam = Seam();
    if (seam.get_interfaces != nullptr) {
        if (seam.free_interfaces != nullptr) {
            seam.free_interfaces(list);
        }
        return;
    }
    if (list != nullptr) {
        freeifaddrs(list);
    }
}

const char *ppl_inet_ntop(const struct sockaddr *address, char *text, size_t size) {
    if (address == nullptr || text == nullptr || size == 0) {
        return nullptr;
    }
    socklen_t n = static_cast<socklen_t>(size > INET6_ADDRSTRLEN ? INET6_ADDRSTRLEN : size);
    if (address->sa_family == AF_INET) {
        return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, n);
    }
    if (address->sa_family == AF_INET6) {
        return inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, n);
    }
    return nullptr;
}

int ppl_inet_pton(const char *text, struct sockaddr *address, size_t size) {
    if (text == nullptr || address == nullptr) {
        return -1;
    }
    if (std::strchr(text, ':') != nullptr) {
        if (size < sizeof(sockaddr_in6)) {
            return -1;
        }
        auto *a = reinterpret_cast<sockaddr_in6 *>(address);
        std::memset(a, 0, sizeof *a);
        a->sin6_family = AF_INET6;
        return inet_pton(AF_INET6, text, &a->sin6_addr) == 1 ? 0 : -1;
    }
    if (std::strchr(text, '.') != nullptr) {
        if (size < sizeof(sockaddr_in)) {
            return -1;
        }
        auto *a = reinterpret_cast<sockaddr_in *>(address);
        std::memset(a, 0, sizeof *a);
        a->sin_family = AF_INET;
        return inet_pton(AF_INET, text, &a->sin_addr) == 1 ? 0 : -1;
    }
    return -1;
}

int ppl_dns_get_local_fqdn(char *address, char *netmask, size_t size, const char *interface_name,
                           unsigned int interface_index, int family) {
    if (address == nullptr || netmask == nullptr || size == 0) {
        return -1;
    }
    if (family != AF_INET6) {
        family = AF_INET;
    }
    char route[INET6_ADDRSTRLEN] = "";
    bool byRoute = interface_index == 0 && (interface_name == nullptr || interface_name[0] == '\0');
    if (byRoute && ppl_dns_default_gateway(family, route, sizeof route) != 0) {
        return -1;
    }
    ifaddrs *list = nullptr;
    if (ppl_getifaddrs(&list) != 0) {
        return -1;
    }
    int rc = -1;
    for (ifaddrs *i = list; i != nullptr && rc != 0; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family || i->ifa_name == nullptr) {
            continue;
        }
        char a[INET6_ADDRSTRLEN], m[INET6_ADDRSTRLEN] = "";
        if (ppl_inet_ntop(i->ifa_addr, a, sizeof a) == nullptr) {
            continue;
        }
        bool match = interface_index > 0 ? if_nametoindex(i->ifa_name) == interface_index
                     : byRoute           ? std::strcmp(a, route) == 0
                                         : std::strcmp(i->ifa_name, interface_name) == 0;
        if (!match) {
            continue;
        }
        if (i->ifa_netmask != nullptr) {
            ppl_inet_ntop(i->ifa_netmask, m, sizeof m);
        }
        if (std::strlen(a) < size && std::strlen(m) < size) {
            std::memcpy(address, a, std::strlen(a) + 1);
            std::memcpy(netmask, m, std::strlen(m) + 1);
            rc = 0;
        }
    }
    ppl_freeifaddrs(list);
    return rc;
}

time_t ppl_time(void) {
    ppl_net_seam_t seam = Seam();
    return seam.now != nullptr ? seam.now() : time(nullptr);
}

}  // extern "C"
