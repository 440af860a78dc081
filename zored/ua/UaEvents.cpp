// The bounded event FIFO and the event builder.
#include "UaEvents.h"

#include "UaCore.h"
#include "UaLog.h"
#include "UaSystem.h"
#include "UaTransactions.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

EventQueue::EventQueue() = default;

EventQueue::~EventQueue() {
    for (eXosip_event_t *e : m_events) {
        eXosip_event_free(e);
    }
}

bool EventQueue::Push(eXosip_event_t *evt, bool wakeReader) {
    if (evt == nullptr) {
        return false;
    }
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_closed && m_events.size() < kMaxQueuedEvents) {
            m_events.push_back(evt);
            if (wakeReader && m_waiters > 0) {
                m_ready.notify_one();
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

void EventQueue::WakeReader() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_waiters > 0 && !m_events.empty()) {
        m_ready.notify_one();
    }
}

eXosip_event_t *EventQueue::Pop(int waitMs) {
    std::unique_lock<std::mutex> g(m_lock);
    if (m_events.empty() && !m_closed && waitMs > 0) {
        ++m_waiters;
        m_ready.wait_for(g, std::chrono::milliseconds(waitMs), [this] { return m_closed || !m_events.empty(); });
        --m_waiters;
    }
    if (m_closed || m_events.empty()) {
        return nullptr;
    }
    eXosip_event_t *e = m_events.front();
    m_events.pop_front();
    return e;
}

void EventQueue::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = true;
    m_ready.notify_all();
}

size_t EventQueue::Size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events.size();
}

uint64_t EventQueue::Dropped() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dropped;
}

namespace {
void Describe(eXosip_event_t *evt, const osip_message_t *request, const osip_message_t *response);
}

eXosip_event_t *NewEvent(eXosip_event_type_t type, const TxContext *ctx, const osip_message_t *request,
                         const osip_message_t *response) {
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
    // An event the full queue will drop goes without copies: what the
    // application never takes is not built.
    Core *core = GetCore();
    bool dropped = (request != nullptr || response != nullptr) && core != nullptr && core->EventsFull();
    if (!dropped && request != nullptr && osip_message_clone(request, &evt->request) != 0) {
        evt->request = nullptr;
    }
    if (!dropped && response != nullptr && osip_message_clone(response, &evt->response) != 0) {
        evt->response = nullptr;
    }
    Describe(evt, request, response);
    return evt;
}

eXosip_event_t *NewEventTaking(eXosip_event_type_t type, const TxContext *ctx, osip_message_t *request,
                               osip_message_t *response) {
    eXosip_event_t *evt = NewEvent(type, ctx, nullptr, nullptr);
    if (evt == nullptr) {
        osip_message_free(request);
        osip_message_free(response);
        return nullptr;
    }
    evt->request = request;
    evt->response = response;
    Describe(evt, request, response);
    return evt;
}

namespace {
void Describe(eXosip_event_t *evt, const osip_message_t *request, const osip_message_t *response) {
    if (response != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%d %s", response->status_code,
                 response->reason_phrase != nullptr ? response->reason_phrase : "");
    } else if (request != nullptr && request->sip_method != nullptr) {
        snprintf(evt->textinfo, sizeof evt->textinfo, "%s", request->sip_method);
    }
}
}  // namespace

}  // namespace Ua
}  // namespace HalynZoRed
