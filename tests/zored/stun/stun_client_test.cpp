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
#include "support/StunPeers.h"
#include "zored.stun/StunClient.h"
#include "zored.stun/StunMessage.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scripted responder and coturn are the shared STUN peers.
using HalynTest::BindUdp;
using HalynTest::kLoopback1;
using HalynTest::kLoopback2;
using HalynTest::PortOf;
using Request = HalynTest::StunRequest;
using Answer = HalynTest::StunAnswer;

class Responder : public HalynTest::StunResponder {
public:
    using HalynTest::StunResponder::StunResponder;
    StunAddress4 Address() const { return {Port(), kLoopback1}; }
};

Answer Honest(const Request &r) { return HalynTest::StunHonest(r); }
Answer Translated(const Request &r) { return HalynTest::StunTranslated(r); }
Answer Dropped() { return HalynTest::StunDropped(); }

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
        {"address restricted", [](const Request &r) { return r.changeIp ? Dropped() : Translated(r); },
         StunTypeRestrictedNat, true},
        {"port restricted", [](const Request &r) { return r.changeIp || r.changePort ? Dropped() : Translated(r); },
         StunTypePortRestrictedNat, true},
        {"symmetric NAT",
         [](const Request &r) {
             if (r.changeIp || r.changePort) return Dropped();
             Answer a = Translated(r);
             a.mappedPort = static_cast<uint16_t>(40000 + r.ip);  // a new mapping per destination
             return a;
         },
         StunTypeSymNat, false},
        {"symmetric firewall", [](const Request &r) { return r.changeIp || r.changePort ? Dropped() : Honest(r); },
         StunTypeSymFirewall, true},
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
    EXPECT_EQ(
        0, server.RequestsFrom(static_cast<uint16_t>(second - 1)) + server.RequestsFrom(static_cast<uint16_t>(second)));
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
        if (!HalynTest::CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
        ASSERT_TRUE(m_server.Start()) << m_server.Log();
    }
    void TearDown() override {
        m_server.Stop();
        StunClient::TearDown();
    }
    StunAddress4 Server() const { return {static_cast<uint16_t>(m_server.Port()), kLoopback1}; }

    HalynTest::CoturnServer m_server;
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
