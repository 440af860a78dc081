// The statistics' cost per dispatch: one row into an aggregator holding 255
// buckets plus the bucket check before the dispatch, against a bare
// dispatch of the same request through the same table (empty aggregator, a
// handler that does nothing).
#include <benchmark/benchmark.h>

#include "halyn.api/CommandHandler.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MessageRouter.h"
#include "halyn/halyn.h"

using HalynApi::CommandHandler;

namespace {

void Nothing(CommandHandler *, hn_req_base *) {}

// An existing key: the count stays at 255, below the bound, every time.
void OneRow(CommandHandler *handler, hn_req_base *) {
    handler->GetEventAggregator()->Add(HalynSystem::DateTime::FromSeconds(1577836810), "sip:u@x", "evt_0", 0, "",
                                       HalynSystem::TimeSpan());
}

struct Setup {
    hn_req_connector_create *request = nullptr;
    HalynSystem::SmartPtr<CommandHandler> handler;
    Setup() {
        HalynSystem::MessageRouter::Get()->CreateStaApartment();
        hn_req_connector_create_create(&request);
        handler = CommandHandler::Create(HalynSystem::MessageHandlerId::GetNextId());
    }
    ~Setup() {
        handler = HalynSystem::SmartPtr<CommandHandler>();
        destroy_req(&request->base);
    }
};

void BM_BareDispatch(benchmark::State &state) {
    Setup s;
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &Nothing);
    for (auto _ : state) s.handler->ProcessRequestReal(&s.request->base);
    benchmark::DoNotOptimize(s.handler->GetEventAggregator()->GetTotalBuckets());
}
BENCHMARK(BM_BareDispatch);

void BM_RowAndCheckAt255Buckets(benchmark::State &state) {
    Setup s;
    for (int i = 0; i < 255; ++i)
        s.handler->GetEventAggregator()->Add(HalynSystem::DateTime::FromSeconds(1577836810), "sip:u@x",
                                             ("evt_" + std::to_string(i)).c_str(), 0, "", HalynSystem::TimeSpan());
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &OneRow);
    for (auto _ : state) s.handler->ProcessRequestReal(&s.request->base);
    if (s.handler->GetEventAggregator()->GetTotalBuckets() != 255) state.SkipWithError("the bucket count moved");
}
BENCHMARK(BM_RowAndCheckAt255Buckets);

}  // namespace
