// A registered identity: calls, subscriptions, messages and publications go
// out through it, and incoming requests arrive as its events. An object of the
// client's apartment. The incoming-request events are raised synchronously so
// that listeners can set the disposition.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.sip/Publish.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.sip/SipTo.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSip {

class Registration : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Registration, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<RegistrationPtr, HalynSystem::SmartPtr<RegistrationStateChangedEvent>>
        EventRegistrationStateChanged;
    typedef HalynSystem::Event<RegistrationPtr, IncomingSessionEventPtr> EventIncomingSession;
    typedef HalynSystem::Event<RegistrationPtr, IncomingMessageEventPtr> EventIncomingMessage;
    typedef HalynSystem::Event<RegistrationPtr, IncomingSubscriberEventPtr> EventIncomingSubscriber;
    typedef HalynSystem::Event<RegistrationPtr, IncomingMessageEventPtr> EventOutOfDialogNotify;
    typedef HalynSystem::Event<RegistrationPtr, IncomingMessageEventPtr> EventForceBuddyRefresh;
    typedef HalynSystem::Event<PublishPtr, PublicationStateChangedEventPtr> EventPublicationStateChanged;

    virtual ProviderPtr GetProvider() = 0;
    virtual HalynSystem::VoidMethodResult Start() = 0;
    virtual HalynSystem::VoidMethodResult Stop() = 0;
    virtual HalynCore::SipUri GetContactUri() = 0;
    virtual SipProxy GetRegistrar() = 0;
    // The address of record.
    virtual HalynCore::SipUri GetUri() = 0;
    virtual HalynCore::SipUri GetUriWithTag() = 0;
    virtual HalynSystem::TimeSpan GetRefreshInterval() = 0;
    virtual HalynSystem::TimeSpan GetTimeout() = 0;
    virtual RegistrationState GetState() = 0;
    virtual void RefreshRegistration() = 0;
    // The line parameter of the registration's contact.
    virtual HalynSystem::String GetLine() = 0;
    // An outgoing call in state 0.
    virtual MediaSessionPtr CreateMediaSession(const SipTo &to) = 0;
    virtual HalynSystem::MethodResult<SubscriptionPtr> CreateSubscription(
        const HalynCore::SipUri &to, const HalynSystem::String &event, const HalynSystem::String &accept,
        const HalynSystem::TimeSpan &expirationInterval, const HalynSystem::TimeSpan &retryInterval,
        const SipHeaders &additionalHeaders) = 0;
    virtual void DeleteSubscription(const SubscriptionPtr &subscription) = 0;
    virtual HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const HalynCore::SipUri &target, const HalynSystem::String &contentType, const HalynSystem::String &content,
        const SipHeaders &additionalHeaders, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state) = 0;
    virtual HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendOutOfDialogSipNotify(
        const HalynCore::SipUri &target, const HalynSystem::String &contentType, const HalynSystem::String &content,
        const SipHeaders &additionalHeaders, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state) = 0;
    // The asynchronous result's error.
    virtual HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result) = 0;
    virtual HalynSystem::VoidMethodResult EndSendOutOfDialogSipNotify(const HalynSystem::AsyncResultPtr &result) = 0;
    virtual HalynSystem::String GetDisplayName() = 0;
    // One publication per "HnAl" alias among the headers. displayName and
    // contentType are not sent: a publication's body is always the same type.
    virtual HalynSystem::VoidMethodResult SendPresenceViaPublish(
        const HalynCore::SipUri &to, const HalynSystem::String &displayName, const HalynSystem::String &contentType,
        const HalynSystem::String &body, const SipHeaders &headers, const HalynSystem::TimeSpan &expiration) = 0;
    virtual void SetDisplayName(const HalynSystem::String &name) = 0;
    // The same text as GetLine.
    virtual HalynSystem::String GetLineId() = 0;

    EventRegistrationStateChanged &_EventRegistrationStateChanged() { return m_eventRegistrationStateChanged; }
    EventIncomingSession &_EventIncomingSession() { return m_eventIncomingSession; }
    EventIncomingMessage &_EventIncomingMessage() { return m_eventIncomingMessage; }
    EventIncomingSubscriber &_EventIncomingSubscriber() { return m_eventIncomingSubscriber; }
    EventOutOfDialogNotify &_EventOutOfDialogNotify() { return m_eventOutOfDialogNotify; }
    EventForceBuddyRefresh &_EventForceBuddyRefresh() { return m_eventForceBuddyRefresh; }
    EventPublicationStateChanged &_EventPublicationStateChanged() { return m_eventPublicationStateChanged; }

private:
    EventRegistrationStateChanged m_eventRegistrationStateChanged;
    EventIncomingSession m_eventIncomingSession;
    EventIncomingMessage m_eventIncomingMessage;
    EventIncomingSubscriber m_eventIncomingSubscriber;
    EventOutOfDialogNotify m_eventOutOfDialogNotify;
    EventForceBuddyRefresh m_eventForceBuddyRefresh;
    EventPublicationStateChanged m_eventPublicationStateChanged;
};

}  // namespace HalynSip
