// Loopback ports for tests that start peers.
#pragma once

namespace HalynTest {

// A port free for both UDP and TCP on 127.0.0.1 when it was checked (0 when
// none was found).
int FreePort();

// A TCP port on 127.0.0.1 that nothing listens on when it was checked.
int ClosedPort();

// True once something listens on 127.0.0.1:port (TCP) or has bound it (UDP),
// as /proc/net shows it; false after timeoutMs.
bool WaitListening(int port, bool tcp, int timeoutMs = 5000);

}  // namespace HalynTest
