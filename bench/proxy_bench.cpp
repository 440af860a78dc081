// Cross-apartment calls through an ObjectProxy: one Begin/End round trip at a
// time between two apartments (median and p99 in microseconds, calls per
// second), and calls per second and per-call cost with 64 or 1,024 calls in
// flight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "halyn.system/Apartment.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Box.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/platform.h"

#include "bench_percentile.h"

using namespace HalynSystem;

namespace {

typedef Box<int> IntBox;

// The remote object: a value-returning method, the usual kind of call.
class Adder : public InvokableObject {
    HALYN_CLASS_NAME(Adder, InvokableObject)

public:
    static SmartPtr<Adder> Create(const MessageHandlerId &id) { return SmartPtr<Adder>::FromNew(new Adder(id)); }
    MethodResult<AutoPtr<IntBox>> Add(int a, int b) {
        return MethodResult<AutoPtr<IntBox>>(AutoPtr<IntBox>(new IntBox(a + b)));
    }

private:
    explicit Adder(const MessageHandlerId &id) : InvokableObject(id) {}
};

// Counts completions on the calling apartment; stops the message pump once
// the awaited number has come back.
class Completions : public SharedStaObject {
    HALYN_CLASS_NAME(Completions, SharedStaObject)

public:
    static SmartPtr<Completions> Create() { return SmartPtr<Completions>::FromNew(new Completions); }
    void OnDone(const AsyncResultPtr &) {
        if (++done >= awaited) stop = true;
    }
    AsyncCallbackPtr Callback() { return AsyncCallbackAdapter<Completions>::Create(this, &Completions::OnDone); }

    uint64_t done = 0;
    uint64_t awaited = 0;
    bool stop = false;
};

// The benchmark thread is apartment A and holds the proxy; the object lives
// on apartment B. Each iteration begins `batch` calls, runs A's messages
// until all have returned, and ends them.
void RunCalls(benchmark::State &state, int batch) {
    SmartPtr<MessageRouter> router = MessageRouter::Get();
    router->CreateStaApartment();
    SmartPtr<Apartment> self = router->GetCurrentApartment();
    ApartmentId far = router->CreateStaApartmentThreadNamed("bench target", false, 0, -1);
    ObjectProxyPtr proxy = ObjectProxy::Create<Adder>(far);
    SmartPtr<Completions> completions = Completions::Create();
    AsyncCallbackPtr callback = completions->Callback();

    std::vector<double> latencies;
    if (batch == 1) latencies.reserve(1 << 20);
    std::vector<AsyncResultPtr> pending(batch);
    int64_t wrong = 0;
    for (auto _ : state) {
        uint64_t started = get_tick_count();
        completions->awaited += uint64_t(batch);
        completions->stop = false;
        for (int i = 0; i < batch; ++i)
            pending[i] = proxy->BeginInvokeOther(CallWithReturn(&Adder::Add, i, 1), callback, SharedStaObjectPtr());
        while (!completions->stop) self->RunMessages(completions->stop, TimeSpan::FromMilliseconds(100));
        for (int i = 0; i < batch; ++i) {
            MethodResult<ObjectPtr> result = proxy->EndInvokeOther(pending[i]);
            IntBox *sum = dynamic_cast<IntBox *>(result.GetValue().Get());
            if (!sum || sum->GetValue() != i + 1) ++wrong;
            pending[i] = nullptr;
        }
        if (batch == 1) latencies.push_back(double(get_tick_count() - started));
    }
    if (wrong) state.SkipWithError("a call returned a wrong value");
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
    // Seconds per call: completing one must not cost more the more calls
    // are in flight (compare the batch sizes).
    state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * batch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (batch == 1) {
        state.counters["p50_us"] = Percentile(latencies, 0.50);
        state.counters["p99_us"] = Percentile(latencies, 0.99);
    }

    callback = nullptr;
    completions = nullptr;
    proxy = nullptr;  // the release travels to B before B quits
    router->QuitAll();
    router->WaitAll();
    router->DeleteStaApartment();
    self = nullptr;
    router = nullptr;
    MessageRouter::DestroyInstance();
}

void BM_CrossApartmentCall(benchmark::State &state) { RunCalls(state, 1); }
BENCHMARK(BM_CrossApartmentCall)->UseRealTime()->MinTime(2.0);

void BM_CrossApartmentCallBatch(benchmark::State &state) { RunCalls(state, int(state.range(0))); }
BENCHMARK(BM_CrossApartmentCallBatch)->Arg(64)->Arg(1024)->UseRealTime()->MinTime(2.0);

}  // namespace
