// A SIP dialog (Session) and a call with media (MediaSession). Objects of the
// client's apartment.
#pragma once

#include <cstdint>

#include "halyn.sip/MediaSessionProperties.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipTo.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSip {

typedef HalynSystem::Vector<HalynSystem::String> SdpLines;

class Session : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Session, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<SessionPtr, SessionStateChangedEventPtr> EventSessionStateChanged;
    typedef HalynSystem::Event<SessionPtr, IncomingSessionMessageEventPtr> EventIncomingSessionMessage;

    virtual bool GetIsOutbound() = 0;
    virtual SipFrom GetFrom() = 0;
    virtual SipTo GetTo() = 0;
    virtual SessionState GetState() = 0;
    // An unanswered incoming call is refused with reasonCode; finishNow ends
    // in state 0 at once instead of waiting for the stack. Always succeeds.
    virtual HalynSystem::VoidMethodResult Terminate(uint32_t reasonCode, bool finishNow) = 0;
    // voiceProcessor receives the RTP session when media starts;
    // jitterCompensation is in milliseconds.
    virtual HalynSystem::VoidMethodResult Answer(const HalynSystem::MessageHandlerId &voiceProcessor,
                                                 const SipHeaders &headers, uint32_t jitterCompensation,
                                                 uint32_t code) = 0;
    virtual HalynSystem::VoidMethodResult Call(const HalynSystem::MessageHandlerId &voiceProcessor,
                                               const SipHeaders &headers, const SdpLines &sdpLines,
                                               uint32_t jitterCompensation, bool compactHeaders) = 0;
    virtual HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const HalynSystem::String &contentType, const HalynSystem::String &content, const SipHeaders &headers,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state) = 0;
    // The asynchronous result's error.
    virtual HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result) = 0;
    virtual HalynSystem::String GetTag() = 0;
    virtual HalynSystem::VoidMethodResult SendDTMF(dtmf_value digit) const = 0;

    // Ours is the From of an outbound session and the To of an inbound one.
    HalynCore::SipUri GetLocalUri();
    HalynCore::SipUri GetRemoteUri();

    EventSessionStateChanged &_EventSessionStateChanged() { return m_eventSessionStateChanged; }
    EventIncomingSessionMessage &_EventIncomingSessionMessage() { return m_eventIncomingSessionMessage; }

private:
    EventSessionStateChanged m_eventSessionStateChanged;
    EventIncomingSessionMessage m_eventIncomingSessionMessage;
};

class MediaSession : public Session {
    HALYN_CLASS_NAME(MediaSession, Session)

    // The SIP Call-ID.
    virtual HalynSystem::String GetCallId() = 0;
    virtual MediaSessionProperties GetMediaSessionProperties() = 0;
};

}  // namespace HalynSip
