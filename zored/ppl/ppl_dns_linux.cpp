// The DNS module over the resolver library (res_nquery, ns_parserr).
#include "ppl_dns.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ppl_net.h"

namespace {

std::mutex g_lock;
std::condition_variable g_queued;
bool g_open = false;
std::deque<std::string> g_queries;
ppl_dns_entry_t *g_results = nullptr;
struct Failure {
    std::string domain;
    time_t when;
};
std::vector<Failure> g_errors;

std::mutex g_serverLock;
bool g_serverSet = false;
sockaddr_in g_server{};

char *Dup(const char *s) { return s != nullptr ? strdup(s) : nullptr; }

// A resolver state of this call's own (res_nquery is then thread-safe).
struct Resolver {
    struct __res_state state {};
    bool ok = false;
    Resolver() {
        ok = res_ninit(&state) == 0;
        std::lock_guard<std::mutex> hold(g_serverLock);
        if (ok && g_serverSet) {
            state.nsaddr_list[0] = g_server;
            state.nscount = 1;
        }
    }
    ~Resolver() {
        if (ok) {
            res_nclose(&state);
        }
    }
};

// The records of type of an answer, each handed to take.
template <typename Take>
int EachRecord(Resolver &r, const char *name, int type, Take take) {
    unsigned char answer[PPL_DNS_ANSWER_MAX];
    int n = res_nquery(&r.state, name, ns_c_in, type, answer, sizeof answer);
    if (n < 0 || n > static_cast<int>(sizeof answer)) {
        return -1;
    }
    ns_msg msg;
    if (ns_initparse(answer, n, &msg) != 0) {
        return -1;
    }
    int count = ns_msg_count(msg, ns_s_an);
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) {
            return -1;
        }
        if (ns_rr_type(rr) == type && ns_rr_class(rr) == ns_c_in && take(msg, rr) == 0) {
            ++taken;
        }
    }
    return taken > 0 ? 0 : -1;
}

// The first A record of target over the same resolver (or target itself
// when it is an address).
int ResolveTarget(Resolver &r, ppl_dns_ip_t *ip) {
    auto *a = reinterpret_cast<sockaddr_in *>(&ip->address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(ip->port));
    if (inet_pton(AF_INET, ip->name, &a->sin_addr) == 1) {
        inet_ntop(AF_INET, &a->sin_addr, ip->address_text, sizeof ip->address_text);
        return 0;
    }
    bool found = false;
    int rc = EachRecord(r, ip->name, ns_t_a, [&](ns_msg &, ns_rr &rr) {
        if (found || ns_rr_rdlen(rr) != 4) {
            return -1;
        }
        std::memcpy(&a->sin_addr, ns_rr_rdata(rr), 4);
        if (ns_rr_ttl(rr) < ip->ttl) {
            ip->ttl = ns_rr_ttl(rr);
        }
        found = true;
        return 0;
    });
    if (rc != 0 || !found) {
        a->sin_family = 0;
        return -1;
    }
    inet_ntop(AF_INET, &a->sin_addr, ip->address_text, sizeof ip->address_text);
    return 0;
}

// Priority ascending, then weight descending.
bool Before(const ppl_dns_ip_t *a, const ppl_dns_ip_t *b) {
    return a->priority != b->priority ? a->priority < b->priority : a->weight > b->weight;
}

ppl_dns_entry_t *NewEntry(const char *domain, const char *protocol) {
    auto *e = static_cast<ppl_dns_entry_t *>(calloc(1, sizeof(ppl_dns_entry_t)));
    if (e == nullptr) {
        return nullptr;
    }
    e->domain = Dup(domain);
    e->protocol = Dup(protocol);
    if (e->domain == nullptr || (protocol != nullptr && e->protocol == nullptr)) {
        ppl_dns_entry_free(e);
        return nullptr;
    }
    return e;
}

// Drops expired results (unreferenced) and old errors; under g_lock.
void Expire(time_t now) {
    for (ppl_dns_entry_t **p = &g_results; *p != nullptr;) {
        ppl_dns_entry_t *e = *p;
        if (e->expires <= now && e->ref <= 0) {
            *p = e->next;
            e->next = nullptr;
            ppl_dns_entry_free(e);
        } else {
            p = &e->next;
        }
    }
    g_errors.erase(std::remove_if(g_errors.begin(), g_errors.end(),
                                  [now](const Failure &f) { return now - f.when > PPL_DNS_ERROR_TTL; }),
                   g_errors.end());
}

int TakeQuery(char **domain, bool wait) {
    if (domain == nullptr) {
        return -1;
    }
    *domain = nullptr;
    std::unique_lock<std::mutex> hold(g_lock);
    if (wait) {
        g_queued.wait(hold, [] { return !g_open || !g_queries.empty(); });
    }
    if (!g_open || g_queries.empty()) {
        return -1;
    }
    *domain = Dup(g_queries.front().c_str());
    g_queries.pop_front();
    return *domain != nullptr ? 0 : -1;
}

}  // namespace

extern "C" {

int ppl_dns_init(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_open = true;
    return 0;
}

void ppl_dns_close(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_open = false;
    g_queries.clear();
    while (g_results != nullptr) {
        ppl_dns_entry_t *e = g_results;
        g_results = e->next;
        e->next = nullptr;
        ppl_dns_entry_free(e);
    }
    g_errors.clear();
    g_queued.notify_all();
}

int ppl_dns_add_domain_query(const char *domain) {
    if (domain == nullptr || domain[0] == '\0') {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open) {
        return -1;
    }
    g_queries.emplace_back(domain);
    g_queued.notify_one();
    return 0;
}

int ppl_dns_get_next_query(char **domain) { return TakeQuery(domain, true); }

int ppl_dns_tryget_next_query(char **domain) { return TakeQuery(domain, false); }

int ppl_dns_query(ppl_dns_entry_t **entry, const char *domain, const char *protocol) {
    if (entry == nullptr) {
        return -1;
    }
    *entry = nullptr;
    if (domain == nullptr || protocol == nullptr || domain[0] == '\0' || protocol[0] == '\0') {
        return -1;
    }
    char name[NS_MAXDNAME];
    int n = snprintf(name, sizeof name, "_sip._%s.%s", protocol, domain);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
        return -1;
    }
    Resolver r;
    if (!r.ok) {
        return -1;
    }
    std::vector<ppl_dns_ip_t *> targets;
    int rc = EachRecord(r, name, ns_t_srv, [&](ns_msg &msg, ns_rr &rr) {
        // priority, weight, port (16 bits each), then the target name.
        if (ns_rr_rdlen(rr) < 7) {
            return -1;
        }
        const unsigned char *d = ns_rr_rdata(rr);
        char target[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), d + 6, target, sizeof target) < 0) {
            return -1;
        }
        ppl_dns_ip_t *ip = nullptr;
        if (ppl_dns_ip_init(&ip) != 0) {
            return -1;
        }
        ip->priority = (d[0] << 8) | d[1];
        ip->weight = (d[2] << 8) | d[3];
        ip->port = (d[4] << 8) | d[5];
        ip->ttl = ns_rr_ttl(rr);
        ip->name = Dup(target);
        if (ip->name == nullptr) {
            ppl_dns_ip_free(ip);
            return -1;
        }
        targets.push_back(ip);
        return 0;
    });
    ppl_dns_entry_t *e = rc == 0 ? NewEntry(domain, protocol) : nullptr;
    for (ppl_dns_ip_t *ip : targets) {
        if (e != nullptr && ResolveTarget(r, ip) != 0) {
            ppl_dns_entry_free(e);
            e = nullptr;
        }
    }
    if (e == nullptr) {
        for (ppl_dns_ip_t *ip : targets) {
            ppl_dns_ip_free(ip);
        }
        return -1;
    }
    std::stable_sort(targets.begin(), targets.end(), Before);
    time_t now = ppl_time();
    uint32_t least = UINT32_MAX;
    for (size_t i = targets.size(); i-- > 0;) {
        targets[i]->expires = now + static_cast<time_t>(targets[i]->ttl);
        least = std::min(least, targets[i]->ttl);
        targets[i]->next = e->targets;
        e->targets = targets[i];
    }
    e->expires = now + static_cast<time_t>(least);
    *entry = e;
    return 0;
}

int ppl_dns_query_host(ppl_dns_entry_t **entry, const char *host, int port) {
    if (entry == nullptr) {
        return -1;
    }
    *entry = nullptr;
    addrinfo *found = nullptr;
    if (ppl_dns_get_addrinfo(&found, host, port) != 0 || found == nullptr) {
        return -1;
    }
    ppl_dns_entry_t *e = NewEntry(host, nullptr);
    ppl_dns_ip_t *ip = nullptr;
    if (e == nullptr || ppl_dns_ip_init(&ip) != 0) {
        freeaddrinfo(found);
        ppl_dns_entry_free(e);
        return -1;
    }
    ip->name = Dup(host);
    ip->port = port;
    std::memcpy(&ip->address, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof ip->address));
    ppl_inet_ntop(found->ai_addr, ip->address_text, sizeof ip->address_text);
    freeaddrinfo(found);
    ip->expires = ppl_time() + PPL_DNS_IP_TTL;
    e->targets = ip;
    e->expires = ip->expires;
    *entry = e;
    return 0;
}

int ppl_dns_add_domain_result(ppl_dns_entry_t *entry) {
    if (entry == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open) {
        return -1;
    }
    entry->next = g_results;
    g_results = entry;
    return 0;
}

int ppl_dns_get_result(ppl_dns_entry_t **entry, const char *domain) {
    if (entry == nullptr) {
        return -1;
    }
    *entry = nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    Expire(ppl_time());
    for (ppl_dns_entry_t *e = g_results; e != nullptr && domain != nullptr; e = e->next) {
        if (e->domain != nullptr && strcasecmp(e->domain, domain) == 0) {
            e->ref++;
            *entry = e;
            return 0;
        }
    }
    return -1;
}

int ppl_dns_error_add(const char *domain) {
    if (domain == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open) {
        return -1;
    }
    g_errors.push_back({domain, ppl_time()});
    return 0;
}

int ppl_dns_get_error(const char *domain) {
    if (domain == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    Expire(ppl_time());
    for (const Failure &f : g_errors) {
        if (strcasecmp(f.domain.c_str(), domain) == 0) {
            return 0;
        }
    }
    return -1;
}

void ppl_dns_entry_add_ref(ppl_dns_entry_t *entry) {
    if (entry != nullptr) {
        std::lock_guard<std::mutex> hold(g_lock);
        entry->ref++;
    }
}

void ppl_dns_entry_remove_ref(ppl_dns_entry_t *entry) {
    if (entry != nullptr) {
        std::lock_guard<std::mutex> hold(g_lock);
        if (entry->ref > 0) {
            entry->ref--;
        }
    }
}

int ppl_dns_remove_entry(ppl_dns_entry_t *entry) {
    if (entry == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (entry->ref > 0) {
        return -1;
    }
    for (ppl_dns_entry_t **p = &g_results; *p != nullptr; p = &(*p)->next) {
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            ppl_dns_entry_free(entry);
            return 0;
        }
    }
    return -1;
}

void ppl_dns_entry_free(ppl_dns_entry_t *entry) {
    if (entry == nullptr) {
        return;
    }
    while (entry->targets != nullptr) {
        ppl_dns_ip_t *ip = entry->targets;
        entry->targets = ip->next;
        ppl_dns_ip_free(ip);
    }
    free(entry->domain);
    free(entry->protocol);
    free(entry);
}

int ppl_dns_ip_init(ppl_dns_ip_t **ip) {
    if (ip == nullptr) {
        return -1;
    }
    *ip = static_cast<ppl_dns_ip_t *>(calloc(1, sizeof(ppl_dns_ip_t)));
    if (*ip == nullptr) {
        return -1;
    }
    (*ip)->ttl = PPL_DNS_IP_TTL;
    (*ip)->expires = ppl_time() + PPL_DNS_IP_TTL;
    return 0;
}

void ppl_dns_ip_free(ppl_dns_ip_t *ip) {
    if (ip != nullptr) {
        free(ip->name);
        free(ip);
    }
}

int ppl_dns_ip_clone(const ppl_dns_ip_t *ip, ppl_dns_ip_t **copy) {
    if (ip == nullptr || copy == nullptr) {
        return -1;
    }
    if (ppl_dns_ip_init(copy) != 0) {
        return -1;
    }
    ppl_dns_ip_t *c = *copy;
    *c = *ip;
    c->next = nullptr;
    c->name = Dup(ip->name);
    if (ip->name != nullptr && c->name == nullptr) {
        free(c);
        *copy = nullptr;
        return -1;
    }
    return 0;
}

int ppl_dns_get_addrinfo(struct addrinfo **result, const char *host, int port) {
    if (result == nullptr || host == nullptr) {
        return -1;
    }
    *result = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;  // no AI_ADDRCONFIG: it fails where only loopback is up
    hints.ai_socktype = SOCK_DGRAM;
    char service[16];
    if (port > 0) {
        snprintf(service, sizeof service, "%d", port);
    } else {
        snprintf(service, sizeof service, "sip");
    }
    return getaddrinfo(host, service, &hints, result) == 0 ? 0 : -1;
}

int ppl_dns_set_server(const char *address, int port) {
    std::lock_guard<std::mutex> hold(g_serverLock);
    if (address == nullptr) {
        g_serverSet = false;
        return 0;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        return -1;
    }
    g_server = a;
    g_serverSet = true;
    return 0;
}

}  // extern "C"
