// The connectivity test sequence: local address, DNS, a STUN binding test,
// the echo-server login and the SIP and media echoes, each outcome recorded
// in the run's result. Blocking; runs on the diagnostic's own thread, one run
// at a time. No state of its own beyond the process-wide settings, which are
// read under a lock at the start of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "halyn.client/NetworkDiagnosticResult.h"
#include "halyn.system/String.h"

struct sockaddr_in;

namespace HalynClient {

struct NetworkDiagnosticSettings {
    // Resolved when the STUN server's name does not resolve, to tell a
    // failing resolver from a missing name. Default: "a.root-servers.net".
    HalynSystem::String probeName = "a.root-servers.net";
    // Name to first IPv4 address (host order). Default: HnResolveIpv4.
    std::function<bool(const char *name, uint32_t *address)> resolve;
    // The local address text. Default: HnGetLocalIpAddress.
    std::function<bool(const HalynSystem::String &hint, HalynSystem::String &out)> findLocalAddress;
};

class NetworkDiagnosticImpl {
public:
    NetworkDiagnosticImpl() {}
    virtual ~NetworkDiagnosticImpl() {}

    static void SetSettings(const NetworkDiagnosticSettings &settings);
    static NetworkDiagnosticSettings GetSettings();

    NetworkDiagnosticResult Run(const char *wellKnownIp, const char *stunServer, const char *echoServer,
                                unsigned short echoPort, unsigned long timeoutMs);

    // The local address in network order from here on.
    void RunHalynEchoTest(unsigned long localIp, NetworkDiagnosticResult &result, const char *echoServer,
                          unsigned short echoPort, unsigned long timeoutMs);
    bool TestSIP(unsigned long localIp, NetworkDiagnosticResult &result, int tcpSocket, sockaddr_in *server,
                 const HalynSystem::String &sessionId, unsigned long timeoutMs, unsigned short sipPort,
                 unsigned short sipPort2);
    void TestMedia(unsigned long localIp, NetworkDiagnosticResult &result, int tcpSocket, sockaddr_in *server,
                   const HalynSystem::String &sessionId, unsigned long timeoutMs);
    // One datagram of length bytes out, its echo and the server's report back.
    ND_ERROR EchoPacket(NetworkDiagnosticResult &result, ND_TEST_TYPE type, int tcpSocket, int udpSocket,
                        sockaddr_in *server, const char *data, size_t length, unsigned long timeoutMs);

    // Records the outcome with "(local,remote)" endpoints as its text.
    NetworkDiagnosticResult OnTestFinished(NetworkDiagnosticResult &result, ND_TEST_TYPE type, ND_ERROR error,
                                           const sockaddr_in *local, const sockaddr_in *remote);
    NetworkDiagnosticResult OnTestFinished(NetworkDiagnosticResult &result, ND_TEST_TYPE type, ND_ERROR error,
                                           const HalynSystem::String &information);
};

// Receives until at least minLength bytes came: their count, 0 when a wait
// of timeoutMs passed first (or the peer closed before any came), negative on
// error. Never more than length bytes.
int timedStreamRecvFrom(int socket, char *buffer, unsigned long length, int minLength, sockaddr_in *,
                        unsigned long timeoutMs);
// One non-empty datagram of at most length bytes: its size, 0 after
// timeoutMs, negative on error.
int timedDataGramRecvFrom(int socket, char *buffer, int length, sockaddr_in *, unsigned long timeoutMs);

}  // namespace HalynClient
