// The network start: NAT detection through STUN, the SIP socket, and the
// candidates of a call.
#include "zored.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZoredInternal.h"
#include "zored/ppl/ppl_net.h"
#include "zored.stun/StunClient.h"

using HalynZoRed::Glue::AgentLock;
using HalynZoRed::Glue::CopyText;

namespace {

constexpr int kPingPolls = 50;  // of 100 ms each
constexpr int kPingPollMs = 100;
constexpr uint32_t kRegistrarPort = 5060;

void AddressText(uint32_t hostOrder, char *text, size_t size) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char buf[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    CopyText(text, size, buf);
}

// True when a UDP socket can be bound to address: the machine owns it.
bool CanBind(const char *address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (address == nullptr || inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

int Listen(int transport, int port) {
    AgentLock lock;
    return eXosip_listen_addr(transport, "0.0.0.0", port, AF_INET, 0);
}

void ClearTunnel() {
    AgentLock lock;
    int zero = 0;
    eXosip_set_option(EXOSIP_OPT_SET_HTTP_TUNNEL_PORT, &zero);
    eXosip_set_option(EXOSIP_OPT_SET_HTTP_TUNNEL_PROXY, nullptr);
    eXosip_set_option(EXOSIP_OPT_SET_HTTP_OUTBOUND_PROXY, nullptr);
}

// The default route's address and the interfaces' IPv4 addresses (up and
// running, not loopback), in the system's order. Reading them costs a
// netlink dump and a route look-up (about 60 us) for every call; a reading
// younger than a second serves, unless the seam or probe changed.
struct MachineAddresses {
    char route[38] = "";
    bool haveRoute = false;
    std::vector<std::string> interfaces;
};
constexpr int64_t kMachineAddressesMs = 1000;
std::mutex g_machineLock;
MachineAddresses g_machine;
bool g_machineRead = false;  // interfaces read successfully
int64_t g_machineUntilMs = 0;
unsigned long g_machineGeneration = 0;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// False when the interfaces cannot be listed (the route is still filled).
bool ReadMachineAddresses(MachineAddresses &out) {
    unsigned long generation = ppl_net_generation();
    int64_t now = NowMs();
    {
        std::lock_guard<std::mutex> hold(g_machineLock);
        if (now < g_machineUntilMs && generation == g_machineGeneration) {
            out = g_machine;
            return g_machineRead;
        }
    }
    MachineAddresses fresh;
    fresh.haveRoute = ppl_dns_default_gateway(AF_INET, fresh.route, sizeof fresh.route) == 0 && fresh.route[0] != '\0';
    ifaddrs *interfaces = nullptr;
    bool read = ppl_getifaddrs(&interfaces) == 0;
    for (ifaddrs *i = read ? interfaces : nullptr; i != nullptr; i = i->ifa_next) {
        char address[INET_ADDRSTRLEN] = "";
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING) && (i->ifa_flags & IFF_LOOPBACK) == 0 &&
            ppl_inet_ntop(i->ifa_addr, address, sizeof address) != nullptr) {
            fresh.interfaces.emplace_back(address);
        }
    }
    if (read) {
        ppl_freeifaddrs(interfaces);
    }
    std::lock_guard<std::mutex> hold(g_machineLock);
    if (generation == ppl_net_generation()) {
        g_machine = fresh;
        g_machineRead = read;
        g_machineGeneration = generation;
        g_machineUntilMs = now + kMachineAddressesMs;
    }
    out = std::move(fresh);
    return read;
}

int LocalCandidatesFrom(const MachineAddresses &machine, bool interfacesRead, am_candidate_t *list, int port);

// A candidate's random user text and its password ("pas" + user).
void FillCredentials(am_candidate_t &c) {
    snprintf(c.user, sizeof c.user, "%u", HalynZoRed::Glue::Random32());
    snprintf(c.password, sizeof c.password, "pas%s", c.user);
}

}  // namespace

extern "C" {

void am_network_nat_text(uint32_t type, uint32_t preserves_port, uint32_t hairpin, char *text, size_t size) {
    static const char *const kNames[] = {
        "Unknwon NAT type",    "No Nat detected", "Full Cone Nat",      "Address Restricted Nat",
        "Port Restricted Nat", "Symmetric Nat",   "Symmetric Firewall", "Blocked or could not reach STUN server"};
    if (text == nullptr || size == 0) {
        return;
    }
    if (type == StunTypeFailure) {
        text[0] = '\0';
        return;
    }
    if (type >= sizeof kNames / sizeof kNames[0]) {
        CopyText(text, size, "unknown NAT type (?)");
        return;
    }
    const char *port = "";
    const char *pin = "";
    if (type >= StunTypeConeNat && type <= StunTypeSymNat) {
        port = preserves_port != 0 ? " - Preserves ports" : " - random port";
    }
    if (type >= StunTypeConeNat && type <= StunTypeSymFirewall) {
        pin = hairpin != 0 ? " - will hairpin" : " - no hairpin";
    }
    snprintf(text, size, "%s%s%s", kNames[type], port, pin);
}

void am_network_apply_nat_type(am_network_results_t *r) {
    if (r == nullptr) {
        return;
    }
    r->stun_blocked = r->stun_media = r->mapped_address_in_sdp = r->mapped_port_in_sdp = r->setup_both = 0;
    switch (r->nat_type) {
    case StunTypeUnknown:
    case StunTypeOpen:
    case StunTypeFailure:
        break;
    case StunTypeConeNat:
        r->mapped_address_in_sdp = 1;
        if (r->preserves_port == 0) {
            r->stun_media = 1;
            r->mapped_port_in_sdp = 1;
        }
        break;
    case StunTypeRestrictedNat:
    case StunTypePortRestrictedNat:
    case StunTypeSymNat:
    case StunTypeSymFirewall:
        r->stun_media = r->mapped_address_in_sdp = r->mapped_port_in_sdp = r->setup_both = 1;
        break;
    case StunTypeBlocked:
        r->stun_blocked = 1;
        r->setup_both = 1;
        break;
    default:
        CopyText(r->nat_text, "unknown NAT type (?)");
        break;
    }
}

int _zored_get_stun_socket(const char *stun_server, int port, char *address, int *mapped_port, time_t deadline) {
    StunAddress4 server{};
    if (!stunParseServerName(stun_server, &server)) {
        return -1;
    }
    StunAddress4 source{static_cast<uint16_t>(port), 0};
    StunAddress4 mapped{};
    int fd = stunOpenSocket(&server, &mapped, port, &source, false, deadline);
    if (fd < 0) {
        return fd;
    }
    if (address != nullptr) {
        AddressText(mapped.addr, address, AM_TEXT_SIZE);
    }
    if (mapped_port != nullptr) {
        *mapped_port = mapped.port;
    }
    return fd;
}

int _am_network_get_stun_socketpair(const char *stun_server, int port, char *address, int *rtp_port, int *rtcp_port,
                                    int *socket1, int *socket2, time_t deadline) {
    StunAddress4 server{};
    if (!stunParseServerName(stun_server, &server)) {
        return -1;
    }
    StunAddress4 source{static_cast<uint16_t>(port), 0};
    StunAddress4 first{}, second{};
    int fd1 = -1, fd2 = -1;
    int rc = stunOpenSocketPair(&server, &first, &second, &fd1, &fd2, port, &source, false, deadline);
    if (rc != 0) {
        return rc;
    }
    if (address != nullptr) {
        AddressText(first.addr, address, 38);
    }
    if (rtp_port != nullptr) {
        *rtp_port = first.port;
    }
    if (rtcp_port != nullptr) {
        *rtcp_port = second.port;
    }
    if (socket1 != nullptr) {
        *socket1 = fd1;
    }
    if (socket2 != nullptr) {
        *socket2 = fd2;
    }
    return fd1;
}

int _am_network_get_nat(am_network_results_t *results, const char *stun_server, int port, time_t deadline) {
    if (results == nullptr) {
        return -1;
    }
    results->nat_type = StunTypeFailure;
    StunAddress4 server{};
    if (!stunParseServerName(stun_server, &server)) {
        am_log(0, "%s is not a valid host name\n", stun_server != nullptr ? stun_server : "");
        return -1;
    }
    bool preserves = false, hairpin = false;
    StunAddress4 source{static_cast<uint16_t>(port), 0};
    int type = stunNatType(&server, false, &preserves, &hairpin, port, &source, deadline);
    results->nat_type = static_cast<uint32_t>(type);
    results->preserves_port = preserves ? 1 : 0;
    results->hairpin = hairpin ? 1 : 0;
    if (type == StunTypeFailure) {
        return -1;
    }
    am_network_nat_text(results->nat_type, results->preserves_port, results->hairpin, results->nat_text,
                        sizeof results->nat_text);
    return 0;
}

int am_network_connection_tests(am_network_results_t *results, const char *stun_server, int test_port,
                                time_t deadline) {
    if (results == nullptr) {
        return -1;
    }
    std::memset(results, 0, sizeof *results);
    results->tests_done = 1;
    StunAddress4 server{};
    if (!stunParseServerName(stun_server, &server)) {
        return -1;
    }
    results->test_port = static_cast<uint32_t>(test_port);
    int mappedPort = 0;
    int fd = _zored_get_stun_socket(stun_server, test_port, results->public_address, &mappedPort, deadline);
    if (fd < 0) {
        return fd;
    }
    close(fd);
    if (results->public_address[0] != '\0' && CanBind(results->public_address)) {
        results->nat_type = StunTypeOpen;
        results->preserves_port = 1;
        return 0;
    }
    _am_network_get_nat(results, stun_server, test_port, deadline);
    am_network_apply_nat_type(results);
    return 0;
}

int am_network_start(const char *transport, int sip_port, time_t deadline) {
    ClearTunnel();
    palometc.http_tunnel_active = 0;
    palometc.network.stun_blocked = 0;
    if (transport != nullptr && strcasecmp(transport, "udp") == 0) {
        if (palometc.stun_enabled != 0) {
            int rc = am_network_connection_tests(&palometc.network, palometc.stun_server,
                                                 static_cast<int>(palometc.initial_audio_port), deadline);
            if (rc != 0) {
                am_log(0, "unsuccessfull network connection tests (0x%i)", rc);
            }
        }
        if (palometc.stun_enabled != 0 && palometc.stun_server[0] != '\0') {
            int mappedPort = 0;
            int fd = _zored_get_stun_socket(palometc.stun_server, sip_port, palometc.sip_mapped_address, &mappedPort,
                                            deadline);
            if (fd >= 0 && palometc.sip_mapped_address[0] != '\0') {
                palometc.sip_mapped_port = static_cast<uint32_t>(mappedPort);
                AgentLock lock;
                int rc = eXosip_set_socket(IPPROTO_UDP, fd, mappedPort);
                if (rc == 0) {
                    eXosip_masquerade_contact(palometc.sip_mapped_address, mappedPort);
                    am_log(2, "successfull stun detection %s (0x%i)", palometc.sip_mapped_address, rc);
                    return 0;
                }
                // The agent did not take it: it stays ours to close.
                close(fd);
            } else if (fd >= 0) {
                close(fd);
            }
            palometc.sip_mapped_address[0] = '\0';
            palometc.sip_mapped_port = 0;
            am_log(0, "unsuccessfull stun detection (0x%i)", fd);
            if (Listen(IPPROTO_UDP, sip_port) == 0) {
                am_log(2, "udp network started on port=%i", sip_port);
                return 1;
            }
            am_log(0, "cannot open udp network on port=%i", sip_port);
            return STUN_PORT_UNAVAILABLE;
        }
        if (Listen(IPPROTO_UDP, sip_port) == 0) {
            am_log(2, "udp network started on port=%i", sip_port);
            return 1;
        }
        am_log(0, "cannot open udp network on port=%i", sip_port);
        return -1;
    }
    if (transport != nullptr && strcasecmp(transport, "tcp") == 0) {
        if (Listen(IPPROTO_TCP, sip_port) == 0) {
            am_log(2, "tcp network started on port=%i", sip_port);
            return 0;
        }
        am_log(0, "cannot open tcp network on port=%i", sip_port);
        return -1;
    }
    return 0;
}

int am_network_add_local_candidates(am_candidate_t *list, int port) {
    if (list == nullptr) {
        return -1;
    }
    std::memset(list, 0, sizeof(am_candidate_t) * AM_CANDIDATE_COUNT);
    MachineAddresses machine;
    if (!ReadMachineAddresses(machine)) {
        // The default route alone, as far as it goes.
        return LocalCandidatesFrom(machine, false, list, port);
    }
    return LocalCandidatesFrom(machine, true, list, port);
}

}  // extern "C"

namespace {

int LocalCandidatesFrom(const MachineAddresses &machine, bool interfacesRead, am_candidate_t *list, int port) {
    const char *route = machine.route;
    bool haveRoute = machine.haveRoute;
    bool routeCandidate = false;
    // Loopback counts as public to the address test, but no peer reaches it.
    if (haveRoute && eXosip_is_public_address(route) == 1 && std::strncmp(route, "127.", 4) != 0) {
        am_candidate_t &c = list[0];
        c.id = 1;
        CopyText(c.address, route);
        c.port = port;
        c.kind = 0;
        c.priority = 1.0f;
        FillCredentials(c);
        routeCandidate = true;
    }
    if (!interfacesRead) {
        return -1;
    }
    // An empty first position ends a list wherever it is read: the
    // interfaces fill it when the default route gave none.
    int next = routeCandidate ? 1 : 0;
    bool kept = false;
    for (const std::string &text : machine.interfaces) {
        if (next >= AM_CANDIDATE_COUNT) {
            break;
        }
        const char *address = text.c_str();
        if (std::strncmp(address, "127.", 4) == 0 || (haveRoute && std::strcmp(address, route) == 0) ||
            eXosip_is_public_address(address) != 1) {
            continue;
        }
        am_candidate_t &c = list[next];
        c.id = static_cast<uint32_t>(next + 1);
        CopyText(c.address, address);
        c.port = port;
        c.kind = 0;
        c.priority = 0.8f;
        FillCredentials(c);
        kept = true;
        ++next;
    }
    return kept || routeCandidate ? 0 : -1;
}

}  // namespace

extern "C" {

int am_network_add_stun_candidates(am_candidate_t *list, const char *stun_server, int port, time_t deadline) {
    if (list == nullptr) {
        return -1;
    }
    int count = 0;
    while (count < AM_CANDIDATE_COUNT && list[count].address[0] != '\0') {
        ++count;
    }
    if (count == AM_CANDIDATE_COUNT) {
        return 0;
    }
    char address[38] = "";
    int rtpPort = 0, rtcpPort = 0, fd1 = -1, fd2 = -1;
    int rc = _am_network_get_stun_socketpair(stun_server, port, address, &rtpPort, &rtcpPort, &fd1, &fd2, deadline);
    if (rc == 0 || rc < 0) {
        return rc;
    }
    am_candidate_t &c = list[count];
    std::memset(&c, 0, sizeof c);
    c.id = static_cast<uint32_t>(count + 1);
    c.port = port;
    c.mapped_port = rtpPort;
    CopyText(c.address, address);
    c.kind = 1;
    c.priority = 1.0f;
    FillCredentials(c);
    close(fd1);
    close(fd2);
    return 1;
}

int am_network_start_http_tunnel(int sip_port) {
    {
        AgentLock lock;
        int port = static_cast<int>(palometc.http_tunnel_port);
        eXosip_set_option(EXOSIP_OPT_SET_HTTP_TUNNEL_PORT, &port);
        eXosip_set_option(EXOSIP_OPT_SET_HTTP_TUNNEL_PROXY, palometc.http_tunnel_proxy);
        eXosip_set_option(EXOSIP_OPT_SET_HTTP_OUTBOUND_PROXY, palometc.http_outbound_proxy);
    }
    palometc.http_tunnel_active = 1;
    palometc.network.stun_blocked = 1;
    palometc.network.stun_media = 0;
    palometc.network.nat_type = StunTypeBlocked;
    return Listen(IPPROTO_UDP, sip_port) == 0 ? 0 : -1;
}

const char *am_network_get_nat_info(const char *stun_server, int port, time_t deadline) {
    static am_network_results_t s_results;
    std::memset(&s_results, 0, sizeof s_results);
    _am_network_get_nat(&s_results, stun_server, port, deadline);
    return s_results.nat_text[0] != '\0' ? s_results.nat_text : nullptr;
}

int am_network_get_nat(const char *stun_server, int port, time_t deadline) {
    am_network_results_t results{};
    return _am_network_get_nat(&results, stun_server, port, deadline);
}

const char *am_network_test_nat(const char *stun_server, int port, time_t deadline) {
    static char s_text[AM_TEXT_SIZE];
    char mapped[AM_TEXT_SIZE] = "";
    int mappedPort = 0;
    int fd = _zored_get_stun_socket(stun_server, port + 2, mapped, &mappedPort, deadline);
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    if (mapped[0] == '\0') {
        return nullptr;
    }
    char local[AM_TEXT_SIZE] = "";
    if (eXosip_guess_localip(AF_INET, local, sizeof local) != 0) {
        am_log(1, "NAT detection failed detect local_ip (nat_ip=%s)", mapped);
    } else if (std::strcmp(local, mapped) == 0) {
        am_log(2, "No NAT detected: local_ip=%s", local);
        return nullptr;
    } else {
        am_log(2, "NAT detected: nat_ip=%s local_ip=%s", mapped, local);
    }
    CopyText(s_text, sizeof s_text, mapped);
    return s_text;
}

int am_network_ping_server(const char *from, const char *proxy, am_registration_test_t *result) {
    int rid = 0;
    {
        AgentLock lock;
        osip_message_t *reg = nullptr;
        rid = eXosip_register_build_initial_register(from, proxy, nullptr, 0, &reg);
        if (rid > 0 && palometc.outbound_proxy[0] != '\0') {
            osip_message_set_route(reg, palometc.outbound_proxy);
        }
        int state = 0;
        if (rid <= 0) {
            state = 1;
        } else if (eXosip_register_send_register(rid, reg) != 0) {
            state = 2;
        }
        if (state != 0) {
            if (result != nullptr) {
                result->state = static_cast<uint32_t>(state);
            }
            am_log(0, "unable to ping server (on %s as %s)", proxy != nullptr ? proxy : "",
                   from != nullptr ? from : "");
            return -1;
        }
        if (result != nullptr) {
            result->state = 3;
        }
        am_log(2, "pinging server started on %s as %s", proxy != nullptr ? proxy : "", from != nullptr ? from : "");
    }
    eXosip_event_t *event = nullptr;
    for (int i = 0; i < kPingPolls && event == nullptr; ++i) {
        usleep(kPingPollMs * 1000);
        eXosip_event_t *e = eXosip_event_wait(0, 0);
        if (e != nullptr && e->rid > 0) {
            event = e;
        } else if (e != nullptr) {
            eXosip_event_free(e);
        }
    }
    if (event == nullptr || event->response == nullptr) {
        if (event != nullptr) {
            eXosip_event_free(event);
        }
        return -1;
    }
    if (result == nullptr) {
        eXosip_event_free(event);
        return 0;
    }
    result->state = 4;
    osip_message_t *answer = event->response;
    if (answer->status_code == 401 || answer->status_code == 407) {
        osip_www_authenticate_t *www = nullptr;
        osip_proxy_authenticate_t *pa = nullptr;
        if (osip_message_get_www_authenticate(answer, 0, &www) >= 0 && www != nullptr && www->realm != nullptr) {
            char *realm = osip_strdup_without_quote(www->realm);
            CopyText(result->domain, realm);
            osip_free(realm);
        }
        if (osip_message_get_proxy_authenticate(answer, 0, &pa) >= 0 && pa != nullptr && pa->realm != nullptr) {
            char *realm = osip_strdup_without_quote(pa->realm);
            CopyText(result->domain, realm);
            osip_free(realm);
        }
    }
    osip_via_t *via = nullptr;
    osip_generic_param_t *received = nullptr;
    if (osip_message_get_via(answer, 0, &via) >= 0 && via != nullptr &&
        osip_via_param_get_byname(via, const_cast<char *>("received"), &received) >= 0 && received != nullptr &&
        received->gvalue != nullptr && !CanBind(received->gvalue)) {
        result->state = 5;
        CopyText(result->public_address, received->gvalue);
    }
    eXosip_event_free(event);
    return 0;
}

int am_network_test_registration(const char *from, const char *proxy, int local_port, am_registration_test_t *result) {
    if (result == nullptr) {
        return -1;
    }
    std::memset(result, 0, sizeof *result);
    osip_from_t *parsed = nullptr;
    if (from == nullptr || osip_from_init(&parsed) != 0 || osip_from_parse(parsed, from) != 0) {
        osip_from_free(parsed);
        return -1;
    }
    if (parsed->url == nullptr || parsed->url->host == nullptr || parsed->url->host[0] == '\0') {
        osip_from_free(parsed);
        return -2;
    }
    CopyText(result->from, from);
    result->local_port = static_cast<uint32_t>(local_port);
    result->server_port = kRegistrarPort;
    if (proxy != nullptr && proxy[0] != '\0') {
        CopyText(result->proxy, proxy);
    } else {
        snprintf(result->proxy, sizeof result->proxy, "sip:%s", parsed->url->host);
    }
    CopyText(result->domain, parsed->url->host);
    osip_from_free(parsed);
    if (Listen(IPPROTO_UDP, local_port) != 0) {
        am_log(0, "cannot open udp network on port=%i", local_port);
        return -3;
    }
    char target[AM_TEXT_SIZE];
    CopyText(target, result->proxy);
    am_network_ping_server(from, target, result);
    eXosip_quit();
    if (eXosip_init() != 0) {
        am_log(0, "cannot initialize eXosip");
        return -4;
    }
    AgentLock lock;
    int keepAlive = 32000, learn = 1, rport = static_cast<int>(palometc.use_rport),
        no101 = static_cast<int>(palometc.dont_send_101);
    eXosip_set_option(EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAlive);
    eXosip_set_option(EXOSIP_OPT_UDP_LEARN_PORT, &learn);
    eXosip_set_user_agent(palometc.user_agent);
    eXosip_set_option(EXOSIP_OPT_USE_RPORT, &rport);
    eXosip_set_option(EXOSIP_OPT_DONT_SEND_101, &no101);
    return 0;
}

}  // extern "C"
