// A watcher subscribed to us. An object of the client's apartment.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/Event.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSip {

class Subscriber : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Subscriber, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<SubscriberPtr, SubscriberTerminatedEventPtr> EventSubscriberTerminated;

    // The watched URI.
    virtual HalynCore::SipUri GetTo() = 0;
    // The watcher.
    virtual SipFrom GetFrom() = 0;
    virtual HalynCore::SipUri GetContact() = 0;
    // Stores the four and sends them in a NOTIFY 2000 ms after the last
    // change; nothing without a dialog or when all four equal the stored ones.
    virtual void SetPresentedPresenceInformation(const HalynSystem::String &presentedDisplayName,
                                                 const HalynSystem::String &contentType,
                                                 const HalynSystem::String &content, const SipHeaders &sipHeaders) = 0;
    virtual void Terminate() = 0;
    virtual HalynSystem::String GetPresentedContentType() = 0;
    virtual HalynSystem::String GetPresentedContent() = 0;

    EventSubscriberTerminated &_EventSubscriberTerminated() { return m_eventSubscriberTerminated; }

private:
    EventSubscriberTerminated m_eventSubscriberTerminated;
};

}  // namespace HalynSip
