// ctest-labels: tsan
// The diagnostic's STUN client against the scripted responder on 127.0.0.1
// and 127.0.0.2: retransmissions, the schedule, the open-internet check, the
// NAT classification by script, and the server list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.client/Stun.h"
#include "support/StunPeers.h"

namespace {

using namespace HalynTest;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A fast schedule for everything but the tests that time the real one.
class Stun : public ::testing::Test {
protected:
    void SetUp() override { Use({20, 20, 20}, {20, 20, 20}); }
    void TearDown() override { STUN_SetSettings(StunSettings()); }
    void Use(std::vector<int> binding, std::vector<int> openInternet, unsigned short port = 3478) {
        StunSettings s;
        s.bindingWaitsMs = binding;
        s.openInternetWaitsMs = openInternet;
        s.serverPort = port;
        STUN_SetSettings(s);
    }
};

TEST_F(Stun, StrayOrBrokenReplySendsAgainAtOnceAndTheRightIdEndsTheTest) {
    STUN_SetSettings(StunSettings());  // the real 100 ms first wait
    struct Case {
        const char *name;
        bool stray, broken;
    } cases[] = {{"foreign id", true, false}, {"broken reply", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> seen{0};
        StunResponder server([&](const StunRequest &r) {
            StunAnswer a = StunHonest(r);
            if (seen++ == 0) {
                a.strayOnly = c.stray;
                a.brokenOnly = c.broken;
            }
            return a;
        });
        ASSERT_NE(0, server.Port());
        CSTUNMessage reply(0);
        unsigned int from = 0;
        unsigned short fromPort = 0, localPort = 0;
        auto start = Clock::now();
        ASSERT_TRUE(
            STUN_RunTest(kLoopback1, &localPort, kLoopback1, server.Port(), false, false, &reply, &from, &fromPort));
        EXPECT_LT(MsSince(start), 90);  // the second send did not wait for the first wait to pass
        EXPECT_NE(0, localPort);
        EXPECT_EQ(2, server.RequestsFrom(localPort));
        EXPECT_EQ(kLoopback1, from);
        EXPECT_EQ(server.Port(), fromPort);
        EXPECT_EQ(localPort, reply.GetMappedAddressAttribute().port);
        EXPECT_TRUE(reply.CheckMandatoryResponseAttributes());
    }
}

TEST_F(Stun, SilentServerGetsOneSendPerWaitOfTheSchedule) {
    Use({30, 90, 60}, {20});
    std::mutex lock;
    std::vector<Clock::time_point> seen;
    StunResponder server([&](const StunRequest &) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(Clock::now());
        return StunDropped();
    });
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0, localPort = 0;
    auto start = Clock::now();
    EXPECT_FALSE(
        STUN_RunTest(kLoopback1, &localPort, kLoopback1, server.Port(), false, false, &reply, &from, &fromPort));
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 175);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(3, server.RequestsFrom(localPort));
    // The waits in their order: the gap after the first send is the first wait.
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(3u, seen.size());
    auto gap = [&](int i) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(seen[i + 1] - seen[i]).count();
    };
    // Arrivals are stamped by the responder's thread, so a loaded machine
    // shifts each by a few ms: the bounds tell 30 from 90, no finer.
    EXPECT_GE(gap(0), 25);
    EXPECT_LT(gap(0), 70);
    EXPECT_GE(gap(1), 70);
}

TEST_F(Stun, ChangeFlagsReachTheServer) {
    std::atomic<int> changeIp{0}, changePort{0};
    StunResponder server([&](const StunRequest &r) {
        changeIp += r.changeIp;
        changePort += r.changePort;
        return StunHonest(r);
    });
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0;
    ASSERT_TRUE(STUN_RunTest(kLoopback1, nullptr, kLoopback1, server.Port(), true, false, &reply, &from, &fromPort));
    EXPECT_EQ(kLoopback2, from);  // answered from the other address
    EXPECT_EQ(1, changeIp.load());
    EXPECT_EQ(0, changePort.load());
}

TEST_F(Stun, OpenInternetNeedsTheAnswerOnTheSecondSocketFromElsewhere) {
    struct Case {
        const char *name;
        bool toResponseAddress, honourChange, open;
    } cases[] = {
        {"answered at the response address from the other address and port", true, true, true},
        {"answered at the response address from the server's own socket", true, false, false},
        {"answered at the sender (response address ignored)", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StunResponder server([&](const StunRequest &r) {
            StunAnswer a = StunHonest(r);
            a.toResponseAddress = c.toResponseAddress;
            a.honourChange = c.honourChange;
            return a;
        });
        EXPECT_EQ(c.open, STUN_IsOpenInternet(kLoopback1, kLoopback1, server.Port(), kLoopback1));
    }
}

TEST_F(Stun, NatClassificationByScript) {
    auto change = [](const StunRequest &r) { return r.changeIp || r.changePort; };
    struct Case {
        const char *name;
        StunScript script;
        unsigned int result;
        unsigned int publicAddress;
    } cases[] = {
        {"a reply without MAPPED-ADDRESS",
         [](const StunRequest &r) {
             StunAnswer a = StunHonest(r);
             a.withMapped = false;
             return a;
         },
         0, 0xFFFFFFFFu},
        {"open internet",
         [](const StunRequest &r) {
             StunAnswer a = StunHonest(r);
             a.toResponseAddress = true;
             return a;
         },
         1, kLoopback1},
        {"no translation, response address ignored", StunHonest, 2, kLoopback1},
        {"full cone", StunTranslated, 3, kNatAddress},
        {"restricted cone", [](const StunRequest &r) { return r.changeIp ? StunDropped() : StunTranslated(r); }, 4,
         kNatAddress},
        {"port-restricted cone", [&](const StunRequest &r) { return change(r) ? StunDropped() : StunTranslated(r); }, 5,
         kNatAddress},
        {"symmetric firewall", [&](const StunRequest &r) { return change(r) ? StunDropped() : StunHonest(r); }, 6,
         kLoopback1},
        {"symmetric translation: another port",
         [](const StunRequest &r) {
             StunAnswer a = StunTranslated(r);
             a.mappedPort = static_cast<uint16_t>(r.fromPort ^ 1);
             return a;
         },
         7, 0xFFFFFFFFu},
        {"symmetric translation: a mapping per destination",
         [&](const StunRequest &r) {
             if (change(r)) return StunDropped();
             StunAnswer a = StunTranslated(r);
             a.mappedAddr += static_cast<uint32_t>(r.ip);
             return a;
         },
         7, 0xFFFFFFFFu},
        {"no reply at all", [](const StunRequest &) { return StunDropped(); }, 8, 0xFFFFFFFFu},
        {"no reply from the changed address",
         [&](const StunRequest &r) { return change(r) || r.ip == 1 ? StunDropped() : StunTranslated(r); }, 8,
         0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StunResponder server(c.script);
        ASSERT_NE(0, server.Port());
        STUN_RESULT_FOR_PRIVATE_IP record{kLoopback1, 99, 0};
        STUN_GetResult(kLoopback1, server.Port(), &record);
        EXPECT_EQ(c.result, record.resultCode);
        EXPECT_EQ(c.publicAddress, record.publicAddress);
    }
}

TEST_F(Stun, ServerListIndexOfTheFirstThatAnswers) {
    StunResponder server(StunHonest);
    Use({20, 20}, {20}, server.Port());
    struct Case {
        const char *list;
        unsigned int index;
    } cases[] = {
        {"127.0.0.1", 0},           {",127.0.0.1", 0},
        {"0.0.0.0,,127.0.0.1", 1},   // address 0 is skipped; adjacent commas make no entry
        {"127.0.0.3,localhost", 1},  // nobody at the first; the second resolves
        {"127.0.0.3", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(c.index, STUN_TestServers(kLoopback1, c.list));
    }
}

TEST_F(Stun, ParseNthServer) {
    struct Case {
        const char *list;
        unsigned int n;
        unsigned long length;
        const char *entry;
    } cases[] = {
        {"one,,two,three", 0, 64, "one"},
        {"one,,two,three", 1, 64, "two"},
        {"one,,two,three", 2, 64, "three"},
        {"one,,two,three", 3, 64, ""},
        {"one,,two,three", 40, 64, ""},
        {",,lead", 0, 64, "lead"},
        {" blank ,x", 0, 64, " blank "},
        {"abcdef", 0, 4, "abc"},
        {"abcdef", 0, 1, ""},
        {"", 0, 64, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.n));
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_TRUE(STUN_ParseNthServer(c.list, c.n, buffer, c.length));
        EXPECT_STREQ(c.entry, buffer);
    }
}

}  // namespace
