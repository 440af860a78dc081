/*
 * The glue's DNS module: SIP SRV look-ups (RFC 3263) with their results
 * and failures remembered for their time to live, and a queue of domains
 * to look up. The look-ups run on the caller's thread; the lists are
 * guarded by the module's own lock. Offered; the SIP stack does not call
 * it. Times are seconds since the epoch (ppl_time).
 */
#ifndef HALYN_ZORED_PPL_DNS_H
#define HALYN_ZORED_PPL_DNS_H

#include <stdint.h>
#include <time.h>
#include <netdb.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PPL_DNS_IP_TTL 60       /* s, of an address without its own */
#define PPL_DNS_ERROR_TTL 120   /* s a failed domain is remembered */
#define PPL_DNS_ANSWER_MAX 1024 /* bytes of one answer */

/* One target: an SRV record (or a host) with its first IPv4 address. */
typedef struct ppl_dns_ip {
    struct ppl_dns_ip *next;
    char *name;
    int priority;
    int weight;
    int port;
    uint32_t ttl;
    time_t expires;
    struct sockaddr_storage address; /* AF_INET; family 0 when unresolved */
    char address_text[64];
} ppl_dns_ip_t;

/* The targets of a domain, lower priority first, then higher weight. */
typedef struct ppl_dns_entry {
    struct ppl_dns_entry *next;
    char *domain;
    char *protocol;
    int ref;
    time_t expires; /* the earliest of its records */
    ppl_dns_ip_t *targets;
} ppl_dns_entry_t;

int ppl_dns_init(void);
void ppl_dns_close(void);

/* The query queue. get_next waits (until close: then -1); tryget does not.
 * The domain handed out is the caller's (free()). */
int ppl_dns_add_domain_query(const char *domain);
int ppl_dns_get_next_query(char **domain);
int ppl_dns_tryget_next_query(char **domain);

/* "_sip._<protocol>.<domain>", class IN, type SRV, each target resolved
 * over the same resolver; -1 on any failure. The entry is the caller's. */
int ppl_dns_query(ppl_dns_entry_t **entry, const char *domain, const char *protocol);
/* An entry holding host's first address (ppl_dns_get_addrinfo). */
int ppl_dns_query_host(ppl_dns_entry_t **entry, const char *host, int port);

/* The result list: keep an entry (the list takes it); find the one of a
 * domain (0 and a referenced entry, or -1), dropping entries whose time to
 * live has passed and errors older than 120 s on the way. */
int ppl_dns_add_domain_result(ppl_dns_entry_t *entry);
int ppl_dns_get_result(ppl_dns_entry_t **entry, const char *domain);
int ppl_dns_error_add(const char *domain);
int ppl_dns_get_error(const char *domain); /* 0 when remembered as failed */

void ppl_dns_entry_add_ref(ppl_dns_entry_t *entry);
void ppl_dns_entry_remove_ref(ppl_dns_entry_t *entry);
/* Removes an unreferenced entry from the result list and frees it; -1 when
 * it is referenced or not listed. */
int ppl_dns_remove_entry(ppl_dns_entry_t *entry);
void ppl_dns_entry_free(ppl_dns_entry_t *entry);

int ppl_dns_ip_init(ppl_dns_ip_t **ip);
void ppl_dns_ip_free(ppl_dns_ip_t *ip);
int ppl_dns_ip_clone(const ppl_dns_ip_t *ip, ppl_dns_ip_t **copy);

/* getaddrinfo for IPv4 with port as text, or the service "sip" for 0. */
int ppl_dns_get_addrinfo(struct addrinfo **result, const char *host, int port);

/* Test seam: the resolver's server (address text and port); NULL restores
 * the system's configuration. */
int ppl_dns_set_server(const char *address, int port);

#ifdef __cplusplus
}
#endif

#endif
