// What a font set or change does to the audio tick: ticks of one 20 ms
// Process call each, a font change made on one of them (a first Init, an
// Update that rebuilds the engine, an Update that only retunes it). The
// lateness is how much longer the longest of the 15 ticks from the change on
// took than a steady tick (the 90th percentile of the ticks before the
// change and of the ticks after those 15, whichever is longer). Engines built within
// the call (offtick 0, as before) and beside the audio thread (offtick 1, as
// the voice-font transformer has them). Goal, off the tick: at most 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_percentile.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.voicefont.zelm/VoiceFont.h"

using namespace HalynVoiceFontZelm;

namespace {

std::string FullFont() {
    std::ifstream f(std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/voicefont/definition_full.xml");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Echo(double gain, int type) {
    return "<voicefont><void property=\"echo\"><void property=\"args\"><void index=\"0\"><float>" +
           std::to_string(gain) +
           "</float></void><void index=\"1\"><float>800</float></void></void>"
           "<void property=\"type\"><int>" +
           std::to_string(type) + "</int></void></void></voicefont>";
}

enum Change { kInit = 0, kRebuild = 1, kRetune = 2 };

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_FontChangeTickLateness(benchmark::State &state) {
    const Change change = Change(state.range(0));
    const uint32_t rate = uint32_t(state.range(1)), f = rate / 50;
    const bool offTick = state.range(2) != 0;
    const HalynCore::MediaFormat format(HalynCore::CodecTypeNone, rate, 16, 1);
    const HalynSystem::TimeSpan tick = HalynSystem::TimeSpan::FromMilliseconds(20);
    const std::string full = FullFont(), before = Echo(0.3, 1), rebuilt = full, retuned = Echo(0.5, 1);
    std::vector<double> late;
    for (auto _ : state) {
        VoiceFontPtr font = VoiceFont::Create();
        font->SetBuildOffTheTick(offTick);
        if (change != kInit && font->Init(before.c_str(), "", "", format, tick, false).Failed()) {
            state.SkipWithError("Init failed");
            return;
        }
        font->WaitForEngine(1000);
        std::vector<int16_t> frame(f);
        std::vector<double> steady, around;
        for (int t = 0; t < 60; ++t) {
            for (uint32_t i = 0; i < f; ++i) frame[i] = int16_t(6000.0 * std::sin(0.031 * double(t * f + i)));
            const auto start = std::chrono::steady_clock::now();
            if (t == 30) {
                if (change == kInit)
                    font->Init(full.c_str(), "", "", format, tick, false);
                else
                    font->Update((change == kRebuild ? rebuilt : retuned).c_str(), rate);
            }
            font->Process(frame.data(), format, f);
            const double took = Seconds(start);
            (t < 30 ? steady : around).push_back(took);
            // Ticks come every 20 ms: a builder working beside them has its time.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A steady tick of the font in force: before the change, and once the
        // new engine has long been running (its own cost may differ).
        const std::vector<double> settled(around.begin() + 15, around.end());
        const double base = std::max(change == kInit ? 0.0 : Percentile(steady, 0.9), Percentile(settled, 0.9));
        late.push_back(*std::max_element(around.begin(), around.begin() + 15) - base);
    }
    const double worst = *std::max_element(late.begin(), late.end());
    state.counters["late_ms"] = 1e3 * Percentile(late, 0.5);
    state.counters["worst_late_ms"] = 1e3 * worst;
    std::printf("%-8s %5u Hz %-13s: tick late by %.2f ms (worst of %zu runs %.2f ms)\n",
                change == kInit      ? "init"
                : change == kRebuild ? "rebuild"
                                     : "retune",
                rate, offTick ? "off the tick" : "on the tick", 1e3 * Percentile(late, 0.5), late.size(), 1e3 * worst);
    if (offTick && Percentile(late, 0.5) > 0.002)
        state.SkipWithError("a font change makes a tick late by more than 2 ms");
}

void Cases(benchmark::internal::Benchmark *b) {
    for (int change : {kInit, kRebuild, kRetune})
        for (int rate : {16000, 48000})
            for (int offTick : {0, 1}) b->Args({change, rate, offTick});
    b->ArgNames({"change", "rate", "offtick"})->Iterations(5)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FontChangeTickLateness)->Apply(Cases);
