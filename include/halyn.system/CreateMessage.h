// The payload of a create message: the handler id the new object will have
// and the delegate that builds it on the apartment that handles the message.
// Built on the sender's thread, then touched only by that apartment.
#pragma once

#include "halyn.system/Delegate.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/Object.h"

namespace HalynSystem {

class CreateMessage : public Object {
    HALYN_CLASS_NAME(CreateMessage, Object)

    // Keeps a clone of the delegate; the caller keeps its own.
    CreateMessage(const MessageHandlerId &remoteObjectId, const IBoundCreateDelegate &remoteMethod);
    CreateMessage(const CreateMessage &other);
    CreateMessage &operator=(const CreateMessage &other);
    ~CreateMessage() override;

    const MessageHandlerId &GetRemoteObjectId() const { return m_remoteObjectId; }
    const IBoundCreateDelegate *GetRemoteMethod() const { return m_remoteMethod; }

    // Equal ids and the same delegate object.
    bool operator==(const CreateMessage &other) const {
        return m_remoteObjectId == other.m_remoteObjectId && m_remoteMethod == other.m_remoteMethod;
    }

private:
    MessageHandlerId m_remoteObjectId;
    IBoundCreateDelegate *m_remoteMethod;  // owned clone
};

}  // namespace HalynSystem
