// ctest-labels: tsan
// The device layer with its I/O on a real clock: the virtual back end's
// paced thread delivers and plays 10 ms periods while this thread ticks the
// engine every 20 ms, so the rings, counters and handle mutex are used from
// two threads as on a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"

using namespace HalynMediaHna;
using HalynCore::MediaPayloadPtr;
using HalynMedia::DeviceId;

namespace {

void Ignore(bool) {}

TEST(PacedSoak, QueuesStayWithinBoundsOnARealClock) {
    auto *backend = new Hna::VirtualBackend();
    Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
    Hna::SetDeviceChangeNotifier(&Ignore);
    Hna::VirtualBackend::Device mic, spk;
    mic.id = 1;
    mic.name = "Mic";
    mic.uid = "mic";
    spk.id = 2;
    spk.name = "Speaker";
    spk.uid = "spk";
    backend->AddDevice(Hna::kDirectionCapture, mic);
    backend->AddDevice(Hna::kDirectionRender, spk);
    backend->SetCaptureSource([](float *out, uint32_t n, uint64_t off) {
        for (uint32_t i = 0; i < n; ++i) out[i] = float(0.3 * std::sin(0.1 * double(off + i)));
    });
    HalynMedia::AudioUnitPtr unit =
        GetDeviceFactory()
            ->OpenAudioUnit(DeviceId("mic", "Mic"), 100, DeviceId("spk", "Speaker"), 100, 16000, true, true)
            .GetValue();
    ASSERT_FALSE(unit.IsNull());
    backend->StartPaced(480, 10);
    int reads = 0;
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 100; ++tick) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        while (unit->Read(320).Succeeded()) ++reads;
        while (unit->GetBuffer(320).Succeeded()) unit->ReleaseBuffer(320, nullptr, nullptr);
        backend->TakeRendered();
    }
    backend->StopPaced();
    HalynMedia::CaptureDeviceStats cs;
    HalynMedia::RenderDeviceStats rs;
    unit->GetStats(cs, rs);
    EXPECT_EQ(0u, cs.FramesOverRun);
    EXPECT_EQ(0u, rs.FramesOverRun);
    EXPECT_GE(reads, 80);
    EXPECT_EQ(uint32_t(reads) * 320, cs.FramesRead);
    EXPECT_LE(rs.FramesEnqueuedForWrite, rs.FramesWritten + 1600);  // at most the 100 ms queue waits
    unit->Close();
    Shutdown();
    Hna::SetDeviceChangeNotifier(nullptr);
    Hna::SetBackend(nullptr);
}

}  // namespace
