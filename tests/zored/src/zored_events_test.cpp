// The registration period the event pump learns from a REGISTER's 200
// (Contacts matched against the Via's received and rport, hosts whole),
// and a MESSAGE challenge retried before its event is handed on.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Net.h"
#include "support/SipPeers.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

struct Set {
    int rid, seconds;
    std::string line;
    bool operator==(const Set &o) const { return rid == o.rid && seconds == o.seconds && line == o.line; }
};
std::vector<Set> g_sets;
int RecordPeriod(int rid, int seconds, const char *line) {
    g_sets.push_back({rid, seconds, line != nullptr ? line : "(none)"});
    return 0;
}

std::ostream &operator<<(std::ostream &os, const Set &s) {
    return os << "{" << s.rid << ", " << s.seconds << ", " << s.line << "}";
}

osip_message_t *Ok(const std::string &via, const std::vector<std::string> &contacts) {
    std::string text = "SIP/2.0 200 OK\r\n";
    if (!via.empty()) text += "Via: " + via + "\r\n";
    text +=
        "From: <sip:alice@halyn.test>;tag=1\r\nTo: <sip:alice@halyn.test>;tag=2\r\nCall-ID: r1\r\nCSeq: 2 REGISTER\r\n";
    for (const std::string &c : contacts) text += "Contact: " + c + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    osip_message_t *m = nullptr;
    osip_message_init(&m);
    EXPECT_EQ(0, osip_message_parse(m, text.c_str(), text.size())) << text;
    return m;
}

TEST(EventPeriod, ContactsMatchedAgainstTheVia) {
    parser_init();  // the agent does it at its start; these answers are parsed here
    am_event_set_period_seam(RecordPeriod);
    const std::string via = "SIP/2.0/UDP 192.168.1.5:5070;branch=z9hG4bK1;received=10.0.0.12;rport=6000";
    struct Case {
        const char *name;
        std::string via;
        std::vector<std::string> contacts;
        std::vector<Set> sets;
    } cases[] = {
        {"only the second matches",
         via,
         {"<sip:alice@10.0.0.12:5070;line=aaaa>;expires=300", "<sip:alice@10.0.0.12:6000;line=bbbb>;expires=600"},
         {{7, 600, "bbbb"}}},
        {"a prefix host is not the host", via, {"<sip:alice@10.0.0.1:6000;line=aaaa>;expires=300"}, {}},
        {"received of the contact",
         via,
         {"<sip:alice@192.168.1.5:5070;line=cccc>;expires=120;received=\"sip:10.0.0.12:6000\""},
         {{7, 120, "cccc"}}},
        {"expires 0 twice",
         via,
         {"<sip:alice@10.0.0.12:6000;line=dddd>;expires=0"},
         {{7, 0, "dddd"}, {7, 0, "(none)"}}},
        {"expires not digits", via, {"<sip:alice@10.0.0.12:6000;line=eeee>;expires=60x"}, {}},
        {"expires without value", via, {"<sip:alice@10.0.0.12:6000;line=ffff>;expires"}, {}},
        {"no Via", "", {"<sip:alice@10.0.0.12:6000;line=gggg>;expires=60"}, {}},
        {"host in any case",
         "SIP/2.0/UDP Host.Example:5060;branch=z9hG4bK2",
         {"<sip:alice@host.example;line=hhhh>;expires=90"},
         {{7, 90, "hhhh"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_sets.clear();
        eXosip_event_t e{};
        e.type = EXOSIP_REGISTRATION_SUCCESS;
        e.rid = 7;
        e.response = Ok(c.via, c.contacts);
        am_event_learn_registration_period(&e);
        EXPECT_EQ(c.sets, g_sets);
        osip_message_free(e.response);
    }
    eXosip_event_t none{};
    am_event_learn_registration_period(&none);
    am_event_learn_registration_period(nullptr);
    am_event_set_period_seam(nullptr);
}

TEST(EventPump, MessageChallengeRetriedBeforeItsEvent) {
    ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
    ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
    ASSERT_EQ(0, am_option_set_password("halyn.test", "alice", "secret", "", 0, 0, 0));
    HalynTest::RawUdpPeer peer;
    std::string to = "<sip:bob@127.0.0.1:" + std::to_string(peer.Port()) + ">";
    osip_message_t *m = nullptr;
    ASSERT_EQ(0, ams_message_build(&m, "<sip:alice@halyn.test>", to.c_str(), "", 0, "hi"));
    ASSERT_EQ(0, ams_message_send(m));
    std::string first = peer.Recv(3000);
    ASSERT_FALSE(first.empty());
    peer.Reply(first, 401, "Unauthorized", "WWW-Authenticate: Digest realm=\"halyn.test\", nonce=\"n1\"\r\n");
    eXosip_event_t e{};
    bool got = false;
    for (int i = 0; i < 300 && !got; ++i) {
        got = am_event_get(&e) == 0 && e.type == EXOSIP_MESSAGE_REQUESTFAILURE;
        if (!got) {
            am_event_release(&e);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(got);
    // The retry is out by the time the event is handed on.
    std::string retry = peer.Recv(0);
    EXPECT_NE(std::string::npos, HalynTest::RawUdpPeer::HeaderLine(retry, "Authorization").find("username=\"alice\""))
        << retry;
    am_event_release(&e);
    am_quit();
}

}  // namespace
