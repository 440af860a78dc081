/*
 * The glue's platform helpers: the address of the default route, the
 * machine's interface addresses, address texts and the time. The OS calls
 * live in ppl_net_linux.cpp; tests replace the interface list and the
 * default route through the seam.
 */
#ifndef HALYN_ZORED_PPL_NET_H
#define HALYN_ZORED_PPL_NET_H

#include <stddef.h>
#include <time.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Probe addresses of the default-route search: nothing is sent to them,
 * only the route is looked up. Defaults "192.0.2.1" and "2001:db8::1".
 * NULL keeps the current one; -1 for a text that is not an address. */
int ppl_set_probe_addresses(const char *ipv4, const char *ipv6);

/* The local address through which the default route leaves (at most
 * size - 1 characters), or -1. AF_INET6 uses the IPv6 probe. */
int ppl_dns_default_gateway(int family, char *address, size_t size);
int ppl_dns_default_gateway_ipv4(char *address, size_t size);
int ppl_dns_default_gateway_ipv6(char *address, size_t size);

/* The machine's interfaces (getifaddrs), through the seam. */
int ppl_getifaddrs(struct ifaddrs **list);
void ppl_freeifaddrs(struct ifaddrs *list);

/* Address text of an IPv4 or IPv6 socket address; NULL on failure. */
const char *ppl_inet_ntop(const struct sockaddr *address, char *text, size_t size);
/* A text with ":" as IPv6, one with "." as IPv4, into address (a
 * sockaddr_storage); 0, or -1. */
int ppl_inet_pton(const char *text, struct sockaddr *address, size_t size);

/* The address and netmask (texts of at most size - 1) of the interface
 * with index interface_index (> 0), or named interface_name, or else the
 * one holding the default-route address of family. 0, or -1. */
int ppl_dns_get_local_fqdn(char *address, char *netmask, size_t size, const char *interface_name,
                           unsigned int interface_index, int family);

/* Seconds since the epoch, through the seam. */
time_t ppl_time(void);

/* Test seam: any member NULL keeps the system's. NULL restores all. */
typedef struct ppl_net_seam {
    int (*default_gateway)(int family, char *address, size_t size);
    int (*get_interfaces)(struct ifaddrs **list);
    void (*free_interfaces)(struct ifaddrs *list);
    time_t (*now)(void);
} ppl_net_seam_t;
void ppl_net_set_seam(const ppl_net_seam_t *seam);
/* Counts seam and probe-address changes: what was read before a change
 * may be stale. */
unsigned long ppl_net_generation(void);

#ifdef __cplusplus
}
#endif

#endif
