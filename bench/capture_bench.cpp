// The capture path of one 20 ms engine tick: two 10 ms device blocks pushed
// through the input callback at 48 kHz, then one read resampled to 16 or
// 32 kHz, on the virtual back end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Audio/Sources/HNA/Library/HNAAudioManager.h"
#include "Audio/Sources/HNA/Library/VirtualBackend.h"

namespace {

void BM_CaptureReadResample(benchmark::State &state) {
    const uint32_t rate = uint32_t(state.range(0));
    auto *backend = new Hna::VirtualBackend();
    Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
    Hna::VirtualBackend::Device mic;
    mic.id = 1;
    mic.name = "Mic";
    mic.uid = "mic";
    backend->AddDevice(Hna::kDirectionCapture, mic);
    hna_initialize(nullptr);
    hna_capture_device_t *c = nullptr;
    hna_capture_device_open("mic", rate, 0, 60, &c, nullptr);
    Hna::HNAAudioUnitImplHal &unit = reinterpret_cast<Hna::HNAAudioManagerImpl *>(c)->unit->impl();
    std::vector<float> block(480);
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(0.3 * std::sin(0.13 * double(i)));
    std::vector<short> frame(rate / 50);
    for (auto _ : state) {
        unit.OnInput(block.data(), 480, 0);
        unit.OnInput(block.data(), 480, 0);
        benchmark::DoNotOptimize(hna_capture_device_read(c, frame.data(), int(frame.size() * 2), nullptr));
    }
    hna_capture_device_close(c, nullptr);
    hna_terminate(nullptr);
    Hna::SetBackend(nullptr);
}

}  // namespace

BENCHMARK(BM_CaptureReadResample)->Arg(16000)->Arg(32000)->Unit(benchmark::kMicrosecond);
