// The identity hash and Base64 at the sizes the library sees: URIs and
// packet-sized buffers; key lists and crash reports.
#include "halyn.system/Crypt.h"
#include "halyn/hn_util.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_hashlittle(benchmark::State &state) {
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)) + 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
    const unsigned char *p = data.data() + 1;  // unaligned, as text inside a packet is
    for (auto _ : state) benchmark::DoNotOptimize(hashlittle(p, data.size() - 1, 0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_hashlittle)->Arg(16)->Arg(1024);

HalynSystem::String Payload(size_t n) {
    std::vector<char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    return HalynSystem::String(bytes.data(), n);
}

void BM_Base64(benchmark::State &state) {
    const HalynSystem::String data = Payload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(HalynSystem::Base64Encode(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64)->Arg(1 << 10)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State &state) {
    const HalynSystem::String text = HalynSystem::Base64Encode(Payload(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(HalynSystem::Base64Decode(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
