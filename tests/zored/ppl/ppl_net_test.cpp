// The platform helpers: the default-route address through its probe
// setting, address texts both ways, and an interface's address by index,
// name or route.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "zored/ppl/ppl_net.h"

namespace {

// Checks the address helpers against the loopback interface and, where there is one, the machine's
// real default route. The probe addresses are process-wide: ppl_set_probe_addresses stores them,
// one family at a time if the other is null, and the route lookups use them later. Tests that
// point them at the loopback therefore set other addresses again before the remaining checks.
TEST(PplNet, DefaultRouteThroughTheProbeAddress) {
    ASSERT_EQ(0, ppl_set_probe_addresses("127.0.0.1", nullptr));
    char address[64] = "";
    EXPECT_EQ(0, ppl_dns_default_gateway(AF_INET, address, sizeof address));
    EXPECT_STREQ("127.0.0.1", address);
    // The text needs ten bytes with its terminator; a short buffer has to give -1, not a cut
    // address.
    char tiny[4];
    EXPECT_EQ(-1, ppl_dns_default_gateway(AF_INET, tiny, sizeof tiny));
    EXPECT_EQ(-1, ppl_set_probe_addresses("not an address", nullptr));
    EXPECT_EQ(-1, ppl_set_probe_addresses(nullptr, "127.0.0.1"));
    // The IPv6 probe through the loopback, where the machine has it.
    ASSERT_EQ(0, ppl_set_probe_addresses(nullptr, "::1"));
    if (ppl_dns_default_gateway(AF_INET6, address, sizeof address) == 0) {
        EXPECT_STREQ("::1", address);
    }
    ASSERT_EQ(0, ppl_set_probe_addresses("192.0.2.1", "2001:db8::1"));
    // The real default route: an address, or -1 on a machine without one.
    if (ppl_dns_default_gateway(AF_INET, address, sizeof address) == 0) {
        in_addr a{};
        EXPECT_EQ(1, inet_pton(AF_INET, address, &a)) << address;
        EXPECT_STRNE("0.0.0.0", address);
    }
}

TEST(PplNet, AddressTexts) {
    struct Case {
        const char *text;
        int result;
        int family;
    } cases[] = {
        {"127.0.0.1", 0, AF_INET}, {"::1", 0, AF_INET6}, {"2001:db8::5", 0, AF_INET6},
        {"10.1.2", -1, 0},         {"host", -1, 0},      {"1.2.3.4:5060", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_storage a{};
        EXPECT_EQ(c.result, ppl_inet_pton(c.text, reinterpret_cast<sockaddr *>(&a), sizeof a));
        if (c.result == 0) {
            EXPECT_EQ(c.family, a.ss_family);
            char back[64];
            ASSERT_NE(nullptr, ppl_inet_ntop(reinterpret_cast<sockaddr *>(&a), back, sizeof back));
            EXPECT_STREQ(c.text, back);
        }
    }
    // An IPv6 socket address is larger than sockaddr_in, so the size given must stop the write.
    sockaddr_in small{};
    EXPECT_EQ(-1, ppl_inet_pton("::1", reinterpret_cast<sockaddr *>(&small), sizeof small));
    EXPECT_EQ(-1, ppl_inet_pton(nullptr, reinterpret_cast<sockaddr *>(&small), sizeof small));
}

TEST(PplNet, LocalInterfaceByIndexNameOrRoute) {
    char address[64], mask[64];
    unsigned lo = if_nametoindex("lo");
    if (lo == 0) GTEST_SKIP() << "no loopback interface";
    // One size stands for both buffers, so mask must be as large as address.
    ASSERT_EQ(0, ppl_dns_get_local_fqdn(address, mask, sizeof address, nullptr, lo, AF_INET));
    EXPECT_STREQ("127.0.0.1", address);
    EXPECT_STREQ("255.0.0.0", mask);
    ASSERT_EQ(0, ppl_dns_get_local_fqdn(address, mask, sizeof address, "lo", 0, AF_INET));
    EXPECT_STREQ("127.0.0.1", address);
    ASSERT_EQ(0, ppl_set_probe_addresses("127.0.0.1", nullptr));
    // With neither name nor index the route decides, hence the loopback probe set just before.
    ASSERT_EQ(0, ppl_dns_get_local_fqdn(address, mask, sizeof address, nullptr, 0, AF_INET));
    EXPECT_STREQ("127.0.0.1", address);
    ASSERT_EQ(0, ppl_set_probe_addresses("192.0.2.1", nullptr));
    // An unknown name fails and does not fall back to the route.
    EXPECT_EQ(-1, ppl_dns_get_local_fqdn(address, mask, sizeof address, "no-such-if0", 0, AF_INET));
    time_t before = time(nullptr);
    EXPECT_GE(ppl_time(), before);
}

}  // namespace
