// The payload of a one-way message: a delegate run for one message handler
// (an invokable object or a proxy) with no reply. Built on the sender's
// thread, then touched only by the target apartment.
#pragma once

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/Object.h"

namespace HalynSystem {

class OneWayMessage : public Object {
    HALYN_CLASS_NAME(OneWayMessage, Object)

    // Keeps a clone of the delegate; the caller keeps its own.
    OneWayMessage(const MessageHandlerId &remoteObjectId, const IDelegate &remoteMethod)
        : m_remoteObjectId(remoteObjectId), m_remoteMethod(remoteMethod.Clone()) {}
    OneWayMessage(const OneWayMessage &other)
        : Object(), m_remoteObjectId(other.m_remoteObjectId), m_remoteMethod(CloneOf(other)) {}
    OneWayMessage &operator=(const OneWayMessage &other) {
        if (this != &other) {
            m_remoteMethod.Reset(CloneOf(other));
            m_remoteObjectId = other.m_remoteObjectId;
        }
        return *this;
    }

    const MessageHandlerId &GetRemoteObjectId() const { return m_remoteObjectId; }
    const AutoPtr<IDelegate> &GetRemoteMethod() const { return m_remoteMethod; }

private:
    static IDelegate *CloneOf(const OneWayMessage &other) {
        return other.m_remoteMethod ? other.m_remoteMethod->Clone() : nullptr;
    }

    MessageHandlerId m_remoteObjectId;
    AutoPtr<IDelegate> m_remoteMethod;
};

}  // namespace HalynSystem
