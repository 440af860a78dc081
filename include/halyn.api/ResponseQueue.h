// The process-wide queue of responses and events for the application.
// Filled on the command handler's apartment, emptied by application threads;
// every member may be called from any thread. The notification callback runs
// on the queueing thread with no lock held, so it may take messages at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "halyn/hn_api_base.h"

namespace HalynApi {

class ResponseQueue {
public:
    typedef void (*Handler)(void *cookie);

    ResponseQueue();
    // Releases every message still queued, skipping empty entries.
    ~ResponseQueue();
    ResponseQueue(const ResponseQueue &) = delete;
    ResponseQueue &operator=(const ResponseQueue &) = delete;

    const char *GetNameOfClass() const { return "ResponseQueue"; }

    void SetHandlerAndCookie(Handler handler, void *cookie);
    // Takes the message over (it may be null) and clears the caller's pointer.
    void Enqueue(hn_message_base *&message);
    void Enqueue(hn_resp_base *&message);
    void Enqueue(hn_evt_base *&message);
    // The oldest entry; false when the queue is empty.
    bool Dequeue(hn_message_base *&message);
    // Waits on the signal: true when it was set (and is cleared now), false
    // after the time-out or once the queue is closed. A negative time-out
    // waits without limit; 0 only tests the signal.
    bool WaitForMessage(int64_t timeoutMs);
    std::size_t Size();
    // Shutdown: wakes every waiter for good.
    void Close();
    bool IsClosed();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    Handler m_handler = nullptr;
    void *m_cookie = nullptr;
    std::vector<hn_message_base *> m_messages;
    bool m_signal = false;
    bool m_closed = false;
    uint64_t m_generation = 0;
};

}  // namespace HalynApi
