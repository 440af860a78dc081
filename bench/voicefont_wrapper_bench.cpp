// The voice-font wrapper on 20 ms frames: µs per Process call, against the
// 20 ms budget. The calls alternate three and two engine frames; the
// three-frame calls are timed on their own as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.voicefont.zelm/VoiceFont.h"

using namespace HalynVoiceFontZelm;

namespace {

// Times one Process call per iteration with a clock of its own and reports that time to the
// benchmark. Definition supplies the font, either a short inline one that just carries a name or
// the full fixture read from disk, and the wrapper is initialised with it once before the loop.
// The engine's frame counter, read before and after a call, tells which calls ran three engine
// frames. A fixture that cannot be opened gives an empty string here, not an error.
std::string Definition(bool allFeatures) {
    if (!allFeatures) return "<voicefont><void property=\"fontName\"><string>identity</string></void></voicefont>";
    std::ifstream f(std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/voicefont/definition_full.xml");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void BM_VoiceFontWrapper(benchmark::State &state, bool allFeatures) {
    const uint32_t rate = uint32_t(state.range(0)), f = rate / 50;
    const HalynCore::MediaFormat format(HalynCore::CodecTypeNone, rate, 16, 1);
    VoiceFontPtr font = VoiceFont::Create();
    if (font->Init(Definition(allFeatures).c_str(), "", "", format, HalynSystem::TimeSpan::FromMilliseconds(20), false)
            .Failed()) {
        state.SkipWithError("Init failed");
        return;
    }
    std::vector<int16_t> frame(f);
    uint64_t call = 0, threeCalls = 0;
    double all = 0.0, three = 0.0;
    for (auto _ : state) {
        // Refilled before the clock starts, so the sine's cost stays out of the result. The step
        // is per sample, so the pitch follows the rate: about 39 Hz at 8000 and 237 Hz at 48000.
        for (uint32_t i = 0; i < f; ++i) frame[i] = int16_t(6000.0 * std::sin(0.031 * double(call * f + i)));
        const uint64_t before = font->GetEngineFrameCount();
        auto start = std::chrono::steady_clock::now();
        font->Process(frame.data(), format, f);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        all += elapsed;
        if (font->GetEngineFrameCount() - before == 3) {
            three += elapsed;
            ++threeCalls;
        }
        ++call;
    }
    // Microseconds per three-frame call, and a mean call's share of 20 ms.
    state.counters["three_frame_us"] = threeCalls ? 1e6 * three / double(threeCalls) : 0.0;
    // Times are in seconds: a mean call of 0.0002 s against 0.020 s gives 1 percent.
    state.counters["budget_pct"] = call ? 100.0 * (all / double(call)) / 0.020 : 0.0;
}

void Args(benchmark::internal::Benchmark *b) {
    for (int rate : {8000, 16000, 32000, 48000}) b->Arg(rate);
    // Manual time makes the benchmark use the values given to SetIterationTime, so the loop must
    // set one in every iteration.
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_VoiceFontWrapper, identity, false)->Apply(Args);
BENCHMARK_CAPTURE(BM_VoiceFontWrapper, all_features, true)->Apply(Args);
