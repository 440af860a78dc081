#include "halyn.api/ResponseQueue.h"

#include <chrono>

#include "halyn/hn_api_events.h"

namespace HalynApi {

ResponseQueue::ResponseQueue() { m_messages.reserve(8); }

ResponseQueue::~ResponseQueue() {
    // An empty entry marks an undispatchable request; what follows it is
    // still owned here and must not leak.
    for (hn_message_base *m : m_messages) {
        if (m) hn_destroy_message(m);
    }
}

void ResponseQueue::SetHandlerAndCookie(Handler handler, void *cookie) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = handler;
    m_cookie = cookie;
}

void ResponseQueue::Enqueue(hn_message_base *&message) {
    Handler handler;
    void *cookie;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(message);
        handler = m_handler;
        cookie = m_cookie;
        m_signal = true;
        ++m_generation;
    }
    m_changed.notify_all();
    message = nullptr;
    if (handler) handler(cookie);
}

void ResponseQueue::Enqueue(hn_resp_base *&message) {
    hn_message_base *m = reinterpret_cast<hn_message_base *>(message);
    message = nullptr;
    Enqueue(m);
}

void ResponseQueue::Enqueue(hn_evt_base *&message) {
    hn_message_base *m = reinterpret_cast<hn_message_base *>(message);
    message = nullptr;
    Enqueue(m);
}

bool ResponseQueue::Dequeue(hn_message_base *&message) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_messages.empty()) return false;
    message = m_messages.front();
    m_messages.erase(m_messages.begin());
    return true;
}

bool ResponseQueue::WaitForMessage(int64_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_closed) return false;
    if (m_signal) {
        m_signal = false;
        return true;
    }
    if (timeoutMs == 0) return false;
    uint64_t seen = m_generation;
    auto woken = [&] { return m_generation != seen || m_closed; };
    if (timeoutMs < 0) {
        m_changed.wait(guard, woken);
    } else if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), woken)) {
        return false;
    }
    if (m_closed) return false;
    m_signal = false;
    return true;
}

std::size_t ResponseQueue::Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.size();
}

void ResponseQueue::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool ResponseQueue::IsClosed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

}  // namespace HalynApi
