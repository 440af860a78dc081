// ctest-labels: asan tsan
// Out-of-dialog MESSAGE and OPTIONS through the agent against sipp on
// 127.0.0.1: answers as events, digest retry, incoming requests.
#include "ua_test_support.h"

#include <gtest/gtest.h>

using namespace UaTest;
using HalynZoRed::Ua::Core;

namespace {

std::string Target(int port, bool tcp) {
    return "<sip:bob@127.0.0.1:" + std::to_string(port) + (tcp ? ";transport=tcp>" : ">");
}

int SendMessage(int port, bool tcp, const char *body = "Hello from the agent") {
    Locked l;
    osip_message_t *m = nullptr;
    if (eXosip_message_build_request(&m, "MESSAGE", Target(port, tcp).c_str(), "<sip:alice@halyn.test>", nullptr) !=
        0) {
        return -100;
    }
    osip_message_set_body(m, body, std::strlen(body));
    osip_message_set_content_type(m, "text/plain");
    return eXosip_message_send_request(m);
}

class UaMessage : public ::testing::Test {
protected:
    void SetUp() override {
        HalynZoRed::Ua::ResetOutboundFilterForTest();
        unsetenv("HALYN_BLOCK_OUTBOUND_SIP");
        ASSERT_TRUE(m_agent.Ok());
    }
    Agent m_agent;
};

TEST_F(UaMessage, MessageToSippIsAnsweredOverUdpAndTcp) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        int port = FreePort();
        Child sipp;
        ASSERT_TRUE(StartSipp(sipp, "message_uas.xml", port, tcp, "", tcp ? "msg_tcp" : "msg_udp"));
        ASSERT_TRUE(WaitListening(port, tcp));
        int tid = SendMessage(port, tcp);
        ASSERT_GT(tid, 0);
        eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE}, 10000);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, EXOSIP_MESSAGE_ANSWERED);
        EXPECT_EQ(e->tid, tid);
        ASSERT_NE(e->request, nullptr);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 200);
        EXPECT_STREQ(e->request->sip_method, "MESSAGE");
        osip_via_t *via = static_cast<osip_via_t *>(osip_list_get(&e->request->vias, 0));
        ASSERT_NE(via, nullptr);
        EXPECT_STREQ(via->protocol, tcp ? "TCP" : "UDP");
        eXosip_event_free(e);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
}

// A peer that answers over TCP and closes at once (sipp does, ending its
// run): the agent reads the answer and the close in one step, and the
// answer counts, not the close.
TEST_F(UaMessage, AnswerRightBeforeTheTcpCloseIsTheAnswer) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length), 0);
    int tid = SendMessage(ntohs(a.sin_port), true);
    ASSERT_GT(tid, 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(fd, 0);
    std::string request;
    p = {fd, POLLIN, 0};
    while (request.find("Hello from the agent") == std::string::npos && poll(&p, 1, 5000) == 1) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(request.find("Hello from the agent"), std::string::npos) << request;
    std::string answer = "SIP/2.0 200 OK\r\n";
    for (const char *name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
        answer += RawUdpPeer::HeaderLine(request, name) + (std::strcmp(name, "To") == 0 ? ";tag=peer1" : "") + "\r\n";
    }
    answer += "Content-Length: 0\r\n\r\n";
    {
        // The agent waits for its lock while both arrive.
        Locked l;
        ASSERT_EQ(send(fd, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
        close(fd);
    }
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE}, 10000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, EXOSIP_MESSAGE_ANSWERED);
    EXPECT_EQ(e->tid, tid);
    ASSERT_NE(e->response, nullptr);
    EXPECT_EQ(e->response->status_code, 200);
    eXosip_event_free(e);
}

TEST_F(UaMessage, DigestChallengeIsAnsweredAndVerifiedBySipp) {
    struct Case {
        const char *name;
        const char *user;
        const char *userid;
        const char *passwd;
        bool ha1;
    } cases[] = {
        {"password", "alice", "", "secret", false},
        {"HA1 instead of the password", "alice", "", nullptr, true},
        {"user id as digest user name", "someone", "alice", "secret", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Locked l;
            eXosip_clear_authentication_info();
            std::string ha1 = HalynZoRed::Ua::DigestHa1("alice", "halyn.test", "secret");
            ASSERT_EQ(
                eXosip_add_authentication_info(c.user, c.userid, c.passwd, c.ha1 ? ha1.c_str() : nullptr, "halyn.test"),
                0);
        }
        int port = FreePort();
        Child sipp;
        ASSERT_TRUE(StartSipp(sipp, "message_auth_uas.xml", port, false, "", "auth"));
        ASSERT_TRUE(WaitListening(port, false));
        int tid = SendMessage(port, false);
        ASSERT_GT(tid, 0);
        eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_MESSAGE_ANSWERED}, 10000);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->type, EXOSIP_MESSAGE_REQUESTFAILURE);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 401);
        {
            Locked l;
            EXPECT_EQ(eXosip_default_action(e), 0);
        }
        eXosip_event_free(e);
        e = WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE}, 10000);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, EXOSIP_MESSAGE_ANSWERED);  // sipp answers 403 when verifyauth fails
        ASSERT_NE(e->request, nullptr);
        EXPECT_GT(osip_list_size(&e->request->authorizations), 0);
        EXPECT_STREQ(e->request->cseq->number, "2");
        eXosip_event_free(e);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
}

TEST_F(UaMessage, OptionsFromSippRaisesItsEventAndIsAnswered) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        int port = FreePort();
        Child sipp;
        int uaPort = tcp ? m_agent.TcpPort() : m_agent.UdpPort();
        ASSERT_TRUE(StartSipp(sipp, "options_uac.xml", port, tcp, "127.0.0.1:" + std::to_string(uaPort), "opt"));
        eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_NEW}, 10000);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->request, nullptr);
        EXPECT_STREQ(e->request->sip_method, "OPTIONS");
        EXPECT_GT(e->tid, 0);
        {
            Locked l;
            EXPECT_EQ(eXosip_options_send_answer(e->tid, 200, nullptr), 0);
            // A second final answer is refused and sends nothing.
            EXPECT_LT(eXosip_options_send_answer(e->tid, 200, nullptr), 0);
        }
        eXosip_event_free(e);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
}

TEST_F(UaMessage, MessageFromSippIsRaisedWhenTrustedAndRefusedOtherwise) {
    struct Case {
        bool trusted;
        const char *scenario;
    } cases[] = {{true, "message_uac.xml"}, {false, "message_uac_403.xml"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Core::s_trustAllSenders = c.trusted;
        int port = FreePort();
        Child sipp;
        ASSERT_TRUE(StartSipp(sipp, c.scenario, port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()), "in"));
        eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_NEW}, c.trusted ? 10000 : 1500);
        if (c.trusted) {
            ASSERT_NE(e, nullptr);
            osip_body_t *body = nullptr;
            ASSERT_EQ(osip_message_get_body(e->request, 0, &body), 0);
            EXPECT_EQ(std::string(body->body, body->length).rfind("Hello from sipp", 0), 0u);
            Locked l;
            EXPECT_EQ(eXosip_message_send_answer(e->tid, 200, nullptr), 0);
        } else {
            EXPECT_EQ(e, nullptr);
        }
        eXosip_event_free(e);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
    Core::s_trustAllSenders = false;
}

// The event's request is the application's to change or take; the answer
// is still made of the request as it came (sipp only takes a 200 with its
// own Via, Call-ID and CSeq), and nothing reads what the application freed.
TEST_F(UaMessage, AnAnswerIsMadeOfTheRequestAsItCameWhateverTheEventsRequestBecame) {
    Core::s_trustAllSenders = true;
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken and freed" : "changed");
        int port = FreePort();
        Child sipp;
        ASSERT_TRUE(
            StartSipp(sipp, "message_uac.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()), "in"));
        eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_NEW}, 10000);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->request, nullptr);
        int tid = e->tid;
        if (take) {
            osip_message_t *mine = e->request;
            e->request = nullptr;
            eXosip_event_free(e);
            e = nullptr;
            osip_message_free(mine);
        } else {
            osip_message_t *r = e->request;
            osip_list_special_free(&r->vias, reinterpret_cast<void (*)(void *)>(&osip_via_free));
            osip_list_special_free(&r->record_routes, reinterpret_cast<void (*)(void *)>(&osip_record_route_free));
            osip_from_free(r->from);
            osip_to_free(r->to);
            r->from = nullptr;
            r->to = nullptr;
            osip_free(r->call_id->number);
            r->call_id->number = osip_strdup("changed-by-the-application");
            osip_free(r->cseq->number);
            r->cseq->number = osip_strdup("99");
        }
        {
            Locked l;
            EXPECT_EQ(eXosip_message_send_answer(tid, 200, nullptr), 0);
        }
        eXosip_event_free(e);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
    Core::s_trustAllSenders = false;
}

}  // namespace
