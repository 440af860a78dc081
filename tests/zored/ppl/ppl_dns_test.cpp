// The DNS module against dnsmasq on 127.0.0.1 (the resolver's server set
// through the seam): SRV order, target addresses, the result and error
// lists with their times to live on an injected clock, and the queue.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/DnsPeer.h"
#include "support/Wait.h"
#include "zored/ppl/ppl_dns.h"
#include "zored/ppl/ppl_net.h"

namespace {

// Runs the resolver as a caller would, with its clock replaced by g_now through Now(), so expiry
// is tested by assigning a time instead of waiting. A query hands an entry to the caller, who
// either frees it or gives it to the result list; lookups in that list take references that have
// to be returned. Tests that need real answers call StartServer first, while address-only queries
// and the queue work without it.
std::atomic<time_t> g_now{1000000};
time_t Now() { return g_now.load(); }

class PplDns : public ::testing::Test {
protected:
    void SetUp() override {
        const ppl_net_seam_t seam{nullptr, nullptr, nullptr, Now};
        // The seam goes in before ppl_dns_init, so the module runs on the test clock from its
        // start.
        ppl_net_set_seam(&seam);
        // g_now is shared by the whole process and some tests move it on, so each one starts from
        // the same time again.
        g_now = 1000000;
        ASSERT_EQ(0, ppl_dns_init());
    }
    void TearDown() override {
        // QueryQueue has already closed the module when this runs, so a second close must be
        // accepted.
        ppl_dns_close();
        ppl_dns_set_server(nullptr, 0);
        ppl_net_set_seam(nullptr);
    }
    void StartServer() {
        if (!HalynTest::DnsmasqServer::Available()) GTEST_SKIP() << "dnsmasq-base is not installed";
        // The UDP records for halyn.test are listed as b, a, c and have to come out as c (priority
        // 5), a (10, weight 50), b (10, weight 5), so keeping the listed order would fail. The
        // closing 300 is the time to live that the expiry checks count on.
        ASSERT_TRUE(m_dns.Start(
            {
                "--srv-host=_sip._udp.halyn.test,b.halyn.test,5062,10,5",
                "--srv-host=_sip._udp.halyn.test,a.halyn.test,5061,10,50",
                "--srv-host=_sip._udp.halyn.test,c.halyn.test,5060,5,1",
                "--srv-host=_sip._tcp.halyn.test,127.0.0.9,5070,1,1",
                "--srv-host=_sip._udp.broken.test,missing.halyn.test,5060,1,1",
                "--host-record=a.halyn.test,127.0.0.11",
                "--host-record=b.halyn.test,127.0.0.12",
                "--host-record=c.halyn.test,127.0.0.13",
            },
            300))
            << m_dns.Log();
        ASSERT_EQ(0, ppl_dns_set_server("127.0.0.1", m_dns.Port()));
    }
    HalynTest::DnsmasqServer m_dns;
};

TEST_F(PplDns, SrvTargetsByPriorityThenWeight) {
    StartServer();
    ppl_dns_entry_t *e = nullptr;
    ASSERT_EQ(0, ppl_dns_query(&e, "halyn.test", "udp")) << m_dns.Log();
    struct Row {
        const char *name, *address;
        int port, priority, weight;
    } rows[] = {
        {"c.halyn.test", "127.0.0.13", 5060, 5, 1},
        {"a.halyn.test", "127.0.0.11", 5061, 10, 50},
        {"b.halyn.test", "127.0.0.12", 5062, 10, 5},
    };
    ppl_dns_ip_t *ip = e->targets;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(nullptr, ip);
        EXPECT_STREQ(r.name, ip->name);
        EXPECT_STREQ(r.address, ip->address_text);
        EXPECT_EQ(r.port, ip->port);
        EXPECT_EQ(r.priority, ip->priority);
        EXPECT_EQ(r.weight, ip->weight);
        EXPECT_EQ(AF_INET, ip->address.ss_family);
        // The port is held twice, in host order in the field and in network order inside the
        // socket address, and the two must agree.
        EXPECT_EQ(r.port, ntohs(reinterpret_cast<sockaddr_in *>(&ip->address)->sin_port));
        ip = ip->next;
    }
    EXPECT_EQ(nullptr, ip);
    EXPECT_STREQ("halyn.test", e->domain);
    EXPECT_EQ(g_now.load() + 300, e->expires);

    ppl_dns_ip_t *copy = nullptr;
    // Only the head is cloned, not the chain of three: the copy has its own name string and a null
    // next, and is freed apart from the entry.
    ASSERT_EQ(0, ppl_dns_ip_clone(e->targets, &copy));
    EXPECT_STREQ("c.halyn.test", copy->name);
    EXPECT_NE(e->targets->name, copy->name);
    EXPECT_EQ(nullptr, copy->next);
    ppl_dns_ip_free(copy);
    ppl_dns_entry_free(e);

    // A target given as an address, over TCP.
    ASSERT_EQ(0, ppl_dns_query(&e, "halyn.test", "tcp"));
    EXPECT_STREQ("127.0.0.9", e->targets->address_text);
    ppl_dns_entry_free(e);
}

TEST_F(PplDns, FailuresGiveMinusOne) {
    StartServer();
    // A non-null start value shows that a failed query itself sets the pointer to null.
    ppl_dns_entry_t *e = reinterpret_cast<ppl_dns_entry_t *>(1);
    EXPECT_EQ(-1, ppl_dns_query(&e, "nothing.test", "udp"));
    EXPECT_EQ(nullptr, e);
    EXPECT_EQ(-1, ppl_dns_query(&e, "broken.test", "udp"));  // its target has no address
    EXPECT_EQ(-1, ppl_dns_query(&e, "", "udp"));
    EXPECT_EQ(-1, ppl_dns_query(&e, "halyn.test", nullptr));
    EXPECT_EQ(-1, ppl_dns_query(nullptr, "halyn.test", "udp"));
    // A DNS name has at most 255 octets and a label at most 63, so this can never be looked up.
    EXPECT_EQ(-1, ppl_dns_query(&e, std::string(300, 'x').c_str(), "udp"));
    EXPECT_EQ(-1, ppl_dns_set_server("not an address", 53));
}

TEST_F(PplDns, ResultsExpireWithTheirTtlAndErrorsAfter120s) {
    StartServer();
    ppl_dns_entry_t *e = nullptr;
    ASSERT_EQ(0, ppl_dns_query(&e, "halyn.test", "udp"));
    // The list takes over this very object: the lookups below return the same pointer, and the
    // test does not free it.
    ASSERT_EQ(0, ppl_dns_add_domain_result(e));
    ASSERT_EQ(0, ppl_dns_error_add("down.test"));
    // The steps lie around the two limits. At 299 the result is still found and at exactly 300 it
    // is gone, so an entry is valid only while the time is below expires.
    struct Case {
        time_t after;
        bool result, error;
    } cases[] = {{0, true, true}, {119, true, true}, {121, true, false}, {299, true, false}, {300, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        g_now = 1000000 + c.after;
        ppl_dns_entry_t *found = nullptr;
        // The different case of the letters is deliberate: lookups have to ignore it.
        EXPECT_EQ(c.result ? 0 : -1, ppl_dns_get_result(&found, "HALYN.test"));
        if (found != nullptr) {
            EXPECT_EQ(e, found);
            // A reference that was kept would hold the entry past its expiry, and the step at 300
            // would still find it.
            ppl_dns_entry_remove_ref(found);
        }
        EXPECT_EQ(c.error ? 0 : -1, ppl_dns_get_error("down.test"));
    }
}

TEST_F(PplDns, ReferencedEntriesStay) {
    ppl_dns_entry_t *e = nullptr;
    // An address needs no name server, and its text becomes the key under which the result is
    // found.
    ASSERT_EQ(0, ppl_dns_query_host(&e, "127.0.0.7", 5060));
    EXPECT_STREQ("127.0.0.7", e->targets->address_text);
    EXPECT_EQ(g_now.load() + PPL_DNS_IP_TTL, e->expires);
    ASSERT_EQ(0, ppl_dns_add_domain_result(e));
    ppl_dns_entry_t *found = nullptr;
    ASSERT_EQ(0, ppl_dns_get_result(&found, "127.0.0.7"));
    EXPECT_EQ(-1, ppl_dns_remove_entry(found));  // referenced
    g_now += 3600;
    ppl_dns_entry_t *again = nullptr;
    EXPECT_EQ(0, ppl_dns_get_result(&again, "127.0.0.7"));  // expired, but held
    ppl_dns_entry_remove_ref(again);
    ppl_dns_entry_remove_ref(found);
    // Two lookups took two references; the entry can be removed only now that both are back.
    EXPECT_EQ(0, ppl_dns_remove_entry(found));
    EXPECT_EQ(-1, ppl_dns_get_result(&found, "127.0.0.7"));

    addrinfo *ai = nullptr;
    ASSERT_EQ(0, ppl_dns_get_addrinfo(&ai, "127.0.0.1", 5070));
    EXPECT_EQ(5070, ntohs(reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_port));
    freeaddrinfo(ai);
}

TEST_F(PplDns, QueryQueue) {
    char *domain = nullptr;
    EXPECT_EQ(-1, ppl_dns_tryget_next_query(&domain));
    EXPECT_EQ(-1, ppl_dns_add_domain_query(""));
    ASSERT_EQ(0, ppl_dns_add_domain_query("one.test"));
    ASSERT_EQ(0, ppl_dns_add_domain_query("two.test"));
    ASSERT_EQ(0, ppl_dns_tryget_next_query(&domain));
    EXPECT_STREQ("one.test", domain);
    // The queue hands over an allocated string, which the caller releases with free.
    free(domain);
    ASSERT_EQ(0, ppl_dns_get_next_query(&domain));
    EXPECT_STREQ("two.test", domain);
    free(domain);
    // A waiter is woken by a query, and by the close.
    std::atomic<bool> took{false};
    std::thread waiter([&took] {
        char *d = nullptr;
        EXPECT_EQ(0, ppl_dns_get_next_query(&d));
        EXPECT_STREQ("three.test", d);
        free(d);
        took = true;
        // No further query is added before the close, so this wait can end only through it, with
        // -1 and a null string.
        EXPECT_EQ(-1, ppl_dns_get_next_query(&d));
        EXPECT_EQ(nullptr, d);
    });
    ASSERT_EQ(0, ppl_dns_add_domain_query("three.test"));
    // Closing before the waiter has taken three.test could fail its first call, so the test waits
    // for the flag.
    ASSERT_TRUE(HalynTest::WaitUntil([&took] { return took.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // back to waiting, most runs
    ppl_dns_close();
    waiter.join();
    EXPECT_EQ(-1, ppl_dns_add_domain_query("four.test"));
}

}  // namespace
