// Helpers of the user-agent tests: sipp scenarios, an agent started on
// 127.0.0.1, a raw UDP peer and the event wait. Ports and peer processes
// are the shared ones of tests/support.
#pragma once

#include "UaCore.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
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

inline std::string Fixture(const std::string &name)
{
    return std::string(HALYN_TEST_FIXTURES) + "/sip/" + name;
}

using HalynTest::FreePort;
using HalynTest::TempPath;
using HalynTest::WaitListening;
// Child processes (sipp, kamailio) are the shared peer processes.
using Child = HalynTest::PeerProcess;

// Our SDP offer in the call tests: PCMU on 127.0.0.1:40000.
constexpr char kPcmuOffer[] = "v=0\r\n"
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

// sipp on 127.0.0.1, bounded by -timeout and by Wait.
inline bool StartSipp(Child &child, const std::string &scenario, int port, bool tcp, const std::string &remote,
                      const std::string &tag, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args = {"sipp"};
    if (!remote.empty()) {
        args.push_back(remote);
    }
    std::vector<std::string> more = {"-sf", Fixture(scenario), "-i", "127.0.0.1", "-p", std::to_string(port),
                                     "-m", "1", "-timeout", "20s", "-timeout_error", "-nostdin",
                                     "-t", tcp ? "t1" : "u1"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return child.Start(args, TempPath("ua_" + tag + ".log"));
}

// kamailio with its presence modules, when installed.
inline bool HavePresenceServer()
{
    return HalynTest::HaveProgram("kamailio") &&
           access("/usr/lib/x86_64-linux-gnu/kamailio/modules/presence_xml.so", R_OK) == 0;
}

// kamailio's presence server (kamailio/presence.cfg) on 127.0.0.1:port, with
// db_text tables of its own: the package's empty ones copied to a new folder.
// defines: more "-A" definitions of the config.
inline bool StartPresenceServer(Child &kam, int port, const std::string &tag,
                                const std::vector<std::string> &defines = {})
{
    std::string dir = TempPath(tag);
    mkdir(dir.c_str(), 0700);
    for (const char *table : {"presentity", "active_watchers", "watchers", "xcap", "version"}) {
        std::ifstream in(std::string("/usr/share/kamailio/dbtext/kamailio/") + table, std::ios::binary);
        std::ofstream out(dir + "/" + table, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out) {
            return false;
        }
    }
    std::vector<std::string> args = {"kamailio", "-f", Fixture("kamailio/presence.cfg"), "-l",
                                     "udp:127.0.0.1:" + std::to_string(port), "-A",
                                     "DB_URL=\"text://" + dir + "\""};
    for (const std::string &d : defines) {
        args.push_back("-A");
        args.push_back(d);
    }
    args.insert(args.end(), {"-DD", "-E", "-Y", dir, "-w", dir});
    return kam.Start(args, TempPath(tag + ".log"));
}

inline void QuietOsipTrace(const char *, int, osip_trace_level_t, const char *, va_list) {}

// RAII agent: eXosip_init and listening on 127.0.0.1; eXosip_quit at the end.
class Agent {
public:
    explicit Agent(bool udp = true, bool tcp = true)
    {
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
inline eXosip_event_t *WaitEvent(std::initializer_list<int> types, int timeoutMs)
{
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

// A plain UDP socket on 127.0.0.1 that plays the far end by hand.
class RawUdpPeer {
public:
    RawUdpPeer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
        m_port = ntohs(a.sin_port);
    }
    ~RawUdpPeer() { close(m_fd); }
    int Port() const { return m_port; }

    // The next datagram, or "" after timeoutMs.
    std::string Recv(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return std::string();
        }
        std::vector<char> buf(70000);
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n <= 0) {
            return std::string();
        }
        m_last = from;
        return std::string(buf.data(), static_cast<size_t>(n));
    }

    // Every datagram that arrives within timeoutMs.
    std::vector<std::string> RecvAll(int timeoutMs)
    {
        std::vector<std::string> all;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) {
                return all;
            }
            std::string d = Recv(left);
            if (!d.empty()) {
                all.push_back(d);
            }
        }
    }

    void SendTo(int port, const std::string &text)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }

    // An answer to request (text) sent back to where it came from.
    void Reply(const std::string &request, int code, const std::string &reason, const std::string &extra = "")
    {
        std::string out = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
        for (const char *name : {"Via", "v", "From", "f", "To", "t", "Call-ID", "i", "CSeq"}) {
            std::string line = HeaderLine(request, name);
            if (line.empty()) {
                continue;
            }
            if (std::strcmp(name, "To") == 0 || std::strcmp(name, "t") == 0) {
                line += ";tag=peer1";
            }
            out += line + "\r\n";
        }
        out += extra + "Content-Length: 0\r\n\r\n";
        sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&m_last), sizeof m_last);
    }

    // The first line of text whose header name is name (exact case).
    static std::string HeaderLine(const std::string &text, const std::string &name)
    {
        size_t pos = text.find("\r\n");
        while (pos != std::string::npos) {
            pos += 2;
            size_t eol = text.find("\r\n", pos);
            std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            if (line.empty()) {
                return std::string();
            }
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string n = line.substr(0, colon);
                while (!n.empty() && n.back() == ' ') {
                    n.pop_back();
                }
                if (n == name) {
                    return line;
                }
            }
            pos = eol;
        }
        return std::string();
    }

private:
    int m_fd = -1;
    int m_port = 0;
    sockaddr_in m_last{};
};

inline std::string HeaderValue(const osip_message_t *m, const char *name)
{
    osip_header_t *h = nullptr;
    if (m == nullptr || osip_message_header_get_byname(m, name, 0, &h) < 0 || h == nullptr || h->hvalue == nullptr) {
        return std::string();
    }
    return h->hvalue;
}

} // namespace UaTest
