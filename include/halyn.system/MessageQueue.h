// The message queue of an apartment: two lanes, priority and normal, filled
// from any thread under the queue's lock and drained by the apartment's own
// thread, which sleeps on the queue's semaphore while both lanes are empty.
// The priority lane is always emptied first; each lane is first in, first out.
#pragma once

#include <cstdint>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

// The one numbering of message types in the system. Call, return and one-way
// messages are addressed to a registered handler; the others carry handler
// id 0 and are handled by the apartment itself.
enum MessageType : uint32_t {
    MessageTypeQuit = 1,         // priority; no payload
    MessageTypeCall = 2,         // CallMessage
    MessageTypeReturn = 3,       // ReturnMessage
    MessageTypeCreate = 4,       // CreateMessage
    MessageTypeOneWay = 5,       // OneWayMessage, event binding and raising
    MessageTypePowerOn = 6,      // the system has powered on
    MessageTypePowerOff = 7,     // the system is going to sleep
    MessageTypeInvokeLater = 8,  // priority; a cloned IDelegateNoArgs
    MessageTypeDeviceAdded = 9,  // the audio device list changed
    MessageTypeDeviceRemoved = 10,
};

// A payload that wants to hear when its message is dropped because no
// handler is registered under the message's id (the apartment tells it on its
// own thread, after releasing its locks, just before deleting the message).
class IUndeliveredNotice {
public:
    virtual void OnUndelivered(uint32_t messageType) = 0;

protected:
    virtual ~IUndeliveredNotice() {}
};

// One queued message: the handler id it is for, its type and its payload.
// Used by one thread at a time: the producer until Enqueue, then the
// consuming apartment.
class MessageQueueMessage : public Object {
    HALYN_CLASS_NAME(MessageQueueMessage, Object)

    // Takes the payload out of data, which is left null.
    MessageQueueMessage(const MessageHandlerId &id, uint32_t type, AutoPtr<Object> &data);
    ~MessageQueueMessage() override;

    const MessageHandlerId &GetId() const { return m_id; }
    uint32_t GetType() const { return m_type; }
    // The payload; the message keeps ownership.
    AutoPtr<Object> &GetData() { return m_data; }
    // The payload, owned by the result; the message keeps none.
    AutoPtr<Object> TakeData();

    // The class name, " m_id=", " m_type=" and " m_data=" with their values.
    String ToString() const override;

private:
    MessageHandlerId m_id;
    uint32_t m_type;
    AutoPtr<Object> m_data;
};

class IntraProcessSemaphoreImpl : public Object {
    HALYN_CLASS_NAME(IntraProcessSemaphoreImpl, Object)

    IntraProcessSemaphoreImpl();
    ~IntraProcessSemaphoreImpl() override;
    IntraProcessSemaphoreImpl(const IntraProcessSemaphoreImpl &) = delete;
    IntraProcessSemaphoreImpl &operator=(const IntraProcessSemaphoreImpl &) = delete;

    void Set();
    bool Wait(const TimeSpan &timeout);
    // The class name, " m_handle=" and the handle.
    String ToString() const override;

private:
    void *m_handle;  // an auto-reset platform event
};

// An auto-reset signal: a Set wakes the thread waiting at that moment or, when
// none waits, ends the next wait at once, so a single consumer never misses a
// wake-up. Any thread may Set.
class IntraProcessSemaphore : public Object {
    HALYN_CLASS_NAME(IntraProcessSemaphore, Object)

    IntraProcessSemaphore();
    ~IntraProcessSemaphore() override;
    IntraProcessSemaphore(const IntraProcessSemaphore &) = delete;
    IntraProcessSemaphore &operator=(const IntraProcessSemaphore &) = delete;

    void Set();
    // The infinite span waits without limit; otherwise whole milliseconds
    // (below 1 ms is 0). True when set, false on time-out.
    bool Wait(const TimeSpan &timeout);
    String ToString() const override;

private:
    IntraProcessSemaphoreImpl *m_impl;
};

// Any number of threads enqueue; one thread (the owning apartment's) dequeues.
class MessageQueue : public FreeThreadedObject {
    HALYN_CLASS_NAME(MessageQueue, FreeThreadedObject)

    static SmartPtr<MessageQueue> Create();
    ~MessageQueue() override;

    // Takes ownership of the message and wakes the consumer. On a closed
    // queue the message is deleted at once (outside the lock), so a call
    // that waits for a reply hears at once that nobody will run it.
    void Enqueue(Object *message, bool priority);
    // The first priority message, else the first normal one; null when both
    // lanes are empty. Ownership passes to the caller. Never blocks.
    Object *Dequeue();
    // As above, waiting up to wait (at least 1 ms) when both lanes are empty;
    // null on time-out or after a wake-up whose message was already taken. A
    // negative wait is reported and gives null.
    Object *Dequeue(const TimeSpan &wait);
    // until on the tick clock: null at once when it has passed, else the
    // wait until then.
    Object *Dequeue(const DateTime &until);
    // Deletes every queued message (outside the queue's lock).
    void Clear();
    // As Clear, and from now on Enqueue deletes instead of queueing: for an
    // apartment whose loop has ended for good.
    void Close();
    bool IsEmpty() const;
    // The free-threaded text and " m_objects=" with the priority lane's size.
    String ToString() const override;

    // Default: 8 messages per lane without an allocation.
    static constexpr std::size_t kInlineMessages = 8;

private:
    MessageQueue();
    void Drain(bool close);

    typedef Vector<Object *, LessThan<Object *>, kInlineMessages> Lane;
    Lane m_lanes[2];  // 0 priority, 1 normal; owned
    bool m_closed;    // under the lock
    IntraProcessSemaphore m_signal;
};

}  // namespace HalynSystem
