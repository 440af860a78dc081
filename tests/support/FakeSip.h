// A scriptable SIP stack for tests of the client layer: the provider, a
// registration, calls, subscriptions, watchers and the incoming-request
// events. Each fake records what it was asked (calls, headers, SDP lines,
// bodies) in plain std:: values, answers with what the test scripted, and
// raises the events a real stack would, synchronously, so a test reads the
// disposition its listeners left. Objects of the test's apartment, like the
// real ones; no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "halyn.sip/Provider.h"
#include "halyn.sip/Registration.h"
#include "halyn.sip/Session.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/Subscriber.h"
#include "halyn.sip/Subscription.h"

namespace HalynTest {

typedef std::vector<std::pair<std::string, std::string>> HeaderList;

// The entries of a header map in key order, as (name, value) pairs.
HeaderList ToList(const HalynSip::SipHeaders &headers);
// A header map of the pairs, keyed by position.
HalynSip::SipHeaders ToHeaders(const HeaderList &list);
std::string Text(const HalynSystem::String &text);

// ---------------------------------------------------------------- incoming events

class FakeIncomingMessage : public HalynSip::IncomingMessageEvent {
public:
    // The disposition starts at 200, as the SIP layer's does.
    static HalynSystem::SmartPtr<FakeIncomingMessage> Create(const HalynSip::SipFrom &from, const HalynCore::SipUri &to,
                                                             const std::string &contentType, const std::string &content,
                                                             const HeaderList &headers = HeaderList());
    HalynSystem::EventMessagePtr DeepCopy() const override;
    const HalynSip::SipFrom &GetFrom() const override { return m_from; }
    HalynCore::SipUri GetReqUri() const override { return m_to; }
    HalynCore::SipUri GetTo() const override { return m_to; }
    HalynSystem::String GetContentType() const override { return m_contentType; }
    HalynSystem::String GetContent() const override { return m_content; }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t disposition) override {
        m_disposition = disposition;
        ++m_dispositionsSet;
    }
    const HalynSip::SipHeaders &GetAdditionalHeaders() const override { return m_headers; }
    int GetDispositionsSet() const { return m_dispositionsSet; }

private:
    FakeIncomingMessage() {}
    HalynSip::SipFrom m_from;
    HalynCore::SipUri m_to;
    HalynSystem::String m_contentType, m_content;
    HalynSip::SipHeaders m_headers;
    uint32_t m_disposition = 200;
    int m_dispositionsSet = 0;
};

class FakeIncomingSession : public HalynSip::IncomingSessionEvent {
public:
    // The disposition starts at 0: nothing is sent unless a listener sets one.
    static HalynSystem::SmartPtr<FakeIncomingSession> Create(const HalynSip::SessionPtr &session,
                                                             const HeaderList &headers = HeaderList(),
                                                             const std::string &sdp = "v=0\r\n");
    HalynSip::SessionPtr GetSession() const override { return m_session; }
    HalynSip::SipHeaders GetSipHeaders() const override { return m_headers; }
    HalynSystem::String GetContent() const override { return m_content; }
    HalynSystem::String GetContentType() const override { return HalynSystem::String("application/sdp"); }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t disposition) override { m_disposition = disposition; }

private:
    FakeIncomingSession() {}
    HalynSip::SessionPtr m_session;
    HalynSip::SipHeaders m_headers;
    HalynSystem::String m_content;
    uint32_t m_disposition = 0;
};

class FakeIncomingSubscriber : public HalynSip::IncomingSubscriberEvent {
public:
    static HalynSystem::SmartPtr<FakeIncomingSubscriber> Create(const HalynSip::SubscriberPtr &subscriber,
                                                                const HeaderList &headers = HeaderList());
    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSip::SubscriberPtr GetSubscriber() const override { return m_subscriber; }
    HalynSip::SipHeaders GetSipHeaders() const override { return m_headers; }
    uint32_t GetDisposition() const override { return m_disposition; }
    void SetDisposition(uint32_t disposition) override { m_disposition = disposition; }

private:
    FakeIncomingSubscriber() {}
    HalynSip::SubscriberPtr m_subscriber;
    HalynSip::SipHeaders m_headers;
    uint32_t m_disposition = 0;
};

class FakeSubscriptionContentChanged : public HalynSip::SubscriptionContentChangedEvent {
public:
    static HalynSystem::SmartPtr<FakeSubscriptionContentChanged> Create(const HalynSip::SipFrom &from,
                                                                        const std::string &contentType,
                                                                        const std::string &content,
                                                                        const HeaderList &headers = HeaderList());
    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSip::SipFrom GetEventFrom() const override { return m_from; }
    HalynSystem::String GetEventContentType() const override { return m_contentType; }
    HalynSystem::String GetEventContent() const override { return m_content; }
    HalynSip::SipHeaders GetSipHeaders() const override { return m_headers; }

private:
    FakeSubscriptionContentChanged() {}
    HalynSip::SipFrom m_from;
    HalynSystem::String m_contentType, m_content;
    HalynSip::SipHeaders m_headers;
};

class FakeSubscriberTerminated : public HalynSip::SubscriberTerminatedEvent {
public:
    HalynSystem::EventMessagePtr DeepCopy() const override {
        return HalynSystem::EventMessagePtr::FromNew(new FakeSubscriberTerminated());
    }
};

// ---------------------------------------------------------------- calls

class FakeMediaSession : public HalynSip::MediaSession {
public:
    static HalynSystem::SmartPtr<FakeMediaSession> Create(bool outbound, const HalynSip::SipFrom &from,
                                                          const HalynSip::SipTo &to);

    bool GetIsOutbound() override { return m_outbound; }
    HalynSip::SipFrom GetFrom() override { return m_from; }
    HalynSip::SipTo GetTo() override { return m_to; }
    HalynSip::SessionState GetState() override { return m_state; }
    // Runs m_onTerminate, records "Terminate <code>", goes to Disconnected
    // and raises it.
    HalynSystem::VoidMethodResult Terminate(uint32_t reasonCode, bool finishNow) override;
    // Records "Answer <code>" and the headers; with answerError 0 goes to
    // Connected with answerSdp.
    HalynSystem::VoidMethodResult Answer(const HalynSystem::MessageHandlerId &voiceProcessor,
                                         const HalynSip::SipHeaders &headers, uint32_t jitterCompensation,
                                         uint32_t code) override;
    // Records "Call", the headers and the SDP lines; callError is returned.
    HalynSystem::VoidMethodResult Call(const HalynSystem::MessageHandlerId &voiceProcessor,
                                       const HalynSip::SipHeaders &headers, const HalynSip::SdpLines &sdpLines,
                                       uint32_t jitterCompensation, bool compactHeaders) override;
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const HalynSystem::String &contentType, const HalynSystem::String &content, const HalynSip::SipHeaders &headers,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state) override;
    HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::String GetTag() override { return m_tag; }
    HalynSystem::VoidMethodResult SendDTMF(HalynSip::dtmf_value digit) const override;
    HalynSystem::String GetCallId() override { return m_callId; }
    HalynSip::MediaSessionProperties GetMediaSessionProperties() override { return m_properties; }

    // Sets the state and raises it with the body (an answer's SDP).
    void RaiseState(HalynSip::SessionState state, const std::string &contentType = "", const std::string &body = "",
                    uint32_t status = 0);

    // Script.
    HalynSip::SessionState m_state = HalynSip::SessionStateIncoming;
    HalynSystem::String m_tag = "tag-1";
    HalynSystem::String m_callId = "1-2@127.0.0.1";
    HalynSip::MediaSessionProperties m_properties;
    uint32_t m_answerError = 0, m_callError = 0, m_sendError = 0, m_sendStatus = 0, m_dtmfError = 0;
    std::string m_answerSdp = "v=0\r\na=hn_rtcp:1\r\n";
    // Called first in Terminate, on the caller's thread (what the owner shows
    // when the BYE leaves).
    std::function<void()> m_onTerminate;
    // Record.
    std::vector<std::string> m_calls;
    HeaderList m_lastHeaders;
    std::vector<std::string> m_sdpLines;
    uint32_t m_jitterCompensation = 0;
    bool m_compactHeaders = false;
    mutable std::vector<HalynSip::dtmf_value> m_digits;
    std::vector<std::pair<std::string, std::string>> m_messages;  // content type, body

private:
    FakeMediaSession(bool outbound, const HalynSip::SipFrom &from, const HalynSip::SipTo &to)
        : m_outbound(outbound), m_from(from), m_to(to) {}
    bool m_outbound;
    HalynSip::SipFrom m_from;
    HalynSip::SipTo m_to;
};

// ---------------------------------------------------------------- subscriptions

class FakeSubscription : public HalynSip::Subscription {
public:
    static HalynSystem::SmartPtr<FakeSubscription> Create(const HalynCore::SipUri &to, const HalynSip::SipFrom &from,
                                                          const std::string &event, const HeaderList &headers);

    HalynCore::SipUri GetTo() override { return m_to; }
    HalynSip::SipFrom GetFrom() override { return m_from; }
    HalynCore::SipUri GetContact() override { return m_contact; }
    void SetContact(const HalynCore::SipUri &contact) override { m_contact = contact; }
    HalynSystem::String GetEventContentType() override { return m_eventContentType; }
    HalynSystem::String GetEventContent() override { return m_eventContent; }
    HalynSip::SipFrom GetEventFrom() override { return m_eventFrom; }
    // Records "Start" and raises Subscribing unless startError is set.
    HalynSystem::VoidMethodResult Start() override;
    // Records "Stop" and raises Unsubscribing unless stopError is set.
    HalynSystem::VoidMethodResult Stop() override;
    void ForceRefresh() override { m_calls.push_back("ForceRefresh"); }
    int GetDid() override { return 3; }
    int GetSid() override { return 4; }

    void RaiseState(HalynSip::SubscriptionState state, uint32_t status = 0, const char *text = "");
    // Stores the NOTIFY's content and raises it.
    void RaiseContent(const std::string &contentType, const std::string &content,
                      const HeaderList &headers = HeaderList());
    // The same from a sender with that display name.
    void RaiseContentFrom(const std::string &displayName, const std::string &contentType, const std::string &content,
                          const HeaderList &headers = HeaderList());

    // Script and record.
    uint32_t m_startError = 0, m_stopError = 0;
    std::string m_event;
    HeaderList m_headers;
    std::vector<std::string> m_calls;

private:
    FakeSubscription() {}
    HalynCore::SipUri m_to, m_contact;
    HalynSip::SipFrom m_from, m_eventFrom;
    HalynSystem::String m_eventContentType, m_eventContent;
};

class FakeSubscriber : public HalynSip::Subscriber {
public:
    static HalynSystem::SmartPtr<FakeSubscriber> Create(const HalynCore::SipUri &watched,
                                                        const HalynSip::SipFrom &watcher,
                                                        const HalynCore::SipUri &contact);

    HalynCore::SipUri GetTo() override { return m_to; }
    HalynSip::SipFrom GetFrom() override { return m_from; }
    HalynCore::SipUri GetContact() override { return m_contact; }
    // Records every call; the stored four change as the real one's do.
    void SetPresentedPresenceInformation(const HalynSystem::String &displayName, const HalynSystem::String &contentType,
                                         const HalynSystem::String &content,
                                         const HalynSip::SipHeaders &headers) override;
    void Terminate() override { ++m_terminated; }
    HalynSystem::String GetPresentedContentType() override { return m_contentType; }
    HalynSystem::String GetPresentedContent() override { return m_content; }

    void RaiseTerminated();

    struct Presented {
        std::string displayName, contentType, content;
        HeaderList headers;
    };
    std::vector<Presented> m_presented;
    int m_terminated = 0;

private:
    FakeSubscriber() {}
    HalynCore::SipUri m_to, m_contact;
    HalynSip::SipFrom m_from;
    HalynSystem::String m_contentType, m_content;
};

// ---------------------------------------------------------------- publications

class FakePublish : public HalynSip::Publish {
public:
    static HalynSystem::SmartPtr<FakePublish> Create(const HalynCore::SipUri &to, const std::string &contentType,
                                                     const std::string &body, const HeaderList &headers);
    HalynCore::SipUri GetTo() override { return m_to; }
    HalynSip::SipFrom GetFrom() override {
        return HalynSip::SipFrom(m_to, HalynSystem::String(), HalynSystem::String());
    }
    HalynSystem::String GetContentType() override { return m_contentType; }
    HalynSystem::String GetBody() override { return m_body; }
    void SetBody(const HalynSystem::String &body) override { m_body = body; }
    int GetFatalErrorCode() override { return m_fatal; }
    void SetFatalErrorCode(int code) override { m_fatal = code; }
    HalynSystem::String GetCallId() override { return HalynSystem::String("pub-1"); }
    void Stop() override { ++m_stopped; }
    HalynSip::SipHeaders GetSipHeaders() override { return m_headers; }
    HalynSystem::String GetSipETag() override { return m_etag; }
    void SetExpiration(const HalynSystem::TimeSpan &expiration) override { m_expiration = expiration; }

    HalynSystem::String m_etag = "etag";
    HalynSystem::TimeSpan m_expiration;
    int m_stopped = 0;

private:
    FakePublish() {}
    HalynCore::SipUri m_to;
    HalynSystem::String m_contentType, m_body;
    HalynSip::SipHeaders m_headers;
    int m_fatal = 0;
};

// ---------------------------------------------------------------- registration and provider

// What a registration sent: "MESSAGE", "NOTIFY" or "PUBLISH".
struct SentRequest {
    std::string method;
    std::string to;  // the target's full URI
    std::string contentType, body;
    HeaderList headers;
    uint64_t expirationSeconds = 0;  // PUBLISH only
};

class FakeRegistration : public HalynSip::Registration {
public:
    static HalynSystem::SmartPtr<FakeRegistration> Create(const HalynSip::ProviderPtr &provider,
                                                          const HalynCore::SipUri &uri);

    HalynSip::ProviderPtr GetProvider() override { return HalynSip::ProviderPtr(m_provider); }
    // Records "Start"; with startError 0 goes to Registered and raises it.
    HalynSystem::VoidMethodResult Start() override;
    // Records "Stop"; goes to Unregistered.
    HalynSystem::VoidMethodResult Stop() override;
    HalynCore::SipUri GetContactUri() override { return m_contact; }
    HalynSip::SipProxy GetRegistrar() override { return m_registrar; }
    HalynCore::SipUri GetUri() override { return m_uri; }
    HalynCore::SipUri GetUriWithTag() override { return m_uri; }
    HalynSystem::TimeSpan GetRefreshInterval() override { return HalynSystem::TimeSpan::FromSeconds(900); }
    HalynSystem::TimeSpan GetTimeout() override { return HalynSystem::TimeSpan::FromSeconds(1200); }
    HalynSip::RegistrationState GetState() override { return m_state; }
    void RefreshRegistration() override { m_calls.push_back("RefreshRegistration"); }
    HalynSystem::String GetLine() override { return m_line; }
    // A FakeMediaSession in state 0, kept in m_sessions.
    HalynSip::MediaSessionPtr CreateMediaSession(const HalynSip::SipTo &to) override;
    // A FakeSubscription started at once, kept in m_subscriptions; a
    // scripted error returns no subscription.
    HalynSystem::MethodResult<HalynSip::SubscriptionPtr> CreateSubscription(
        const HalynCore::SipUri &to, const HalynSystem::String &event, const HalynSystem::String &accept,
        const HalynSystem::TimeSpan &expirationInterval, const HalynSystem::TimeSpan &retryInterval,
        const HalynSip::SipHeaders &additionalHeaders) override;
    void DeleteSubscription(const HalynSip::SubscriptionPtr &subscription) override;
    // Recorded in m_sent; sendError fails the Begin, else the result
    // completes (deferred) with sendStatus.
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const HalynCore::SipUri &target, const HalynSystem::String &contentType, const HalynSystem::String &content,
        const HalynSip::SipHeaders &additionalHeaders, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state) override;
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendOutOfDialogSipNotify(
        const HalynCore::SipUri &target, const HalynSystem::String &contentType, const HalynSystem::String &content,
        const HalynSip::SipHeaders &additionalHeaders, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state) override;
    HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::VoidMethodResult EndSendOutOfDialogSipNotify(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::String GetDisplayName() override { return m_displayName; }
    // Recorded in m_sent as "PUBLISH"; without publishError raises
    // PublicationStateChanged (Success) with the "HnAl" value as the alias.
    HalynSystem::VoidMethodResult SendPresenceViaPublish(const HalynCore::SipUri &to,
                                                         const HalynSystem::String &displayName,
                                                         const HalynSystem::String &contentType,
                                                         const HalynSystem::String &body,
                                                         const HalynSip::SipHeaders &headers,
                                                         const HalynSystem::TimeSpan &expiration) override;
    void SetDisplayName(const HalynSystem::String &name) override { m_displayName = name; }
    HalynSystem::String GetLineId() override { return m_line; }

    // What the stack does for a received request: raise, then answer with the
    // disposition the listeners left (returned).
    uint32_t ReceiveMessage(const HalynSystem::SmartPtr<FakeIncomingMessage> &message);
    uint32_t ReceiveNotify(const HalynSystem::SmartPtr<FakeIncomingMessage> &notify);
    uint32_t ReceiveInvite(const HalynSystem::SmartPtr<FakeIncomingSession> &invite);
    uint32_t ReceiveSubscribe(const HalynSystem::SmartPtr<FakeIncomingSubscriber> &subscribe);
    // Sets the state and raises it (Registered at once, as the stack does).
    void RaiseState(HalynSip::RegistrationState state, uint32_t status = 0, const char *text = "");

    // Script.
    HalynSip::RegistrationState m_state = HalynSip::RegistrationStateUnregistered;
    uint32_t m_startError = 0, m_stopError = 0, m_sendError = 0, m_sendStatus = 0, m_subscribeError = 0,
             m_publishError = 0;
    // Given to every media session made from now on as its m_callError.
    uint32_t m_nextCallError = 0;
    HalynSystem::String m_displayName, m_line = "line1";
    HalynCore::SipUri m_contact;
    HalynSip::SipProxy m_registrar;
    // Record.
    std::vector<std::string> m_calls;
    std::vector<SentRequest> m_sent;
    std::vector<HalynSystem::SmartPtr<FakeMediaSession>> m_sessions;
    std::vector<HalynSystem::SmartPtr<FakeSubscription>> m_subscriptions;

private:
    FakeRegistration(const HalynSip::ProviderPtr &provider, const HalynCore::SipUri &uri);
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> Send(const char *method, const HalynCore::SipUri &target,
                                                                const HalynSystem::String &contentType,
                                                                const HalynSystem::String &content,
                                                                const HalynSip::SipHeaders &headers,
                                                                const HalynSystem::AsyncCallbackPtr &callback,
                                                                const HalynSystem::SharedStaObjectPtr &state);
    // Not counted: the provider keeps its registrations, so it must outlive them.
    HalynSip::Provider *m_provider;
    HalynCore::SipUri m_uri;
};

class FakeProvider : public HalynSip::Provider {
public:
    static HalynSystem::SmartPtr<FakeProvider> Create();

    // Records the arguments; initializeError fails, else goes Initialized.
    HalynSystem::VoidMethodResult Initialize(uint32_t maxCalls, const HalynSystem::Nullable<uint16_t> &minPort,
                                             const HalynSystem::Nullable<uint16_t> &maxPort,
                                             const HalynSystem::String &clientName,
                                             const HalynSystem::String &stunServer,
                                             const HalynSystem::TimeSpan &stunTimeout,
                                             const HalynSystem::TimeSpan &defaultSubscriptionExpiration,
                                             uint32_t reserved) override;
    // A FakeRegistration, kept in m_registrations with its arguments.
    HalynSip::RegistrationPtr CreateRegistration(
        const HalynSip::SipProxy &registrar, const HalynCore::SipUri &uri, const HalynSystem::String &displayName,
        const HalynSystem::String &sipSecret, const HalynSystem::TimeSpan &preferredRefreshInterval,
        const HalynSystem::TimeSpan &preferredTimeout, const HalynSip::SipHeaders &additionalHeaders,
        const HalynSystem::String &userName, const HalynSystem::String &qValue, uint32_t flags, bool busy) override;
    // Stops it and records "DeleteRegistration".
    void DeleteRegistration(const HalynSip::RegistrationPtr &registration) override;
    HalynSystem::String GetNatInfo() override { return m_natInfo; }
    HalynSystem::String GetFirewallIP() override { return m_firewallIp; }
    uint32_t GetPort() override { return m_port; }
    // Records "Shutdown <ms>"; fails with shutdownError when set, else
    // raises ShuttingDown then Shutdown.
    HalynSystem::VoidMethodResult Shutdown(const HalynSystem::TimeSpan &timeout) override;
    uint32_t SetAvailableCodecs(uint32_t mask) override {
        m_codecs = mask;
        return 0;
    }
    uint32_t GetAvailableCodecs() override { return m_codecs; }
    void SetJitterCompensation(const HalynSystem::Nullable<uint32_t> &ms) override { m_jitter = ms; }
    HalynSystem::Nullable<uint32_t> GetJitterCompensation() override { return m_jitter; }
    void SetRTPEncryptionKey(const HalynSystem::String &key) override { m_key = key; }
    HalynSystem::String GetRTPEncryptionKey() override { return m_key; }

    struct RegistrationArgs {
        std::string registrar, uri, displayName, secret, userName, qValue;
        HeaderList headers;
        uint32_t flags = 0;
        bool busy = false;
        HalynSystem::SmartPtr<FakeRegistration> registration;
    };

    // Script. registerFailures: the next registrations' Starts end, one each,
    // in an Unregistered with that status (posted) instead of Registered.
    std::vector<uint32_t> m_registerFailures;
    uint32_t m_initializeError = 0;
    uint32_t m_shutdownError = 0;
    uint32_t m_port = 5060, m_codecs = 4;
    HalynSystem::String m_natInfo = "open", m_firewallIp = "127.0.0.1";
    // Record.
    std::vector<std::string> m_calls;
    std::string m_clientName, m_stunServer;
    uint32_t m_maxCalls = 0;
    HalynSystem::TimeSpan m_defaultSubscriptionExpiration;
    std::vector<RegistrationArgs> m_registrations;

private:
    FakeProvider() {}
    HalynSystem::Nullable<uint32_t> m_jitter;
    HalynSystem::String m_key;
};

// The provider MakeFakeProvider made last, for a test to script and read;
// the test clears it on the client's apartment before that stops.
HalynSystem::SmartPtr<FakeProvider> &LastFakeProvider();
// A provider factory (Client::SetProviderFactoryForTesting takes a plain
// function): a new FakeProvider, kept in LastFakeProvider().
HalynSip::ProviderPtr MakeFakeProvider();

}  // namespace HalynTest
