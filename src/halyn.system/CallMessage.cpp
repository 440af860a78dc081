/*
 * Carries a call to an object in another apartment, together with the ids its answer needs. If a
 * reply is owed and the call cannot be delivered or is destroyed unrun, ReplyUnreachable sends an
 * error return to the caller, so that it does not wait forever.
 */
#include "halyn.system/CallMessage.h"

#include "halyn.system/MessageRouter.h"
#include "halyn.system/ReturnMessage.h"

namespace HalynSystem {

CallMessage::CallMessage(const MessageHandlerId &remoteObjectId, const IBoundCallDelegate &remoteMethod,
                         const MessageHandlerId &localObjectId, const AsyncResultId &asyncResultId)
    : m_remoteObjectId(remoteObjectId),
      m_remoteMethod(remoteMethod.Clone()),
      m_localObjectId(localObjectId),
      m_asyncResultId(asyncResultId),
      m_replyExpected(false) {}

// The copy gets its own clone of the method but does not owe a reply; otherwise original and copy
// could both answer one call.
CallMessage::CallMessage(const CallMessage &other)
    : Object(),
      IUndeliveredNotice(),
      m_remoteObjectId(other.m_remoteObjectId),
      m_remoteMethod(other.m_remoteMethod ? other.m_remoteMethod->Clone() : nullptr),
      m_localObjectId(other.m_localObjectId),
      m_asyncResultId(other.m_asyncResultId),
      m_replyExpected(false) {}

CallMessage &CallMessage::operator=(const CallMessage &other) {
    if (this == &other) return *this;
    // Cloned first, so a Clone that throws leaves the old method in place. The assignment leaves
    // m_replyExpected alone, since the duty to answer stays with the message object.
    IBoundCallDelegate *clone = other.m_remoteMethod ? other.m_remoteMethod->Clone() : nullptr;
    delete m_remoteMethod;
    m_remoteMethod = clone;
    m_remoteObjectId = other.m_remoteObjectId;
    m_localObjectId = other.m_localObjectId;
    m_asyncResultId = other.m_asyncResultId;
    return *this;
}

CallMessage::~CallMessage() {
    // Dropped unrun: its apartment quit and cleared its queue, or was
    // destroyed with the message still queued.
    ReplyUnreachable();
    delete m_remoteMethod;
}

bool CallMessage::operator==(const CallMessage &other) const {
    return m_remoteObjectId == other.m_remoteObjectId && m_remoteMethod == other.m_remoteMethod &&
           m_localObjectId == other.m_localObjectId && m_asyncResultId == other.m_asyncResultId;
}

String CallMessage::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_remoteObjectId=" << m_remoteObjectId
         << " m_remoteMethod=" << static_cast<const void *>(m_remoteMethod) << " m_localObjectId=" << m_localObjectId
         << " m_asyncResultId=" << m_asyncResultId.ToString();
    return text.str();
}

void CallMessage::OnUndelivered(uint32_t) { ReplyUnreachable(); }

void CallMessage::ReplyUnreachable() {
    if (!m_replyExpected) return;
    // Cleared before sending, so OnUndelivered followed by the destructor produces one reply, not
    // two.
    m_replyExpected = false;
    // With the router gone there is no way back to the caller, and the reply is skipped.
    if (!MessageRouter::IsActive()) return;
    // The async result id lets the caller match this error to the call that is waiting.
    AutoPtr<Object> reply(new ReturnMessage(m_asyncResultId, kErrorInvalidState));
    MessageRouter::Get()->RouteMessageToHandler(m_localObjectId, MessageTypeReturn, reply);
}

}  // namespace HalynSystem
