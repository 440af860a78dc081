// REGISTER and MESSAGE builders on the wire (a raw peer as registrar and
// far end, kamailio for the binding), and the readers of received messages.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/Net.h"
#include "support/SipPeers.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using HalynTest::RawUdpPeer;

std::string Header(const std::string &text, const char *name) { return RawUdpPeer::HeaderLine(text, name); }

std::string NextSip(RawUdpPeer &peer, int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        std::string d = peer.Recv(50);
        if (d.size() > 4) return d;
    }
    return "";
}

osip_list_t *Headers(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    auto *list = static_cast<osip_list_t *>(osip_malloc(sizeof(osip_list_t)));
    osip_list_init(list);
    for (const auto &p : pairs) {
        osip_header_t *h = nullptr;
        osip_header_init(&h);
        h->hname = osip_strdup(p.first);
        h->hvalue = osip_strdup(p.second);
        osip_list_add(list, h, -1);
    }
    return list;
}

osip_message_t *Parse(const std::string &text) {
    osip_message_t *m = nullptr;
    osip_message_init(&m);
    EXPECT_EQ(0, osip_message_parse(m, text.c_str(), text.size()));
    return m;
}

class Builders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
        m_port = HalynTest::FreePort();
        ASSERT_EQ(1, am_network_start("udp", m_port, time(nullptr) + 10));
    }
    void TearDown() override {
        for (int i = 0; i < 20; ++i) am_event_get(nullptr);
        am_quit();
    }
    int m_port = 0;
};

TEST_F(Builders, RegisterExpiresRouteAndHeaders) {
    RawUdpPeer registrar;
    std::string proxy = "sip:127.0.0.1:" + std::to_string(registrar.Port());
    am_option_enable_outbound_proxy(("<" + proxy + ";lr>").c_str());
    int rid = am_register_start("<sip:alice@halyn.test>", proxy.c_str(), 0, 30, "0.5",
                                Headers({{"X-First", "1"}, {"X-Second", "2"}}));
    ASSERT_GT(rid, 0);
    std::string reg = NextSip(registrar);
    EXPECT_EQ("Expires: 100", Header(reg, "Expires"));
    EXPECT_EQ("Route: <" + proxy + ";lr>", Header(reg, "Route"));
    EXPECT_LT(reg.find("X-First: 1"), reg.find("X-Second: 2"));
    EXPECT_NE(std::string::npos, Header(reg, "Contact").find(";q=0.5"));
    registrar.Reply(reg, 200, "OK");
    EXPECT_EQ(0, am_register_stop(rid));
    std::string stop = NextSip(registrar);
    EXPECT_EQ("Expires: 0", Header(stop, "Expires"));
    EXPECT_EQ(0, am_register_remove(rid));
    EXPECT_LT(am_register_stop(rid), 0);
    EXPECT_LT(am_register_start("not an address", proxy.c_str(), 0, 30, nullptr, nullptr), 0);
}

TEST_F(Builders, MessageRouteExpiresAndContentType) {
    RawUdpPeer peer;
    std::string at = "127.0.0.1:" + std::to_string(peer.Port());
    std::string to = "<sip:bob@" + at + ">";
    struct Case {
        const char *name;
        std::string proxy;
        std::string route;
    } cases[] = {
        {"proxy is the target's host", "sip:127.0.0.1", ""},
        {"proxy with a port", "sip:" + at, "Route: <sip:" + at + ";lr>"},
        {"other proxy", "sip:" + at + ";transport=udp", "Route: <sip:" + at + ";transport=udp;lr>"},
        {"no proxy", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        osip_message_t *m = nullptr;
        ASSERT_EQ(0, ams_message_build(&m, "<sip:alice@halyn.test>", to.c_str(), c.proxy.c_str(), 0, "hello"));
        EXPECT_EQ(0, ams_message_send(m));
        std::string sent = NextSip(peer);
        EXPECT_EQ(c.route, Header(sent, "Route"));
        EXPECT_EQ("Expires: 120", Header(sent, "Expires"));
        EXPECT_EQ("Content-Type: text/plain", Header(sent, "Content-Type"));
        peer.Reply(sent, 200, "OK");
    }
    osip_message_t *m = nullptr;
    ASSERT_EQ(0, ams_message_build(&m, "<sip:alice@halyn.test>", to.c_str(), "", 0, "hi"));
    osip_message_set_expires(m, "30");
    osip_message_set_content_type(m, "text/html");
    EXPECT_EQ(0, ams_message_send(m));
    std::string sent = NextSip(peer);
    EXPECT_EQ("Expires: 30", Header(sent, "Expires"));
    EXPECT_EQ("Content-Type: text/html", Header(sent, "Content-Type"));
    EXPECT_EQ(-1, ams_message_build(&m, "<sip:alice@halyn.test>", "", "", 0, nullptr));
    EXPECT_EQ(-1, ams_message_build(&m, "<sip:alice@halyn.test>", "not a uri", "", 0, nullptr));
    EXPECT_EQ(-1, ams_message_send(nullptr));
    EXPECT_GT(am_message_send("<sip:alice@halyn.test>", to.c_str(), "", 0, "plain"), 0);
    sent = NextSip(peer);
    EXPECT_EQ("Content-Type: text/plain", Header(sent, "Content-Type"));
    EXPECT_EQ("Expires: 120", Header(sent, "Expires"));
}

TEST_F(Builders, Readers) {
    osip_message_t *m = Parse(
        "MESSAGE sip:bob@halyn.test;x=1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKr\r\n"
        "From: \"Alice\" <sip:alice@halyn.test;p=1>;tag=a1\r\n"
        "To: <sip:bob@halyn.test>\r\n"
        "Call-ID: abc@host\r\nCSeq: 1 MESSAGE\r\n"
        "Contact: <sip:alice@127.0.0.1:5060>\r\n"
        "X-Extra: one\r\nX-Extra: two\r\n"
        "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    am_header_info_t h{};
    h.index = 1;
    EXPECT_EQ(0, am_message_get_header(m, "X-Extra", &h));
    EXPECT_STREQ("two", h.value);
    h.index = 0;
    EXPECT_EQ(0, am_message_get_header(m, "To", &h));
    EXPECT_STREQ("<sip:bob@halyn.test>", h.value);
    EXPECT_EQ(-1, am_message_get_header(m, "X-Missing", &h));
    EXPECT_EQ(-4, am_message_get_header(nullptr, "To", &h));

    am_body_info_t b{};
    EXPECT_EQ(0, am_message_get_bodyinfo(m, 0, &b));
    EXPECT_STREQ("hello", b.body);
    EXPECT_EQ(5u, b.length);
    EXPECT_STREQ("text/plain", b.content_type);
    EXPECT_EQ(0, am_message_release_bodyinfo(&b));
    EXPECT_EQ(nullptr, b.body);
    EXPECT_EQ(-3, am_message_get_bodyinfo(m, 1, &b));
    EXPECT_EQ(-4, am_message_get_bodyinfo(nullptr, 0, &b));

    am_message_info_t info{};
    EXPECT_EQ(0, am_message_get_messageinfo(m, &info));
    EXPECT_EQ(0, info.status_code);
    EXPECT_STREQ("MESSAGE", info.method);
    EXPECT_STREQ("sip:bob@halyn.test;x=1", info.request_uri);
    EXPECT_STREQ("\"Alice\" <sip:alice@halyn.test>", info.from);
    EXPECT_STREQ("<sip:bob@halyn.test>", info.to);
    EXPECT_STREQ("<sip:alice@127.0.0.1:5060>", info.contact);
    EXPECT_STREQ("abc@host", info.call_id);
    EXPECT_EQ(-4, am_message_get_messageinfo(nullptr, &info));
    EXPECT_EQ(-1, am_message_get_audio_rtpdirection(m));
    osip_message_free(m);

    const std::string sdp =
        "v=0\r\no=- 0 0 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
        "m=audio 4 RTP/AVP 0\r\na=sendonly\r\n";
    m = Parse(
        "SIP/2.0 486 Busy Here\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKr\r\n"
        "From: <sip:alice@halyn.test>;tag=a1\r\nCall-ID: xyz\r\nCSeq: 1 INVITE\r\n"
        "Content-Type: application/sdp\r\nContent-Length: " +
        std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    EXPECT_EQ(0, am_message_get_messageinfo(m, &info));
    EXPECT_EQ(486, info.status_code);
    EXPECT_STREQ("Busy Here", info.reason);
    EXPECT_STREQ("xyz", info.call_id);
    EXPECT_EQ(-3, am_message_get_header(m, "to", &h));
    EXPECT_EQ(1, am_message_get_audio_rtpdirection(m));
    osip_message_free(m);
}

TEST(BuildersKamailio, StopRemovesTheBinding) {
    if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("kamcmd")) GTEST_SKIP() << "no kamailio";
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start()) << kam.process.Log();
    ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
    ASSERT_EQ(1, am_network_start("udp", HalynTest::FreePort(), time(nullptr) + 10));
    std::string proxy = "sip:127.0.0.1:" + std::to_string(kam.port);
    ASSERT_EQ(0, am_option_set_password("halyn.test", "alice", "secret", "", 0, 0, 0));
    int rid = am_register_start("<sip:alice@halyn.test>", proxy.c_str(), 0, 30, nullptr, nullptr);
    ASSERT_GT(rid, 0);
    auto waitFor = [](int type) {
        for (int i = 0; i < 300; ++i) {
            eXosip_event_t e{};
            if (am_event_get(&e) == 0) {
                int t = e.type;
                int code = e.response != nullptr ? e.response->status_code : 0;
                am_event_release(&e);
                if (t == type && code == 200) return true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return false;
    };
    ASSERT_TRUE(waitFor(EXOSIP_REGISTRATION_SUCCESS)) << kam.process.Log();
    EXPECT_NE(std::string::npos, kam.Lookup("alice").find("127.0.0.1")) << kam.Lookup("alice");
    EXPECT_EQ(0, am_register_stop(rid));
    ASSERT_TRUE(waitFor(EXOSIP_REGISTRATION_SUCCESS));
    EXPECT_EQ(std::string::npos, kam.Lookup("alice").find("sip:alice@")) << kam.Lookup("alice");
    am_quit();
}

}  // namespace
