// What a log line costs: one the mask filters out (the common case on every
// hot path), and one that reaches a daily log file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "halyn.system/FileLogProvider.h"
#include "halyn.system/Log.h"

using namespace HalynSystem;

namespace {

void BM_LogLineMaskedOff(benchmark::State &state) {
    SetLogMask(LogError | LogWarning);
    int i = 0;
    for (auto _ : state) {
        HN_LOG(LogTrcMinor, "message " << i << " of " << 0.5);
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_LogLineMaskedOff);

int TracedMaskedOff(int x) {
    HN_TRACE(LogTrcMajor, HN_ARG(x));
    return x + 1;
}

void BM_TraceMaskedOff(benchmark::State &state) {
    SetLogMask(LogError | LogWarning);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(i = TracedMaskedOff(i));
}
BENCHMARK(BM_TraceMaskedOff);

void BM_LogLineFile(benchmark::State &state) {
    char folder[] = "/tmp/halyn-logbench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        FileLogProvider provider(folder, "bench", ".log");
        int i = 0;
        for (auto _ : state) {
            HN_LOG_ERROR("a line of about the usual length, number " << ++i);
        }
    }
    std::system((std::string("rm -rf ") + folder).c_str());
}
BENCHMARK(BM_LogLineFile);

}  // namespace
