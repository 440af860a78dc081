// The echo server stand-in (tests/fixtures/echoserver/echoserver.py) as a
// peer process on 127.0.0.1: started with one knob, its five ports read from
// its first line, and the datagrams it received read back from its log.
#pragma once

#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace HalynTest {

class EchoServerPeer {
public:
    struct Datagram {
        std::string port;  // "sip", "sip2", "rtp" or "rtcp"
        std::string bytes;
    };

    ~EchoServerPeer() { Stop(); }
    // False when python3 or the script is missing or it did not come up.
    bool Start(const std::string &knob = "none", int lifetimeSeconds = 60);
    void Stop() { m_process.Stop(); }

    int TcpPort() const { return m_tcp; }
    int SipPort() const { return m_sip; }
    int SipPort2() const { return m_sip2; }
    int RtpPort() const { return m_rtp; }
    int RtcpPort() const { return m_rtcp; }
    // Logins read so far, and the datagrams in the order they came.
    int Logins() const;
    std::vector<Datagram> Datagrams() const;
    std::string Log() const { return m_process.Log(); }

private:
    PeerProcess m_process;
    int m_tcp = 0, m_sip = 0, m_sip2 = 0, m_rtp = 0, m_rtcp = 0;
};

}  // namespace HalynTest
