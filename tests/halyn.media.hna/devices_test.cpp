/*
 * Drives the audio device layer against a virtual backend holding two microphones and one speaker.
 * Audio moves only when a test advances capture or render by a number of device frames, which run
 * at 48000 a second, so queue limits and frame counts can be checked exactly. Known tones go in
 * and their level is measured on the way out, which covers resampling, mixing and panning. The
 * last test is the exception: it measures real elapsed time to see whether device queries are
 * answered from kept results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
#include "support/LogCapture.h"
#include "support/VirtualAudioDevices.h"

using namespace HalynMediaHna;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynMedia::AudioUnitPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::DeviceFactoryPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MethodResult;

namespace {

// Goertzel amplitude of hz over n samples spaced by stride.
double Level(const int16_t *s, uint32_t n, uint32_t stride, double hz, double rate) {
    double k = 2 * std::cos(2 * M_PI * hz / rate), a = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        double v = s[i * stride] + k * a - b;
        b = a;
        a = v;
    }
    // Scaled to give the peak amplitude of a sine, so a tone of amplitude 16000 measures about
    // 16000. This holds when the window spans whole cycles, which the callers arrange; other
    // whole-cycle tones then contribute almost nothing.
    return std::sqrt(a * a + b * b - k * a * b) * 2 / n;
}

// The factor 20 is for amplitudes. The 0.5 dB tolerance used below allows roughly 6 percent either
// way.
double Db(double ratio) { return 20 * std::log10(ratio); }

class DevicesTest : public HalynTest::VirtualAudioDevices {
protected:
    // The base class comes first because Add needs its backend, and the devices are in place
    // before the factory is fetched.
    void SetUp() override {
        VirtualAudioDevices::SetUp();
        Add(Hna::kDirectionCapture, 10, "Mic", "mic-uid");
        Add(Hna::kDirectionCapture, 11, "Headset", "Mic");  // its uid is the first one's name
        Add(Hna::kDirectionRender, 20, "Speaker", "spk-uid");
        factory = GetDeviceFactory();
    }
    void TearDown() override {
        // The factory reference is dropped before the base class tears down what the factory works
        // on.
        factory = nullptr;
        VirtualAudioDevices::TearDown();
    }
    void Tone(double amplitude) {
        // The offset carries the phase from one block to the next, so the tone has no jumps at
        // block borders. The amplitude is captured by value because the backend calls the function
        // after Tone has returned.
        backend->SetCaptureSource([amplitude](float *out, uint32_t n, uint64_t off) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = float(amplitude * std::sin(2 * M_PI * 1000.0 * double(off + i) / 48000.0));
        });
    }

    DeviceFactoryPtr factory;
};

TEST_F(DevicesTest, ListsDefaultsAndNameLookup) {
    ASSERT_FALSE(factory.IsNull());
    EXPECT_STREQ("HnaDeviceFactory", factory->GetNameOfClass());
    HalynMedia::DeviceIdList names = factory->GetCaptureDeviceNames();
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(DeviceId("mic-uid", "Mic"), names[0]);
    // No device flagged: the first listed.
    EXPECT_EQ(DeviceId("mic-uid", "Mic"), factory->GetDefaultSystemCaptureDevice());
    // Once a device is flagged, list order no longer matters. With no communication default set,
    // that query gives the flagged device too.
    backend->SetDefaultDevice(Hna::kDirectionCapture, 11);
    EXPECT_EQ(DeviceId("Mic", "Headset"), factory->GetDefaultCommunicationCaptureDevice());

    // Display names are tried before uids. Mic is the name of the first device and the uid of the
    // second, and must find the first; mic-uid matches no name and is found as a uid. An empty
    // name is no error and gives an empty id.
    struct Case {
        const char *name;
        uint32_t error;
        const char *uid;
    } cases[] = {{"", 0, ""},
                 {"Mic", 0, "mic-uid"},
                 {"Headset", 0, "Mic"},
                 {"mic-uid", 0, "mic-uid"},
                 {"nothing", HalynSystem::kErrorNoSuchCaptureDevice, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MethodResult<DeviceId> r = factory->GetCaptureDeviceId(c.name);
        EXPECT_EQ(c.error, r.GetError());
        EXPECT_STREQ(c.uid, r.GetValue().GetInternalName().c_str());
    }
    // Names are looked up per direction: Mic exists, but only as a capture device.
    EXPECT_EQ(HalynSystem::kErrorNoSuchRenderDevice, factory->GetRenderDeviceId("Mic").GetError());

    backend->RemoveDevice(Hna::kDirectionRender, 20);
    HalynTest::LogCapture log;
    EXPECT_TRUE(factory->GetDefaultSystemRenderDevice().IsEmpty());
    EXPECT_EQ(1u, log.CountContaining("hna_list_render_devices.num_devices == 0"));
    EXPECT_EQ(HalynSystem::kErrorNoSuchRenderDevice, factory->GetRenderDeviceId("x").GetError());
    backend->FailEnumerate(Hna::kDirectionCapture, 5);
    // A failed enumeration reaches the caller as an empty list; the error itself appears only in
    // the log.
    EXPECT_TRUE(factory->GetCaptureDeviceNames().empty());
    EXPECT_TRUE(log.Contains("error from hna_list_capture_devices"));
}

TEST_F(DevicesTest, CaptureDeviceContract) {
    HalynTest::LogCapture log;
    EXPECT_EQ(HalynSystem::kErrorNoDeviceFactory, CaptureDeviceId().Open(32000, 60).GetError());
    EXPECT_EQ(HalynSystem::kErrorDeviceOpenFailed,
              CaptureDeviceId(DeviceId("gone", "Gone"), factory).Open(32000, 60).GetError());
    EXPECT_TRUE(log.Contains("hna_capture_device_open failed: "));
    MethodResult<HalynMedia::CaptureDevicePtr> r = CaptureDeviceId(DeviceId("mic-uid", "Mic"), factory).Open(32000, 60);
    ASSERT_TRUE(r.Succeeded());
    HalynMedia::CaptureDevicePtr dev = r.GetValue();
    EXPECT_EQ(HalynSystem::kErrorDeviceAlreadyOpen, dev->Open(32000, 60, true).GetError());
    EXPECT_TRUE(dev->GetIsOpen());
    // A read must ask for exactly one 20 ms frame, 640 samples at 32000. Half a frame is refused
    // and also trips an assertion.
    EXPECT_EQ(HalynSystem::kErrorInvalidArgument, dev->Read(320).GetError());
    EXPECT_TRUE(log.SawAssert("nFrames == frameSizeSamples"));
    EXPECT_EQ(HalynSystem::kErrorNoDataNow, dev->Read(640).GetError());
    // 960 device frames at 48000 are 20 ms, enough for one read of 640 at 32000. They arrive in
    // blocks of 441, which do not line up with the frame size.
    backend->AdvanceCapture(960, 441);
    EXPECT_TRUE(dev->Read(640).Succeeded());
    // The statistic shows the rate the device was opened with, not the 48000 of the backend.
    EXPECT_EQ(32000u, HalynSystem::GetStat<uint32_t>(g_stats, StatCaptureDeviceSampleRate));
    dev->Close();
    EXPECT_EQ(HalynSystem::kErrorInvalidState, dev->Read(640).GetError());
    EXPECT_EQ(0u, backend->OpenStreamCount());

    // Destroying an open device closes it.
    HalynMedia::CaptureDevicePtr open = CaptureDeviceId(DeviceId("mic-uid", "Mic"), factory).Open(16000, 60).GetValue();
    EXPECT_EQ(1u, backend->OpenStreamCount());
    // This was the last reference, so the device is destroyed and its stream must go with it.
    open = nullptr;
    EXPECT_EQ(0u, backend->OpenStreamCount());
}

TEST_F(DevicesTest, RenderDeviceContract) {
    EXPECT_EQ(HalynSystem::kErrorNoDeviceFactory, RenderDeviceId().Open(48000, 60).GetError());
    MethodResult<HalynMedia::RenderDevicePtr> bad = factory->OpenRenderDevice(DeviceId("gone", "Gone"), 48000, 60);
    // Called directly, the factory passes up this code together with a null device.
    EXPECT_EQ(2u, bad.GetError());
    EXPECT_TRUE(bad.GetValue().IsNull());
    HalynMedia::RenderDevicePtr dev =
        RenderDeviceId(DeviceId("spk-uid", "Speaker"), factory).Open(48000, 60).GetValue();
    ASSERT_FALSE(dev.IsNull());
    EXPECT_EQ(48000u, dev->GetNativeSampleRate());
    EXPECT_TRUE(dev->HasClock());
    EXPECT_TRUE(dev->GetBuffer().IsNull());
    int tick = 0;
    // Nothing is played during the loop, so it ends when the queue is full: 60 ms at 48000 is 2880
    // frames, or three buffers of 960.
    while (dev->GetBuffer(960).Succeeded()) {
        ASSERT_TRUE(dev->ReleaseBuffer(960, nullptr, nullptr).Succeeded());  // silence
        ++tick;
    }
    EXPECT_EQ(3, tick);  // 60 ms holds three 20 ms frames
    // A full render queue gives the same code as an empty capture queue: try again later.
    EXPECT_EQ(HalynSystem::kErrorNoDataNow, dev->GetBuffer(960).GetError());
    HalynMedia::RenderDeviceStats s;
    dev->GetStats(s);
    EXPECT_EQ(2880u, s.FramesEnqueuedForWrite);
    dev->Close();
    EXPECT_EQ(HalynSystem::kErrorInvalidState, dev->Mix().GetError());
}

TEST_F(DevicesTest, AudioUnitCapturesTheToneAtEachRate) {
    for (uint32_t rate : {16000u, 32000u}) {
        SCOPED_TRACE(rate);
        Tone(0.5);
        // The empty render id opens the unit for capture alone.
        MethodResult<AudioUnitPtr> r =
            factory->OpenAudioUnit(DeviceId("mic-uid", "Mic"), 40, DeviceId(), 60, rate, true, true);
        ASSERT_TRUE(r.Succeeded());
        AudioUnitPtr unit = r.GetValue();
        EXPECT_TRUE(unit->GetIsOpenForCapture());
        EXPECT_FALSE(unit->GetIsOpenForRender());
        EXPECT_FALSE(unit->HasEmbeddedAEC());
        // 20 ms at the engine rate: 320 samples at 16000 and 640 at 32000.
        const uint32_t frame = rate / 50;
        EXPECT_EQ(HalynSystem::kErrorNoDataNow, unit->Read(frame).GetError());
        backend->AdvanceCapture(441, 441);  // 9 ms: not yet a frame
        EXPECT_EQ(HalynSystem::kErrorNoDataNow, unit->Read(frame).GetError());
        std::vector<int16_t> got;
        for (int tick = 0; tick < 60; ++tick) {
            backend->AdvanceCapture(960, 441);
            MethodResult<MediaPayloadPtr> p;
            // Drains until no whole frame is left. Because of the 441 frames fed earlier, the
            // number of reads per tick need not be one.
            while ((p = unit->Read(frame)).Succeeded()) {
                // Two bytes per sample: the payload is 16-bit mono.
                ASSERT_EQ(frame * 2, p.GetValue()->GetPayloadDataSize());
                const int16_t *s = reinterpret_cast<const int16_t *>(p.GetValue()->GetPayloadData());
                got.insert(got.end(), s, s + frame);
            }
            EXPECT_EQ(HalynSystem::kErrorNoDataNow, p.GetError());
        }
        ASSERT_GE(got.size(), size_t(frame) * 50);
        // Skip the resampler's first frames.
        double level = Level(got.data() + frame * 5, frame * 40, 1, 1000, rate);
        EXPECT_NEAR(0.0, Db(level / (0.5 * 32767)), 0.5);
        // 3000 Hz is the third harmonic, where clipping would show; it must stay 40 dB below the
        // tone.
        EXPECT_LT(Level(got.data() + frame * 5, frame * 40, 1, 3000, rate), level / 100);
        HalynMedia::CaptureDeviceStats cs;
        HalynMedia::RenderDeviceStats rs;
        unit->GetStats(cs, rs);
        // The two counters use different units: enqueued frames are counted at the device rate,
        // 441 + 57600 = 58041, and read frames at the engine rate.
        EXPECT_EQ(441u + 60 * 960, cs.FramesEnqueuedForRead);
        EXPECT_EQ(uint32_t(got.size()), cs.FramesRead);
        EXPECT_EQ(0u, cs.FramesOverRun);
        unit->Close();
        EXPECT_TRUE(unit->GetCaptureDeviceId().IsEmpty());
        EXPECT_EQ(0u, backend->OpenStreamCount());
    }
}

TEST_F(DevicesTest, AudioUnitMixesTalkersToTheirSides) {
    AudioUnitPtr unit =
        factory->OpenAudioUnit(DeviceId("mic-uid", "Mic"), 40, DeviceId("spk-uid", "Speaker"), 60, 48000, true, true)
            .GetValue();
    ASSERT_FALSE(unit.IsNull());
    EXPECT_EQ(HalynSystem::kErrorInvalidState,
              unit->Open(DeviceId(), 40, DeviceId(), 60, 48000, false, false));  // opened twice
    HalynMedia::RenderContextPtr ctx = unit->GetContext();
    HalynMedia::RenderDeviceSourcePtr left = ctx->CreateSource().GetValue(), right = ctx->CreateSource().GetValue();
    // One talker sits on each side, with a pitch of its own, so the level of each pitch in each
    // channel shows where it went.
    left->SetSpeakingPosition(HalynCore::Position(-3, 0, 0, 0), false);
    right->SetSpeakingPosition(HalynCore::Position(3, 0, 0, 0), false);
    right->SetGain(0.25);
    for (int tick = 0; tick < 20; ++tick) {
        for (int side = 0; side < 2; ++side) {
            // 640 bytes are 320 mono samples, 20 ms at 16000, matching the 960 frames mixed per
            // tick at 48000.
            MediaPayloadPtr p(new MediaPayload(MediaFormat(0, 16000, 16, 1), 640));
            int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
            double hz = side == 0 ? 400 : 1200;
            for (int i = 0; i < 320; ++i) s[i] = int16_t(16000 * std::sin(2 * M_PI * hz * (tick * 320 + i) / 16000.0));
            (side == 0 ? left : right)->Write(p, false);
        }
        MethodResult<void *> buffer = unit->GetBuffer(960);
        // The queue holds three buffers, so it is full from the fourth tick on. Playing 960 frames
        // frees exactly one buffer, and the second attempt has to succeed.
        if (buffer.Failed()) {
            EXPECT_EQ(HalynSystem::kErrorNoDataNow, buffer.GetError());
            backend->AdvanceRender(960, 480);
            buffer = unit->GetBuffer(960);
        }
        ASSERT_TRUE(buffer.Succeeded());
        MediaPayloadPtr mix = unit->Mix().GetValue();
        ASSERT_FALSE(mix.IsNull());
        ASSERT_TRUE(unit->ReleaseBuffer(960, buffer.GetValue(), mix->GetPayloadData()).Succeeded());
    }
    // Plays out the three buffers still queued after the loop.
    backend->AdvanceRender(960 * 3, 480);
    std::vector<float> out = backend->TakeRendered();
    std::vector<int16_t> pcm(out.size());
    for (size_t i = 0; i < out.size(); ++i) pcm[i] = int16_t(std::lround(out[i] * 32767.0));
    ASSERT_GE(pcm.size(), size_t(2 * 960 * 18));
    // Skips four buffers of interleaved stereo to get past the start. The twelve measured next
    // last 0.24 s: 96 cycles of 400 Hz and 288 of 1200 Hz.
    const int16_t *late = pcm.data() + 2 * 960 * 4;
    uint32_t n = 960 * 12;
    // Even samples are the left channel and odd ones the right. The right talker is expected at
    // 16000 * 0.25 = 4000 because of its gain.
    EXPECT_NEAR(0.0, Db(Level(late, n, 2, 400, 48000) / 16000), 0.5);
    EXPECT_NEAR(0.0, Db(Level(late + 1, n, 2, 1200, 48000) / 4000), 0.5);
    EXPECT_LT(Level(late, n, 2, 1200, 48000), 100);
    EXPECT_LT(Level(late + 1, n, 2, 400, 48000), 100);
    ctx->DeleteSource(left);
    ctx->DeleteSource(right);
    // With no sources left, Mix gives a null payload, so callers must check it before reading
    // data.
    EXPECT_TRUE(unit->Mix().GetValue().IsNull());
    HalynMedia::CaptureDeviceStats cs;
    HalynMedia::RenderDeviceStats rs;
    unit->GetStats(cs, rs);
    EXPECT_EQ(rs.FramesEnqueuedForWrite, 20u * 960);
    // Every frame the device played was either written by the engine or counted as an underrun.
    // Halved because the output has two channels.
    EXPECT_EQ(rs.FramesWritten + rs.FramesUnderrun, uint32_t(out.size() / 2));
    EXPECT_EQ(0u, rs.FramesOverRun);
}

// A paced soak: the device runs in 10 ms periods with jitter, the engine
// ticks every 20 ms; no queue may overflow and reads keep up.
TEST_F(DevicesTest, PacedSoakStaysWithinBounds) {
    Tone(0.3);
    AudioUnitPtr unit =
        factory->OpenAudioUnit(DeviceId("mic-uid", "Mic"), 80, DeviceId("spk-uid", "Speaker"), 80, 32000, true, true)
            .GetValue();
    ASSERT_FALSE(unit.IsNull());
    // A fixed seed makes the jitter the same in every run, so a failure can be repeated.
    uint32_t seed = 7;
    int reads = 0;
    for (int tick = 0; tick < 1500; ++tick) {
        seed = seed * 1103515245 + 12345;
        // Gives 1, 2 or 3 periods of 10 ms. About a third of the ticks differ from 2, by plus or
        // minus one, so the average stays near the 20 ms engine tick.
        uint32_t periods = 2 + ((seed >> 16) % 3 == 0 ? ((seed >> 20) % 2 ? 1 : -1) : 0);  // 20 ms give or take 10
        backend->AdvanceCapture(480 * periods, 480);
        backend->AdvanceRender(480 * periods, 480);
        MethodResult<MediaPayloadPtr> p;
        while ((p = unit->Read(640)).Succeeded()) ++reads;
        // Refills the render queue with silence until it is full; only the counters matter here.
        MethodResult<void *> b;
        while ((b = unit->GetBuffer(640)).Succeeded()) unit->ReleaseBuffer(640, nullptr, nullptr);
    }
    backend->TakeRendered();
    HalynMedia::CaptureDeviceStats cs;
    HalynMedia::RenderDeviceStats rs;
    unit->GetStats(cs, rs);
    EXPECT_EQ(0u, cs.FramesOverRun);
    EXPECT_EQ(0u, rs.FramesOverRun);
    // 1500 ticks of about 20 ms should give about 1500 frames. The margin of 20 covers start-up
    // delay and the drift of the jitter.
    EXPECT_GE(reads, 1480);
    EXPECT_EQ(uint32_t(reads) * 640, cs.FramesRead);
}

}  // namespace

// The virtual platform has a communication default of its own; without one
// it follows the system default.
TEST_F(DevicesTest, CommunicationDefaultOfItsOwn) {
    Add(Hna::kDirectionRender, 21, "Headphones", "hp-uid");
    backend->SetDefaultDevice(Hna::kDirectionRender, 20);
    // No communication default has been set yet, so the answer is the system default.
    EXPECT_EQ("spk-uid", factory->GetDefaultCommunicationRenderDevice().GetInternalName());
    backend->SetCommunicationDefaultDevice(Hna::kDirectionRender, 21);
    backend->SetCommunicationDefaultDevice(Hna::kDirectionCapture, 11);
    // Setting the communication defaults must leave the system ones alone: capture still gives the
    // first listed device, since none was flagged for it.
    struct Case {
        DeviceId got;
        const char *uid;
    } cases[] = {{factory->GetDefaultSystemRenderDevice(), "spk-uid"},
                 {factory->GetDefaultCommunicationRenderDevice(), "hp-uid"},
                 {factory->GetDefaultSystemCaptureDevice(), "mic-uid"},
                 {factory->GetDefaultCommunicationCaptureDevice(), "Mic"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(c.uid, c.got.GetInternalName());
    }
}

// Lists and defaults are kept until the platform reports a change: a slow
// platform is asked once per change, not once per query.
TEST_F(DevicesTest, ListsAreKeptBetweenChanges) {
    auto timed = [&] {
        auto start = std::chrono::steady_clock::now();
        factory->GetDefaultSystemRenderDevice();
        factory->GetDefaultCommunicationRenderDevice();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    backend->SetDefaultQueryDelay(30);
    // Discards what earlier queries may have kept, so the first timed call has to ask the
    // platform.
    backend->FireChange();
    // Two queries at 30 ms each take at least 60 ms. Even one repeated query would break the 20 ms
    // limit on the next line.
    EXPECT_GE(timed(), 60);  // both defaults asked afresh
    EXPECT_LT(timed(), 20);  // kept
    // Adding a device counts as a change as well, so both defaults are asked for again.
    Add(Hna::kDirectionRender, 22, "Dock", "dock-uid");
    EXPECT_GE(timed(), 60);
    EXPECT_EQ(2u, factory->GetRenderDeviceNames().size());
    backend->SetDefaultQueryDelay(0);
}
