// The payload of a call message: which method of which remote object to run,
// and where its result goes back to. Built on the caller's thread, then
// touched only by the target apartment.
#pragma once

#include <cstdint>

#include "halyn.system/Errors.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MessageQueue.h"
#include "halyn.system/Object.h"

namespace HalynSystem {

class CallMessage : public Object, public IUndeliveredNotice {
    HALYN_CLASS_NAME(CallMessage, Object)

    // Keeps a clone of the delegate; the caller keeps its own.
    CallMessage(const MessageHandlerId &remoteObjectId, const IBoundCallDelegate &remoteMethod,
                const MessageHandlerId &localObjectId, const AsyncResultId &asyncResultId);
    // Copies clone the delegate again; they never expect a reply of their own.
    CallMessage(const CallMessage &other);
    CallMessage &operator=(const CallMessage &other);
    // A call that expects a reply and was never run sends ReturnMessage
    // (id, 3002) to its caller, so no result waits for ever on a target
    // that is gone or an apartment that quit.
    ~CallMessage() override;

    const MessageHandlerId &GetRemoteObjectId() const { return m_remoteObjectId; }
    const IBoundCallDelegate *GetRemoteMethod() const { return m_remoteMethod; }
    const MessageHandlerId &GetLocalObjectId() const { return m_localObjectId; }
    const AsyncResultId &GetAsyncResultId() const { return m_asyncResultId; }

    // Set by BeginInvokeOther only: the caller waits for a return message.
    void SetReplyExpected(bool expected) { m_replyExpected = expected; }
    bool GetReplyExpected() const { return m_replyExpected; }
    // The call reached its target (or its caller took the failure itself):
    // no reply on its behalf any more.
    void MarkDelivered() { m_replyExpected = false; }

    // Equal ids and the same delegate object.
    bool operator==(const CallMessage &other) const;

    // The Object text, " m_remoteObjectId=", " m_remoteMethod=" (the
    // delegate's address), " m_localObjectId=" and " m_asyncResultId=".
    String ToString() const override;

    // No handler took the call: the caller hears 3002 (kErrorInvalidState)
    // now, as every call whose target cannot be reached does.
    void OnUndelivered(uint32_t messageType) override;

private:
    void ReplyUnreachable();

    MessageHandlerId m_remoteObjectId;
    IBoundCallDelegate *m_remoteMethod;  // owned clone
    MessageHandlerId m_localObjectId;
    AsyncResultId m_asyncResultId;
    bool m_replyExpected;
};

}  // namespace HalynSystem
