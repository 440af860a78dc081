// The event FIFO between the SIP thread and the application. It has its own
// small lock and an event fd; it is held by shared pointer so that a thread
// waiting in eXosip_event_wait keeps it alive while eXosip_quit runs on
// another thread (the wait then ends at once with no event).
#pragma once

#include "zored/ua/eXosip.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace HalynZoRed {
namespace Ua {

// Events waiting for the application are bounded: past this many, new ones
// are dropped (freed, counted and logged) until the application reads.
constexpr size_t kMaxQueuedEvents = 1024;

class EventQueue {
public:
    EventQueue();
    ~EventQueue(); // frees what is still queued
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    bool Ok() const { return m_fd >= 0; }
    // Takes the event; false (and the event freed) when the queue is full or closed.
    bool Push(eXosip_event_t *evt);
    // Waits up to waitMs; null when none or once closed.
    eXosip_event_t *Pop(int waitMs);
    // Wakes every waiter and refuses further events.
    void Close();
    size_t Size() const;
    uint64_t Dropped() const;

private:
    mutable std::mutex m_lock;
    std::deque<eXosip_event_t *> m_events;
    int m_fd = -1;
    bool m_closed = false;
    uint64_t m_dropped = 0;
};

// An event of type for the ids of a transaction, with clones of the messages.
struct TxContext;
eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                         const osip_message_t *response);

} // namespace Ua
} // namespace HalynZoRed
