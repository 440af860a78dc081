/*
 * Implements a two-lane message queue that owns its messages, together with the message envelope
 * and the event that wakes a consumer. Enqueue puts a message in a lane under the lock and then
 * sets the event; the timed Dequeue tries the lanes, waits on the event at most once and tries
 * again. Ownership passes to the queue on Enqueue and to the caller on Dequeue; what is left is
 * deleted by Clear, Close or the destructor.
 */
#include "halyn.system/MessageQueue.h"

#include <climits>

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

// ------------------------------------------------------------ message

MessageQueueMessage::MessageQueueMessage(const MessageHandlerId &id, uint32_t type, AutoPtr<Object> &data)
    : m_id(id), m_type(type), m_data(data) {}

MessageQueueMessage::~MessageQueueMessage() {}

// Gives the payload up to the caller, so the message's own destructor no longer deletes it.
AutoPtr<Object> MessageQueueMessage::TakeData() { return AutoPtr<Object>(m_data.Release()); }

String MessageQueueMessage::ToString() const {
    StringStream text;
    text << GetNameOfClass() << " m_id=" << m_id << " m_type=" << m_type << " m_data=" << m_data.ToString();
    return text.str();
}

// ------------------------------------------------------------ semaphore

IntraProcessSemaphoreImpl::IntraProcessSemaphoreImpl() : m_handle(nullptr) {
    // Without its event the queue's consumer could never be woken.
    HN_CHECK_FATAL(create_event(&m_handle) == 0, "create_event(&m_handle) == 0");
}

IntraProcessSemaphoreImpl::~IntraProcessSemaphoreImpl() {
    if (m_handle) delete_event(m_handle);
}

void IntraProcessSemaphoreImpl::Set() { set_event(m_handle); }

bool IntraProcessSemaphoreImpl::Wait(const TimeSpan &timeout) {
    // To the microsecond: the real-time loop waits for deadlines that fall
    // between whole milliseconds.
    int64_t us = -1;
    if (!timeout.IsInfinite()) {
        const int64_t t = timeout.GetTotalMicroseconds();
        // A negative timeout becomes 0, a plain poll, because -1 stands for an endless wait here:
        // -20 gives 0, 1500 stays 1500.
        us = t < 0 ? 0 : t;
    }
    return wait_event_us(m_handle, us) == 0;
}

String IntraProcessSemaphoreImpl::ToString() const {
    StringStream text;
    text << GetNameOfClass() << " m_handle=" << static_cast<const void *>(m_handle);
    return text.str();
}

IntraProcessSemaphore::IntraProcessSemaphore() : m_impl(new IntraProcessSemaphoreImpl) {}

IntraProcessSemaphore::~IntraProcessSemaphore() { delete m_impl; }

void IntraProcessSemaphore::Set() { m_impl->Set(); }

bool IntraProcessSemaphore::Wait(const TimeSpan &timeout) { return m_impl->Wait(timeout); }

String IntraProcessSemaphore::ToString() const { return m_impl->ToString(); }

// ------------------------------------------------------------ queue

MessageQueue::MessageQueue() : m_closed(false) {}

SmartPtr<MessageQueue> MessageQueue::Create() { return SmartPtr<MessageQueue>::FromNew(new MessageQueue); }

// Takes no lock, so no other thread may still be using the queue.
MessageQueue::~MessageQueue() {
    for (Lane &lane : m_lanes) {
        for (std::size_t i = 0; i < lane.size(); ++i) delete lane[i];
        lane.clear();
    }
}

void MessageQueue::Enqueue(Object *message, bool priority) {
    if (!message) return;
    {
        AutoLock hold(ThisLock());
        // With a closed queue message stays non-null, so it is deleted below once the lock is
        // released, and no consumer is woken.
        if (!m_closed) {
            m_lanes[priority ? 0 : 1].push_back(message);
            message = nullptr;
        }
    }
    if (message) {
        delete message;
        return;
    }
    m_signal.Set();
}

Object *MessageQueue::Dequeue() {
    AutoLock hold(ThisLock());
    // Lane 0 is emptied first, and each lane is first in, first out: A and B queued normally, then
    // C with priority, come out as C, A, B.
    for (Lane &lane : m_lanes) {
        if (lane.empty()) continue;
        Object *message = lane.front();
        lane.pop_front();
        return message;
    }
    return nullptr;
}

Object *MessageQueue::Dequeue(const TimeSpan &wait) {
    if (!HN_CHECK(wait.GetTotalMicroseconds() >= 0, "wait.GetTotalMicroseconds() >= 0")) {
        return nullptr;
    }
    if (Object *message = Dequeue()) return message;
    if (wait.IsZero()) return nullptr;
    // A single wait without a loop: a wake that finds the lanes empty returns null early, so null
    // does not prove that the whole wait has passed.
    m_signal.Wait(wait);
    return Dequeue();
}

Object *MessageQueue::Dequeue(const DateTime &until) {
    DateTime now = DateTime::GetTickCount();
    // A deadline already past returns null without looking at the lanes; one equal to now still
    // makes one try with a zero wait.
    if (until < now) return nullptr;
    return Dequeue(until - now);
}

void MessageQueue::Clear() { Drain(false); }

void MessageQueue::Close() { Drain(true); }

void MessageQueue::Drain(bool close) {
    // Messages own payloads whose destructors may do anything; none of them
    // runs under the queue's lock.
    Lane taken[2];
    {
        AutoLock hold(ThisLock());
        // Set in the same locked step that empties the lanes, so no message can slip in between.
        if (close) m_closed = true;
        for (int i = 0; i < 2; ++i) {
            for (std::size_t j = 0; j < m_lanes[i].size(); ++j) taken[i].push_back(m_lanes[i][j]);
            m_lanes[i].clear();
        }
    }
    for (Lane &lane : taken)
        for (std::size_t j = 0; j < lane.size(); ++j) delete lane[j];
}

bool MessageQueue::IsEmpty() const {
    AutoLock hold(ThisLock());
    return m_lanes[0].empty() && m_lanes[1].empty();
}

String MessageQueue::ToString() const {
    StringStream text;
    text << FreeThreadedObject::ToString();
    AutoLock hold(ThisLock());
    text << " m_objects=" << (unsigned long long)m_lanes[0].size();
    return text.str();
}

}  // namespace HalynSystem
