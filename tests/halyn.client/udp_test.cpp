// The diagnostic's UDP sockets: the port counter and its wrap, binding a
// given port, and the timed receive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "halyn.client/Udp.h"
#include "support/Net.h"
#include "support/StunPeers.h"

namespace {

using namespace HalynClient;
using HalynTest::kLoopback1;

TEST(Udp, CounterGivesConsecutivePortsAndWrapsAfter60000) {
    struct Case {
        const char *name;
        uint32_t expected[3];
    } cases[] = {
        {"middle", {30000, 30001, 30002}},
        {"wrap", {59999, 60000, 10000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool free = true;
        for (uint32_t p : c.expected) {
            int probe = HalynTest::BindUdp(kLoopback1, static_cast<int>(p));
            free = free && probe >= 0;
            if (probe >= 0) close(probe);
        }
        if (!free) continue;  // another process holds one of them just now
        UDP_SetNextPort(c.expected[0]);
        unsigned short ports[3] = {0, 0, 0};
        int fds[3] = {UDP_OpenSocket(kLoopback1, &ports[0]), UDP_OpenSocket(kLoopback1, nullptr),
                      UDP_OpenSocket(kLoopback1, &ports[2])};
        ports[1] = static_cast<unsigned short>(HalynTest::PortOf(fds[1]));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(fds[i], 0);
            EXPECT_EQ(c.expected[i], ports[i]);
            UDP_CloseSocket(fds[i]);
        }
    }
    // A taken port is skipped: the next attempt takes the next port.
    HalynTest::UdpEndpoint holder;
    ASSERT_TRUE(holder.Ok());
    UDP_SetNextPort(static_cast<uint32_t>(holder.Port()));
    unsigned short port = 0;
    int fd = UDP_OpenSocket(kLoopback1, &port);
    if (fd >= 0) {
        EXPECT_NE(holder.Port(), port);
    }
    UDP_CloseSocket(fd);

    // The seeded counter starts within 10000-60000.
    UDP_SetNextPort(0);
    port = 0;
    fd = UDP_OpenSocket(kLoopback1, &port);
    ASSERT_GE(fd, 0);
    EXPECT_GE(port, 10000);
    EXPECT_LE(port, 60000);
    EXPECT_NE(0u, UDP_GetNextPort());
    UDP_CloseSocket(fd);
}

TEST(Udp, GivenPortIsBoundAsItIsAndATakenOneFails) {
    HalynTest::UdpEndpoint taken;
    ASSERT_TRUE(taken.Ok());
    unsigned short port = static_cast<unsigned short>(taken.Port());
    EXPECT_EQ(-1, UDP_OpenSocket(kLoopback1, &port));
    const int free = HalynTest::FreePort();
    unsigned short wanted = static_cast<unsigned short>(free);
    int fd = UDP_OpenSocket(kLoopback1, &wanted);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(free, HalynTest::PortOf(fd));
    UDP_CloseSocket(fd);
}

TEST(Udp, RecvFromWaitsAtMostItsTimeOutAndNamesTheSender) {
    unsigned short port = 0;
    int fd = UDP_OpenSocket(kLoopback1, &port);
    ASSERT_GE(fd, 0);
    char buffer[64];
    unsigned int from = 1;
    unsigned short fromPort = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, UDP_RecvFrom(fd, buffer, sizeof buffer, &from, &fromPort, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(49));
    EXPECT_EQ(0, UDP_RecvFrom(fd, buffer, sizeof buffer, &from, &fromPort, 0));
    EXPECT_EQ(1u, from);  // untouched without bytes

    HalynTest::UdpEndpoint peer;
    ASSERT_TRUE(peer.SendTo(port, "hello"));
    EXPECT_EQ(5, UDP_RecvFrom(fd, buffer, sizeof buffer, &from, &fromPort, -1));
    EXPECT_EQ(kLoopback1, from);
    EXPECT_EQ(peer.Port(), fromPort);
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));

    EXPECT_EQ(3, UDP_SendTo(fd, "abc", 3, kLoopback1, static_cast<unsigned short>(peer.Port())));
    std::string got;
    ASSERT_TRUE(peer.Receive(got, 1000));
    EXPECT_EQ("abc", got);
    UDP_CloseSocket(fd);
}

}  // namespace
