// STUN client over CSTUNMessage: the SIP stack's NAT detection and the sockets
// it opens through STUN. Blocking calls that run on the caller's thread; each
// exchange (a request with its retransmissions) lasts at most the time-out and
// never past the deadline. No state but the time-out (an atomic).
#pragma once

#include <cstdint>
#include <ctime>

// Address and port in host order.
struct StunAddress4 {
    uint16_t port;
    uint32_t addr;
};

// NAT types as stunNatType reports them.
enum StunNatType {
    StunTypeUnknown = 0,            // a reply lacked what the test needs
    StunTypeOpen = 1,               // no translation, no filtering
    StunTypeConeNat = 2,            // full cone
    StunTypeRestrictedNat = 3,      // address restricted
    StunTypePortRestrictedNat = 4,  // port restricted
    StunTypeSymNat = 5,             // mapping differs per destination
    StunTypeSymFirewall = 6,        // no translation, but filtered
    StunTypeBlocked = 7,            // no reply from the server
    StunTypeFailure = 8,            // the test could not run (bad arguments, no socket)
};

// A pair whose second port cannot be bound: the caller drops that port.
constexpr int STUN_PORT_UNAVAILABLE = -999;
// Default server port when the name carries none.
constexpr uint16_t STUN_DEFAULT_PORT = 3478;

// Bound of one exchange in milliseconds (values below 1 are ignored).
// Default: 2000 ms.
void stunSetTimeout(int milliseconds);
int stunGetTimeout();

// "host[:port]" (port 1-65535, 3478 when absent) resolved to IPv4. True and a
// non-zero address when it resolves.
bool stunParseServerName(const char *serverName, StunAddress4 *out);

// The deadline arguments are seconds since the epoch; an exchange that would
// run past one gives up. srcAddr (may be null) names the local address to bind
// (0: any); its port is not used: the port argument is, and 0 lets the system
// choose.

// A UDP socket bound to port whose mapped address the server reported; -1
// when it cannot be bound or the server gives no usable answer.
int stunOpenSocket(const StunAddress4 *dest, StunAddress4 *mappedAddr, int port, const StunAddress4 *srcAddr,
                   bool verbose, time_t deadline);

// Sockets on port and port + 1 with their mapped addresses: 0 on success,
// STUN_PORT_UNAVAILABLE when either port cannot be bound, -1 when the server
// gives no usable answer (nothing stays open on failure).
int stunOpenSocketPair(const StunAddress4 *dest, StunAddress4 *mappedAddr, StunAddress4 *mappedAddr2, int *fd1,
                       int *fd2, int port, const StunAddress4 *srcAddr, bool verbose, time_t deadline);

// The classic RFC 3489 test from port; preservePort and hairpin (may be null)
// are written when Test I was answered.
int stunNatType(const StunAddress4 *dest, bool verbose, bool *preservePort, bool *hairpin, int port,
                const StunAddress4 *srcAddr, time_t deadline);
