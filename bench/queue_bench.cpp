// Messages between apartments: the time from RouteMessageToHandler on one
// apartment's thread to the handler running on another (median and p99 as
// counters, in microseconds), the same there and back, and the cost of
// raising an event with 1, 2 and 8 listeners on both raise paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "halyn.system/Apartment.h"
#include "halyn.system/Box.h"
#include "halyn.system/CreateMessage.h"
#include "halyn.system/Event.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/platform.h"
#include "halyn.system/SdkConfig.h"

#include "bench_percentile.h"

using namespace HalynSystem;

namespace {

typedef Box<uint64_t> Stamp;

// Handles stamped messages: records the latency, then either signals the
// benchmark thread or sends the stamp back to a peer.
class LatencyHandler : public MessageHandler {
public:
    LatencyHandler(std::vector<double> *latencies, std::atomic<uint64_t> *done)
        : m_latencies(latencies), m_done(done) {}
    void OnHandleMessage(uint32_t, Object &data) override {
        uint64_t stamp = static_cast<Stamp &>(data).GetValue();
        if (m_peer.IsValid()) {
            AutoPtr<Object> back(new Stamp(stamp));
            MessageRouter::Get()->RouteMessageToHandler(m_peer, MessageTypeOneWay, back);
            return;
        }
        m_latencies->push_back(double(get_tick_count() - stamp));
        m_done->fetch_add(1, std::memory_order_release);
    }

    std::vector<double> *m_latencies;
    std::atomic<uint64_t> *m_done;
    MessageHandlerId m_peer;
};

class CreateLatencyHandler : public IBoundCreateDelegate {
public:
    CreateLatencyHandler(std::vector<double> *latencies, std::atomic<uint64_t> *done, MessageHandlerId peer)
        : m_latencies(latencies), m_done(done), m_peer(peer) {}
    IBoundCreateDelegate *Clone() const override { return new CreateLatencyHandler(m_latencies, m_done, m_peer); }
    void Execute(const CreateMessage &m) const override {
        SmartPtr<LatencyHandler> h = SmartPtr<LatencyHandler>::FromNew(new LatencyHandler(m_latencies, m_done));
        h->m_peer = m_peer;
        SmartPtr<MessageRouter> router = MessageRouter::Get();
        router->RegisterHandler(m.GetRemoteObjectId(), h.Get());
        router->GetCurrentApartment()->SetLocalData("bench", "handler", h);
    }

    std::vector<double> *m_latencies;
    std::atomic<uint64_t> *m_done;
    MessageHandlerId m_peer;
};

// roundTrip false: the benchmark thread (an apartment of its own) posts to a
// handler on a router-made apartment. true: that handler sends the stamp on
// to a second apartment, whose handler sends it back to the first thread.
void RunLatency(benchmark::State &state, bool roundTrip) {
    SmartPtr<MessageRouter> router = MessageRouter::Get();
    router->CreateStaApartment();
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    std::atomic<uint64_t> done(0);

    // The final handler lives on the benchmark thread's apartment for the
    // round trip, so the reply is counted where it was sent from.
    SmartPtr<LatencyHandler> home = SmartPtr<LatencyHandler>::FromNew(new LatencyHandler(&latencies, &done));
    MessageHandlerId homeId = MessageHandlerId::GetNextId();
    router->RegisterHandler(homeId, home.Get());
    SmartPtr<Apartment> self = router->GetCurrentApartment();

    ApartmentId far = router->CreateStaApartmentThreadNamed("bench far", false, 0, -1);
    MessageHandlerId target =
        router->CreateObject(far, CreateLatencyHandler(&latencies, &done, roundTrip ? homeId : MessageHandlerId()));

    uint64_t expected = 0;
    for (auto _ : state) {
        AutoPtr<Object> stamp(new Stamp(get_tick_count()));
        router->RouteMessageToHandler(target, MessageTypeOneWay, stamp);
        ++expected;
        if (roundTrip) {
            // One message at a time: RunMessages would wait for a next one.
            bool quit = false;
            while (done.load(std::memory_order_acquire) < expected)
                if (Object *m = self->GetNextMessage(TimeSpan::FromMilliseconds(1)))
                    self->ProcessSingleMessage(m, quit);
        } else {
            while (done.load(std::memory_order_acquire) < expected) std::this_thread::yield();
        }
    }
    state.counters["p50_us"] = Percentile(latencies, 0.50);
    state.counters["p99_us"] = Percentile(latencies, 0.99);
    router->UnregisterHandler(homeId);
    router->QuitAll();
    router->WaitAll();
    router->DeleteStaApartment();
    router = nullptr;
    MessageRouter::DestroyInstance();
}

void BM_QueuePostToHandle(benchmark::State &state) { RunLatency(state, false); }
BENCHMARK(BM_QueuePostToHandle)->UseRealTime()->MinTime(2.0);

void BM_QueueRoundTrip(benchmark::State &state) { RunLatency(state, true); }
BENCHMARK(BM_QueueRoundTrip)->UseRealTime()->MinTime(2.0);

class Sender : public SharedStaObject {};
class Listener : public SharedStaObject {
public:
    void OnEvent(const Event<SmartPtr<Sender>, int>::args_t &args) { m_sum += args.GetArgs(); }
    long m_sum = 0;
};

// range(0): listeners; range(1): processing-mode word (1 full raise, 2 plain).
void BM_EventRaise(benchmark::State &state) {
    uint32_t saved = g_hn_sdk_config.processing_mode;
    g_hn_sdk_config.processing_mode = uint32_t(state.range(1));
    SmartPtr<Sender> sender = SmartPtr<Sender>::FromNew(new Sender);
    Event<SmartPtr<Sender>, int> event;
    std::vector<SmartPtr<Listener>> listeners;
    for (int i = 0; i < state.range(0); ++i) {
        listeners.push_back(SmartPtr<Listener>::FromNew(new Listener));
        event.AddEventListener(&Listener::OnEvent, listeners.back().Get());
    }
    for (auto _ : state) event.RaiseRealTimeEvent(sender, 1);
    benchmark::DoNotOptimize(listeners.front()->m_sum);
    for (auto &l : listeners) event.RemoveEventListener(&Listener::OnEvent, l.Get());
    g_hn_sdk_config.processing_mode = saved;
}
BENCHMARK(BM_EventRaise)->ArgsProduct({{1, 2, 8}, {1, 2}});

}  // namespace
