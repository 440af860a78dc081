/*
 * Runs a chain of network tests on blocking sockets: finding a local interface, resolving names, a
 * STUN exchange, then an echo session with SIP and media datagrams. Run drives the first steps and
 * hands over to RunHalynEchoTest, which keeps one TCP connection open while TestSIP and TestMedia
 * send datagrams through EchoPacket. Outcomes are recorded through OnTestFinished, and a failure
 * in an early step ends the chain, so the steps after it leave no result. The settings are shared
 * by all instances behind a mutex, and the tests work on copies of them.
 */
#include "halyn.client/NetworkDiagnosticImpl.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "halyn.client/EchoProtocol.h"
#include "halyn.client/HnInet.h"
#include "halyn.client/Stun.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynSystem::String;
using HalynSystem::StringStream;

namespace HalynClient {

namespace {

// Guards g_settings, which is read and written only through SetSettings and GetSettings.
std::mutex g_settingsLock;
NetworkDiagnosticSettings g_settings;

// Fills in the hooks that were left unset, so callers can invoke resolve and findLocalAddress
// without testing them.
NetworkDiagnosticSettings WithDefaults(NetworkDiagnosticSettings settings) {
    if (!settings.resolve) settings.resolve = HnResolveIpv4;
    if (!settings.findLocalAddress) settings.findLocalAddress = HnGetLocalIpAddress;
    return settings;
}

// Takes the address in network order but the port in host order. Callers holding a host-order
// address must apply htonl first.
sockaddr_in Endpoint(uint32_t networkAddress, uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = networkAddress;
    a.sin_port = htons(port);
    return a;
}

void AppendEndpoint(StringStream &text, const sockaddr_in &a) {
    text << HnDotted(ntohl(a.sin_addr.s_addr)) << ":" << static_cast<unsigned int>(ntohs(a.sin_port));
}

// Takes the descriptor by reference and sets it to -1, so a second call on the same variable does
// nothing and cannot close a descriptor that has since been reused.
void CloseSocket(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A blocking connect without a time-out of its own; a signal does not end it.
bool Connect(int fd, const sockaddr_in &to) {
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) return true;
    if (errno != EINTR) return false;
    // After EINTR the connection attempt goes on in the background, and a second connect would
    // report that it is already under way. So wait until the socket becomes writable, then read
    // the outcome from SO_ERROR; being writable alone does not mean that the connection succeeded.
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    return r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Sends once and repeats only after a signal, so it can return fewer bytes than asked; the caller
// must compare the count. MSG_NOSIGNAL turns a connection closed by the peer into an error return
// instead of a SIGPIPE that would end the process.
ssize_t SendAll(int fd, const char *data, size_t length) {
    ssize_t n;
    do {
        n = send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Caps the wait at the largest int. A plain cast of 0xFFFFFFFF would come out as -1, no longer a
// length of time.
int WaitMs(unsigned long timeoutMs) { return timeoutMs > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(timeoutMs); }

}  // namespace

void NetworkDiagnosticImpl::SetSettings(const NetworkDiagnosticSettings &settings) {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    // Stored as given; unset hooks are replaced on reading, so setting them back to empty restores
    // the defaults.
    g_settings = settings;
}

NetworkDiagnosticSettings NetworkDiagnosticImpl::GetSettings() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return WithDefaults(g_settings);
}

// Reads until at least minLength bytes have arrived or the buffer is full, and returns the count,
// which may exceed minLength: with minLength 20, reads of 12 and 9 bytes return 21. Returns -1 on
// an error. A time-out returns 0 even if some bytes came in before it, and those are not reported.
// The time-out applies to each wait, not to the whole call.
int timedStreamRecvFrom(int socket, char *buffer, unsigned long length, int minLength, sockaddr_in *,
                        unsigned long timeoutMs) {
    if (!HN_CHECK(minLength > 0, "len > 0")) return -1;
    unsigned long total = 0;
    while (total < length) {
        int ready = HnWaitReadable(socket, WaitMs(timeoutMs));
        if (ready == 0) return 0;
        if (ready < 0) return -1;
        ssize_t n;
        do {
            n = recv(socket, buffer + total, length - total, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // Readiness is only a hint: with MSG_DONTWAIT a read that finds nothing goes back to
            // the timed wait instead of blocking without limit.
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return -1;
        }
        // The peer closed the connection: return what has arrived, which may be less than
        // minLength, or 0 if nothing came.
        if (n == 0) return static_cast<int>(total);
        total += static_cast<unsigned long>(n);
        if (total >= static_cast<unsigned long>(minLength)) return static_cast<int>(total);
    }
    return static_cast<int>(total);
}

// Returns the size of the first datagram that is not empty, 0 on a time-out and -1 on an error.
int timedDataGramRecvFrom(int socket, char *buffer, int length, sockaddr_in *, unsigned long timeoutMs) {
    for (;;) {
        int ready = HnWaitReadable(socket, WaitMs(timeoutMs));
        if (ready == 0) return 0;
        if (ready < 0) return -1;
        ssize_t n;
        do {
            n = recv(socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return -1;
        }
        // An empty datagram is skipped, since returning its length of 0 would look like a
        // time-out. The next wait starts with the full time-out again.
        if (n > 0) return static_cast<int>(n);
    }
}

// Formats the endpoints as information text: "(local,remote)" when both are given, "(local)" or
// "(remote)" for one, and an empty text for none.
NetworkDiagnosticResult NetworkDiagnosticImpl::OnTestFinished(NetworkDiagnosticResult &result, ND_TEST_TYPE type,
                                                              ND_ERROR error, const sockaddr_in *local,
                                                              const sockaddr_in *remote) {
    StringStream text;
    if (local != nullptr || remote != nullptr) {
        text << "(";
        if (local != nullptr) {
            AppendEndpoint(text, *local);
            text << (remote != nullptr ? "," : ")");
        }
        if (remote != nullptr) {
            AppendEndpoint(text, *remote);
            text << ")";
        }
    }
    return OnTestFinished(result, type, error, text.str());
}

NetworkDiagnosticResult NetworkDiagnosticImpl::OnTestFinished(NetworkDiagnosticResult &result, ND_TEST_TYPE type,
                                                              ND_ERROR error, const String &information) {
    // Updates the caller's object in place; the return value is a copy, which the callers here
    // ignore.
    result.UpdateLastResults(type, error, information);
    return result;
}

NetworkDiagnosticResult NetworkDiagnosticImpl::Run(const char *wellKnownIp, const char *stunServer,
                                                   const char *echoServer, unsigned short echoPort,
                                                   unsigned long timeoutMs) {
    // A copy taken once, so a concurrent SetSettings cannot change the hooks in the middle of this
    // function.
    const NetworkDiagnosticSettings settings = GetSettings();
    NetworkDiagnosticResult result;
    if (stunServer == nullptr) stunServer = "";
    if (echoServer == nullptr) echoServer = "";

    String local;
    if (!settings.findLocalAddress(String(wellKnownIp), local)) {
        OnTestFinished(result, ND_TEST_LOCATE_INTERFACE, ND_E_NO_INTERFACE_WITH_GATEWAY, String());
        return result;
    }
    OnTestFinished(result, ND_TEST_LOCATE_INTERFACE, ND_E_NO_ERROR, String());

    uint32_t stunAddress = 0;
    if (!settings.resolve(stunServer, &stunAddress)) {
        uint32_t probe = 0;
        // Tried only after the STUN name has failed, to tell two causes apart: if the probe name
        // resolves, DNS works and the server name is at fault; if not, name resolution as a whole
        // is reported.
        const bool probeResolves = settings.resolve(settings.probeName.c_str(), &probe);
        StringStream names;
        names << "(" << stunServer << ", " << settings.probeName << ")";
        OnTestFinished(result, ND_TEST_DNS,
                       probeResolves ? ND_E_CANT_RESOLVE_HALYN_UDP_SERVER : ND_E_CANT_RESOLVE_ROOT_DNS_SERVER,
                       names.str());
        return result;
    }
    OnTestFinished(result, ND_TEST_DNS, ND_E_NO_ERROR, String());

    struct in_addr localAddress;
    if (inet_pton(AF_INET, local.c_str(), &localAddress) != 1) {
        OnTestFinished(result, ND_TEST_STUN, ND_E_CANT_CONVERT_LOCAL_IP_ADDRESS, local);
        return result;
    }
    const unsigned short stunPort = STUN_GetSettings().serverPort;
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0;
    // Both addresses go in as host order: the local one is converted here, while resolve already
    // delivers host order. The reply and its sender are not used afterwards; only success counts.
    if (!STUN_RunTest(ntohl(localAddress.s_addr), nullptr, stunAddress, stunPort, false, false, &reply, &from,
                      &fromPort)) {
        StringStream server;
        server << HnDotted(stunAddress) << ":" << static_cast<unsigned int>(stunPort);
        OnTestFinished(result, ND_TEST_STUN, ND_E_CANT_CONTACT_STUN_SERVER_ON_UDP_PORT_3478, server.str());
        return result;
    }
    OnTestFinished(result, ND_TEST_STUN, ND_E_NO_ERROR, String());

    // Here the local address stays in network order, as Endpoint expects it when TestSIP and
    // TestMedia bind their sockets.
    RunHalynEchoTest(localAddress.s_addr, result, echoServer, echoPort, timeoutMs);
    return result;
}

// Logs in to the echo server over TCP, takes the session id and the UDP ports from its reply, then
// tests SIP and, if that passes, the two media ports. The TCP connection must stay open
// throughout, because EchoPacket reads the server's reports from it. Every exit after the socket
// is created has to close it.
void NetworkDiagnosticImpl::RunHalynEchoTest(unsigned long localIp, NetworkDiagnosticResult &result,
                                             const char *echoServer, unsigned short echoPort, unsigned long timeoutMs) {
    const NetworkDiagnosticSettings settings = GetSettings();
    int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcp < 0) {
        OnTestFinished(result, ND_TEST_ECHO, ND_E_CANT_CREATE_TCP_SOCKET, String());
        return;
    }
    uint32_t address = 0;
    struct in_addr dotted;
    // A dotted address is used directly and skips the resolver. Either way the result is kept in
    // host order, and htonl below turns it back.
    if (inet_pton(AF_INET, echoServer, &dotted) == 1) {
        address = ntohl(dotted.s_addr);
    } else if (!settings.resolve(echoServer, &address)) {
        address = INADDR_NONE;
    }
    if (address == INADDR_NONE) {
        CloseSocket(tcp);
        OnTestFinished(result, ND_TEST_ECHO, ND_E_ECHO_SERVER_CANT_RESOLVE_NAME, String(echoServer));
        return;
    }
    sockaddr_in server = Endpoint(htonl(address), echoPort);
    if (!Connect(tcp, server)) {
        CloseSocket(tcp);
        OnTestFinished(result, ND_TEST_ECHO, ND_E_CANT_CONNECT_TO_ECHO_SERVER, nullptr, &server);
        return;
    }
    // The length is cast to signed on purpose: compared as unsigned, a return of -1 would become a
    // huge number and pass for a complete send.
    if (SendAll(tcp, kEchoLoginRequest, kEchoLoginRequestLength) < static_cast<ssize_t>(kEchoLoginRequestLength)) {
        CloseSocket(tcp);
        OnTestFinished(result, ND_TEST_ECHO, ND_E_ECHO_SERVER_LOGIN_SEND_FAILED, nullptr, &server);
        return;
    }
    // One receive: what the server writes later is not read.
    char reply[kEchoBufferSize];
    int received = timedStreamRecvFrom(tcp, reply, sizeof reply, 1, nullptr, timeoutMs);
    if (received <= 0) {
        CloseSocket(tcp);
        OnTestFinished(result, ND_TEST_ECHO,
                       received == 0 ? ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT : ND_E_ECHO_SERVER_LOGIN_RECV_FAILED,
                       String());
        return;
    }
    EchoLogin login;
    ND_ERROR parsed = ParseLoginReply(reply, static_cast<size_t>(received), login);
    if (parsed != ND_E_NO_ERROR) {
        CloseSocket(tcp);
        OnTestFinished(result, ND_TEST_ECHO, parsed, String());
        return;
    }
    // Stored before the UDP tests, so the caller sees the ports even when those tests fail.
    result.m_sipPort = login.sipPort;
    result.m_sipPort2 = login.sipPort2;
    result.m_audioRtpPort = login.audioRtpPort;
    result.m_audioRtcpPort = login.audioRtcpPort;

    if (!TestSIP(localIp, result, tcp, &server, login.sessionId, timeoutMs, login.sipPort, login.sipPort2)) {
        CloseSocket(tcp);
        return;
    }
    // TestSIP leaves its own port in server, so the port has to be set again before each media
    // test.
    server.sin_port = htons(login.audioRtpPort);
    TestMedia(localIp, result, tcp, &server, login.sessionId, timeoutMs);
    // TestMedia returns nothing; its outcome is read from the last recorded result. The second
    // media test needs no such check, as nothing depends on it.
    if (result.GetLastTestResult().GetErrorCode() != ND_E_NO_ERROR) {
        CloseSocket(tcp);
        return;
    }
    server.sin_port = htons(login.audioRtcpPort);
    TestMedia(localIp, result, tcp, &server, login.sessionId, timeoutMs);
    CloseSocket(tcp);
}

// Returns true only if every exchange on the first port passes. Otherwise the second port is
// tested as well and its results are recorded, but the return value stays false whatever they are,
// and the media tests are skipped. Changes the port in server.
bool NetworkDiagnosticImpl::TestSIP(unsigned long localIp, NetworkDiagnosticResult &result, int tcpSocket,
                                    sockaddr_in *server, const String &sessionId, unsigned long timeoutMs,
                                    unsigned short sipPort, unsigned short sipPort2) {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp < 0) {
        // Recorded once for each port, since neither can be tested without a socket.
        OnTestFinished(result, ND_TEST_ECHO_SIP_FIRST_PORT, ND_E_ECHO_SERVER_CANT_ALLOCATE_SIP_SOCKET, String());
        OnTestFinished(result, ND_TEST_ECHO_SIP_SECOND_PORT, ND_E_ECHO_SERVER_CANT_ALLOCATE_SIP_SOCKET, String());
        return false;
    }
    // Port 0 lets the system choose a free local port; binding to the address ties the test to the
    // interface found earlier.
    sockaddr_in local = Endpoint(static_cast<uint32_t>(localIp), 0);
    // A failed bind leaves the system to pick the address at the first send.
    (void)bind(udp, reinterpret_cast<sockaddr *>(&local), sizeof local);

    // One sample message with the test type to record for it on either port.
    struct Exchange {
        const char *sample;
        ND_TEST_TYPE first, second;
    };
    static const Exchange kExchanges[] = {
        {kSipSampleRegister, ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST,
         ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST},
        {kSipSampleRegisterOk, ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_RESPONSE,
         ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_RESPONSE},
        {kSipSampleInvite, ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_REQUEST, ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_REQUEST},
        {kSipSampleInviteOk, ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_RESPONSE, ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE},
    };
    // Every exchange of a port runs, whatever the one before gave.
    auto runPort = [&](unsigned short port, bool secondPort) {
        bool allPassed = true;
        server->sin_port = htons(port);
        for (const Exchange &e : kExchanges) {
            String datagram = Replace(e.sample, sessionId.c_str(), nullptr);
            ND_ERROR code = EchoPacket(result, secondPort ? e.second : e.first, tcpSocket, udp, server, datagram.data(),
                                       datagram.length(), timeoutMs);
            // EchoPacket has already run by this point, so the short circuit skips no exchange. If
            // the first of the four fails, the other three are still sent and recorded, and
            // allPassed stays false.
            allPassed = allPassed && code == ND_E_NO_ERROR;
        }
        return allPassed;
    };
    if (runPort(sipPort, false)) {
        CloseSocket(udp);
        return true;
    }
    runPort(sipPort2, true);
    CloseSocket(udp);
    return false;
}

// Sends one large datagram to the port already set in server. Both media ports are recorded under
// the same test type, so the endpoints in the information text tell them apart.
void NetworkDiagnosticImpl::TestMedia(unsigned long localIp, NetworkDiagnosticResult &result, int tcpSocket,
                                      sockaddr_in *server, const String &sessionId, unsigned long timeoutMs) {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp < 0) {
        OnTestFinished(result, ND_TEST_ECHO_MEDIA_LARGE_PACKET, ND_E_ECHO_SERVER_CANT_ALLOCATE_MEDIA_SOCKET, String());
        return;
    }
    sockaddr_in local = Endpoint(static_cast<uint32_t>(localIp), 0);
    (void)bind(udp, reinterpret_cast<sockaddr *>(&local), sizeof local);
    char datagram[kMediaDatagramSize];
    // The login refused ids too long for the datagram.
    if (HN_CHECK(BuildMediaDatagram(sessionId, datagram, sizeof datagram), "BuildMediaDatagram"))
        EchoPacket(result, ND_TEST_ECHO_MEDIA_LARGE_PACKET, tcpSocket, udp, server, datagram, sizeof datagram,
                   timeoutMs);
    CloseSocket(udp);
}

// Sends one datagram and expects it back twice: as a UDP echo, and inside a report on the TCP
// connection made of a head with a byte count and then the bytes. Comparing the two shows which
// direction lost or changed the data. One result is recorded per call, and its code is returned.
// If both channels stay silent, the call takes about twice timeoutMs.
ND_ERROR NetworkDiagnosticImpl::EchoPacket(NetworkDiagnosticResult &result, ND_TEST_TYPE type, int tcpSocket,
                                           int udpSocket, sockaddr_in *server, const char *data, size_t length,
                                           unsigned long timeoutMs) {
    ssize_t sent;
    do {
        sent =
            sendto(udpSocket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(server), sizeof *server);
    } while (sent < 0 && errno == EINTR);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    socklen_t localSize = sizeof local;
    // Asked after the send, because a socket whose bind failed gets its local port only then.
    getsockname(udpSocket, reinterpret_cast<sockaddr *>(&local), &localSize);
    auto finish = [&](ND_ERROR code) {
        OnTestFinished(result, type, code, &local, server);
        return code;
    };
    if (sent != static_cast<ssize_t>(length)) return finish(ND_E_ECHO_SERVER_SIP_UDP_SEND_FAILED);

    char echo[kEchoBufferSize];
    int echoed = timedDataGramRecvFrom(udpSocket, echo, sizeof echo, nullptr, timeoutMs);
    if (echoed < 0) return finish(ND_E_ECHO_SERVER_SIP_UDP_RECV_FAILED);

    char report[kEchoBufferSize];
    // The head adds to the datagram's length, so a full report has more bytes than this minimum;
    // the remainder is fetched further down.
    int reported = timedStreamRecvFrom(tcpSocket, report, sizeof report, static_cast<int>(length), nullptr, timeoutMs);
    if (reported < 0) return finish(ND_E_ECHO_SERVER_SIP_TCP_RECV_FAILED);
    // The UDP wait is not judged until the TCP side is known: silence on both means that nothing
    // shows the datagram arrived, while an echo without a report points to the TCP side.
    if (echoed == 0 && reported == 0) return finish(ND_E_ECHO_SERVER_SIP_NO_UDP_OR_TCP);
    if (reported == 0) return finish(ND_E_ECHO_SERVER_SIP_NO_TCP);

    size_t reportLength = static_cast<size_t>(reported);
    long count = 0;
    size_t bodyOffset = 0;
    if (!ParseEchoReportHead(report, reportLength, count, bodyOffset))
        return finish(ND_E_ECHO_SERVER_SIP_MALFORMED_TCP_PACKET);
    // The sign is tested first, as a negative count would turn into a large positive one in the
    // cast.
    if (count < 0 || static_cast<unsigned long>(count) != length)
        return finish(ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE);
    // Needs bodyOffset to be no larger than reportLength, or the unsigned subtraction would wrap.
    const size_t body = reportLength - bodyOffset;
    if (body < length && reportLength < sizeof report) {
        // The rest of the body, as far as the buffer holds it.
        size_t missing = length - body;
        size_t room = sizeof report - reportLength;
        // Example with a 400-byte datagram and a 20-byte head: if the first read gave 405 bytes,
        // the body has 385 and 15 are missing. Once they arrive, 420 - 20 matches 400 in the check
        // below. A time-out here counts as a receive failure.
        int more = timedStreamRecvFrom(tcpSocket, report + reportLength, room,
                                       static_cast<int>(missing < room ? missing : room), nullptr, timeoutMs);
        if (more <= 0) return finish(ND_E_ECHO_SERVER_SIP_TCP_RECV_FAILED);
        reportLength += static_cast<size_t>(more);
    }
    // Catches bodies that are too long as well as too short, and keeps the memcmp below within the
    // bytes received.
    if (reportLength - bodyOffset != length) return finish(ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE);
    if (std::memcmp(report + bodyOffset, data, length) != 0) return finish(ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT);

    // Reached only after the report has matched, so the server did get the datagram intact and it
    // is the echo on the way back that is absent.
    if (echoed == 0) return finish(ND_E_ECHO_SERVER_SIP_NO_UDP);
    // The lengths must agree before memcmp, which would otherwise read beyond the echoed bytes.
    if (static_cast<size_t>(echoed) != length) return finish(ND_E_ECHO_SERVER_SIP_UDP_DIFFERENT_LENGTH);
    if (std::memcmp(echo, data, length) != 0) return finish(ND_E_ECHO_SERVER_SIP_UDP_DATA_DIFFERENT);
    return finish(ND_E_NO_ERROR);
}

}  // namespace HalynClient
