// The incoming-event objects: default dispositions, copies, shared sessions
// and subscribers, class names, text forms and the refused copy.
#include "halyn.zored/AmEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "halyn.sip/Session.h"
#include "halyn.sip/Subscriber.h"
#include "support/LogCapture.h"

using namespace HalynZoRed;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSip::SipHeader;
using HalynSip::SipHeaders;
using HalynSystem::EventMessagePtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace {

class FakeSession : public HalynSip::Session {
public:
    bool GetIsOutbound() override { return false; }
    SipFrom GetFrom() override { return SipFrom(); }
    HalynSip::SipTo GetTo() override { return HalynSip::SipTo(); }
    HalynSip::SessionState GetState() override { return HalynSip::SessionStateIncoming; }
    HalynSystem::VoidMethodResult Terminate(uint32_t, bool) override { return HalynSystem::VoidMethodResult(); }
    HalynSystem::VoidMethodResult Answer(const HalynSystem::MessageHandlerId &, const SipHeaders &, uint32_t,
                                         uint32_t) override {
        return HalynSystem::VoidMethodResult();
    }
    HalynSystem::VoidMethodResult Call(const HalynSystem::MessageHandlerId &, const SipHeaders &,
                                       const HalynSip::SdpLines &, uint32_t, bool) override {
        return HalynSystem::VoidMethodResult();
    }
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const String &, const String &, const SipHeaders &, const HalynSystem::AsyncCallbackPtr &,
        const HalynSystem::SharedStaObjectPtr &) override {
        return HalynSystem::MethodResult<HalynSystem::AsyncResultPtr>::FromError(3002);
    }
    HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &) override {
        return HalynSystem::VoidMethodResult();
    }
    String GetTag() override { return String(); }
    HalynSystem::VoidMethodResult SendDTMF(HalynSip::dtmf_value) const override {
        return HalynSystem::VoidMethodResult(3002);
    }
};

class FakeSubscriber : public HalynSip::Subscriber {
public:
    SipUri GetTo() override { return SipUri(); }
    SipFrom GetFrom() override { return SipFrom(); }
    SipUri GetContact() override { return SipUri(); }
    void SetPresentedPresenceInformation(const String &, const String &, const String &, const SipHeaders &) override {}
    void Terminate() override {}
    String GetPresentedContentType() override { return String(); }
    String GetPresentedContent() override { return String(); }
};

SipHeaders OneHeader() {
    SipHeaders h;
    HalynSip::AddSipHeader(h, SipHeader("HnAl", "alias"));
    return h;
}

SmartPtr<AmIncomingMessageEvent> Message() {
    return AmIncomingMessageEvent::Create(SipFrom(SipUri("alice", "halyn.test"), "Alice", ""),
                                          SipUri("bob", "127.0.0.1:5072"), SipUri("bob", "halyn.test"), "text/plain",
                                          "hello", OneHeader());
}

}  // namespace

TEST(AmEvents, DefaultDispositions) {
    SmartPtr<FakeSession> session = SmartPtr<FakeSession>::FromNew(new FakeSession());
    SmartPtr<FakeSubscriber> subscriber = SmartPtr<FakeSubscriber>::FromNew(new FakeSubscriber());
    struct Case {
        const char *name;
        uint32_t disposition;
    } cases[] = {
        {"message", Message()->GetDisposition()},
        {"session message",
         AmIncomingSessionMessageEvent::Create(session, SipFrom(), SipUri(), SipUri(), "", "", SipHeaders())
             ->GetDisposition()},
        {"session", AmIncomingSessionEvent::Create(session, SipHeaders(), "", "")->GetDisposition()},
        {"subscriber", AmIncomingSubscriberEvent::Create(subscriber, SipHeaders())->GetDisposition()},
    };
    uint32_t expected[] = {200, 202, 0, 0};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(expected[i], cases[i].disposition);
    }
}

TEST(AmEvents, CopiesKeepDispositionAndFields) {
    SmartPtr<AmIncomingMessageEvent> event = Message();
    event->SetDisposition(486);
    EXPECT_EQ(486u, event->GetDisposition());
    SmartPtr<HalynSip::IncomingMessageEvent> copy(event->DeepCopy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), event.Get());
    EXPECT_EQ(486u, copy->GetDisposition());
    EXPECT_EQ(String("Alice"), copy->GetFrom().GetDisplayName());
    EXPECT_EQ(String("127.0.0.1:5072"), copy->GetReqUri().GetHost());
    EXPECT_EQ(String("halyn.test"), copy->GetTo().GetHost());
    EXPECT_EQ(String("text/plain"), copy->GetContentType());
    EXPECT_EQ(String("hello"), copy->GetContent());
    EXPECT_TRUE(copy->GetAdditionalHeaders() == OneHeader());

    SmartPtr<FakeSession> session = SmartPtr<FakeSession>::FromNew(new FakeSession());
    auto sessionMessage =
        AmIncomingSessionMessageEvent::Create(session, SipFrom(), SipUri(), SipUri(), "a/b", "x", SipHeaders());
    sessionMessage->SetDisposition(415);
    SmartPtr<AmIncomingSessionMessageEvent> sessionCopy(sessionMessage->DeepCopy());
    ASSERT_TRUE(sessionCopy);
    EXPECT_EQ(session.Get(), sessionCopy->GetSession().Get());
    EXPECT_EQ(415u, sessionCopy->GetDisposition());

    SmartPtr<FakeSubscriber> subscriber = SmartPtr<FakeSubscriber>::FromNew(new FakeSubscriber());
    auto subscriberEvent = AmIncomingSubscriberEvent::Create(subscriber, OneHeader());
    subscriberEvent->SetDisposition(202);
    SmartPtr<AmIncomingSubscriberEvent> subscriberCopy(subscriberEvent->DeepCopy());
    ASSERT_TRUE(subscriberCopy);
    EXPECT_EQ(subscriber.Get(), subscriberCopy->GetSubscriber().Get());
    EXPECT_EQ(202u, subscriberCopy->GetDisposition());

    auto content = AmSubscriptionContentChangedEvent::Create(SipFrom(SipUri("c", "h"), "", ""), "application/pidf+xml",
                                                             "<p/>", OneHeader());
    SmartPtr<AmSubscriptionContentChangedEvent> contentCopy(content->DeepCopy());
    ASSERT_TRUE(contentCopy);
    EXPECT_EQ(String("<p/>"), contentCopy->GetEventContent());
    EXPECT_EQ(String("application/pidf+xml"), contentCopy->GetEventContentType());
    EXPECT_EQ(String("c"), contentCopy->GetEventFrom().GetUri().GetUsername());

    SmartPtr<AmSubscriberTerminatedEvent> ended(AmSubscriberTerminatedEvent::Create()->DeepCopy());
    EXPECT_TRUE(ended);
}

TEST(AmEvents, IncomingSessionCannotBeCopied) {
    HalynTest::LogCapture log;
    SmartPtr<FakeSession> session = SmartPtr<FakeSession>::FromNew(new FakeSession());
    auto event = AmIncomingSessionEvent::Create(session, OneHeader(), "application/sdp", "v=0");
    EXPECT_FALSE(event->DeepCopy());
    EXPECT_TRUE(log.SawAssert("\"AmIncomingSessionEvent cannot be copied.\""));
    EXPECT_EQ(session.Get(), event->GetSession().Get());
    EXPECT_EQ(String("v=0"), event->GetContent());
}

TEST(AmEvents, ClassNames) {
    SmartPtr<FakeSession> session = SmartPtr<FakeSession>::FromNew(new FakeSession());
    auto sessionMessage =
        AmIncomingSessionMessageEvent::Create(session, SipFrom(), SipUri(), SipUri(), "", "", SipHeaders());
    struct Case {
        const char *name;
        bool is;
    } cases[] = {
        {"AmIncomingSessionMessageEvent", true}, {"IncomingSessionMessageEvent", true},
        {"IncomingMessageEvent", true},          {"EventMessage", true},
        {"AmIncomingMessageEvent", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.is, sessionMessage->IsTypeOf(c.name));
    }
    EXPECT_STREQ("AmIncomingMessageEvent", Message()->GetNameOfClass());
    EXPECT_TRUE(Message()->IsTypeOf("IncomingMessageEvent"));
    EXPECT_FALSE(Message()->IsTypeOf("IncomingSessionMessageEvent"));
}

TEST(AmEvents, TextForms) {
    std::string text = Message()->ToString().c_str();
    std::string uri = SipUri("bob", "127.0.0.1:5072").ToString().c_str();
    EXPECT_EQ(0u, text.find(" m_from="));
    EXPECT_NE(std::string::npos, text.find(" m_reqUri=" + uri + "m_contentType=text/plainm_content=hello"));
    auto content = AmSubscriptionContentChangedEvent::Create(SipFrom(), "a/b", "body", SipHeaders());
    std::string contentText = content->ToString().c_str();
    EXPECT_NE(std::string::npos, contentText.find(" m_contentType=a/b m_content=body"));
}
