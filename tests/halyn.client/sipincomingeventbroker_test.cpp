// ctest-labels: asan
// The per-login broker over the scriptable SIP stack: every routing edge of
// MESSAGE, INVITE and out-of-dialog NOTIFY with the disposition the stack
// answers with, the claims' lifetime, the unbinding at destruction, the
// session-id re-draw, and the login settings the sessions read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.core/MediaFormat.h"
#include "support/FakeSip.h"
#include "support/LogCapture.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::FakeIncomingMessage;
using HalynTest::FakeIncomingSession;
using HalynTest::FakeMediaSession;
using HalynTest::FakeProvider;
using HalynTest::FakeRegistration;
using HalynTest::HeaderList;

namespace {

SipUri Uri(const char *user, const char *host = "example.test") { return SipUri(String(user), String(host)); }

// A session or the login: records what reached it and answers with its status.
class Listener : public HalynSystem::SharedStaObject {
public:
    static SmartPtr<Listener> Create(const char *name, uint32_t status) {
        SmartPtr<Listener> l = SmartPtr<Listener>::FromNew(new Listener());
        l->name = name;
        l->status = status;
        return l;
    }
    void OnMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args) {
        seen->push_back(name);
        EXPECT_TRUE(args.GetSender());
        if (status != 0) args.GetArgs()->SetDisposition(status);
    }
    void OnSession(const SipIncomingEventBroker::EventIncomingSession::args_t &args) {
        seen->push_back(name);
        if (status != 0) args.GetArgs()->SetDisposition(status);
    }
    std::string name;
    uint32_t status = 0;
    std::vector<std::string> *seen = nullptr;
};

class Broker : public ::testing::Test {
protected:
    void SetUp() override {
        provider = FakeProvider::Create();
        registration = FakeRegistration::Create(HalynSip::ProviderPtr(provider), Uri("alice"));
        registration->m_displayName = "Alice";
        broker = SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(registration), String("App"), String());
        for (auto *l : {&p2p, &channel, &login, &stale, &empty, &call, &unhandledCall, &notify}) (*l)->seen = &seen;
        // A one-to-one session claims its id for text and calls; a channel
        // session claims the channel's URI; the login takes the rest.
        broker->_EventIncomingMessage(HnSessionId(String("1a2b"))).AddEventListener(&Listener::OnMessage, p2p.Get());
        broker->_EventIncomingMessage(Uri("confctl-1")).AddEventListener(&Listener::OnMessage, channel.Get());
        broker->_EventUnhandledIncomingMessage().AddEventListener(&Listener::OnMessage, login.Get());
        broker->_EventIncomingSession(HnSessionId(String("1a2b"))).AddEventListener(&Listener::OnSession, call.Get());
        broker->_EventUnhandledIncomingSession().AddEventListener(&Listener::OnSession, unhandledCall.Get());
        broker->_EventOutOfDialogNotify().AddEventListener(&Listener::OnMessage, notify.Get());
        // A session that ended: its claim stays, without a listener.
        broker->_EventIncomingMessage(HnSessionId(String("dead"))).AddEventListener(&Listener::OnMessage, stale.Get());
        broker->_EventIncomingMessage(HnSessionId(String("dead")))
            .RemoveEventListener(&Listener::OnMessage, stale.Get());
    }
    void TearDown() override {
        broker->_EventIncomingMessage(HnSessionId(String("1a2b"))).RemoveEventListener(&Listener::OnMessage, p2p.Get());
        broker->_EventIncomingMessage(Uri("confctl-1")).RemoveEventListener(&Listener::OnMessage, channel.Get());
        broker->_EventUnhandledIncomingMessage().RemoveEventListener(&Listener::OnMessage, login.Get());
        broker->_EventIncomingSession(HnSessionId(String("1a2b")))
            .RemoveEventListener(&Listener::OnSession, call.Get());
        broker->_EventUnhandledIncomingSession().RemoveEventListener(&Listener::OnSession, unhandledCall.Get());
        broker->_EventOutOfDialogNotify().RemoveEventListener(&Listener::OnMessage, notify.Get());
        broker = nullptr;
        EXPECT_EQ(0u, registration->_EventIncomingMessage().GetListenerCount());
        EXPECT_EQ(0u, registration->_EventIncomingSession().GetListenerCount());
        EXPECT_EQ(0u, registration->_EventOutOfDialogNotify().GetListenerCount());
    }

    SmartPtr<FakeProvider> provider;
    SmartPtr<FakeRegistration> registration;
    SipIncomingEventBrokerPtr broker;
    std::vector<std::string> seen;
    SmartPtr<Listener> p2p = Listener::Create("p2p", 202), channel = Listener::Create("channel", 0),
                       login = Listener::Create("login", 403), stale = Listener::Create("stale", 500),
                       empty = Listener::Create("empty", 0), call = Listener::Create("call", 180),
                       unhandledCall = Listener::Create("unhandled call", 486),
                       notify = Listener::Create("notify", 405);
};

}  // namespace

TEST_F(Broker, MessagesGoToTheIdThenTheSenderThenTheLogin) {
    struct Case {
        const char *what;
        SipUri from;
        HeaderList headers;
        const char *reached;
        uint32_t answer;
    } cases[] = {
        {"claimed id", Uri("bob"), {{"HnSessionId", "1a2b"}}, "p2p", 202},
        {"claimed id, header name in any case", Uri("bob"), {{"hnsessionid", "1a2b"}}, "p2p", 202},
        {"first of two ids wins", Uri("bob"), {{"HnSessionId", "1a2b"}, {"HnSessionId", "ffff"}}, "p2p", 202},
        {"ids are case-sensitive", Uri("bob"), {{"HnSessionId", "1A2B"}}, "login", 403},
        {"unclaimed id", Uri("bob"), {{"HnSessionId", "beef"}}, "login", 403},
        {"no id", Uri("bob"), {}, "login", 403},
        {"claim without listener falls to the login", Uri("bob"), {{"HnSessionId", "dead"}}, "login", 403},
        {"claim without listener falls to the sender", Uri("confctl-1"), {{"HnSessionId", "dead"}}, "channel", 200},
        {"claimed sender with an unclaimed id", Uri("confctl-1"), {{"HnSessionId", "beef"}}, "channel", 200},
        {"claimed sender, URI in any case", Uri("CONFCTL-1", "Example.Test"), {}, "channel", 200},
        {"the id goes before the sender", Uri("confctl-1"), {{"HnSessionId", "1a2b"}}, "p2p", 202},
        {"other channel", Uri("confctl-2"), {}, "login", 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        SmartPtr<FakeIncomingMessage> message = FakeIncomingMessage::Create(
            SipFrom(c.from, String(), String()), Uri("alice"), "text/plain", "hi", c.headers);
        EXPECT_EQ(c.answer, registration->ReceiveMessage(message));
        EXPECT_EQ(std::vector<std::string>{c.reached}, seen);
    }
}

TEST_F(Broker, TheEmptyIdIsLookedUpLikeAnyOther) {
    broker->_EventIncomingMessage(HnSessionId()).AddEventListener(&Listener::OnMessage, empty.Get());
    SmartPtr<FakeIncomingMessage> message =
        FakeIncomingMessage::Create(SipFrom(Uri("bob"), String(), String()), Uri("alice"), "text/plain", "hi");
    EXPECT_EQ(200u, registration->ReceiveMessage(message));
    EXPECT_EQ(std::vector<std::string>{"empty"}, seen);
    broker->_EventIncomingMessage(HnSessionId()).RemoveEventListener(&Listener::OnMessage, empty.Get());
}

TEST_F(Broker, InvitesGoToTheIdElseTheLoginNeverBySender) {
    // A channel's sender claim is for MESSAGE only.
    broker->_EventIncomingMessage(Uri("bob")).AddEventListener(&Listener::OnMessage, channel.Get());
    struct Case {
        const char *what;
        HeaderList headers;
        const char *reached;
        uint32_t answer;
    } cases[] = {
        {"claimed id", {{"HnSessionId", "1a2b"}}, "call", 180},
        {"message claim is no call claim", {{"HnSessionId", "dead"}}, "unhandled call", 486},
        {"unclaimed id", {{"HnSessionId", "beef"}}, "unhandled call", 486},
        {"no id, claimed sender", {}, "unhandled call", 486},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        SmartPtr<FakeMediaSession> session =
            FakeMediaSession::Create(false, SipFrom(Uri("bob"), String(), String()), HalynSip::SipTo(Uri("alice")));
        SmartPtr<FakeIncomingSession> invite = FakeIncomingSession::Create(HalynSip::SessionPtr(session), c.headers);
        EXPECT_EQ(c.answer, registration->ReceiveInvite(invite));
        EXPECT_EQ(std::vector<std::string>{c.reached}, seen);
    }
    broker->_EventIncomingMessage(Uri("bob")).RemoveEventListener(&Listener::OnMessage, channel.Get());

    // With no listener at all the disposition stays 0: nothing is answered.
    broker->_EventUnhandledIncomingSession().RemoveEventListener(&Listener::OnSession, unhandledCall.Get());
    SmartPtr<FakeIncomingSession> invite = FakeIncomingSession::Create(HalynSip::SessionPtr());
    EXPECT_EQ(0u, registration->ReceiveInvite(invite));
}

TEST_F(Broker, EveryNotifyGoesToTheLogin) {
    for (const HeaderList &headers :
         {HeaderList{{"Event", "x-halyn-userprop-change"}}, HeaderList{{"HnSessionId", "1a2b"}}, HeaderList{}}) {
        seen.clear();
        SmartPtr<FakeIncomingMessage> notify = FakeIncomingMessage::Create(
            SipFrom(Uri("confctl-1"), String(), String()), Uri("alice"), "text/xml", "<x/>", headers);
        EXPECT_EQ(405u, registration->ReceiveNotify(notify));
        EXPECT_EQ(std::vector<std::string>{"notify"}, seen);
    }
}

TEST_F(Broker, AMessageWithoutAnyListenerIsAnswered200) {
    broker->_EventUnhandledIncomingMessage().RemoveEventListener(&Listener::OnMessage, login.Get());
    SmartPtr<FakeIncomingMessage> message =
        FakeIncomingMessage::Create(SipFrom(Uri("bob"), String(), String()), Uri("alice"), "text/plain", "hi");
    EXPECT_EQ(200u, registration->ReceiveMessage(message));
    EXPECT_EQ(0, message->GetDispositionsSet());
    broker->_EventUnhandledIncomingMessage().AddEventListener(&Listener::OnMessage, login.Get());
}

TEST_F(Broker, ClaimsAreMadeOnceAndKept) {
    SipIncomingEventBroker::EventIncomingMessage *first = &broker->_EventIncomingMessage(HnSessionId(String("c0de")));
    EXPECT_EQ(first, &broker->_EventIncomingMessage(HnSessionId(String("c0de"))));
    EXPECT_NE(first, &broker->_EventIncomingMessage(HnSessionId(String("C0DE"))));
    EXPECT_EQ(&broker->_EventIncomingMessage(Uri("confctl-9")),
              &broker->_EventIncomingMessage(Uri("Confctl-9", "EXAMPLE.test")));
    EXPECT_EQ(0u, first->GetListenerCount());
    EXPECT_NE(static_cast<void *>(&broker->_EventIncomingSession(HnSessionId(String("c0de")))),
              static_cast<void *>(first));
}

namespace {

std::vector<uint32_t> g_draws;
size_t g_drawn = 0;
uint32_t ScriptedDraw() { return g_draws[std::min(g_drawn++, g_draws.size() - 1)]; }

}  // namespace

TEST_F(Broker, NewSessionIdsSkipListeningClaims) {
    struct Case {
        const char *what;
        std::vector<uint32_t> draws;
        const char *id;
        size_t drawn;
    } cases[] = {
        {"free id", {0xbeef}, "beef", 1},
        {"text claim re-drawn", {0x1a2b, 0x1a2b, 0x77}, "77", 3},
        {"claim without listener is free", {0xdead}, "dead", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_draws = c.draws;
        g_drawn = 0;
        HnSessionId::SetRandomSource(&ScriptedDraw);
        EXPECT_EQ(c.id, HalynTest::Text(broker->GetNextSessionId().GetValue()));
        EXPECT_EQ(c.drawn, g_drawn);
    }
    // A call-only claim counts as well.
    broker->_EventIncomingSession(HnSessionId(String("5"))).AddEventListener(&Listener::OnSession, call.Get());
    g_draws = {5, 6};
    g_drawn = 0;
    EXPECT_EQ("6", HalynTest::Text(broker->GetNextSessionId().GetValue()));
    broker->_EventIncomingSession(HnSessionId(String("5"))).RemoveEventListener(&Listener::OnSession, call.Get());
    // A source stuck on a claimed number ends after a bounded number of draws.
    HalynTest::LogCapture log;
    g_draws = {0x1a2b};
    g_drawn = 0;
    EXPECT_EQ("1a2b", HalynTest::Text(broker->GetNextSessionId().GetValue()));
    EXPECT_EQ(64u, g_drawn);
    EXPECT_EQ(1u, log.CountContaining("a session id without a listening claim"));
    HnSessionId::SetRandomSource(nullptr);
}

TEST_F(Broker, RegistrationSettings) {
    EXPECT_EQ("Alice", HalynTest::Text(broker->GetDisplayName()));
    EXPECT_EQ((HeaderList{{"HnApplication", "App"}}), HalynTest::ToList(broker->GetStandardHeaders()));
    EXPECT_EQ("App", HalynTest::Text(broker->GetApplicationName()));
    EXPECT_EQ(registration.Get(), broker->GetRegistration().Get());
    for (uint32_t mask : {0u, 1u, 2u, 4u, 0x10u, 0x27u}) {
        SCOPED_TRACE(mask);
        provider->SetAvailableCodecs(mask);
        EXPECT_EQ(HalynCore::BestAvailableCodecSampleRate(mask, uint32_t(-1)), broker->GetDefaultSampleRate());
    }
    provider->SetAvailableCodecs(0x27);
    EXPECT_EQ(48000u, broker->GetDefaultSampleRate());
    provider->SetAvailableCodecs(1);
    EXPECT_EQ(8000u, broker->GetDefaultSampleRate());
    EXPECT_STREQ("SipIncomingEventBroker", broker->GetNameOfClass());
    EXPECT_TRUE(broker->IsTypeOf("SipIncomingEventBroker"));
    EXPECT_TRUE(broker->IsTypeOf("SharedStaObject"));
    EXPECT_FALSE(broker->IsTypeOf("Registration"));
    std::string text = HalynTest::Text(broker->ToString());
    EXPECT_NE(std::string::npos, text.find("SipIncomingEventBroker")) << text;
    EXPECT_EQ(text.size() - std::string(" m_applicationName=App").size(), text.rfind(" m_applicationName=App")) << text;
}

TEST(BrokerWithoutRegistration, DefaultsAndFonts) {
    SipIncomingEventBrokerPtr broker =
        SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(), String(), String("10.1.2.3"));
    EXPECT_EQ(32000u, broker->GetDefaultSampleRate());
    EXPECT_EQ("", HalynTest::Text(broker->GetDisplayName()));
    EXPECT_EQ(0u, broker->GetStandardHeaders().size());
    EXPECT_EQ("10.1.2.3", HalynTest::Text(broker->GetClientIpOverride()));
    // Switches and thresholds as a login finds them.
    EXPECT_FALSE(broker->GetEnableCompactHeaders());
    EXPECT_FALSE(broker->GetEnableAGC());
    EXPECT_FALSE(broker->GetEnableAEC());
    EXPECT_FALSE(broker->IsRTPEncryptionEnabled());
    EXPECT_FALSE(broker->GetJitterCompensation().HasValue());
    EXPECT_EQ(0.0, broker->GetAEC_PCCThreshold());
    EXPECT_EQ(0.0, broker->GetAEC_MERThreshold());
    broker->SetEnableAEC(true);
    broker->SetAEC_MERThreshold(0.25);
    broker->SetJitterCompensation(HalynSystem::Nullable<uint32_t>(60u));
    broker->EnableRTPEncryption(true);
    EXPECT_TRUE(broker->GetEnableAEC());
    EXPECT_EQ(0.25, broker->GetAEC_MERThreshold());
    EXPECT_EQ(60u, broker->GetJitterCompensation().GetValue());
    EXPECT_TRUE(broker->IsRTPEncryptionEnabled());

    // Fonts.
    EXPECT_TRUE(broker->GetDefaultFont().IsEmpty());
    EXPECT_EQ(0u, broker->GetDefaultFontId());
    auto font = [](uint32_t id, const char *definition) {
        HalynWeb::VoiceFontPtr f = HalynWeb::VoiceFont::Create();
        f->SetId(id);
        f->SetDefinition(String(definition));
        f->SetDelta(String("delta"));
        return f;
    };
    SipIncomingEventBroker::VoiceFonts fonts;
    fonts.insert(9u, font(9, "<nine/>"));
    fonts.insert(4u, font(4, "<four/>"));
    broker->SetDefaultFonts(fonts);
    EXPECT_EQ(4u, broker->GetDefaultFontId());
    EXPECT_EQ("<four/>", HalynTest::Text(broker->GetDefaultFont().GetDefinition()));
    EXPECT_EQ(4u, broker->GetDefaultFont().GetFontId());
    broker->SetDefaultFonts(SipIncomingEventBroker::VoiceFonts());  // an empty map keeps them
    EXPECT_EQ(4u, broker->GetDefaultFontId());

    broker->SetSessionFonts(fonts);
    EXPECT_TRUE(broker->SessionFontExists(9));
    EXPECT_FALSE(broker->SessionFontExists(0));
    EXPECT_EQ("<nine/>", HalynTest::Text(broker->GetSessionFont(9).GetDefinition()));
    EXPECT_EQ("delta", HalynTest::Text(broker->GetSessionFont(9).GetDelta()));
    EXPECT_EQ(9u, broker->GetSessionFont(9).GetFontId());
    EXPECT_TRUE(broker->GetSessionFont(0).IsEmpty());
    broker->SetSessionFonts(SipIncomingEventBroker::VoiceFonts());  // session fonts are replaced
    EXPECT_FALSE(broker->SessionFontExists(9));
    EXPECT_TRUE(broker->GetTemplateFont(4).IsEmpty());
    broker->SetTemplateFonts(fonts);
    EXPECT_EQ("<four/>", HalynTest::Text(broker->GetTemplateFont(4).GetDefinition()));
    // The maps are copies: changing the caller's map later changes nothing.
    fonts.clear();
    EXPECT_EQ(4u, broker->GetDefaultFontId());
}
