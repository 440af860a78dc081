// The STUN client against a scripted responder (NAT types 0-8, -999, the
// deadline) and against coturn on 127.0.0.1 and 127.0.0.2.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Net.h"
#include "support/PeerProcess.h"
#include "zored.stun/StunClient.h"
#include "zored.stun/StunMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback1 = 0x7F000001;
constexpr uint32_t kLoopback2 = 0x7F000002;
constexpr uint32_t kNatAddress = 0xCB007105;  // 203.0.113.5

int BindUdp(uint32_t addr, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

void PutAddress(Bytes &b, uint16_t type, uint32_t addr, uint16_t port) {
    const uint8_t v[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 8, 0, 1,
                         static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port),
                         static_cast<uint8_t>(addr >> 24), static_cast<uint8_t>(addr >> 16),
                         static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
    b.insert(b.end(), v, v + sizeof v);
}

// What the responder saw: the socket (ip 0/1 for 127.0.0.1/2, port 0/1 for
// p/p+1), the sender and the CHANGE-REQUEST flags.
struct Request {
    int ip, port;
    uint32_t fromAddr;
    uint16_t fromPort;
    bool changeIp, changePort;
};

// What to answer: nothing, or a classic reply from the chosen socket.
struct Answer {
    bool send = true;
    uint32_t mappedAddr = 0;
    uint16_t mappedPort = 0;
    bool withMapped = true;
    bool wrongIdFirst = false;
    bool honourChange = true;
};

// A classic STUN server on 127.0.0.1 and 127.0.0.2, ports p and p + 1, whose
// answers a script decides. Runs until destroyed.
class Responder {
public:
    explicit Responder(std::function<Answer(const Request &)> script) : m_script(std::move(script)) {
        for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
            int probe = BindUdp(kLoopback1, 0);
            int p = PortOf(probe);
            close(probe);
            if (p >= 65535) continue;
            bool ok = true;
            for (int ip = 0; ip < 2; ++ip) {
                for (int port = 0; port < 2; ++port) {
                    m_fd[ip][port] = BindUdp(ip ? kLoopback2 : kLoopback1, p + port);
                    ok = ok && m_fd[ip][port] >= 0;
                }
            }
            if (ok) m_port = static_cast<uint16_t>(p);
            else Close();
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~Responder() {
        m_stop = true;
        m_thread.join();
        Close();
    }
    StunAddress4 Address() const { return {m_port, kLoopback1}; }
    uint16_t Port() const { return m_port; }
    // Requests from one client port (other test processes may probe ours).
    int RequestsFrom(uint16_t port) const { return m_perPort[port].load(); }

private:
    void Close() {
        for (auto &row : m_fd) {
            for (int &fd : row) {
                if (fd >= 0) close(fd);
                fd = -1;
            }
        }
    }

    void Run() {
        while (!m_stop) {
            pollfd p[4];
            for (int i = 0; i < 4; ++i) p[i] = {m_fd[i / 2][i % 2], POLLIN, 0};
            if (poll(p, 4, 20) <= 0) continue;
            for (int i = 0; i < 4; ++i) {
                if (p[i].revents & POLLIN) Serve(i / 2, i % 2);
            }
        }
    }

    void Serve(int ip, int port) {
        uint8_t buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_fd[ip][port], buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 20) return;
        ++m_perPort[ntohs(from.sin_port)];
        Request r{ip, port, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), false, false};
        for (ssize_t at = 20; at + 8 <= n; at += 4 + ((buf[at + 2] << 8) | buf[at + 3])) {
            if (buf[at] == 0 && buf[at + 1] == 3) {
                r.changeIp = buf[at + 7] & 4;
                r.changePort = buf[at + 7] & 2;
            }
        }
        Answer a = m_script(r);
        if (!a.send) return;
        const int replyIp = a.honourChange && r.changeIp ? 1 - ip : ip;
        const int replyPort = a.honourChange && r.changePort ? 1 - port : port;
        Bytes reply = {0x01, 0x01, 0, 0};
        reply.insert(reply.end(), buf + 4, buf + 20);
        if (a.withMapped) PutAddress(reply, 0x0001, a.mappedAddr, a.mappedPort);
        PutAddress(reply, 0x0004, replyIp ? kLoopback2 : kLoopback1, static_cast<uint16_t>(m_port + replyPort));
        PutAddress(reply, 0x0005, kLoopback2, static_cast<uint16_t>(m_port + 1));
        reply[3] = static_cast<uint8_t>(reply.size() - 20);
        if (a.wrongIdFirst) {
            Bytes stray = reply;
            stray[10] ^= 0xFF;
            stray[24 + 4] = 0;  // and another mapped address
            SendFrom(replyIp, replyPort, stray, from);
        }
        SendFrom(replyIp, replyPort, reply, from);
    }

    void SendFrom(int ip, int port, const Bytes &b, const sockaddr_in &to) {
        sendto(m_fd[ip][port], b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

    std::function<Answer(const Request &)> m_script;
    int m_fd[2][2] = {{-1, -1}, {-1, -1}};
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::atomic<int>[]> m_perPort{new std::atomic<int>[65536]()};
    std::thread m_thread;
};

Answer Honest(const Request &r) {
    Answer a;
    a.mappedAddr = r.fromAddr;
    a.mappedPort = r.fromPort;
    return a;
}

// A NAT in front of the client: another address, the same port.
Answer Translated(const Request &r) {
    Answer a = Honest(r);
    a.mappedAddr = kNatAddress;
    return a;
}

Answer Dropped() {
    Answer a;
    a.send = false;
    return a;
}

time_t Soon(int seconds = 30) { return time(nullptr) + seconds; }

class StunClient : public ::testing::Test {
protected:
    void SetUp() override { stunSetTimeout(600); }
    void TearDown() override { stunSetTimeout(2000); }
};

TEST_F(StunClient, NatTypesFromScriptedServers) {
    struct Case {
        const char *name;
        std::function<Answer(const Request &)> script;
        int type;
        bool preservePort;
    } cases[] = {
        {"open internet", Honest, StunTypeOpen, true},
        {"full cone", Translated, StunTypeConeNat, true},
        {"address restricted",
         [](const Request &r) { return r.changeIp ? Dropped() : Translated(r); }, StunTypeRestrictedNat, true},
        {"port restricted",
         [](const Request &r) { return r.changeIp || r.changePort ? Dropped() : Translated(r); },
         StunTypePortRestrictedNat, true},
        {"symmetric NAT",
         [](const Request &r) {
             if (r.changeIp || r.changePort) return Dropped();
             Answer a = Translated(r);
             a.mappedPort = static_cast<uint16_t>(40000 + r.ip);  // a new mapping per destination
             return a;
         },
         StunTypeSymNat, false},
        {"symmetric firewall",
         [](const Request &r) { return r.changeIp || r.changePort ? Dropped() : Honest(r); }, StunTypeSymFirewall,
         true},
        {"blocked", [](const Request &) { return Dropped(); }, StunTypeBlocked, false},
        {"reply without mapped address",
         [](const Request &r) {
             Answer a = Honest(r);
             a.withMapped = false;
             return a;
         },
         StunTypeUnknown, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Responder server(c.script);
        ASSERT_NE(0, server.Port());
        StunAddress4 dest = server.Address();
        StunAddress4 src{0, kLoopback1};
        bool preserve = false, hairpin = false;
        EXPECT_EQ(c.type, stunNatType(&dest, false, &preserve, &hairpin, 0, &src, Soon()));
        EXPECT_EQ(c.preservePort, preserve);
        if (c.type == StunTypeOpen) {
            EXPECT_TRUE(hairpin);
        }
    }
}

TEST_F(StunClient, NatTypeFailsWithoutASocketOrServer) {
    Responder server(Honest);
    StunAddress4 dest = server.Address();
    int busy = BindUdp(0, 0);  // the test's port, already taken
    const int busyPort = PortOf(busy);
    EXPECT_EQ(StunTypeFailure, stunNatType(&dest, false, nullptr, nullptr, busyPort, nullptr, Soon()));
    close(busy);
    StunAddress4 none{0, 0};
    EXPECT_EQ(StunTypeFailure, stunNatType(&none, false, nullptr, nullptr, 0, nullptr, Soon()));
    EXPECT_EQ(StunTypeFailure, stunNatType(nullptr, false, nullptr, nullptr, 0, nullptr, Soon()));
    EXPECT_EQ(0, server.RequestsFrom(static_cast<uint16_t>(busyPort)));
}

TEST_F(StunClient, SocketsThroughTheServer) {
    Responder server(Honest);
    StunAddress4 dest = server.Address();
    StunAddress4 src{0, kLoopback1};
    StunAddress4 mapped{};
    int fd = stunOpenSocket(&dest, &mapped, 0, &src, false, Soon());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kLoopback1, mapped.addr);
    EXPECT_EQ(PortOf(fd), mapped.port);
    close(fd);

    // A pair on port and port + 1.
    int fd1 = -1, fd2 = -1;
    StunAddress4 m1{}, m2{};
    int base = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        int probe = BindUdp(kLoopback1, 0);
        base = PortOf(probe);
        close(probe);
        int r = stunOpenSocketPair(&dest, &m1, &m2, &fd1, &fd2, base, &src, false, Soon());
        if (r == 0) break;
        ASSERT_EQ(STUN_PORT_UNAVAILABLE, r);  // base + 1 happened to be taken
    }
    ASSERT_GE(fd1, 0);
    EXPECT_EQ(base, PortOf(fd1));
    EXPECT_EQ(base + 1, PortOf(fd2));
    EXPECT_EQ(kLoopback1, m1.addr);
    EXPECT_EQ(base, m1.port);
    EXPECT_EQ(base + 1, m2.port);
    close(fd1);
    close(fd2);
}

TEST_F(StunClient, PairWithATakenPortGives999AndLeavesNothingOpen) {
    Responder server(Honest);
    StunAddress4 dest = server.Address();
    int taken = BindUdp(0, 0);
    const int second = PortOf(taken);
    int fd1 = -1, fd2 = -1;
    EXPECT_EQ(STUN_PORT_UNAVAILABLE,
              stunOpenSocketPair(&dest, nullptr, nullptr, &fd1, &fd2, second - 1, nullptr, false, Soon()));
    EXPECT_EQ(STUN_PORT_UNAVAILABLE,
              stunOpenSocketPair(&dest, nullptr, nullptr, &fd1, &fd2, second, nullptr, false, Soon()));
    EXPECT_EQ(STUN_PORT_UNAVAILABLE,
              stunOpenSocketPair(&dest, nullptr, nullptr, &fd1, &fd2, 65535, nullptr, false, Soon()));
    EXPECT_EQ(-1, fd1);
    close(taken);
    // The first port of the failed pair was released again.
    int again = BindUdp(0, second - 1);
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
    EXPECT_EQ(0, server.RequestsFrom(static_cast<uint16_t>(second - 1)) +
                     server.RequestsFrom(static_cast<uint16_t>(second)));
}

TEST_F(StunClient, StrayReplyIsDroppedAndTheRightOneTaken) {
    Responder server([](const Request &r) {
        Answer a = Honest(r);
        a.wrongIdFirst = true;
        return a;
    });
    StunAddress4 dest = server.Address();
    StunAddress4 mapped{};
    auto start = Clock::now();
    int fd = stunOpenSocket(&dest, &mapped, 0, nullptr, false, Soon());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kLoopback1, mapped.addr);
    EXPECT_EQ(PortOf(fd), mapped.port);
    EXPECT_EQ(1, server.RequestsFrom(static_cast<uint16_t>(PortOf(fd))));  // no retransmission was needed
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    close(fd);
}

TEST_F(StunClient, SilentServerEndsWithinTheTimeOutAndTheDeadline) {
    Responder server([](const Request &) { return Dropped(); });
    StunAddress4 dest = server.Address();
    struct Case {
        const char *name;
        int timeoutMs;
        time_t deadline;
        int atLeastMs, atMostMs;
    } cases[] = {
        {"time-out", 400, Soon(), 350, 1000},
        {"deadline passed", 10000, time(nullptr) - 1, 0, 100},
        {"deadline within a second", 10000, time(nullptr) + 1, 0, 1300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stunSetTimeout(c.timeoutMs);
        StunAddress4 mapped{};
        auto start = Clock::now();
        EXPECT_EQ(-1, stunOpenSocket(&dest, &mapped, 0, nullptr, false, c.deadline));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LE(ms, c.atMostMs);
    }
    // Retransmissions back off: 100, 200 ms ... within the 400 ms time-out.
    stunSetTimeout(400);
    int probe = BindUdp(kLoopback1, 0);
    const int port = PortOf(probe);
    close(probe);
    EXPECT_EQ(-1, stunOpenSocket(&dest, nullptr, port, nullptr, false, Soon()));
    EXPECT_EQ(3, server.RequestsFrom(static_cast<uint16_t>(port)));
}

TEST_F(StunClient, ServerNames) {
    struct Case {
        const char *text;
        bool ok;
        uint32_t addr;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", true, kLoopback1, 3478},
        {"127.0.0.2:5000", true, kLoopback2, 5000},
        {"localhost:3479", true, kLoopback1, 3479},
        {"127.0.0.1:65535", true, kLoopback1, 65535},
        {"", false, 0, 0},
        {":3478", false, 0, 0},
        {"127.0.0.1:", false, 0, 0},
        {"127.0.0.1:0", false, 0, 0},
        {"127.0.0.1:65536", false, 0, 0},
        {"127.0.0.1:12ab", false, 0, 0},
        {"127.0.0.1:-1", false, 0, 0},
        {"0.0.0.0", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        StunAddress4 out{1, 1};
        EXPECT_EQ(c.ok, stunParseServerName(c.text, &out));
        if (c.ok) {
            EXPECT_EQ(c.addr, out.addr);
            EXPECT_EQ(c.port, out.port);
        }
    }
    StunAddress4 out{};
    EXPECT_FALSE(stunParseServerName(nullptr, &out));
    EXPECT_FALSE(stunParseServerName("127.0.0.1", nullptr));
}

// coturn, STUN only, on both loopback addresses with its alternate port.
class Coturn : public StunClient {
protected:
    void SetUp() override {
        StunClient::SetUp();
        if (!HalynTest::HaveProgram("turnserver")) GTEST_SKIP() << "coturn is not installed";
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            int p = HalynTest::FreePort();
            if (p <= 0 || p >= 65535) continue;
            bool free = true;
            for (uint32_t addr : {kLoopback1, kLoopback2}) {
                for (int port : {p, p + 1}) {
                    int fd = BindUdp(addr, port);
                    free = free && fd >= 0;
                    if (fd >= 0) close(fd);
                }
            }
            if (free) m_port = p;
        }
        ASSERT_NE(0, m_port);
        const std::string port = std::to_string(m_port);
        ASSERT_TRUE(m_server.Start({"turnserver", "-n", "-S", "--listening-ip", "127.0.0.1", "--listening-ip",
                                    "127.0.0.2", "--listening-port", port, "--no-tls", "--no-dtls", "--no-cli",
                                    "--simple-log", "--log-file", "stdout", "--pidfile", m_pidFile},
                                   HalynTest::TempPath("turnserver.log")));
        // Both addresses, both ports: the NAT test needs all four.
        StunAddress4 probe{static_cast<uint16_t>(m_port), kLoopback1};
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            int fd = stunOpenSocket(&probe, nullptr, 0, nullptr, false, Soon());
            up = fd >= 0;
            if (up) close(fd);
        }
        ASSERT_TRUE(up) << m_server.Log();
        ASSERT_TRUE(HalynTest::WaitListening(m_port + 1, false, 5000)) << m_server.Log();
    }
    void TearDown() override {
        m_server.Stop();
        unlink(m_pidFile.c_str());
        StunClient::TearDown();
    }
    StunAddress4 Server() const { return {static_cast<uint16_t>(m_port), kLoopback1}; }

    int m_port = 0;
    std::string m_pidFile = HalynTest::TempPath("turnserver.pid");
    HalynTest::PeerProcess m_server;
};

TEST_F(Coturn, OpensSocketsAndSeesNoNat) {
    StunAddress4 dest = Server();
    StunAddress4 src{0, kLoopback1};
    StunAddress4 mapped{};
    int fd = stunOpenSocket(&dest, &mapped, 0, &src, false, Soon());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kLoopback1, mapped.addr);
    EXPECT_EQ(PortOf(fd), mapped.port);
    close(fd);

    int fd1 = -1, fd2 = -1;
    StunAddress4 m1{}, m2{};
    int r = -1;
    for (int attempt = 0; attempt < 20 && r != 0; ++attempt) {
        int probe = BindUdp(kLoopback1, 0);
        int base = PortOf(probe);
        close(probe);
        r = stunOpenSocketPair(&dest, &m1, &m2, &fd1, &fd2, base, &src, false, Soon());
    }
    ASSERT_EQ(0, r);
    EXPECT_EQ(kLoopback1, m1.addr);
    EXPECT_EQ(kLoopback1, m2.addr);
    EXPECT_EQ(PortOf(fd1), m1.port);
    EXPECT_EQ(PortOf(fd1) + 1, m2.port);
    EXPECT_EQ(PortOf(fd2), m2.port);
    close(fd1);
    close(fd2);

    bool preserve = false, hairpin = false;
    EXPECT_EQ(StunTypeOpen, stunNatType(&dest, false, &preserve, &hairpin, 0, &src, Soon()));
    EXPECT_TRUE(preserve);
    EXPECT_TRUE(hairpin);
}

}  // namespace
