// ctest-labels: tsan asan
// The SIP contract built against a stub SIP stack: every interface can be
// implemented, its events reach listeners, and its event objects copy deeply
// when they cross to another apartment.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <string>
#include <vector>

#include "halyn.sip/Module.h"
#include "halyn.sip/Provider.h"
#include "halyn.sip/Registration.h"
#include "halyn.sip/Session.h"
#include "halyn.sip/Subscriber.h"
#include "halyn.sip/Subscription.h"
#include "halyn.system/EventBindingMessage.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/Log.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/StringStream.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"

using namespace HalynSip;
using HalynCore::SipUri;
using HalynSystem::MethodResult;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

SipUri U(const char *user) { return SipUri(String(user), String("host1")); }

// ---------------------------------------------------------------- the stub stack

class StubMediaSession : public MediaSession {
public:
    StubMediaSession(bool outbound, SipFrom from, SipTo to) : m_outbound(outbound), m_from(from), m_to(to) {}
    bool GetIsOutbound() override { return m_outbound; }
    SipFrom GetFrom() override { return m_from; }
    SipTo GetTo() override { return m_to; }
    SessionState GetState() override { return m_state; }
    VoidMethodResult Terminate(uint32_t, bool) override {
        m_state = SessionStateDisconnected;
        _EventSessionStateChanged().RaiseEvent(SessionPtr(this),
                                               SessionStateChangedEvent::Create(m_state, VoidMethodResult(), ""));
        return VoidMethodResult();
    }
    VoidMethodResult Answer(const HalynSystem::MessageHandlerId &, const SipHeaders &, uint32_t, uint32_t) override {
        m_state = SessionStateConnected;
        _EventSessionStateChanged().RaiseEvent(
            SessionPtr(this),
            SessionStateChangedEvent::Create(m_state, String("application/sdp"), String("v=0\r\na=hn_rtcp:1\r\n")));
        return VoidMethodResult();
    }
    VoidMethodResult Call(const HalynSystem::MessageHandlerId &, const SipHeaders &, const SdpLines &, uint32_t,
                          bool) override {
        return VoidMethodResult(3002);
    }
    MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(const String &, const String &, const SipHeaders &,
                                                                  const HalynSystem::AsyncCallbackPtr &,
                                                                  const HalynSystem::SharedStaObjectPtr &) override {
        return MethodResult<HalynSystem::AsyncResultPtr>::FromError(3002);
    }
    VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &) override { return VoidMethodResult(3002); }
    String GetTag() override { return String("tag-1"); }
    VoidMethodResult SendDTMF(dtmf_value) const override { return VoidMethodResult(3002); }
    String GetCallId() override { return String("1-2@127.0.0.1"); }
    MediaSessionProperties GetMediaSessionProperties() override { return MediaSessionProperties(); }

private:
    bool m_outbound;
    SipFrom m_from;
    SipTo m_to;
    SessionState m_state = SessionStateIncoming;
};

class StubIncomingSession : public IncomingSessionEvent {
public:
    explicit StubIncomingSession(SessionPtr session) : m_session(session) {}
    SessionPtr GetSession() const override { return m_session; }
    SipHeaders GetSipHeaders() const override { return SipHeaders(); }
    String GetContent() const override { return String("v=0"); }
    String GetContentType() const override { return String("application/sdp"); }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t d) override { m_disposition = d; }

private:
    SessionPtr m_session;
    uint32_t m_disposition = 0;
};

class StubIncomingMessage : public IncomingMessageEvent {
public:
    StubIncomingMessage(SipFrom from, String content) : m_from(from), m_content(content) {}
    HalynSystem::EventMessagePtr DeepCopy() const override {
        StubIncomingMessage *copy = new StubIncomingMessage(m_from, m_content);
        copy->m_disposition = m_disposition;
        return HalynSystem::EventMessagePtr::FromNew(copy);
    }
    SipFrom GetFrom() const override { return m_from; }
    SipUri GetReqUri() const override { return U("me"); }
    SipUri GetTo() const override { return U("me"); }
    String GetContentType() const override { return String("text/plain"); }
    String GetContent() const override { return m_content; }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t d) override { m_disposition = d; }
    SipHeaders GetAdditionalHeaders() const override { return SipHeaders(); }

private:
    SipFrom m_from;
    String m_content;
    uint32_t m_disposition = 0;
};

// The remaining incoming events, each copying every field it carries.
class StubIncomingSessionMessage : public IncomingSessionMessageEvent {
public:
    StubIncomingSessionMessage(SessionPtr session, String content) : m_session(session), m_content(content) {}
    HalynSystem::EventMessagePtr DeepCopy() const override {
        StubIncomingSessionMessage *copy = new StubIncomingSessionMessage(m_session, m_content);
        copy->m_disposition = m_disposition;
        return HalynSystem::EventMessagePtr::FromNew(copy);
    }
    SipFrom GetFrom() const override { return SipFrom(U("caller"), String(), String()); }
    SipUri GetReqUri() const override { return U("me"); }
    SipUri GetTo() const override { return U("me"); }
    String GetContentType() const override { return String("text/plain"); }
    String GetContent() const override { return m_content; }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t d) override { m_disposition = d; }
    SipHeaders GetAdditionalHeaders() const override { return SipHeaders(); }
    SessionPtr GetSession() const override { return m_session; }

private:
    SessionPtr m_session;
    String m_content;
    uint32_t m_disposition = 0;
};

class StubIncomingSubscriber : public IncomingSubscriberEvent {
public:
    explicit StubIncomingSubscriber(SubscriberPtr subscriber) : m_subscriber(subscriber) {}
    HalynSystem::EventMessagePtr DeepCopy() const override {
        StubIncomingSubscriber *copy = new StubIncomingSubscriber(m_subscriber);
        copy->m_disposition = m_disposition;
        return HalynSystem::EventMessagePtr::FromNew(copy);
    }
    SubscriberPtr GetSubscriber() const override { return m_subscriber; }
    SipHeaders GetSipHeaders() const override {
        SipHeaders headers;
        AddSipHeader(headers, SipHeader(String("Event"), String("presence")));
        return headers;
    }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t d) override { m_disposition = d; }

private:
    SubscriberPtr m_subscriber;
    uint32_t m_disposition = 0;
};

class StubSubscriptionContentChanged : public SubscriptionContentChangedEvent {
public:
    explicit StubSubscriptionContentChanged(String content) : m_content(content) {}
    HalynSystem::EventMessagePtr DeepCopy() const override {
        return HalynSystem::EventMessagePtr::FromNew(new StubSubscriptionContentChanged(m_content));
    }
    SipFrom GetEventFrom() const override { return SipFrom(U("buddy"), String("Buddy"), String()); }
    String GetEventContentType() const override { return String("application/pidf+xml"); }
    String GetEventContent() const override { return m_content; }
    SipHeaders GetSipHeaders() const override { return SipHeaders(); }

private:
    String m_content;
};

class StubSubscriberTerminated : public SubscriberTerminatedEvent {
public:
    HalynSystem::EventMessagePtr DeepCopy() const override {
        return HalynSystem::EventMessagePtr::FromNew(new StubSubscriberTerminated());
    }
};

class StubSubscription : public Subscription {
public:
    SipUri GetTo() override { return U("buddy"); }
    SipFrom GetFrom() override { return SipFrom(U("me"), String(), String()); }
    SipUri GetContact() override { return m_contact; }
    void SetContact(const SipUri &contact) override { m_contact = contact; }
    String GetEventContentType() override { return String(); }
    String GetEventContent() override { return String(); }
    SipFrom GetEventFrom() override { return SipFrom(); }
    VoidMethodResult Start() override {
        _EventSubscriptionStateChanged().RaiseEvent(
            SubscriptionPtr(this), SubscriptionStateChangedEvent::Create(SubscriptionStateSubscribing));
        return VoidMethodResult();
    }
    VoidMethodResult Stop() override { return VoidMethodResult(); }
    void ForceRefresh() override {}
    int GetDid() override { return 3; }
    int GetSid() override { return 4; }

private:
    SipUri m_contact;
};

class StubSubscriber : public Subscriber {
public:
    SipUri GetTo() override { return U("me"); }
    SipFrom GetFrom() override { return SipFrom(U("watcher"), String(), String()); }
    SipUri GetContact() override { return U("watcher"); }
    void SetPresentedPresenceInformation(const String &, const String &type, const String &content,
                                         const SipHeaders &) override {
        m_type = type;
        m_content = content;
    }
    void Terminate() override {}
    String GetPresentedContentType() override { return m_type; }
    String GetPresentedContent() override { return m_content; }

private:
    String m_type, m_content;
};

class StubPublish : public Publish {
public:
    SipUri GetTo() override { return U("me"); }
    SipFrom GetFrom() override { return SipFrom(U("me"), String(), String()); }
    String GetContentType() override { return String("application/pidf+xml"); }
    String GetBody() override { return m_body; }
    void SetBody(const String &body) override { m_body = body; }
    int GetFatalErrorCode() override { return m_fatal; }
    void SetFatalErrorCode(int code) override { m_fatal = code; }
    String GetCallId() override { return String("pub-1"); }
    void Stop() override {}
    SipHeaders GetSipHeaders() override { return SipHeaders(); }
    String GetSipETag() override { return String("etag"); }
    void SetExpiration(const TimeSpan &) override {}

private:
    String m_body;
    int m_fatal = 0;
};

class StubRegistration : public Registration {
public:
    explicit StubRegistration(ProviderPtr provider) : m_provider(provider) {}
    ProviderPtr GetProvider() override { return m_provider; }
    VoidMethodResult Start() override {
        _EventRegistrationStateChanged().RaiseEvent(
            RegistrationPtr(this),
            RegistrationStateChangedEvent::Create(RegistrationStateRegistered, VoidMethodResult(), "OK"));
        return VoidMethodResult();
    }
    VoidMethodResult Stop() override { return VoidMethodResult(); }
    SipUri GetContactUri() override { return U("me"); }
    SipProxy GetRegistrar() override { return SipProxy(String("proxy1:5060")); }
    SipUri GetUri() override { return U("me"); }
    SipUri GetUriWithTag() override { return SipUri(String("me"), String("host1"), String("t")); }
    TimeSpan GetRefreshInterval() override { return TimeSpan::FromSeconds(300); }
    TimeSpan GetTimeout() override { return TimeSpan::FromSeconds(30); }
    RegistrationState GetState() override { return RegistrationStateRegistered; }
    void RefreshRegistration() override {}
    String GetLine() override { return String("line1"); }
    MediaSessionPtr CreateMediaSession(const SipTo &to) override {
        return MediaSessionPtr::FromNew(new StubMediaSession(true, SipFrom(U("me"), String(), String()), to));
    }
    MethodResult<SubscriptionPtr> CreateSubscription(const SipUri &, const String &, const String &, const TimeSpan &,
                                                     const TimeSpan &, const SipHeaders &) override {
        return MethodResult<SubscriptionPtr>(SubscriptionPtr::FromNew(new StubSubscription()));
    }
    void DeleteSubscription(const SubscriptionPtr &) override {}
    MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(const SipUri &, const String &, const String &,
                                                                  const SipHeaders &,
                                                                  const HalynSystem::AsyncCallbackPtr &,
                                                                  const HalynSystem::SharedStaObjectPtr &) override {
        return MethodResult<HalynSystem::AsyncResultPtr>::FromError(3002);
    }
    MethodResult<HalynSystem::AsyncResultPtr> BeginSendOutOfDialogSipNotify(
        const SipUri &, const String &, const String &, const SipHeaders &, const HalynSystem::AsyncCallbackPtr &,
        const HalynSystem::SharedStaObjectPtr &) override {
        return MethodResult<HalynSystem::AsyncResultPtr>::FromError(3002);
    }
    VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &) override { return VoidMethodResult(3002); }
    VoidMethodResult EndSendOutOfDialogSipNotify(const HalynSystem::AsyncResultPtr &) override {
        return VoidMethodResult(3002);
    }
    String GetDisplayName() override { return m_displayName; }
    VoidMethodResult SendPresenceViaPublish(const SipUri &, const String &, const String &, const String &,
                                            const SipHeaders &, const TimeSpan &) override {
        _EventPublicationStateChanged().RaiseEvent(
            PublishPtr::FromNew(new StubPublish()),
            PublicationStateChangedEventPtr(PublicationStateChangedEvent::Create(
                String("alias"), PublicationStateSuccess, String("<presence/>"))));
        return VoidMethodResult();
    }
    void SetDisplayName(const String &name) override { m_displayName = name; }
    String GetLineId() override { return GetLine(); }

    // What the stack does for a received INVITE: listeners set the answer.
    uint32_t ReceiveInvite() {
        SmartPtr<StubIncomingSession> event = SmartPtr<StubIncomingSession>::FromNew(new StubIncomingSession(
            SessionPtr::FromNew(new StubMediaSession(false, SipFrom(U("caller"), String(), String()), SipTo(U("me"))))));
        _EventIncomingSession().RaiseEvent(RegistrationPtr(this), IncomingSessionEventPtr(event));
        return event->GetDisposition();
    }

private:
    ProviderPtr m_provider;
    String m_displayName;
};

class StubProvider : public Provider {
public:
    VoidMethodResult Initialize(uint32_t, const Nullable<uint16_t> &minPort, const Nullable<uint16_t> &,
                                const String &, const String &, const TimeSpan &, const TimeSpan &,
                                uint32_t) override {
        m_port = minPort.HasValue() ? minPort.GetValue() : 5060;
        _EventProviderStateChanged().RaiseEvent(ProviderPtr(this),
                                                ProviderStateChangedEvent::Create(ProviderStateInitialized));
        return VoidMethodResult();
    }
    RegistrationPtr CreateRegistration(const SipProxy &, const SipUri &, const String &, const String &,
                                       const TimeSpan &, const TimeSpan &, const SipHeaders &, const String &,
                                       const String &, uint32_t, bool) override {
        return RegistrationPtr::FromNew(new StubRegistration(ProviderPtr(this)));
    }
    void DeleteRegistration(const RegistrationPtr &) override {}
    String GetNatInfo() override { return String("open"); }
    String GetFirewallIP() override { return String("127.0.0.1"); }
    uint32_t GetPort() override { return m_port; }
    VoidMethodResult Shutdown(const TimeSpan &) override { return VoidMethodResult(); }
    uint32_t SetAvailableCodecs(uint32_t mask) override {
        m_codecs = mask;
        return 0;
    }
    uint32_t GetAvailableCodecs() override { return m_codecs; }
    void SetJitterCompensation(const Nullable<uint32_t> &ms) override { m_jitter = ms; }
    Nullable<uint32_t> GetJitterCompensation() override { return m_jitter; }
    void SetRTPEncryptionKey(const String &key) override { m_key = key; }
    String GetRTPEncryptionKey() override { return m_key; }

private:
    uint32_t m_port = 0;
    uint32_t m_codecs = 4;
    Nullable<uint32_t> m_jitter;
    String m_key;
};

// The client side: a listener of the stack's events.
class Client : public HalynSystem::SharedStaObject {
public:
    void OnProviderStateChanged(const Provider::EventProviderStateChanged::args_t &e) {
        providerStates.push_back(e.GetArgs()->GetState());
    }
    void OnRegistrationStateChanged(const Registration::EventRegistrationStateChanged::args_t &e) {
        registrationText = S(e.GetArgs()->GetStatusText());
    }
    void OnIncomingSession(const Registration::EventIncomingSession::args_t &e) {
        incomingLocal = e.GetArgs()->GetSession()->GetLocalUri();
        incomingRemote = e.GetArgs()->GetSession()->GetRemoteUri();
        e.GetArgs()->SetDisposition(486);
    }
    void OnSessionStateChanged(const Session::EventSessionStateChanged::args_t &e) {
        answerBody = S(e.GetArgs()->GetBody());
    }
    void OnPublicationStateChanged(const Registration::EventPublicationStateChanged::args_t &e) {
        publicationAlias = S(e.GetArgs()->GetAlias());
        publicationEtag = S(e.GetSender()->GetSipETag());
    }
    std::vector<ProviderState> providerStates;
    std::string registrationText, answerBody, publicationAlias, publicationEtag;
    SipUri incomingLocal, incomingRemote;
};

}  // namespace

TEST(SipStates, Printers) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {[] { HalynSystem::StringStream s; s << RegistrationStateRegistered; return S(s.str()); }(),
         "RegistrationStateRegistered"},
        {[] { HalynSystem::StringStream s; s << static_cast<RegistrationState>(4); return S(s.str()); }(), ""},
        {[] { HalynSystem::StringStream s; s << ProviderStateShuttingDown; return S(s.str()); }(),
         "ProviderStateShuttingDown"},
        {[] { HalynSystem::StringStream s; s << static_cast<ProviderState>(4); return S(s.str()); }(), ""},
        {[] { HalynSystem::StringStream s; s << SubscriptionStateClosed; return S(s.str()); }(),
         "SubscriptionStateClosed"},
        {[] { HalynSystem::StringStream s; s << static_cast<SubscriptionState>(5); return S(s.str()); }(), ""},
        {[] { HalynSystem::StringStream s; s << SessionStateConnected << SessionStateDisconnected; return S(s.str()); }(), ""},
    };
    for (const Case &c : cases) EXPECT_EQ(c.expected, c.text);
}

TEST(ScmEvent, CodesTextsAndDeepCopies) {
    SmartPtr<RegistrationStateChangedEvent> failed = RegistrationStateChangedEvent::Create(
        RegistrationStateUnregistered, VoidMethodResult(3017), "No ports");
    EXPECT_EQ(RegistrationStateUnregistered, failed->GetState());
    EXPECT_EQ(3017u, failed->GetStatusCode());
    EXPECT_EQ("No ports", S(failed->GetStatusText()));
    SmartPtr<RegistrationStateChangedEvent> plain =
        RegistrationStateChangedEvent::Create(RegistrationStateRegistering);
    EXPECT_EQ(0u, plain->GetStatusCode());
    EXPECT_TRUE(plain->GetStatusText().empty());
    EXPECT_TRUE(failed->IsTypeOf("ScmEvent"));
    EXPECT_TRUE(failed->IsTypeOf("EventMessage"));
    EXPECT_STREQ("ScmEvent", failed->GetNameOfClass());

    HalynSystem::EventMessagePtr copy = failed->DeepCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(static_cast<void *>(copy.Get()), static_cast<void *>(failed.Get()));
    EXPECT_EQ(1u, copy->GetRefCount());
    SmartPtr<RegistrationStateChangedEvent> typed(copy);
    ASSERT_TRUE(typed);
    EXPECT_EQ(RegistrationStateUnregistered, typed->GetState());
    EXPECT_EQ(3017u, typed->GetStatusCode());
    EXPECT_EQ("No ports", S(typed->GetStatusText()));

    // The session event keeps all five fields across a copy.
    SessionStateChangedEventPtr answered = SessionStateChangedEvent::Create(
        SessionStateConnected, String("application/sdp"), String("v=0\r\na=hn_rolloff:2\r\n"));
    SessionStateChangedEventPtr sessionCopy(answered->DeepCopy());
    ASSERT_TRUE(sessionCopy);
    EXPECT_EQ(SessionStateConnected, sessionCopy->GetState());
    EXPECT_EQ("application/sdp", S(sessionCopy->GetContentType()));
    EXPECT_EQ("v=0\r\na=hn_rolloff:2\r\n", S(sessionCopy->GetBody()));
    SessionStateChangedEventPtr ended = SessionStateChangedEvent::Create(SessionStateDisconnected, VoidMethodResult(408), "Timeout");
    SessionStateChangedEventPtr endedCopy(ended->DeepCopy());
    EXPECT_EQ(408u, endedCopy->GetStatusCode());
    EXPECT_EQ("Timeout", S(endedCopy->GetStatusText()));

    PublicationStateChangedEventPtr published = PublicationStateChangedEvent::Create(
        String("alias"), PublicationStateTransientError, String("<p/>"), VoidMethodResult(412), "Precondition");
    PublicationStateChangedEventPtr publishedCopy(published->DeepCopy());
    ASSERT_TRUE(publishedCopy);
    EXPECT_EQ("alias", S(publishedCopy->GetAlias()));
    EXPECT_EQ("<p/>", S(publishedCopy->GetBody()));
    EXPECT_EQ(412u, publishedCopy->GetStatusCode());
    EXPECT_EQ(PublicationStateTransientError, publishedCopy->GetState());
}

TEST(IncomingSessionEvent, DeepCopyIsReportedAndGivesNothing) {
    HalynTest::LogCapture log;
    IncomingSessionEventPtr event = SmartPtr<StubIncomingSession>::FromNew(new StubIncomingSession(SessionPtr()));
    HalynSystem::EventMessagePtr copy = event->DeepCopy();
    EXPECT_FALSE(copy);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Assertion Failure - 'IncomingSessionEvent cannot be copied'", lines[0]);
    // The process goes on and the original is untouched.
    event->SetDisposition(200);
    EXPECT_EQ(200u, event->GetDisposition());
}

TEST(SipInterfaces, StubStackRaisesTheContractsEvents) {
    SmartPtr<Client> client = SmartPtr<Client>::FromNew(new Client());
    ProviderPtr provider = ProviderPtr::FromNew(new StubProvider());
    provider->_EventProviderStateChanged().AddEventListener(&Client::OnProviderStateChanged, client.Get());
    ASSERT_EQ(0u, provider->Initialize(8, Nullable<uint16_t>(uint16_t(5070)), Nullable<uint16_t>(), String(),
                                       String(), TimeSpan(), TimeSpan(), 0).GetError());
    EXPECT_EQ(5070u, provider->GetPort());
    ASSERT_EQ(1u, client->providerStates.size());
    EXPECT_EQ(ProviderStateInitialized, client->providerStates[0]);
    EXPECT_FALSE(provider->GetJitterCompensation().HasValue());
    provider->SetJitterCompensation(Nullable<uint32_t>(60u));
    EXPECT_EQ(60u, provider->GetJitterCompensation().GetValue());

    RegistrationPtr registration = provider->CreateRegistration(
        SipProxy(String("proxy1:5060")), U("me"), String(), String(), TimeSpan::FromSeconds(300),
        TimeSpan::FromSeconds(30), SipHeaders(), String(), String(), 0, false);
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->GetProvider().Get() == provider.Get());
    registration->_EventRegistrationStateChanged().AddEventListener(&Client::OnRegistrationStateChanged, client.Get());
    registration->_EventIncomingSession().AddEventListener(&Client::OnIncomingSession, client.Get());
    registration->_EventPublicationStateChanged().AddEventListener(&Client::OnPublicationStateChanged, client.Get());
    registration->Start();
    EXPECT_EQ("OK", client->registrationText);
    EXPECT_EQ("line1", S(registration->GetLineId()));
    EXPECT_EQ(0u, provider->SetAvailableCodecs(6));
    EXPECT_EQ(6u, provider->GetAvailableCodecs());

    // Inbound: the local URI is the To, and the listener's answer goes back.
    uint32_t disposition = static_cast<StubRegistration *>(registration.Get())->ReceiveInvite();
    EXPECT_EQ(486u, disposition);
    EXPECT_EQ("me", S(client->incomingLocal.GetUsername()));
    EXPECT_EQ("caller", S(client->incomingRemote.GetUsername()));

    // Outbound: a media session in state 0 whose local URI is the From.
    MediaSessionPtr call = registration->CreateMediaSession(SipTo(U("bob")));
    EXPECT_EQ("me", S(call->GetLocalUri().GetUsername()));
    EXPECT_EQ("bob", S(call->GetRemoteUri().GetUsername()));
    SessionPtr asSession(call);
    MediaSessionPtr back(asSession);
    EXPECT_TRUE(back.Get() == call.Get());
    EXPECT_TRUE(asSession->IsTypeOf("MediaSession"));
    EXPECT_TRUE(asSession->IsTypeOf("Session"));
    EXPECT_FALSE(SmartPtr<Subscription>(asSession));
    call->_EventSessionStateChanged().AddEventListener(&Client::OnSessionStateChanged, client.Get());
    call->Answer(HalynSystem::MessageHandlerId(7), SipHeaders(), 0, 0);
    EXPECT_EQ("v=0\r\na=hn_rtcp:1\r\n", client->answerBody);
    EXPECT_EQ(3002u, call->SendDTMF(1).GetError());

    MethodResult<SubscriptionPtr> sub = registration->CreateSubscription(U("buddy"), String("presence"),
                                                                        String(), TimeSpan(), TimeSpan(), SipHeaders());
    ASSERT_EQ(0u, sub.GetError());
    EXPECT_EQ(4, sub.GetValue()->GetSid());
    registration->SendPresenceViaPublish(U("me"), String(), String(), String(), SipHeaders(), TimeSpan());
    EXPECT_EQ("alias", client->publicationAlias);
    EXPECT_EQ("etag", client->publicationEtag);

    SubscriberPtr watcher = SubscriberPtr::FromNew(new StubSubscriber());
    watcher->SetPresentedPresenceInformation(String(), String("application/pidf+xml"), String("<p/>"), SipHeaders());
    EXPECT_EQ("<p/>", S(watcher->GetPresentedContent()));

    // Incoming messages copy deeply, disposition included.
    IncomingMessageEventPtr message = SmartPtr<StubIncomingMessage>::FromNew(
        new StubIncomingMessage(SipFrom(U("alice"), String("Alice"), String()), String("hi")));
    message->SetDisposition(202);
    IncomingMessageEventPtr messageCopy(message->DeepCopy());
    ASSERT_TRUE(messageCopy);
    EXPECT_NE(messageCopy.Get(), message.Get());
    EXPECT_EQ("hi", S(messageCopy->GetContent()));
    EXPECT_EQ(202u, messageCopy->GetDisposition());
    EXPECT_EQ("Alice", S(messageCopy->GetFrom().GetDisplayName()));

    provider->_EventProviderStateChanged().RemoveEventListener(&Client::OnProviderStateChanged, client.Get());
    registration->_EventRegistrationStateChanged().RemoveEventListener(&Client::OnRegistrationStateChanged, client.Get());
    registration->_EventIncomingSession().RemoveEventListener(&Client::OnIncomingSession, client.Get());
    registration->_EventPublicationStateChanged().RemoveEventListener(&Client::OnPublicationStateChanged, client.Get());
    call->_EventSessionStateChanged().RemoveEventListener(&Client::OnSessionStateChanged, client.Get());
}

TEST(SipInterfaces, EveryIncomingEventCanBeImplementedAndCopied) {
    SessionPtr dialog = SessionPtr::FromNew(
        new StubMediaSession(false, SipFrom(U("caller"), String(), String()), SipTo(U("me"))));
    IncomingSessionMessageEventPtr inDialog =
        SmartPtr<StubIncomingSessionMessage>::FromNew(new StubIncomingSessionMessage(dialog, String("hello")));
    inDialog->SetDisposition(200);
    EXPECT_TRUE(inDialog->IsTypeOf("IncomingSessionMessageEvent"));
    EXPECT_TRUE(inDialog->IsTypeOf("IncomingMessageEvent"));
    IncomingSessionMessageEventPtr inDialogCopy(inDialog->DeepCopy());
    ASSERT_TRUE(inDialogCopy);
    EXPECT_NE(inDialogCopy.Get(), inDialog.Get());
    EXPECT_EQ("hello", S(inDialogCopy->GetContent()));
    EXPECT_EQ(200u, inDialogCopy->GetDisposition());
    EXPECT_EQ(dialog.Get(), inDialogCopy->GetSession().Get());
    IncomingMessageEventPtr asMessage(inDialogCopy);
    EXPECT_TRUE(asMessage);

    SubscriberPtr watcher = SubscriberPtr::FromNew(new StubSubscriber());
    IncomingSubscriberEventPtr subscribed =
        SmartPtr<StubIncomingSubscriber>::FromNew(new StubIncomingSubscriber(watcher));
    subscribed->SetDisposition(202);
    IncomingSubscriberEventPtr subscribedCopy(subscribed->DeepCopy());
    ASSERT_TRUE(subscribedCopy);
    EXPECT_EQ(202u, subscribedCopy->GetDisposition());
    EXPECT_EQ(watcher.Get(), subscribedCopy->GetSubscriber().Get());
    EXPECT_EQ("presence", S(subscribedCopy->GetSipHeaders().at(0).second.GetValue()));

    SubscriptionContentChangedEventPtr changed =
        SmartPtr<StubSubscriptionContentChanged>::FromNew(new StubSubscriptionContentChanged(String("<p/>")));
    SubscriptionContentChangedEventPtr changedCopy(changed->DeepCopy());
    ASSERT_TRUE(changedCopy);
    EXPECT_NE(changedCopy.Get(), changed.Get());
    EXPECT_EQ("<p/>", S(changedCopy->GetEventContent()));
    EXPECT_EQ("Buddy", S(changedCopy->GetEventFrom().GetDisplayName()));

    SubscriberTerminatedEventPtr ended = SmartPtr<StubSubscriberTerminated>::FromNew(new StubSubscriberTerminated());
    SubscriberTerminatedEventPtr endedCopy(ended->DeepCopy());
    ASSERT_TRUE(endedCopy);
    EXPECT_NE(endedCopy.Get(), ended.Get());
    EXPECT_TRUE(endedCopy->IsTypeOf("SubscriberTerminatedEvent"));
}

TEST(SipModule, ClassTable) {
    Module *m = Module::Instance();
    EXPECT_EQ(m, Module::Instance());
    EXPECT_EQ(23u, m->GetEntryCount());
    EXPECT_STREQ("Provider", m->GetEntry(0).m_className);
    EXPECT_STREQ("UserCredentials", m->GetEntry(6).m_className);
    EXPECT_STREQ("ScmEvent", m->GetEntry(19).m_className);
    EXPECT_STREQ("Publish", m->GetEntry(22).m_className);
    for (uint32_t i = 0; i < 23; ++i) {
        EXPECT_EQ(i, m->GetEntry(i).m_classId);
        EXPECT_EQ(3u, m->GetEntry(i).m_logMask);
    }
    HalynSystem::Janitor::Cleanup();
}

// ---------------------------------------------------------------- across apartments

namespace {

// The SIP stack as an object of its own apartment: it owns a stub
// registration and call and offers their events to proxies elsewhere.
class SipStackObject : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(SipStackObject, HalynSystem::InvokableObject)

public:
    static SmartPtr<SipStackObject> Create(const HalynSystem::MessageHandlerId &id) {
        return SmartPtr<SipStackObject>::FromNew(new SipStackObject(id));
    }

    Registration::EventRegistrationStateChanged &_EventRegistrationStateChanged() {
        return m_registration->_EventRegistrationStateChanged();
    }
    Session::EventSessionStateChanged &_EventSessionStateChanged() { return m_call->_EventSessionStateChanged(); }
    Registration::EventIncomingSession &_EventIncomingSession() { return m_registration->_EventIncomingSession(); }

    VoidMethodResult Register() { return m_registration->Start(); }
    VoidMethodResult AnswerCall() {
        return m_call->Answer(HalynSystem::MessageHandlerId(), SipHeaders(), 0, 0);
    }
    VoidMethodResult ReceiveInvite() {
        static_cast<StubRegistration *>(m_registration.Get())->ReceiveInvite();
        return VoidMethodResult();
    }

    ~SipStackObject() override {}

private:
    explicit SipStackObject(const HalynSystem::MessageHandlerId &id)
        : InvokableObject(id),
          m_provider(ProviderPtr::FromNew(new StubProvider())),
          m_registration(RegistrationPtr::FromNew(new StubRegistration(m_provider))),
          m_call(MediaSessionPtr::FromNew(
              new StubMediaSession(false, SipFrom(U("caller"), String(), String()), SipTo(U("me"))))) {}

    ProviderPtr m_provider;
    RegistrationPtr m_registration;
    MediaSessionPtr m_call;
};

// The client's side, on its own apartment.
class RemoteListener : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(RemoteListener, HalynSystem::SharedStaObject)

public:
    static SmartPtr<RemoteListener> Create() { return SmartPtr<RemoteListener>::FromNew(new RemoteListener()); }
    void OnRegistration(const HalynSystem::ObjectProxy::ProxiedEventArgs &args) {
        std::lock_guard<std::mutex> hold(mutex);
        registration = SmartPtr<RegistrationStateChangedEvent>(args.GetArgs());
        ++received;
    }
    void OnSession(const HalynSystem::ObjectProxy::ProxiedEventArgs &args) {
        std::lock_guard<std::mutex> hold(mutex);
        session = SessionStateChangedEventPtr(args.GetArgs());
        ++received;
    }
    void OnIncomingSession(const HalynSystem::ObjectProxy::ProxiedEventArgs &args) {
        std::lock_guard<std::mutex> hold(mutex);
        incomingWasEmpty = args.GetArgs().IsNull();
        ++received;
    }
    std::mutex mutex;
    std::atomic<int> received{0};
    SmartPtr<RegistrationStateChangedEvent> registration;
    SessionStateChangedEventPtr session;
    bool incomingWasEmpty = false;
};

class Completions : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Completions, HalynSystem::SharedStaObject)

public:
    static SmartPtr<Completions> Create() { return SmartPtr<Completions>::FromNew(new Completions()); }
    void OnDone(const HalynSystem::AsyncResultPtr &) { ++done; }
    HalynSystem::AsyncCallbackPtr Callback() {
        return HalynSystem::AsyncCallbackAdapter<Completions>::Create(this, &Completions::OnDone);
    }
    std::atomic<int> done{0};
};

class SipAcrossApartments : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        client = StartApartment("Client");
        stack = StartApartment("SIP stack");
    }
    HalynSystem::ApartmentId client, stack;
};

}  // namespace

TEST_F(SipAcrossApartments, StateEventsArriveAsDeepCopies) {
    using HalynTest::RunOn;
    using HalynTest::WaitUntil;
    HalynSystem::ObjectProxyPtr proxy;
    SmartPtr<RemoteListener> listener;
    SmartPtr<Completions> completions;
    HalynTest::LogCapture log;
    RunOn(client, [&] {
        proxy = HalynSystem::ObjectProxy::Create<SipStackObject>(stack);
        listener = RemoteListener::Create();
        completions = Completions::Create();
        proxy->AddEventListener(&SipStackObject::_EventRegistrationStateChanged, listener.Get(),
                                &RemoteListener::OnRegistration);
        proxy->AddEventListener(&SipStackObject::_EventSessionStateChanged, listener.Get(), &RemoteListener::OnSession);
        proxy->AddEventListener(&SipStackObject::_EventIncomingSession, listener.Get(),
                                &RemoteListener::OnIncomingSession);
        proxy->BeginInvokeOther(HalynSystem::CallNoReturn(&SipStackObject::Register), completions->Callback(),
                                HalynSystem::SharedStaObjectPtr());
        proxy->BeginInvokeOther(HalynSystem::CallNoReturn(&SipStackObject::AnswerCall), completions->Callback(),
                                HalynSystem::SharedStaObjectPtr());
        proxy->BeginInvokeOther(HalynSystem::CallNoReturn(&SipStackObject::ReceiveInvite), completions->Callback(),
                                HalynSystem::SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitUntil([&] { return completions->done.load() == 3 && listener->received.load() == 3; }));
    RunOn(client, [&] {
        ASSERT_TRUE(listener->registration);
        EXPECT_EQ(RegistrationStateRegistered, listener->registration->GetState());
        EXPECT_EQ("OK", S(listener->registration->GetStatusText()));
        EXPECT_EQ(1u, listener->registration->GetRefCount());  // this apartment's own copy
        ASSERT_TRUE(listener->session);
        EXPECT_EQ(SessionStateConnected, listener->session->GetState());
        EXPECT_EQ("application/sdp", S(listener->session->GetContentType()));
        EXPECT_EQ("v=0\r\na=hn_rtcp:1\r\n", S(listener->session->GetBody()));
        // The incoming session never crosses: its copy is refused and nothing
        // arrives, but the process goes on.
        EXPECT_TRUE(listener->incomingWasEmpty);
    });
    bool reported = false;
    for (const std::string &line : log.Lines())
        reported = reported || line == "Assertion Failure - 'IncomingSessionEvent cannot be copied'";
    EXPECT_TRUE(reported);
    RunOn(client, [&] {
        proxy->RemoveEventListener(&SipStackObject::_EventRegistrationStateChanged, listener.Get(),
                                   &RemoteListener::OnRegistration);
        proxy->RemoveEventListener(&SipStackObject::_EventSessionStateChanged, listener.Get(),
                                   &RemoteListener::OnSession);
        proxy->RemoveEventListener(&SipStackObject::_EventIncomingSession, listener.Get(),
                                   &RemoteListener::OnIncomingSession);
        listener->registration = nullptr;
        listener->session = nullptr;
        proxy = nullptr;
        listener = nullptr;
        completions = nullptr;
    });
}
