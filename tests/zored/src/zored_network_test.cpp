// The network start against coturn and the scripted STUN responder: NAT
// types with their texts and media switches, the SIP socket through STUN,
// the listen fall-backs and their results, and the candidates of a call
// (interfaces and default route through the seam, STUN through coturn).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/StunPeers.h"
#include "zored.stun/StunClient.h"
#include "zored.ua/eXosip.h"
#include "zored/ppl/ppl_net.h"
#include "zored/src/zored.h"

namespace {

using HalynTest::StunAnswer;
using HalynTest::StunRequest;

time_t Soon() { return time(nullptr) + 10; }

// Two free UDP ports p, p + 1 on every address.
int FreePair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int p = HalynTest::FreePort();
        if (p <= 0 || p >= 65534) continue;
        int a = HalynTest::BindUdp(0, p), b = HalynTest::BindUdp(0, p + 1);
        bool ok = a >= 0 && b >= 0;
        if (a >= 0) close(a);
        if (b >= 0) close(b);
        if (ok) return p;
    }
    return 0;
}

class Network : public ::testing::Test {
protected:
    void SetUp() override {
        stunSetTimeout(300);
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 32000, malloc, free, realloc));
    }
    void TearDown() override {
        am_quit();
        ppl_net_set_seam(nullptr);
        am_set_random_source(nullptr);
        stunSetTimeout(2000);
    }
};

// The first request from each client port (the socket opened through STUN)
// is answered from behind a NAT; the type test's later ones as script says.
class NatScript {
public:
    explicit NatScript(HalynTest::StunScript script) : m_script(std::move(script)) {}
    StunAnswer operator()(const StunRequest &r) {
        int n;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            n = ++m_seen[r.fromPort];
        }
        return n == 1 ? HalynTest::StunTranslated(r) : m_script(r);
    }

private:
    HalynTest::StunScript m_script;
    std::mutex m_lock;
    std::map<uint16_t, int> m_seen;
};

TEST_F(Network, NatTypesGiveTextsAndSwitches) {
    using HalynTest::StunDropped;
    using HalynTest::StunTranslated;
    struct Case {
        const char *name;
        HalynTest::StunScript script;
        uint32_t type;
        const char *text;
        uint32_t blocked, media, address, port, both;
    } cases[] = {
        {"full cone keeping ports", StunTranslated, 2, "Full Cone Nat - Preserves ports - no hairpin", 0, 0, 1, 0, 0},
        {"full cone changing ports",
         [](const StunRequest &r) {
             StunAnswer a = StunTranslated(r);
             a.mappedPort = 40000;
             return a;
         },
         2, "Full Cone Nat - random port - no hairpin", 0, 1, 1, 1, 0},
        {"address restricted", [](const StunRequest &r) { return r.changeIp ? StunDropped() : StunTranslated(r); }, 3,
         "Address Restricted Nat - Preserves ports - no hairpin", 0, 1, 1, 1, 1},
        {"port restricted",
         [](const StunRequest &r) { return r.changeIp || r.changePort ? StunDropped() : StunTranslated(r); }, 4,
         "Port Restricted Nat - Preserves ports - no hairpin", 0, 1, 1, 1, 1},
        {"symmetric",
         [](const StunRequest &r) {
             if (r.changeIp || r.changePort) return StunDropped();
             StunAnswer a = StunTranslated(r);
             a.mappedPort = static_cast<uint16_t>(40000 + r.ip);
             return a;
         },
         5, "Symmetric Nat - random port - no hairpin", 0, 1, 1, 1, 1},
        {"blocked after the first answer", [](const StunRequest &) { return StunDropped(); }, 7,
         "Blocked or could not reach STUN server", 1, 0, 0, 0, 1},
        {"answers without mapped address",
         [](const StunRequest &r) {
             StunAnswer a = StunTranslated(r);
             a.withMapped = false;
             return a;
         },
         0, "Unknwon NAT type", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NatScript script(c.script);
        HalynTest::StunResponder server([&script](const StunRequest &r) { return script(r); });
        ASSERT_NE(0, server.Port());
        int port = HalynTest::FreePort();
        am_network_results_t r{};
        ASSERT_EQ(0, am_network_connection_tests(&r, server.Name().c_str(), port, Soon()));
        EXPECT_EQ(1u, r.tests_done);
        EXPECT_EQ(static_cast<uint32_t>(port), r.test_port);
        EXPECT_STREQ("203.0.113.5", r.public_address);
        EXPECT_EQ(c.type, r.nat_type);
        EXPECT_STREQ(c.text, r.nat_text);
        EXPECT_EQ(c.blocked, r.stun_blocked);
        EXPECT_EQ(c.media, r.stun_media);
        EXPECT_EQ(c.address, r.mapped_address_in_sdp);
        EXPECT_EQ(c.port, r.mapped_port_in_sdp);
        EXPECT_EQ(c.both, r.setup_both);
    }
}

TEST_F(Network, OwnAddressIsNoNat) {
    HalynTest::StunResponder server(HalynTest::StunHonest);
    am_network_results_t r{};
    ASSERT_EQ(0, am_network_connection_tests(&r, server.Name().c_str(), HalynTest::FreePort(), Soon()));
    EXPECT_EQ(1u, r.nat_type);
    EXPECT_EQ(1u, r.preserves_port);
    EXPECT_STREQ("", r.nat_text);
    EXPECT_STREQ("127.0.0.1", r.public_address);
    EXPECT_EQ(0u, r.mapped_address_in_sdp + r.mapped_port_in_sdp + r.stun_media + r.setup_both + r.stun_blocked);
}

TEST_F(Network, TextAndSwitchTableForEveryType) {
    struct Case {
        uint32_t type, preserves, hairpin;
        const char *text;
        uint32_t blocked, media, address, port, both;
    } cases[] = {
        {0, 0, 0, "Unknwon NAT type", 0, 0, 0, 0, 0},
        {1, 1, 1, "No Nat detected", 0, 0, 0, 0, 0},
        {2, 1, 1, "Full Cone Nat - Preserves ports - will hairpin", 0, 0, 1, 0, 0},
        {2, 0, 0, "Full Cone Nat - random port - no hairpin", 0, 1, 1, 1, 0},
        {3, 0, 1, "Address Restricted Nat - random port - will hairpin", 0, 1, 1, 1, 1},
        {4, 1, 0, "Port Restricted Nat - Preserves ports - no hairpin", 0, 1, 1, 1, 1},
        {5, 0, 0, "Symmetric Nat - random port - no hairpin", 0, 1, 1, 1, 1},
        {6, 1, 1, "Symmetric Firewall - will hairpin", 0, 1, 1, 1, 1},
        {7, 0, 0, "Blocked or could not reach STUN server", 1, 0, 0, 0, 1},
        {8, 0, 0, "", 0, 0, 0, 0, 0},
        {9, 0, 0, "unknown NAT type (?)", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        am_network_results_t r{};
        r.nat_type = c.type;
        r.preserves_port = c.preserves;
        r.hairpin = c.hairpin;
        am_network_nat_text(c.type, c.preserves, c.hairpin, r.nat_text, sizeof r.nat_text);
        EXPECT_STREQ(c.text, r.nat_text);
        am_network_apply_nat_type(&r);
        EXPECT_STREQ(c.text, r.nat_text);
        EXPECT_EQ(c.blocked, r.stun_blocked);
        EXPECT_EQ(c.media, r.stun_media);
        EXPECT_EQ(c.address, r.mapped_address_in_sdp);
        EXPECT_EQ(c.port, r.mapped_port_in_sdp);
        EXPECT_EQ(c.both, r.setup_both);
    }
    char cut[10];
    am_network_nat_text(5, 1, 1, cut, sizeof cut);
    EXPECT_STREQ("Symmetric", cut);
}

TEST_F(Network, NatTestFailuresGiveMinusOne) {
    HalynTest::StunResponder server(HalynTest::StunHonest);
    int busy = HalynTest::BindUdp(0, 0);
    am_network_results_t r{};
    EXPECT_EQ(-1, _am_network_get_nat(&r, server.Name().c_str(), HalynTest::PortOf(busy), Soon()));
    EXPECT_EQ(8u, r.nat_type);
    EXPECT_STREQ("", r.nat_text);
    close(busy);
    EXPECT_EQ(-1, _am_network_get_nat(&r, "no-such-host.invalid", 0, Soon()));
    EXPECT_EQ(-1, am_network_connection_tests(&r, "no-such-host.invalid", 1234, Soon()));
    EXPECT_EQ(1u, r.tests_done);
    EXPECT_EQ(0u, r.nat_type);
    EXPECT_EQ(nullptr, am_network_get_nat_info("no-such-host.invalid", 0, Soon()));
    EXPECT_EQ(-1, am_network_get_nat("no-such-host.invalid", 0, Soon()));
    EXPECT_EQ(-1, _zored_get_stun_socket("", 0, nullptr, nullptr, Soon()));
}

TEST_F(Network, CoturnOpensTheSipSocketAndSeesNoNat) {
    if (!HalynTest::CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
    HalynTest::CoturnServer coturn;
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    int audio = FreePair();
    ASSERT_NE(0, audio);
    am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 32));
    am_option_enable_turn_server(coturn.Name().c_str(), 1, 500);
    int sipPort = HalynTest::FreePort();
    ASSERT_EQ(0, am_network_start("udp", sipPort, Soon()));
    EXPECT_EQ(1u, palometc.network.nat_type);
    EXPECT_STREQ("", palometc.network.nat_text);
    EXPECT_STREQ("127.0.0.1", palometc.network.public_address);
    EXPECT_EQ(static_cast<uint32_t>(audio), palometc.network.test_port);
    EXPECT_STREQ("127.0.0.1", palometc.sip_mapped_address);
    EXPECT_EQ(static_cast<uint32_t>(sipPort), palometc.sip_mapped_port);

    // The agent sends from the socket opened through STUN.
    HalynTest::RawUdpPeer peer;
    eXosip_lock();
    osip_message_t *m = nullptr;
    std::string to = "<sip:peer@127.0.0.1:" + std::to_string(peer.Port()) + ">";
    ASSERT_EQ(0, eXosip_message_build_request(&m, "MESSAGE", to.c_str(), "<sip:me@127.0.0.1>", nullptr));
    EXPECT_GT(eXosip_message_send_request(m), 0);
    eXosip_unlock();
    std::string sent = peer.Recv(3000);
    EXPECT_NE(std::string::npos, HalynTest::RawUdpPeer::HeaderLine(sent, "Via").find(":" + std::to_string(sipPort)));

    // A STUN candidate for a call's RTP port, after one local candidate.
    am_candidate_t list[AM_CANDIDATE_COUNT] = {};
    std::strcpy(list[0].address, "198.51.100.7");
    int rtp = FreePair();
    EXPECT_EQ(1, am_network_add_stun_candidates(list, coturn.Name().c_str(), rtp, Soon()));
    EXPECT_EQ(2u, list[1].id);
    EXPECT_STREQ("127.0.0.1", list[1].address);
    EXPECT_EQ(rtp, list[1].port);
    EXPECT_EQ(rtp, list[1].mapped_port);
    EXPECT_EQ(1u, list[1].kind);
    EXPECT_FLOAT_EQ(1.0f, list[1].priority);
    EXPECT_EQ(std::string("pas") + list[1].user, list[1].password);
    // Its sockets were closed again: the pair binds.
    int a = HalynTest::BindUdp(0, rtp), b = HalynTest::BindUdp(0, rtp + 1);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    if (a >= 0) close(a);
    // With the second port taken: -999, nothing added.
    EXPECT_EQ(STUN_PORT_UNAVAILABLE, am_network_add_stun_candidates(list, coturn.Name().c_str(), rtp, Soon()));
    EXPECT_STREQ("", list[2].address);
    if (b >= 0) close(b);
    std::strcpy(list[2].address, "198.51.100.8");
    EXPECT_EQ(0, am_network_add_stun_candidates(list, coturn.Name().c_str(), rtp, Soon()));
}

TEST_F(Network, StartOutcomes) {
    struct Case {
        const char *name;
        const char *transport;
        const char *stun;  // "" none, "silent" a responder that never answers, else the server
        bool busyUdp, busyTcp;
        int result;
    } cases[] = {
        {"udp, STUN failing, port busy", "udp", "silent", true, false, STUN_PORT_UNAVAILABLE},
        {"udp, STUN failing", "udp", "silent", false, false, 1},
        {"udp, unresolvable server", "UDP", "no-such-host.invalid", false, false, 1},
        {"udp without STUN, port busy", "udp", "", true, false, -1},
        {"udp without STUN", "udp", "", false, false, 1},
        {"tcp, port busy", "TCP", "", false, true, -1},
        {"tcp", "tcp", "", false, false, 0},
        {"other transport", "tls", "", false, false, 0},
    };
    HalynTest::StunResponder silent([](const StunRequest &) { return HalynTest::StunDropped(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        am_quit();
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 32000, malloc, free, realloc));
        am_option_set_initial_audio_port(static_cast<uint32_t>(HalynTest::FreePort()), 0);
        std::string server = std::strcmp(c.stun, "silent") == 0 ? silent.Name() : c.stun;
        am_option_enable_turn_server(server.c_str(), 1, 200);
        int port = HalynTest::FreePort();
        int udp = c.busyUdp ? HalynTest::BindUdp(0, port) : -1;
        int tcp = -1;
        if (c.busyTcp) {
            tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            ASSERT_EQ(0, bind(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a));
            listen(tcp, 1);
        }
        EXPECT_EQ(c.result, am_network_start(c.transport, port, Soon()));
        EXPECT_STREQ("", palometc.sip_mapped_address);
        if (udp >= 0) close(udp);
        if (tcp >= 0) close(tcp);
    }
}

// Interfaces and default route of a made-up machine.
struct FakeInterface {
    const char *name;
    const char *address;
    unsigned flags;
};
std::vector<FakeInterface> g_interfaces;
std::string g_route;
bool g_interfacesFail = false;
std::vector<ifaddrs> g_nodes;
std::vector<sockaddr_in> g_addresses;

int FakeGetInterfaces(ifaddrs **list) {
    if (g_interfacesFail) return -1;
    g_nodes.assign(g_interfaces.size(), ifaddrs{});
    g_addresses.assign(g_interfaces.size(), sockaddr_in{});
    for (size_t i = 0; i < g_interfaces.size(); ++i) {
        g_addresses[i].sin_family = AF_INET;
        inet_pton(AF_INET, g_interfaces[i].address, &g_addresses[i].sin_addr);
        g_nodes[i].ifa_name = const_cast<char *>(g_interfaces[i].name);
        g_nodes[i].ifa_flags = g_interfaces[i].flags;
        g_nodes[i].ifa_addr = reinterpret_cast<sockaddr *>(&g_addresses[i]);
        g_nodes[i].ifa_next = i + 1 < g_nodes.size() ? &g_nodes[i + 1] : nullptr;
    }
    *list = g_nodes.empty() ? nullptr : &g_nodes[0];
    return 0;
}
void FakeFreeInterfaces(ifaddrs *) {}
int FakeRoute(int, char *address, size_t size) {
    if (g_route.empty() || g_route.size() >= size) return -1;
    std::strcpy(address, g_route.c_str());
    return 0;
}
uint32_t g_nextRandom = 1000;
uint32_t CountingRandom() { return g_nextRandom++; }

TEST_F(Network, LocalCandidates) {
    const ppl_net_seam_t seam{FakeRoute, FakeGetInterfaces, FakeFreeInterfaces, nullptr};
    ppl_net_set_seam(&seam);
    am_set_random_source(CountingRandom);
    const unsigned up = IFF_UP | IFF_RUNNING;
    struct Expect {
        const char *address;
        float priority;
    };
    struct Case {
        const char *name;
        std::string route;
        std::vector<FakeInterface> interfaces;
        bool fail;
        int result;
        std::vector<Expect> expect;
    } cases[] = {
        {"private only",
         "10.0.0.5",
         {{"lo", "127.0.0.1", up | IFF_LOOPBACK}, {"eth0", "10.0.0.5", up}, {"eth1", "192.168.1.2", up}},
         false,
         -1,
         {}},
        {"public route first, no fourth",
         "198.51.100.7",
         {{"lo", "127.0.0.1", up | IFF_LOOPBACK},
          {"eth0", "198.51.100.7", up},
          {"eth1", "203.0.113.9", up},
          {"eth2", "172.16.0.9", up},
          {"eth3", "203.0.113.10", up},
          {"eth4", "203.0.113.11", up}},
         false,
         0,
         {{"198.51.100.7", 1.0f}, {"203.0.113.9", 0.8f}, {"203.0.113.10", 0.8f}}},
        {"private route, public interface",
         "10.0.0.5",
         {{"eth0", "10.0.0.5", up}, {"eth1", "203.0.113.9", up}},
         false,
         0,
         {{"203.0.113.9", 0.8f}}},
        {"loopback never", "127.0.0.1", {{"lo", "127.0.0.1", up}, {"lo2", "127.0.0.2", up}}, false, -1, {}},
        {"interface down", "", {{"eth0", "203.0.113.9", IFF_UP}}, false, -1, {}},
        {"no route, public interface", "", {{"eth0", "203.0.113.9", up}}, false, 0, {{"203.0.113.9", 0.8f}}},
        {"interfaces unreadable", "198.51.100.7", {}, true, -1, {{"198.51.100.7", 1.0f}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_route = c.route;
        g_interfaces = c.interfaces;
        g_interfacesFail = c.fail;
        ppl_net_set_seam(&seam);  // a new machine: what was read of the last one goes
        am_candidate_t list[AM_CANDIDATE_COUNT];
        std::memset(list, 0x5a, sizeof list);
        EXPECT_EQ(c.result, am_network_add_local_candidates(list, 30250));
        for (size_t i = 0; i < AM_CANDIDATE_COUNT; ++i) {
            SCOPED_TRACE(i);
            if (i >= c.expect.size()) {
                EXPECT_STREQ("", list[i].address);
                continue;
            }
            EXPECT_EQ(i + 1, list[i].id);
            EXPECT_STREQ(c.expect[i].address, list[i].address);
            EXPECT_FLOAT_EQ(c.expect[i].priority, list[i].priority);
            EXPECT_EQ(30250, list[i].port);
            EXPECT_EQ(0u, list[i].kind);
            EXPECT_NE(0u, std::strlen(list[i].user));
            EXPECT_EQ(std::to_string(std::stoul(list[i].user)), list[i].user);
            EXPECT_EQ(std::string("pas") + list[i].user, list[i].password);
        }
    }
}

}  // namespace
