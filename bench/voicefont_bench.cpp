// The voice-font engine on the audio tick: microseconds per 20 ms of audio,
// the engine's 8 ms frames called in the 3, 2 pattern that 20 ms make, and
// the 3-frame call alone (the worst tick; the target is 2 ms). pct_of_20ms
// is the share of the 20 ms tick used. Also the cost of building an engine
// and of rebuilding the shared random table (what SetCtl pays).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zelm/src/ZELM_Ctl.h"
#include "zelm/src/Zelm.h"
#include "zelm/src/ZelmMath.h"

namespace {

struct Font {
    const char *name;
    void (*set)(ZELM_Ctl &);
};

const Font kFonts[] = {
    {"identity", [](ZELM_Ctl &) {}},
    {"fd32x", [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.3, c.freq_mag.args[7] = 0.5; }},
    {"hpm", [](ZELM_Ctl &c) { c.freq_mag.type = 1, c.freq_mag.args[0] = 1.3, c.freq_mag.args[7] = 1.0; }},
    {"autotune", [](ZELM_Ctl &c) { c.autotune.type = 1, c.autotune.args[0] = 220, c.autotune.args[1] = 247; }},
    {"unison2",
     [](ZELM_Ctl &c) {
         for (ZELM_feature_option *u : {&c.unison_1, &c.unison_2}) {
             u->type = 1;
             u->args[32] = 400;
             u->args[33] = 0.3;
             u->args[34] = 1200;
         }
     }},
    {"tdpitch", [](ZELM_Ctl &c) { c.TD_pitch.type = 1, c.TD_pitch.args[0] = 1.3; }},
};

const struct {
    const char *name;
    int rate;
    uint32_t mode;
} kRates[] = {{"8k", 8000, 0}, {"16k", 16000, 1}, {"32k", 32000, 2}, {"48k", 48000, 3}};

ZELM_Ctl Make(const Font &font, uint32_t mode) {
    ZELM_Ctl c;
    std::memset(&c, 0, sizeof c);
    c.rate_mode = mode;
    font.set(c);
    return c;
}

// A 150 Hz harmonic tone, one second.
std::vector<double> Tone(int rate) {
    std::vector<double> x(rate);
    for (int i = 0; i < rate; ++i) {
        double s = 0.0;
        for (int h = 1; h * 150 < 7000; ++h) s += std::cos(2 * M_PI * h * 150.0 * i / rate);
        x[i] = 0.01 * s;
    }
    return x;
}

void RunFrames(benchmark::State &state, const Font &font, int rate, uint32_t mode, bool threeOnly) {
    ZELM_Ctl ctl = Make(font, mode);
    Zelm z(&ctl);
    const int n = z.ExternalFrame();
    std::vector<double> tone = Tone(rate), a(std::max(n, 128)), b(a.size());
    size_t pos = 0;
    auto frame = [&] {
        if (pos + n > tone.size()) pos = 0;
        std::memcpy(a.data(), &tone[pos], sizeof(double) * n);
        pos += n;
        z.Process(a.data(), b.data(), n);
    };
    for (int i = 0; i < 250; ++i) frame();  // past the start-up latencies
    bool three = true;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int calls = threeOnly || three ? 3 : 2;
        for (int i = 0; i < calls; ++i) frame();
        three = !three;
        benchmark::DoNotOptimize(b.data());
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.counters["pct_of_20ms"] = state.iterations() ? 100.0 * us / (state.iterations() * 20000.0) : 0.0;
}

void BM_EngineBuild(benchmark::State &state) {
    ZELM_Ctl ctl = Make(kFonts[2], 1);
    ZelmRandEnsure();
    for (auto _ : state) {
        Zelm z(&ctl);
        benchmark::DoNotOptimize(&z);
    }
}
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMillisecond);

void BM_ZelmRandRebuild(benchmark::State &state) {
    for (auto _ : state) {
        ZelmRandRebuild();
        benchmark::DoNotOptimize(ZelmRand());
    }
}
BENCHMARK(BM_ZelmRandRebuild)->Unit(benchmark::kMillisecond);

// What a retune once paid on the audio thread: a table built anew. A retune
// now only rewinds the table (BM_ZelmRandRebuild), which gives the same values.
void BM_ZelmRandTableBuild(benchmark::State &state) {
    for (auto _ : state) {
        ZelmRandReset();
        benchmark::DoNotOptimize(ZelmRand());
    }
}
BENCHMARK(BM_ZelmRandTableBuild)->Unit(benchmark::kMillisecond);

struct Registrar {
    Registrar() {
        for (const Font &font : kFonts)
            for (const auto &r : kRates) {
                std::string name = std::string("BM_VoiceFont/") + font.name + "/" + r.name;
                const Font *f = &font;
                int rate = r.rate;
                uint32_t mode = r.mode;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) {
                    RunFrames(s, *f, rate, mode, false);
                })->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((name + "/3frames").c_str(), [=](benchmark::State &s) {
                    RunFrames(s, *f, rate, mode, true);
                })->Unit(benchmark::kMicrosecond);
            }
    }
} s_registrar;

}  // namespace
