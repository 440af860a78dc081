// Sorted-vector Map: lookups among 1,000 entries, and building then searching
// maps of the sizes the registries and tables reach.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "halyn.system/Map.h"
#include "halyn.system/String.h"

using namespace HalynSystem;

namespace {

// Times searches and inserts with keys that come out of order, so building a map does not merely
// append to its sorted storage. The keys are made before the timed loops, keeping their formatting
// out of the figures. Because 7919 shares no factor with 100000, indexes from 0 to 99999 give
// distinct keys: 1 gives user007919 and 13 gives user002947.
String Key(int i) {
    char text[48];
    std::snprintf(text, sizeof text, "sip:user%06d@example.com", i * 7919 % 100000);
    return String(text);
}

void BM_MapLookup1000String(benchmark::State &state) {
    Map<String, int> map;
    Vector<String> keys;
    for (int i = 0; i < 1000; ++i) {
        keys.push_back(Key(i));
        map.insert(MakePair(keys.back(), i));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.bsearch(keys.at(i), 0, map.size()));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_MapLookup1000String);

void BM_MapLookup1000UInt(benchmark::State &state) {
    Map<unsigned int, int> map;
    // The product wraps modulo 2^32, and the odd multiplier keeps the keys distinct: 1 gives
    // 2654435761, 2 gives 1013904226, so they arrive unsorted.
    for (unsigned int i = 0; i < 1000; ++i) map.insert(MakePair(i * 2654435761u, 1));
    unsigned int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.bsearch(i * 2654435761u, 0, map.size()));
        i = (i + 1) % 1000;
    }
}
BENCHMARK(BM_MapLookup1000UInt);

// Inserts n shuffled keys into an empty map, then finds each once.
void BM_MapInsertFind(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Vector<String> keys;
    for (int i = 0; i < n; ++i) keys.push_back(Key(i));
    for (auto _ : state) {
        Map<String, int> map;
        for (int i = 0; i < n; ++i) map.insert(MakePair(keys.at(i), i));
        std::size_t found = 0;
        // bsearch answers map.size() for a missing key, so found should reach n; summing it keeps
        // the searches from being optimised away.
        for (int i = 0; i < n; ++i) found += map.bsearch(keys.at(i), 0, map.size()) != map.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapInsertFind)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
