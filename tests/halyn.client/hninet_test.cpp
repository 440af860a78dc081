// The local-address lookup over fake interface lists, name resolution and
// the readiness wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "halyn.client/HnInet.h"
#include "support/Net.h"

namespace {

using namespace HalynClient;
using HalynSystem::String;

std::string Std(const String &s) { return std::string(s.c_str(), s.length()); }

// A getifaddrs-shaped list built from rows.
class FakeInterfaces {
public:
    struct Row {
        const char *name;
        int family;  // AF_INET, AF_INET6, AF_PACKET, or -1 for no address
        const char *address;
        unsigned int flags;
    };
    explicit FakeInterfaces(const std::vector<Row> &rows) : m_entries(rows.size()), m_addresses(rows.size()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            ifaddrs &e = m_entries[i];
            e = ifaddrs();
            e.ifa_name = const_cast<char *>(rows[i].name);
            e.ifa_flags = rows[i].flags;
            e.ifa_next = i + 1 < rows.size() ? &m_entries[i + 1] : nullptr;
            sockaddr_storage &a = m_addresses[i];
            a = sockaddr_storage();
            a.ss_family = static_cast<sa_family_t>(rows[i].family < 0 ? AF_UNSPEC : rows[i].family);
            if (rows[i].family == AF_INET)
                inet_pton(AF_INET, rows[i].address, &reinterpret_cast<sockaddr_in &>(a).sin_addr);
            e.ifa_addr = rows[i].family < 0 ? nullptr : reinterpret_cast<sockaddr *>(&a);
        }
    }
    const ifaddrs *List() const { return m_entries.empty() ? nullptr : &m_entries[0]; }

private:
    std::vector<ifaddrs> m_entries;
    std::vector<sockaddr_storage> m_addresses;
};

TEST(HnInet, LocalAddressOverFakeInterfaceLists) {
    const unsigned int upRunning = IFF_UP | IFF_RUNNING;
    struct Case {
        const char *name;
        std::vector<FakeInterfaces::Row> rows;
        bool found;
        const char *address;
    } cases[] = {
        {"loopback only", {{"lo", AF_INET, "127.0.0.1", upRunning | IFF_LOOPBACK}}, false, ""},
        {"down interface skipped",
         {{"eth0", AF_INET, "10.0.0.5", IFF_BROADCAST}, {"eth1", AF_INET, "10.0.0.6", upRunning}},
         true,
         "10.0.0.6"},
        {"up but not running", {{"eth0", AF_INET, "10.0.0.5", IFF_UP | IFF_BROADCAST}}, false, ""},
        {"no address and other families skipped",
         {{"tun0", -1, "", upRunning},
          {"eth0", AF_PACKET, "", upRunning},
          {"eth0", AF_INET6, "", upRunning},
          {"eth0", AF_INET, "192.0.2.7", upRunning}},
         true,
         "192.0.2.7"},
        {"first of several",
         {{"eth0", AF_INET, "192.0.2.1", upRunning}, {"eth1", AF_INET, "192.0.2.2", upRunning}},
         true,
         "192.0.2.1"},
        {"empty list", {}, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeInterfaces list(c.rows);
        String out("kept:");
        EXPECT_EQ(c.found, HnGetLocalIpAddressFrom(list.List(), out));
        EXPECT_EQ(std::string("kept:") + c.address, Std(out));
    }
}

TEST(HnInet, LocalAddressAppendsOnEveryCall) {
    FakeInterfaces list({{"eth0", AF_INET, "198.51.100.9", IFF_UP | IFF_RUNNING}});
    String out;
    EXPECT_TRUE(HnGetLocalIpAddressFrom(list.List(), out));
    EXPECT_TRUE(HnGetLocalIpAddressFrom(list.List(), out));
    EXPECT_EQ("198.51.100.9198.51.100.9", Std(out));
    // The machine's own list: whatever it holds, no loopback address.
    String mine;
    if (HnGetLocalIpAddress("192.0.2.1", mine)) {
        EXPECT_NE(0u, Std(mine).rfind("127.", 0));
    }
}

TEST(HnInet, ResolvesDottedAndNamesToHostOrder) {
    struct Case {
        const char *name;
        bool ok;
        uint32_t address;
    } cases[] = {
        {"127.0.0.2", true, 0x7F000002},       {"localhost", true, 0x7F000001},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"", false, 0},
        {"no such host.invalid", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t address = 0;
        EXPECT_EQ(c.ok, HnResolveIpv4(c.name, &address));
        if (c.ok) {
            EXPECT_EQ(c.address, address);
        }
    }
    EXPECT_FALSE(HnResolveIpv4(nullptr, nullptr));
    EXPECT_EQ("127.0.0.1", Std(HnDotted(0x7F000001)));
    in_addr a;
    HnSetAddr(&a, 0x0100007F);
    EXPECT_EQ(0x0100007Fu, a.s_addr);
}

TEST(HnInet, WaitReadableKeepsItsTimeOut) {
    HalynTest::UdpEndpoint quiet;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, HnWaitReadable(fd, 60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(0, HnWaitReadable(fd, 0));
    close(fd);
    EXPECT_EQ(-1, HnWaitReadable(fd, 0));  // closed descriptor
}

TEST(HnInet, SignalsNeitherShortenNorEndTheWait) {
    struct sigaction quiet = {}, old = {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no SA_RESTART: poll sees EINTR
    ASSERT_EQ(0, sigaction(SIGALRM, &quiet, &old));
    itimerval every5ms = {{0, 5000}, {0, 5000}};
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &every5ms, nullptr));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto start = std::chrono::steady_clock::now();
    const int ready = HnWaitReadable(fd, 100);
    const auto took = std::chrono::steady_clock::now() - start;
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    close(fd);
    EXPECT_EQ(0, ready);
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

}  // namespace
