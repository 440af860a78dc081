// ctest-labels: asan
// Framing of what a voice service sends, apart from the socket.
#include "halyn.api/ProxyClient.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn/hn_api.h"
#include "halyn/hn_api_events.h"
#include "halyn/hn_memory.h"
#include "halyn.system/Log.h"
#include "support/LogCapture.h"

using HalynApi::ProxyClient;
using HalynApi::ResponseQueue;

namespace {

std::string EventXml(int connected) {
    hn_evt_voice_service_connection_state_changed *e = nullptr;
    hn_evt_voice_service_connection_state_changed_create(&e);
    e->connected = connected;
    char *xml = nullptr;
    hn_event_to_xml(e, &xml);
    std::string text(xml);
    hn_free(xml);
    hn_destroy_message(&e->base.message);
    return text;
}

// The connected flags of the queued events, in order; every message must be
// an event stamped with handle 7.
std::string Drain(ResponseQueue &q) {
    std::string flags;
    hn_message_base *m = nullptr;
    while (q.Dequeue(m)) {
        EXPECT_TRUE(m && m->type == msg_event);
        if (!m) continue;
        EXPECT_EQ(7u, m->sdk_handle);
        flags += std::to_string(reinterpret_cast<hn_evt_voice_service_connection_state_changed *>(m)->connected);
        hn_destroy_message(m);
    }
    return flags;
}

}  // namespace

TEST(ProxyClientFraming, AnySplitGivesTheSameMessages) {
    const std::string wire = "\n" + EventXml(1) + "\n\n\n\n\n" + EventXml(0) + "\n\n\n";
    for (size_t at = 0; at <= wire.size(); ++at) {
        SCOPED_TRACE(at);
        ResponseQueue q;
        auto client = ProxyClient::Create(7, HalynSystem::TcpEndpoint("127.0.0.1", 1), &q);
        client->HandleIncoming(HalynSystem::String(wire.data(), at));
        client->HandleIncoming(HalynSystem::String(wire.data() + at, wire.size() - at));
        EXPECT_EQ("10", Drain(q));
        EXPECT_EQ(0u, client->GetBufferedBytes());
    }
}

TEST(ProxyClientFraming, DropsWhatIsNotAnAnswerAndKeepsTheTail) {
    struct Case {
        const char *name;
        std::string wire;
        std::string flags;
        size_t tail;
    } cases[] = {
        {"five newlines alone: two wait for more", "\n\n\n\n\n", "", 2},
        {"not xml", "junk\n\n\n" + EventXml(1) + "\n\n\n", "1", 0},
        {"a request", "<Request requestId=\"a\" action=\"Connector.Create.1\"/>\n\n\n", "", 0},
        {"an answer to nothing sent",
         "<Response requestId=\"z\" action=\"Connector.Create.1\"><ReturnCode>0</ReturnCode></Response>\n\n\n", "", 0},
        {"partial tail kept", EventXml(0) + "\n\n\n<Ev\n", "0", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResponseQueue q;
        auto client = ProxyClient::Create(7, HalynSystem::TcpEndpoint("127.0.0.1", 1), &q);
        client->HandleIncoming(HalynSystem::String(c.wire.data(), c.wire.size()));
        EXPECT_EQ(c.flags, Drain(q));
        EXPECT_EQ(c.tail, client->GetBufferedBytes());
    }
}

// A twin response whose InputXml holds a request of another type answers
// nothing and is refused as it is read; the event after it still arrives.
TEST(ProxyClientFraming, AForgedTwinResponseIsDroppedAndTheNextMessageRead) {
    const char *actions[] = {"Channel.MuteUser.1", "Channel.UnMuteAllUsers.1", "Channel.BanUser.1"};
    for (const char *action : actions) {
        SCOPED_TRACE(action);
        std::string forged = std::string("<Response requestId=\"z\" action=\"") + action +
                             "\"><ReturnCode>0</ReturnCode><Results><StatusCode>0</StatusCode><StatusString />"
                             "</Results><InputXml><Request requestId=\"z\" action=\"Connector.InitiateShutdown.1\">"
                             "<ConnectorHandle>c</ConnectorHandle></Request></InputXml></Response>";
        ResponseQueue q;
        auto client = ProxyClient::Create(7, HalynSystem::TcpEndpoint("127.0.0.1", 1), &q);
        std::string wire = forged + "\n\n\n" + EventXml(1) + "\n\n\n";
        client->HandleIncoming(HalynSystem::String(wire.data(), wire.size()));
        EXPECT_EQ("1", Drain(q));
        EXPECT_EQ(0u, client->GetBufferedBytes());
    }
}

// A reply that cannot be used is dropped with one Warning, its secrets
// masked; what follows it is still read.
TEST(ProxyClientFraming, AnUnreadableReplyIsLoggedOnceMasked) {
    struct Case {
        const char *name;
        std::string message;
    } cases[] = {
        {"does not parse",
         "<Response requestId=\"a\" action=\"Account.Login.1\"><AccountPassword>hunter2</AccountPassword>"},
        {"neither response nor event", "<Other><AccountPassword>hunter2</AccountPassword></Other>"},
        {"a request",
         "<Request requestId=\"a\" action=\"Account.Login.1\"><AccountPassword>hunter2"
         "</AccountPassword></Request>"},
    };
    uint32_t mask = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(mask | HalynSystem::LogWarning);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalynTest::LogCapture log;
        ResponseQueue q;
        auto client = ProxyClient::Create(7, HalynSystem::TcpEndpoint("127.0.0.1", 1), &q);
        std::string wire = c.message + "\n\n\n" + EventXml(1) + "\n\n\n";
        client->HandleIncoming(HalynSystem::String(wire.data(), wire.size()));
        EXPECT_EQ("1", Drain(q));
        std::vector<std::string> warnings = log.Lines(HalynSystem::LogWarning);
        ASSERT_EQ(1u, warnings.size());
        EXPECT_NE(std::string::npos, warnings[0].find("dropping a message from the voice service"));
        EXPECT_NE(std::string::npos, warnings[0].find("********"));
        EXPECT_EQ(std::string::npos, warnings[0].find("hunter2"));
    }
    HalynSystem::SetLogMask(mask);
}

TEST(ProxyClientFraming, LoopbackHosts) {
    struct Case {
        const char *host;
        bool loopback;
    } cases[] = {{"127.0.0.1", true}, {"127.9.8.7", true}, {"::1", true},        {"localhost", true},
                 {"LOCALHOST", true}, {"10.0.0.1", false}, {"128.0.0.1", false}, {"example.com", false},
                 {"", false},         {nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(null)");
        EXPECT_EQ(c.loopback, HalynApi::IsLoopbackHost(c.host));
    }
}
