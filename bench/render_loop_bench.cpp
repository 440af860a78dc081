// The application render thread's 20 ms callback: the interval between
// consecutive calls over 10 s, p50 and p99 in microseconds, against a plain
// clock_nanosleep loop on absolute 20 ms deadlines in the same run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <vector>

#include "halyn/halyn.h"

#include "bench_percentile.h"

namespace {

constexpr int kTicks = 500;  // 10 s of 20 ms

struct Intervals {
    std::vector<double> us;
    std::chrono::steady_clock::time_point last;
    bool started = false;
    void Mark() {
        auto now = std::chrono::steady_clock::now();
        if (started) us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
        started = true;
    }
};

void Tick(void *handle, void **, int *, int *) {
    auto *in = static_cast<Intervals *>(handle);
    in->Mark();
    if (in->us.size() >= kTicks) hn_stop_render_audio_from_this_thread();
}

void Report(benchmark::State &state, const Intervals &in) {
    state.counters["p50_us"] = Percentile(in.us, 0.50);
    state.counters["p99_us"] = Percentile(in.us, 0.99);
    state.counters["max_us"] = Percentile(in.us, 1.0);
}

void BM_RenderCallbackInterval(benchmark::State &state) {
    Intervals in;
    for (auto _ : state) {
        in = Intervals();
        in.us.reserve(kTicks + 1);
        if (hn_render_audio_from_this_thread(&Tick, &in) != 0) state.SkipWithError("no render loop");
    }
    Report(state, in);
}
BENCHMARK(BM_RenderCallbackInterval)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClockNanosleepInterval(benchmark::State &state) {
    Intervals in;
    for (auto _ : state) {
        in = Intervals();
        in.us.reserve(kTicks + 1);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (in.us.size() < kTicks) {
            next.tv_nsec += 20000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            in.Mark();
        }
    }
    Report(state, in);
}
BENCHMARK(BM_ClockNanosleepInterval)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
