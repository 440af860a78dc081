#include "halyn.sip/SipEvents.h"

#include "halyn.system/Log.h"

using HalynSystem::EventMessagePtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynSip {

SessionStateChangedEvent::SessionStateChangedEvent(SessionState state, const VoidMethodResult &result, const char *text)
    : ScmEvent<SessionState>(state, result, text) {}

SessionStateChangedEvent::SessionStateChangedEvent(SessionState state, const String &contentType, const String &body)
    : ScmEvent<SessionState>(state), m_contentType(contentType), m_body(body) {}

SessionStateChangedEvent::SessionStateChangedEvent(const SessionStateChangedEvent &other)
    : ScmEvent<SessionState>(other), m_contentType(other.m_contentType), m_body(other.m_body) {}

SmartPtr<SessionStateChangedEvent> SessionStateChangedEvent::Create(SessionState state, const VoidMethodResult &result,
                                                                    const char *text) {
    return SmartPtr<SessionStateChangedEvent>::FromNew(new SessionStateChangedEvent(state, result, text));
}

SmartPtr<SessionStateChangedEvent> SessionStateChangedEvent::Create(SessionState state, const String &contentType,
                                                                    const String &body) {
    return SmartPtr<SessionStateChangedEvent>::FromNew(new SessionStateChangedEvent(state, contentType, body));
}

// Every field, so the SDP answer survives the crossing to another apartment.
EventMessagePtr SessionStateChangedEvent::DeepCopy() const {
    return EventMessagePtr::FromNew(new SessionStateChangedEvent(*this));
}

PublicationStateChangedEvent::PublicationStateChangedEvent(const String &alias, PublicationState state,
                                                           const String &body, const VoidMethodResult &result,
                                                           const char *text)
    : ScmEvent<PublicationState>(state, result, text), m_alias(alias), m_body(body) {}

PublicationStateChangedEvent::PublicationStateChangedEvent(const String &alias, PublicationState state,
                                                           const String &body)
    : ScmEvent<PublicationState>(state), m_alias(alias), m_body(body) {}

PublicationStateChangedEvent::PublicationStateChangedEvent(const PublicationStateChangedEvent &other)
    : ScmEvent<PublicationState>(other), m_alias(other.m_alias), m_body(other.m_body) {}

SmartPtr<PublicationStateChangedEvent> PublicationStateChangedEvent::Create(const String &alias, PublicationState state,
                                                                            const String &body,
                                                                            const VoidMethodResult &result,
                                                                            const char *text) {
    return SmartPtr<PublicationStateChangedEvent>::FromNew(
        new PublicationStateChangedEvent(alias, state, body, result, text));
}

SmartPtr<PublicationStateChangedEvent> PublicationStateChangedEvent::Create(const String &alias, PublicationState state,
                                                                            const String &body) {
    return SmartPtr<PublicationStateChangedEvent>::FromNew(new PublicationStateChangedEvent(alias, state, body));
}

EventMessagePtr PublicationStateChangedEvent::DeepCopy() const {
    return EventMessagePtr::FromNew(new PublicationStateChangedEvent(*this));
}

// Copying an incoming session is a caller's mistake, not a reason to stop
// the process: report it and hand back nothing.
EventMessagePtr IncomingSessionEvent::DeepCopy() const {
    HN_CHECK(false, "IncomingSessionEvent cannot be copied");
    return EventMessagePtr();
}

}  // namespace HalynSip
