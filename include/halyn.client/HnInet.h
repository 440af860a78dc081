// Address helpers of the client: the machine's local IPv4 address, IPv4 name
// resolution, and the bounded readiness wait that every timed receive of the
// diagnostic uses. Blocking calls on the caller's thread; no state, no lock.
#pragma once

#include <cstdint>

#include "halyn.system/String.h"

struct ifaddrs;
struct in_addr;

namespace HalynClient {

// Appends the dotted IPv4 address of the first interface that is up and
// running and not the loopback to out (its earlier text stays in front). The
// hint is not consulted. False, with out unchanged, when there is none.
bool HnGetLocalIpAddress(const HalynSystem::String &hint, HalynSystem::String &out);
// The same over a given interface list (getifaddrs' form); for tests.
bool HnGetLocalIpAddressFrom(const struct ifaddrs *list, HalynSystem::String &out);

// Stores the 32-bit value as it is into the address.
void HnSetAddr(struct in_addr *address, unsigned int value);

// The first IPv4 address of a dotted address or a host name (getaddrinfo,
// AF_INET), in host order. False when it does not resolve.
bool HnResolveIpv4(const char *name, uint32_t *address);

// A dotted IPv4 address in host order as text.
HalynSystem::String HnDotted(uint32_t address);

// Waits until fd is readable (or has an error or hang-up): 1 ready, 0 when
// timeoutMs passed (0: a single poll, -1: no limit), -1 on error. Signals do
// not shorten or lengthen the wait.
int HnWaitReadable(int fd, int64_t timeoutMs);

}  // namespace HalynClient
