// The bounded event FIFO and the event builder.
#include "UaEvents.h"

#include "UaLog.h"
#include "UaSystem.h"
#include "UaTransactions.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

EventQueue::EventQueue()
{
    m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EventQueue::~EventQueue()
{
    for (eXosip_event_t *e : m_events) {
        eXosip_event_free(e);
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool EventQueue::Push(eXosip_event_t *evt)
{
    if (evt == nullptr) {
        return false;
    }
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_closed && m_events.size() < kMaxQueuedEvents) {
            m_events.push_back(evt);
            uint64_t one = 1;
            while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
            }
            return true;
        }
        dropped = ++m_dropped;
    }
    int type = evt->type;
    eXosip_event_free(evt);
    UaLog(LogKind::EventQueueFull, 1, "event %d dropped: %zu events wait to be read (%llu dropped so far)", type,
          kMaxQueuedEvents, static_cast<unsigned long long>(dropped));
    return false;
}

eXosip_event_t *EventQueue::Pop(int waitMs)
{
    int64_t deadline = NowMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_closed) {
                return nullptr;
            }
            if (!m_events.empty()) {
                eXosip_event_t *e = m_events.front();
                m_events.pop_front();
                if (m_events.empty()) {
                    uint64_t v;
                    while (read(m_fd, &v, sizeof v) < 0 && errno == EINTR) {
                    }
                }
                return e;
            }
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            return nullptr;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            UaLog(LogKind::SystemCall, 0, "poll on the event fd failed: %s", strerror(errno));
            return nullptr;
        }
    }
}

void EventQueue::Close()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = true;
    uint64_t one = 1;
    // Left readable for good: every waiter's poll returns at once.
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

size_t EventQueue::Size() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_events.size();
}

uint64_t EventQueue::Dropped() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_dropped;
}

eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                         const osip_message_t *response)
{
    auto *evt = static_cast<eXosip_event_t *>(osip_malloc(sizeof(eXosip_event_t)));
    if (evt == nullptr) {
        return nullptr;
    }
    std::memset(evt, 0, sizeof *evt);
    evt->type = type;
    if (ctx != nullptr) {
        evt->tid = ctx->tid;
        evt->rid = ctx->rid;
        evt->cid = ctx->cid;
        evt->did = ctx->did;
        evt->sid = ctx->sid;
        evt->nid = ctx->nid;
    }
    if (request != nullptr && osip_message_clone(request, &evt->request) != 0) {
        evt->request = nullptr;
    }
    if (response != nullptr && osip_message_clone(response, &evt->response) != 0) {
        evt->response = nullptr;
    }
    if (response != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%d %s", response->status_code,
                 response->reason_phrase != nullptr ? response->reason_phrase : "");
    } else if (request != nullptr && request->sip_method != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%s", request->sip_method);
    }
    return evt;
}

} // namespace Ua
} // namespace HalynZoRed
