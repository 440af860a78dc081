#include "halyn.api/RenderLoop.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "halyn.system/Errors.h"
#include "halyn.system/MessageRouter.h"

using HalynSystem::Apartment;
using HalynSystem::SmartPtr;

namespace HalynApi {

SmartPtr<TimerBridge> TimerBridge::Create(Function function, void *pointer) {
    return SmartPtr<TimerBridge>::FromNew(new TimerBridge(function, pointer));
}

TimerBridge::TimerBridge(Function function, void *pointer) : m_function(function), m_pointer(pointer) {
    if (HalynSystem::MessageRouter::IsActive()) m_apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (m_apartment)
        m_apartment->_EventRealTimeTimerExpired(kListenerKey)
            .AddEventListener(&TimerBridge::OnRealTimeTimerExpired, this);
}

TimerBridge::~TimerBridge() {
    if (m_apartment)
        m_apartment->_EventRealTimeTimerExpired(kListenerKey)
            .RemoveEventListener(&TimerBridge::OnRealTimeTimerExpired, this);
}

void TimerBridge::OnRealTimeTimerExpired(const Apartment::EventRealTimeTimerExpired::args_t &) {
    if (m_function) m_function(m_pointer);
}

namespace {

// Pairs are immutable once published, so the tick reads callback and handle
// of one pair. Replaced pairs are kept: a tick may still be inside one.
struct RenderPair {
    RenderCallback callback;
    void *handle;
};
std::atomic<const RenderPair *> g_pair{nullptr};
std::mutex g_pairsLock;
std::deque<RenderPair> *g_pairs = nullptr;  // never freed: ticks may read any

void Publish(RenderCallback callback, void *handle) {
    if (!callback) {
        g_pair.store(nullptr, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> guard(g_pairsLock);
    if (!g_pairs) g_pairs = new std::deque<RenderPair>();
    g_pairs->push_back(RenderPair{callback, handle});
    g_pair.store(&g_pairs->back(), std::memory_order_release);
}

// Fresh locations each tick; what the callback leaves there is ignored.
void RenderTick(void *) {
    const RenderPair *p = g_pair.load(std::memory_order_acquire);
    if (!p) return;
    void *pointer;
    int value1, value2;
    p->callback(p->handle, &pointer, &value1, &value2);
}

// The process's render apartment, made by the first thread that renders.
struct RenderThread {
    pthread_t thread;
    HalynSystem::ApartmentId id;
    SmartPtr<Apartment> apartment;
    SmartPtr<TimerBridge> bridge;
};
std::mutex g_threadLock;
RenderThread *g_render = nullptr;  // kept for the process's life
std::atomic<bool> g_running{false};

// On the render thread. A library shutdown since the last run has forgotten
// the apartment (and told it to quit): the thread becomes one again.
bool Prepare() {
    std::lock_guard<std::mutex> guard(g_threadLock);
    SmartPtr<HalynSystem::MessageRouter> router = HalynSystem::MessageRouter::Get();
    if (g_render && !pthread_equal(g_render->thread, pthread_self())) return false;
    if (g_render && !router->GetApartment(g_render->id).IsNull()) return true;
    if (!g_render) {
        g_render = new RenderThread();
        g_render->thread = pthread_self();
    }
    g_render->bridge = nullptr;
    g_render->id = router->CreateStaApartment();
    g_render->apartment = router->GetApartment(g_render->id);
    if (g_render->apartment.IsNull()) return false;
    g_render->bridge = TimerBridge::Create(&RenderTick, nullptr);
    return true;
}

}  // namespace

int RenderAudioFromThisThread(RenderCallback callback, void *handle) {
    if (!callback) return HalynSystem::kResultInvalidArgument;
    if (!Prepare()) return HalynSystem::kResultOperationFailed;
    Publish(callback, handle);
    SmartPtr<Apartment> apartment = g_render->apartment;
    apartment->SetRealtime(true);
    g_running.store(true);
    // Without the clean-up of Run: the apartment stays usable for the next
    // call on this thread.
    apartment->RunNoCleanup();
    g_running.store(false);
    apartment->SetRealtime(false);
    return 0;
}

void StopRenderAudioFromThisThread() {
    {
        std::lock_guard<std::mutex> guard(g_threadLock);
        // Only the render apartment: another apartment of the application's
        // thread is none of the render loop's business.
        if (g_render && g_running.load() && pthread_equal(g_render->thread, pthread_self()))
            g_render->apartment->Quit();
    }
    Publish(nullptr, nullptr);
}

}  // namespace HalynApi
