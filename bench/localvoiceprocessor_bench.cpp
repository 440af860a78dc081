// The local voice processor's chain on 20 ms frames at 32 kHz, stage by
// stage, beside the primitives each stage adds, in the same run:
// BM_LocalVP_Frame/<stages> should stay within 1.25 times the sum of its
// stages' primitives (BM_Derumbler, BM_SpeexAgcLayer, BM_VadManual,
// BM_VoiceFontWrapper). The detector runs in every variant (the chain has
// no switch for it); from +VAD on it hears speech, so the chain takes its
// speaking path. allocs_per_frame counts the library allocator's blocks per
// frame once warm (a counting hook), without events.
//
// BM_HotPlugCheck: one hot-plug check against the cached list reads it
// makes (BM_CachedDeviceLists); should stay within 2 times.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "HnMediaProc/HnVAD.h"
#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VadDecisions.h"
#include "halyn.client/LocalMachine.h"
#include "halyn.client/voice/LocalVoiceProcessor.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media/AutomaticGainControl.h"
#include "halyn.media/VoiceFontTransformer.h"
#include "halyn.system/Janitor.h"
#include "halyn/hn_config.h"
#include "hnintercept/HncMemoryallocator.h"
#include "support/Apartments.h"
#include "support/CountingAllocator.h"

using namespace HalynClient;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

constexpr uint32_t kRate = 32000, kFrame = 640;
const MediaFormat kFormat(HalynCore::CodecTypeNone, kRate, 16, 1);

using HalynTest::CountingCalloc;
using HalynTest::CountingFree;
using HalynTest::CountingMalloc;
using HalynTest::CountingRealloc;
using HalynTest::g_allocations;

std::vector<int16_t> Speech(uint32_t k) {
    std::vector<int16_t> f(kFrame);
    for (uint32_t i = 0; i < kFrame; ++i)
        f[i] = int16_t(9000.0 * std::sin(0.05 * double(k * kFrame + i)) * (0.6 + 0.4 * std::sin(0.3 * k)));
    return f;
}

std::vector<int16_t> Quiet(uint32_t k) {
    std::vector<int16_t> f(kFrame);
    for (uint32_t i = 0; i < kFrame; ++i) f[i] = int16_t(int((k * kFrame + i) * 7919 % 40) - 20);
    return f;
}

std::string FontDefinition() {
    std::ifstream f(std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/voicefont/definition_full.xml");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

enum Stage { kBare = 0, kDerumbler = 1, kAgc = 2, kVad = 3, kFont = 4 };

// The chain on an idle run (no devices), frames handed in one by one.
void BM_LocalVP_Frame(benchmark::State &state) {
    const Stage stage = Stage(state.range(0));
    VoiceProcessor::setCaptureDerumblerEnabled(stage >= kDerumbler);
    LocalVoiceProcessorPtr lvp;
    HalynMedia::AudioConfManagerPtr manager;
    HalynTest::ApartmentsFixture::ShutDown();
    HalynSystem::ApartmentId audio =
        HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn Audio", false, 0, -1);
    std::vector<std::vector<int16_t>> frames;
    for (uint32_t k = 0; k < 50; ++k) frames.push_back(stage >= kVad ? Speech(k) : Quiet(k));
    long allocations = 0;
    uint64_t processed = 0;
    HalynTest::RunOn(audio, [&] {
        manager = HalynMedia::AudioConfManager::Create(HalynSystem::MessageHandlerId::GetNextId());
        lvp = LocalVoiceProcessor::Create(HalynSystem::MessageHandlerId::GetNextId());
        HalynMedia::AudioConfigurationUpdate capture;
        capture.SetAutomaticGainControlEnabled(stage >= kAgc);
        HalynMedia::VoiceFontTransform font;
        if (stage >= kFont) font = HalynMedia::VoiceFontTransform(FontDefinition().c_str(), "", 1);
        lvp->Start(kFormat, manager->GetId(), manager->GetId(), HalynMedia::AudioConfigurationUpdate(), capture,
                   HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyNever, font, false,
                   HalynCore::ChannelAudioEffectProperties());
        MediaPayloadPtr frame(new MediaPayload(kFormat, kFrame * 2));
        for (uint32_t k = 0; k < 100; ++k) {  // warm-up: everything made lazily exists
            std::memcpy(frame->GetPayloadData(), frames[k % 50].data(), kFrame * 2);
            lvp->ProcessInputQueue(frame);
        }
        hn_sdk_config hooks{};
        hooks.malloc_hook = &CountingMalloc;
        hooks.free_hook = &CountingFree;
        hooks.realloc_hook = &CountingRealloc;
        hooks.calloc_hook = &CountingCalloc;
        hn_memory_install_hooks(&hooks);
        g_allocations = 0;
        for (auto _ : state) {
            std::memcpy(frame->GetPayloadData(), frames[processed % 50].data(), kFrame * 2);
            lvp->ProcessInputQueue(frame);
            ++processed;
        }
        allocations = g_allocations.load();
        hn_memory_clear_hooks();
        lvp->Stop();
        lvp = nullptr;
        manager = nullptr;
    });
    state.counters["allocs_per_frame"] = processed ? double(allocations) / double(processed) : 0.0;
    VoiceProcessor::setCaptureDerumblerEnabled(false);
    HalynTest::ApartmentsFixture::ShutDown();
}

// The primitives, at the same rate, on the same frames.
void BM_Derumbler(benchmark::State &state) {
    SOSFilter f{};
    SOSFilterCreateDerumbler(&f, Derumbler60Hz, kRate);
    Limiter limiter;
    LimiterInitialize(&limiter, -3.0, 3.6666666666666665, -32768.0, 32767.0);
    std::vector<int16_t> in = Speech(3);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrame; ++i) in[i] = int16_t(LimiterProcess(&limiter, SOSFilterProcess(&f, in[i])));
        benchmark::DoNotOptimize(in.data());
    }
    SOSFilterFreeHeap(&f);
}

void BM_SpeexAgcLayer(benchmark::State &state) {
    HalynMedia::AutomaticGainControlPtr agc = HalynMedia::AutomaticGainControl::Create(HalynSystem::TimeSpan(), true);
    std::vector<int16_t> f;
    uint32_t k = 0;
    for (auto _ : state) {
        f = Speech(k++ % 50);
        agc->ApplyAutomaticGainControl(reinterpret_cast<uint8_t *>(f.data()), kFrame * 2, kRate, 30, 300, 0);
    }
}

void BM_VadManual(benchmark::State &state) {
    HnVADObj o = VadTest::Settings(kRate, 0);
    if (HnVADInitialize(&o) != 0) {
        state.SkipWithError("init");
        return;
    }
    std::vector<std::vector<int16_t>> frames;
    for (uint32_t k = 0; k < 50; ++k) frames.push_back(Speech(k));
    size_t k = 0;
    for (auto _ : state) {
        HnVADProcess(&o, frames[k++ % 50].data(), kFrame);
        benchmark::DoNotOptimize(o.decision);
    }
    HnVADDestroy(&o);
}

void BM_VoiceFontWrapper(benchmark::State &state) {
    auto made =
        HalynMedia::VoiceFontTransformer::Create(HalynMedia::VoiceFontTransform(FontDefinition().c_str(), "", 1),
                                                 kFormat, HalynSystem::TimeSpan::FromMilliseconds(20));
    if (made.Failed()) {
        state.SkipWithError("font");
        return;
    }
    MediaPayloadPtr frame(new MediaPayload(kFormat, kFrame * 2));
    uint32_t k = 0;
    for (auto _ : state) {
        std::vector<int16_t> s = Speech(k++ % 50);
        std::memcpy(frame->GetPayloadData(), s.data(), kFrame * 2);
        made.GetValue()->Transform(*frame);
    }
}

// ---- hot plug -------------------------------------------------------------------

struct HotPlugWorld {
    Hna::VirtualBackend *backend = nullptr;
    HalynSystem::ApartmentId client;
    LocalMachinePtr machine;
    void Up() {
        HalynTest::ApartmentsFixture::ShutDown();
        backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
        for (uint32_t i = 0; i < 4; ++i) {
            Hna::VirtualBackend::Device d;
            d.id = 10 + i;
            d.name = "Device " + std::to_string(i);
            d.uid = "uid-" + std::to_string(i);
            backend->AddDevice(Hna::kDirectionCapture, d);
            d.id = 20 + i;
            backend->AddDevice(Hna::kDirectionRender, d);
        }
        backend->SetDefaultDevice(Hna::kDirectionCapture, 10);
        backend->SetDefaultDevice(Hna::kDirectionRender, 20);
        client = HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Client", false, 0, -1);
        HalynTest::RunOn(client, [&] { machine = LocalMachine::Create(); });
    }
    void Down() {
        HalynTest::RunOn(client, [&] { machine = nullptr; });
        HalynMediaHna::Shutdown();
        HalynTest::ApartmentsFixture::ShutDown();
        HalynSystem::Janitor::Cleanup();
        Hna::SetBackend(nullptr);
    }
};

void BM_HotPlugCheck(benchmark::State &state) {
    HotPlugWorld world;
    world.Up();
    HalynTest::RunOn(world.client, [&] {
        for (auto _ : state) world.machine->RenderAndCaptureDevicesMaybeChanged(false);
    });
    world.Down();
}

// What the check reads: both defaults per direction and both lists.
void BM_CachedDeviceLists(benchmark::State &state) {
    HotPlugWorld world;
    world.Up();
    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(factory->GetDefaultSystemRenderDevice());
        benchmark::DoNotOptimize(factory->GetDefaultCommunicationRenderDevice());
        benchmark::DoNotOptimize(factory->GetDefaultSystemCaptureDevice());
        benchmark::DoNotOptimize(factory->GetDefaultCommunicationCaptureDevice());
        benchmark::DoNotOptimize(factory->GetCaptureDeviceNames());
        benchmark::DoNotOptimize(factory->GetRenderDeviceNames());
    }
    factory = nullptr;
    world.Down();
}

}  // namespace

BENCHMARK(BM_LocalVP_Frame)
    ->ArgName("stages")
    ->Arg(kBare)
    ->Arg(kDerumbler)
    ->Arg(kAgc)
    ->Arg(kVad)
    ->Arg(kFont)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Derumbler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexAgcLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VadManual)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoiceFontWrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HotPlugCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedDeviceLists)->Unit(benchmark::kMicrosecond);
