// Building long texts with the string builder: 20-byte pieces appended until
// the text reaches the size given. The builder reserves geometrically, so the
// time per byte stays flat as the text grows (String::append on its own grows
// exactly and would copy the whole text on every piece).
#include <benchmark/benchmark.h>

#include "halyn.system/StringStream.h"

using HalynSystem::String;
using HalynSystem::StringStream;

namespace {

const char kPiece[] = "0123456789abcdefghij";

void BM_StringStreamBuild(benchmark::State &state) {
    const size_t pieces = static_cast<size_t>(state.range(0)) / 20;
    for (auto _ : state) {
        StringStream s;
        for (size_t i = 0; i < pieces; ++i) s.Write(kPiece, 20u);
        String text = s.str();
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pieces * 20));
}
BENCHMARK(BM_StringStreamBuild)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_StringStreamBuild1MiB(benchmark::State &state) {
    for (auto _ : state) {
        StringStream s;
        for (size_t i = 0; i < (1u << 20) / 20; ++i) s << kPiece;
        benchmark::DoNotOptimize(s.str().length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ((1 << 20) / 20 * 20));
}
BENCHMARK(BM_StringStreamBuild1MiB)->Unit(benchmark::kMicrosecond);

// Mixed numbers and texts, as log lines and traces are assembled.
void BM_StringStreamLogLine(benchmark::State &state) {
    for (auto _ : state) {
        StringStream s;
        s << "session=" << 42u << " state=" << 3 << " level=" << 0.75 << " uri=" << String("sip:user@example.com");
        benchmark::DoNotOptimize(s.str().length());
    }
}
BENCHMARK(BM_StringStreamLogLine);

}  // namespace
