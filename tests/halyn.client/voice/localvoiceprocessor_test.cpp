// The local voice processor from a buffer player to a buffer recorder: the
// chain's result, events by frequency, the end of a file, mutes, injection
// files, refused starts.
#include <gtest/gtest.h>

#include <vector>

#include "halyn.client/voice/LocalVoiceProcessor.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.media/WavFile.h"
#include "support/Apartments.h"
#include "support/PeerProcess.h"
#include "support/Tone.h"
#include "voice_test_support.h"

using namespace HalynClient;
using HalynCore::MediaFormat;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::CircularMediaBufferPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;

namespace {

const MediaFormat kFormat(HalynCore::CodecTypeNone, 16000, 16, 1);

struct Events : HalynSystem::SharedStaObject {
    int captured = 0, rendered = 0, states = 0;
    std::vector<bool> speaking;
    void OnCaptured(const LocalVoiceProcessor::AudioEvent::args_t &a) {
        ++captured;
        speaking.push_back(a.GetArgs()->GetIsSpeaking());
    }
    void OnRendered(const LocalVoiceProcessor::AudioEvent::args_t &) { ++rendered; }
    void OnState(const LocalVoiceProcessor::StateEvent::args_t &a) {
        ++states;
        EXPECT_EQ(CaptureDeviceStateStopped, a.GetArgs()->GetState());
    }
};

class LocalVoiceProcessorTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override { m_audio = StartApartment("Halyn Audio"); }
    void TearDown() override {
        HalynTest::RunOn(m_audio, [&] {
            if (m_lvp) {
                m_lvp->_EventAudioCaptured().RemoveEventListener(&Events::OnCaptured, m_events.Get());
                m_lvp->_EventAudioRendered().RemoveEventListener(&Events::OnRendered, m_events.Get());
                m_lvp->_EventCaptureDeviceStateChanged().RemoveEventListener(&Events::OnState, m_events.Get());
                m_lvp->Stop();
            }
            m_lvp = nullptr;
            m_render = m_capture = nullptr;
        });
        ShutDown();
    }

    // A player over `frames` 20 ms frames of a 1 kHz tone, into a recorder.
    void Make(uint32_t frames) {
        HalynTest::RunOn(m_audio, [&] {
            auto tone = HalynMedia::CreateTone(kFormat, 1000, HalynSystem::TimeSpan::FromMilliseconds(20 * frames));
            ASSERT_EQ(0u, tone.GetError());
            m_recording = HalynMedia::CircularMediaBuffer::Create(HalynSystem::TimeSpan::FromSeconds(10));
            m_capture = AudioConfManager::Create(MessageHandlerId::GetNextId());
            m_capture->SetCaptureDeviceId(
                CaptureDeviceId(DeviceId("player", "player"), HalynMedia::CreateBufferCaptureDeviceFactory(tone.GetValue())));
            m_render = AudioConfManager::Create(MessageHandlerId::GetNextId());
            m_render->SetRenderDeviceId(
                RenderDeviceId(DeviceId("recorder", "recorder"), HalynMedia::CreateBufferRenderDeviceFactory(m_recording)));
            m_lvp = LocalVoiceProcessor::Create(MessageHandlerId::GetNextId());
            m_lvp->_EventAudioCaptured().AddEventListener(&Events::OnCaptured, m_events.Get());
            m_lvp->_EventAudioRendered().AddEventListener(&Events::OnRendered, m_events.Get());
            m_lvp->_EventCaptureDeviceStateChanged().AddEventListener(&Events::OnState, m_events.Get());
        });
    }

    HalynSystem::VoidMethodResult Start(HalynMedia::AudioEventFrequency frequency, bool loop = false) {
        HalynSystem::VoidMethodResult r;
        HalynTest::RunOn(m_audio, [&] {
            r = m_lvp->Start(kFormat, m_render->GetId(), m_capture->GetId(), HalynMedia::AudioConfigurationUpdate(),
                             HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                             frequency, HalynMedia::VoiceFontTransform(), loop,
                             HalynCore::ChannelAudioEffectProperties());
        });
        return r;
    }

    void Tick(int n) {
        HalynTest::RunOn(m_audio, [&] {
            for (int i = 0; i < n; ++i) m_lvp->OnRealTimeTimerExpired({nullptr, nullptr});
        });
    }

    // The 1 kHz level of what the recorder holds (after Stop).
    double Recorded(const CircularMediaBufferPtr &recording) {
        if (!recording) return -1;
        std::vector<int16_t> pcm(recording->GetTotalBytes() / 2);
        recording->Flatten(pcm.data());
        return HalynTest::GoertzelLevel(pcm.data(), pcm.size(), 1000, 16000);
    }

    HalynSystem::ApartmentId m_audio;
    AudioConfManagerPtr m_capture, m_render;
    CircularMediaBufferPtr m_recording;
    LocalVoiceProcessorPtr m_lvp;
    SmartPtr<Events> m_events = SmartPtr<Events>::FromNew(new Events);
};

}  // namespace

TEST_F(LocalVoiceProcessorTest, ManagerIdsMustNameManagers) {
    Make(5);
    HalynSystem::VoidMethodResult r;
    HalynTest::RunOn(m_audio, [&] {
        r = m_lvp->Start(kFormat, m_lvp->GetId(), m_capture->GetId(), HalynMedia::AudioConfigurationUpdate(),
                         HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                         HalynMedia::AudioEventFrequencyOnSpeakingStateChange, HalynMedia::VoiceFontTransform(), false,
                         HalynCore::ChannelAudioEffectProperties());
        EXPECT_FALSE(m_lvp->GetStarted());
        auto box = m_lvp->Stop();
        EXPECT_FALSE(box.GetValue()->GetValue()) << "a stopped processor gives no recording";
    });
    EXPECT_EQ(3003u, r.GetError());
    EXPECT_EQ(0, m_events->states);
}

// The player's tone reaches the recorder; a muted capture gives silence
// reported as not speaking; a muted render gives silence with the events.
TEST_F(LocalVoiceProcessorTest, ChainFromPlayerToRecorder) {
    struct Case {
        const char *what;
        bool captureMuted, renderMuted;
        bool heard, reportedSpeaking;
    } cases[] = {
        {"plain", false, false, true, true},
        {"capture muted", true, false, false, false},
        {"render muted", false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Make(25);
        m_events->speaking.clear();
        ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyOnSpeakingStateChange).GetError());
        HalynTest::RunOn(m_audio, [&] {
            m_lvp->SetCaptureMuted(c.captureMuted);
            m_lvp->SetRenderMuted(c.renderMuted);
        });
        Tick(3);
        CircularMediaBufferPtr recording;
        HalynTest::RunOn(m_audio, [&] { recording = m_lvp->Stop().GetValue()->GetValue(); });
        ASSERT_TRUE(recording);
        EXPECT_EQ(c.heard, Recorded(recording) > 1000);
        bool spoke = false;
        for (bool s : m_events->speaking) spoke = spoke || s;
        EXPECT_EQ(c.reportedSpeaking, spoke);
        HalynTest::RunOn(m_audio, [&] {
            m_capture->SetCaptureMuted(false);
            m_render->SetRenderMuted(false);
        });
    }
}

// Frequency 0 raises only the event of the start; the stop posts one state
// event (the file ends quietly for a recorder, so the run ends by Stop).
TEST_F(LocalVoiceProcessorTest, FrequencyZeroRaisesOnlyTheStartEvent) {
    Make(25);
    ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyNever).GetError());
    Tick(3);
    HalynTest::RunOn(m_audio, [&] { m_lvp->Stop(); });
    HalynTest::RunOn(m_audio, [] {});  // the posted state event
    EXPECT_EQ(1, m_events->captured);
    EXPECT_EQ(0, m_events->rendered);
    EXPECT_EQ(1, m_events->states);
}

// A new start ends the run before: its state event comes, its recording is
// dropped.
TEST_F(LocalVoiceProcessorTest, StartStopsTheRunBefore) {
    Make(25);
    ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyNever).GetError());
    Tick(1);
    ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyNever).GetError());
    HalynTest::RunOn(m_audio, [] {});
    EXPECT_EQ(1, m_events->states);
    HalynTest::RunOn(m_audio, [&] { EXPECT_TRUE(m_lvp->GetStarted()); });
}

// Injection files: a file of another format is refused and a running
// injection goes on; a missing file is 3039.
TEST_F(LocalVoiceProcessorTest, InjectionFilesAreCheckedBeforeTheyReplace) {
    if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox is needed";
    const std::string good = HalynTest::TempPath("inject16k") + ".wav", bad = HalynTest::TempPath("inject8k") + ".wav";
    ASSERT_EQ(0, HalynTest::RunCommand({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", good, "synth", "0.2", "sine",
                                        "1000", "gain", "-6"}));
    ASSERT_EQ(0, HalynTest::RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", bad, "synth", "0.2", "sine",
                                        "1000", "gain", "-6"}));
    Make(25);
    ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyNever).GetError());
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_EQ(0u, m_lvp->StartAudioInjection(HalynSystem::FilePath(good.c_str())).GetError());
        EXPECT_EQ(3004u, m_lvp->StartAudioInjection(HalynSystem::FilePath(bad.c_str())).GetError());
        EXPECT_EQ(3039u, m_lvp->StartAudioInjection(HalynSystem::FilePath("/nonexistent/x.wav")).GetError());
    });
    std::remove(good.c_str());
    std::remove(bad.c_str());
}
