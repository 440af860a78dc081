// Our subscription to someone's events. An object of the client's apartment.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSip {

class Subscription : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Subscription, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<SubscriptionPtr, HalynSystem::SmartPtr<SubscriptionStateChangedEvent>>
        EventSubscriptionStateChanged;
    typedef HalynSystem::Event<SubscriptionPtr, SubscriptionContentChangedEventPtr> EventSubscriptionContentChanged;

    virtual HalynCore::SipUri GetTo() = 0;
    virtual SipFrom GetFrom() = 0;
    virtual HalynCore::SipUri GetContact() = 0;
    virtual void SetContact(const HalynCore::SipUri &contact) = 0;
    // Of the last NOTIFY.
    virtual HalynSystem::String GetEventContentType() = 0;
    virtual HalynSystem::String GetEventContent() = 0;
    virtual SipFrom GetEventFrom() = 0;
    virtual HalynSystem::VoidMethodResult Start() = 0;
    virtual HalynSystem::VoidMethodResult Stop() = 0;
    virtual void ForceRefresh() = 0;
    // The SIP stack's dialog and subscription ids.
    virtual int GetDid() = 0;
    virtual int GetSid() = 0;

    EventSubscriptionStateChanged &_EventSubscriptionStateChanged() { return m_eventSubscriptionStateChanged; }
    EventSubscriptionContentChanged &_EventSubscriptionContentChanged() { return m_eventSubscriptionContentChanged; }

private:
    EventSubscriptionStateChanged m_eventSubscriptionStateChanged;
    EventSubscriptionContentChanged m_eventSubscriptionContentChanged;
};

}  // namespace HalynSip
