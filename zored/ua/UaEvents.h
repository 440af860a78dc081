// The event FIFO between the SIP thread and the application. It has its own
// small lock and wakes a waiting reader only; it is held by shared pointer so that a thread
// waiting in eXosip_event_wait keeps it alive while eXosip_quit runs on
// another thread (the wait then ends at once with no event).
#pragma once

#include "zored.ua/eXosip.h"

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace HalynZoRed {
namespace Ua {

// Events waiting for the application are bounded: past this many, new ones
// are dropped (freed, counted and logged) until the application reads.
constexpr size_t kMaxQueuedEvents = HALYN_UA_MAX_QUEUED_EVENTS;

class EventQueue {
public:
    EventQueue();
    ~EventQueue();  // frees what is still queued
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    bool Ok() const { return true; }
    // Takes the event; false (and the event freed) when the queue is full or
    // closed. Without wakeReader a waiting reader is left for WakeReader.
    bool Push(eXosip_event_t *evt, bool wakeReader = true);
    void WakeReader();
    // Waits up to waitMs; null when none or once closed.
    eXosip_event_t *Pop(int waitMs);
    // Wakes every waiter and refuses further events.
    void Close();
    size_t Size() const;
    uint64_t Dropped() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<eXosip_event_t *> m_events;
    int m_waiters = 0;
    bool m_closed = false;
    uint64_t m_dropped = 0;
};

// An event of type for the ids of a transaction, with clones of the messages.
struct TxContext;
eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                         const osip_message_t *response);
// The same with messages handed over instead of copied (null when not given).
eXosip_event_t *NewEventTaking(eXosip_event_type_t type, const TxContext *ctx, osip_message_t *request,
                               osip_message_t *response);

}  // namespace Ua
}  // namespace HalynZoRed
