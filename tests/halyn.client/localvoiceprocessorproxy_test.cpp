// ctest-labels: tsan
// The proxy on a client apartment driving a processor on a ticking audio
// apartment: start refusals, the recording from a stop, the end of a file
// and its events, and a dropped proxy that takes its run with it quietly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "halyn.client/LocalVoiceProcessorProxy.h"
#include "halyn.system/Janitor.h"
#include "hnintercept/HncMemoryallocator.h"
#include "halyn.media/AudioConfManager.h"
#include "halyn.media/BufferDevices.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::MediaFormat;
using HalynMedia::AudioConfManagerProxy;
using HalynMedia::AudioConfManagerProxyPtr;
using HalynMedia::CircularMediaBuffer;
using HalynMedia::CircularMediaBufferPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;

namespace {

const MediaFormat kFormat(HalynCore::CodecTypeNone, 32000, 16, 1);

CircularMediaBufferPtr Tone(uint32_t frames) {
    std::vector<int16_t> pcm(size_t(frames) * 640);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(9000 * std::sin(2 * M_PI * 440 * double(i) / 32000));
    return CircularMediaBuffer::Create(pcm.data(), uint32_t(pcm.size() * 2), kFormat);
}

struct Counts : HalynSystem::SharedStaObject {
    std::atomic<int> captured{0}, rendered{0}, states{0};
    void OnCaptured(const LocalVoiceProcessorProxy::AudioEvent::args_t &) { ++captured; }
    void OnRendered(const LocalVoiceProcessorProxy::AudioEvent::args_t &) { ++rendered; }
    void OnState(const LocalVoiceProcessorProxy::StateEvent::args_t &a) {
        EXPECT_EQ(0u, a.GetArgs()->GetState());
        ++states;
    }
    void Bind(LocalVoiceProcessorProxy &p, bool bind) {
        if (bind) {
            p._EventAudioCaptured().AddEventListener(&Counts::OnCaptured, this);
            p._EventAudioRendered().AddEventListener(&Counts::OnRendered, this);
            p._EventCaptureDeviceStateChanged().AddEventListener(&Counts::OnState, this);
        } else {
            p._EventAudioCaptured().RemoveEventListener(&Counts::OnCaptured, this);
            p._EventAudioRendered().RemoveEventListener(&Counts::OnRendered, this);
            p._EventCaptureDeviceStateChanged().RemoveEventListener(&Counts::OnState, this);
        }
    }
};

// One test on the client apartment: its managers and proxy.
struct LocalRun {
    AudioConfManagerProxyPtr render, capture;
    LocalVoiceProcessorProxyPtr proxy;
    SmartPtr<Counts> counts = SmartPtr<Counts>::FromNew(new Counts);
    std::atomic<int> started{-1}, stopped{-1};
    CircularMediaBufferPtr recording;
};

class LocalVoiceProcessorProxyTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        m_client = StartApartment("Client");
        m_audio = HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn Audio", true, 0, -1);
        ASSERT_TRUE(m_audio.IsValid());
    }

    // Managers on managerApartment, the proxy's processor on the audio one;
    // capture from a tone of frames frames, render into recording (when set).
    void Make(LocalRun &t, uint32_t frames, const CircularMediaBufferPtr &recording,
              const HalynSystem::ApartmentId &managerApartment) {
        HalynTest::RunOn(m_client, [&] {
            t.render = AudioConfManagerProxy::Create(managerApartment);
            t.capture = AudioConfManagerProxy::Create(managerApartment);
            t.proxy = LocalVoiceProcessorProxy::Create(m_audio);
            t.counts->Bind(*t.proxy, true);
        });
        CircularMediaBufferPtr tone = Tone(frames);
        HalynTest::RunOn(managerApartment, [&] {
            auto here = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
            HalynMedia::AudioConfManagerPtr capture(here->GetHandler(t.capture->GetServiceId()));
            HalynMedia::AudioConfManagerPtr render(here->GetHandler(t.render->GetServiceId()));
            ASSERT_TRUE(capture && render);
            capture->SetCaptureDeviceId(HalynMedia::CaptureDeviceId(
                HalynMedia::DeviceId(), HalynMedia::CreateBufferCaptureDeviceFactory(tone)));
            if (recording)
                render->SetRenderDeviceId(HalynMedia::RenderDeviceId(
                    HalynMedia::DeviceId(), HalynMedia::CreateBufferRenderDeviceFactory(recording)));
        });
    }
    void Start(LocalRun &t, bool loop) {
        HalynTest::RunOn(m_client, [&] {
            HalynMedia::AudioConfigurationUpdate agcOff;
            agcOff.SetAutomaticGainControlEnabled(false);
            t.proxy->BeginStart(kFormat, t.render, t.capture, HalynMedia::AudioConfigurationUpdate(), agcOff,
                                HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequency(1),
                                HalynMedia::VoiceFontTransform(), loop, HalynCore::ChannelAudioEffectProperties(),
                                HalynTest::FunctionCallback::Create([&t](const AsyncResultPtr &r) {
                                    t.started = int(t.proxy->EndStart(r).GetError());
                                }),
                                nullptr);
        });
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return t.started >= 0; }));
    }
    void Stop(LocalRun &t) {
        HalynTest::RunOn(m_client, [&] {
            t.proxy->BeginStop(HalynTest::FunctionCallback::Create([&t](const AsyncResultPtr &r) {
                                   auto stopped = t.proxy->EndStop(r);
                                   t.recording = stopped.GetValue();
                                   t.stopped = int(stopped.GetError());
                               }),
                               nullptr);
        });
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return t.stopped >= 0; }));
    }
    void Drop(LocalRun &t) {
        HalynTest::RunOn(m_client, [&] {
            if (t.proxy) t.counts->Bind(*t.proxy, false);
            t.proxy = nullptr;
            t.render = nullptr;
            t.capture = nullptr;
        });
    }
    bool ProcessorExists(const HalynSystem::MessageHandlerId &id) {
        bool exists = false;
        HalynTest::RunOn(m_audio, [&] {
            exists = !HalynSystem::MessageRouter::Get()->GetCurrentApartment()->GetHandler(id).IsNull();
        });
        return exists;
    }

    HalynSystem::ApartmentId m_client, m_audio;
};

}  // namespace

// Managers living anywhere but the processor's apartment cannot be reached
// by it: 3003, and the processor stays stopped.
TEST_F(LocalVoiceProcessorProxyTest, ManagersOfAnotherApartmentAre3003) {
    LocalRun t;
    Make(t, 10, CircularMediaBufferPtr(), m_client);
    Start(t, false);
    EXPECT_EQ(3003, t.started.load());
    Stop(t);
    EXPECT_EQ(0, t.stopped.load());
    EXPECT_TRUE(t.recording.IsNull());
    Drop(t);
}

// A file into a recorder plays through by itself: one state event (0), and
// only rendered events reach the rendered listener. Stop then hands back
// the recording; a run with no recorder stops with a null buffer.
TEST_F(LocalVoiceProcessorProxyTest, RecordingRunAndStops) {
    LocalRun t;
    CircularMediaBufferPtr recording = CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(2));
    Make(t, 20, recording, m_audio);
    Start(t, false);
    ASSERT_EQ(0, t.started.load());
    // Measured on the recorder's own thread: the buffer's sizes take no lock.
    ASSERT_TRUE(HalynTest::WaitUntil([&] {
        uint32_t bytes = 0;
        HalynTest::RunOn(m_audio, [&] { bytes = recording->GetTotalBytes(); });
        return bytes == 20u * 1280;
    }));
    Stop(t);
    EXPECT_EQ(0, t.stopped.load());
    ASSERT_FALSE(t.recording.IsNull());
    EXPECT_EQ(20u * 1280, t.recording->GetTotalBytes());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return t.counts->states == 1; }));
    EXPECT_EQ(t.counts->captured - 1, t.counts->rendered.load());
    HalynTest::RunOn(m_client, [&] { EXPECT_EQ(0u, t.proxy->GetCaptureDeviceState()); });

    LocalRun live;
    Make(live, 1000, CircularMediaBufferPtr(), m_audio);
    Start(live, true);
    ASSERT_EQ(0, live.started.load());
    Stop(live);
    EXPECT_EQ(0, live.stopped.load());
    EXPECT_TRUE(live.recording.IsNull());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return live.counts->states == 1; }));
    Drop(live);
    Drop(t);
}

// Dropping the proxy of a running looped test ends the processor on the
// audio apartment, and its stop reaches nobody, while a second proxy's
// test goes on.
TEST_F(LocalVoiceProcessorProxyTest, DroppedProxyEndsItsRunQuietly) {
    LocalRun a, b;
    CircularMediaBufferPtr ra = CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(60));
    CircularMediaBufferPtr rb = CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(60));
    Make(a, 50, ra, m_audio);
    Make(b, 50, rb, m_audio);
    Start(a, true);
    Start(b, true);
    ASSERT_EQ(0, a.started.load());
    ASSERT_EQ(0, b.started.load());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return a.counts->rendered > 20 && b.counts->rendered > 20; }));
    HalynSystem::MessageHandlerId id;
    HalynTest::RunOn(m_client, [&] { id = a.proxy->GetServiceId(); });
    ASSERT_TRUE(ProcessorExists(id));
    SmartPtr<Counts> heard = a.counts;
    HalynTest::RunOn(m_client, [&] { a.proxy = nullptr; });  // the listener stays bound to the dropped proxy
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return !ProcessorExists(id); }));
    HalynTest::RunOn(m_client, [] {});
    EXPECT_EQ(0, heard->states.load());
    // The other test is untouched: its stop still brings its recording.
    Stop(b);
    ASSERT_FALSE(b.recording.IsNull());
    EXPECT_EQ(50u * 1280, b.recording->GetTotalBytes());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return b.counts->states == 1; }));
    EXPECT_EQ(0, heard->states.load());
    Drop(a);
    Drop(b);
}

// Every block the library allocates for two proxies' tests, their events
// and their managers is back once the apartments are joined and the Janitor
// has run.
TEST_F(LocalVoiceProcessorProxyTest, EverythingIsReleasedAtShutdown) {
    hn_sdk_config hooks{};
    hooks.malloc_hook = [](size_t n) { return std::malloc(n); };
    hooks.free_hook = [](void *p) { std::free(p); };
    hooks.realloc_hook = [](void *p, size_t n) { return std::realloc(p, n); };
    hooks.calloc_hook = [](size_t c, size_t n) { return std::calloc(c, n); };
    ASSERT_EQ(0, hn_memory_install_hooks(&hooks));
    const long long baseline = hn_memory_live_hook_blocks();
    {
        LocalRun a, b;
        CircularMediaBufferPtr ra = CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(2));
        CircularMediaBufferPtr rb = CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(2));
        Make(a, 20, ra, m_audio);
        Make(b, 20, rb, m_audio);
        Start(a, false);
        Start(b, false);
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return a.counts->rendered >= 19 && b.counts->rendered >= 19; }));
        Stop(a);
        Drop(a);
        Drop(b);
    }
    ShutDown();
    HalynSystem::Janitor::Cleanup();
    EXPECT_EQ(baseline, hn_memory_live_hook_blocks());
    hn_memory_clear_hooks();
}
