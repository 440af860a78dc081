// Helpers of the user-agent tests: an agent started on 127.0.0.1 and the
// event wait. Ports, peer processes and SIP peers are the shared ones of
// tests/support.
#pragma once

#include "UaCore.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"
#include "zored.ua/eXosip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace UaTest {

inline std::string Fixture(const std::string &name) { return std::string(HALYN_TEST_FIXTURES) + "/sip/" + name; }

using HalynTest::FreePort;
using HalynTest::TempPath;
using HalynTest::WaitListening;
// Child processes (sipp, kamailio) are the shared peer processes.
using Child = HalynTest::PeerProcess;

// Our SDP offer in the call tests: PCMU on 127.0.0.1:40000.
constexpr char kPcmuOffer[] =
    "v=0\r\n"
    "o=zored 1 1 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "m=audio 40000 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

// The agent's lock for a scope.
struct Locked {
    Locked() { eXosip_lock(); }
    ~Locked() { eXosip_unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// The SIP peers (sipp, kamailio, the raw UDP peer) are the shared ones.
using HalynTest::HavePresenceServer;
using HalynTest::RawUdpPeer;
using HalynTest::StartPresenceServer;
using HalynTest::StartSipp;

inline void QuietOsipTrace(const char *, int, osip_trace_level_t, const char *, va_list) {}

// RAII agent: eXosip_init and listening on 127.0.0.1; eXosip_quit at the end.
class Agent {
public:
    explicit Agent(bool udp = true, bool tcp = true) {
        // oSIP's own complaints about the malformed input the tests send.
        osip_trace_initialize_func(TRACE_LEVEL0, &QuietOsipTrace);
        m_ok = eXosip_init() == 0;
        eXosip_lock();
        if (m_ok && udp) {
            m_ok = eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0) == 0;
        }
        if (m_ok && tcp) {
            m_ok = eXosip_listen_addr(IPPROTO_TCP, "127.0.0.1", 0, AF_INET, 0) == 0;
        }
        eXosip_unlock();
    }
    ~Agent() { eXosip_quit(); }

    bool Ok() const { return m_ok; }
    int UdpPort() const { return HalynZoRed::Ua::GetCore()->UdpPort(); }
    int TcpPort() const { return HalynZoRed::Ua::GetCore()->TcpPort(); }

private:
    bool m_ok = false;
};

// The next event of one of the given types (others are freed), or null.
inline eXosip_event_t *WaitEvent(std::initializer_list<int> types, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        eXosip_event_t *e = eXosip_event_wait(0, 50);
        if (e == nullptr) {
            continue;
        }
        for (int t : types) {
            if (e->type == t) {
                return e;
            }
        }
        eXosip_event_free(e);
    }
    return nullptr;
}

inline std::string HeaderValue(const osip_message_t *m, const char *name) {
    osip_header_t *h = nullptr;
    if (m == nullptr || osip_message_header_get_byname(m, name, 0, &h) < 0 || h == nullptr || h->hvalue == nullptr) {
        return std::string();
    }
    return h->hvalue;
}

}  // namespace UaTest
