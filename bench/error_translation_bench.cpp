// Translating internal error numbers, across every code of the tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "halyn.api/CommandHandler.h"

namespace {

void BM_TranslateErrorCodes(benchmark::State &state) {
    std::vector<int> codes;
    for (int c = 2990; c <= 3100; ++c) codes.push_back(c);
    for (int c : {0, 404, 10006, 10007, 20200, 21600, 30000, 30013}) codes.push_back(c);
    for (int c = 60000; c <= 60020; ++c) codes.push_back(c);
    for (auto _ : state) {
        for (int c : codes) {
            HalynSystem::String text;
            benchmark::DoNotOptimize(HalynApi::CommandHandler::TranslateErrorCodes(c, text));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}
BENCHMARK(BM_TranslateErrorCodes);

}  // namespace
