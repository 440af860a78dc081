/*
 * Message that pairs a target object id with its own clone of a create delegate, so copying a
 * message clones the delegate and destroying it deletes that clone.
 */
#include "halyn.system/CreateMessage.h"

namespace HalynSystem {

CreateMessage::CreateMessage(const MessageHandlerId &remoteObjectId, const IBoundCreateDelegate &remoteMethod)
    : m_remoteObjectId(remoteObjectId), m_remoteMethod(remoteMethod.Clone()) {}

CreateMessage::CreateMessage(const CreateMessage &other)
    : Object(),
      m_remoteObjectId(other.m_remoteObjectId),
      m_remoteMethod(other.m_remoteMethod ? other.m_remoteMethod->Clone() : nullptr) {}

CreateMessage &CreateMessage::operator=(const CreateMessage &other) {
    if (this == &other) return *this;
    // Cloned before the old delegate is deleted, so a Clone that throws leaves this message
    // unchanged.
    IBoundCreateDelegate *clone = other.m_remoteMethod ? other.m_remoteMethod->Clone() : nullptr;
    delete m_remoteMethod;
    m_remoteMethod = clone;
    m_remoteObjectId = other.m_remoteObjectId;
    return *this;
}

CreateMessage::~CreateMessage() { delete m_remoteMethod; }

}  // namespace HalynSystem
