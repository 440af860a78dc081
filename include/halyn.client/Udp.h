// The UDP sockets of the STUN client and the diagnostic. Blocking calls on
// the caller's thread. Addresses and ports in host order. The only shared
// state is the port counter, an atomic any thread may advance.
#pragma once

#include <cstdint>

namespace HalynClient {

bool UDP_InitSockets();    // true; nothing to set up on Linux
void UDP_DeinitSockets();  // nothing

// An IPv4 UDP socket bound to localAddress. A non-zero *port is bound as it
// is; a null or zero port takes ports from the process-wide counter (seeded
// 10000-60000 at random, consecutive, 60000 wraps to 10000), giving up after
// 100 attempts. A non-null port receives the bound port. -1 on failure.
int UDP_OpenSocket(unsigned long localAddress, unsigned short *port);
void UDP_CloseSocket(int socket);

// Bytes sent to address:port, or -1.
int UDP_SendTo(int socket, const char *data, int length, unsigned int address, unsigned short port);
// One datagram of at most length bytes: its size, 0 when timeoutMs passed
// (-1: no limit), -1 on error. The sender is written only when bytes came.
int UDP_RecvFrom(int socket, char *data, int length, unsigned int *address, unsigned short *port, int timeoutMs);

// The counter's next port (0 before its first use), and a seam that sets it.
uint32_t UDP_GetNextPort();
void UDP_SetNextPort(uint32_t port);

}  // namespace HalynClient
