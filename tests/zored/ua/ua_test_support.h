// Helpers shared by the user-agent tests: free loopback ports, a bounded
// child process (sipp), and an agent started on 127.0.0.1.
#pragma once

#include "zored/ua/UaCore.h"
#include "zored/ua/eXosip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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

// A port free for both UDP and TCP on 127.0.0.1 when it was checked.
inline int FreePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (bind(u, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(u);
            continue;
        }
        socklen_t l = sizeof a;
        getsockname(u, reinterpret_cast<sockaddr *>(&a), &l);
        int t = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(t, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool ok = bind(t, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(t);
        close(u);
        if (ok) {
            return ntohs(a.sin_port);
        }
    }
    return 0;
}

// True once something listens on 127.0.0.1:port (read from /proc/net).
inline bool WaitListening(int port, bool tcp, int timeoutMs = 5000)
{
    char want[16];
    snprintf(want, sizeof want, ":%04X", port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(tcp ? "/proc/net/tcp" : "/proc/net/udp");
        std::string line;
        std::getline(f, line);
        while (std::getline(f, line)) {
            std::istringstream ss(line);
            std::string slot, local, remote, state;
            ss >> slot >> local >> remote >> state;
            if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && (!tcp || state == "0A")) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A child process that is always stopped (killed) when this goes away.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        Kill();
        if (!m_log.empty()) {
            unlink(m_log.c_str());
        }
    }

    bool Start(const std::vector<std::string> &args, const std::string &logPath)
    {
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int rc = posix_spawnp(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        m_log = logPath;
        if (rc != 0) {
            m_pid = -1;
        }
        return rc == 0;
    }

    // Exit status, or -1 when it did not end in time (it is then killed).
    int Wait(int timeoutMs)
    {
        if (m_pid <= 0) {
            return m_status;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int st = 0;
            pid_t r = waitpid(m_pid, &st, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return m_status;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string Log() const
    {
        std::ifstream f(m_log);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_log;
};

inline std::string TempPath(const std::string &name)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/halyn_ua_" + std::to_string(getpid()) + "_" + name;
}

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
    return child.Start(args, TempPath(tag + ".log"));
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
