// Voice processors on virtual devices, on a test apartment that the test
// ticks by hand: the fixture gives each party its own devices, manager and
// processor, and records what the processor raises.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaDevices.h"
#include "support/Apartments.h"
#include "support/RtpPair.h"
#include "support/Tone.h"
#include "voice_test_support.h"

namespace VoiceTest {

using namespace HalynClient;
using HalynCore::SipUri;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;

const SipUri kAlice("alice", "example.test");
const SipUri kBob("bob", "example.test");
const SipUri kChannel("confctl-1", "example.test");
constexpr double kNativeRate = 48000;
constexpr uint32_t kFramesPerTick = 960;  // 20 ms at the native rate

// Collects what a voice processor raises.
struct Recorder : HalynSystem::SharedStaObject {
    // Events stay in arrival order and nothing here clears them, so a test interested in one step
    // has to compare against the size or count it saw before that step.
    std::vector<HalynMedia::ParticipantStateChangedEventPtr> states;
    std::vector<HalynMedia::MuteForMeRequestedEventPtr> mutes;
    int zombies = 0, adStarted = 0, adStopped = 0, injectionCompleted = 0;
    void OnState(const VoiceProcessor::ParticipantStateEvent::args_t &a) { states.push_back(a.GetArgs()); }
    void OnMute(const VoiceProcessor::MuteForMeEvent::args_t &a) { mutes.push_back(a.GetArgs()); }
    void OnZombie(const VoiceProcessor::MessageEvent::args_t &) { ++zombies; }
    void OnAdStarted(const VoiceProcessor::MessageEvent::args_t &) { ++adStarted; }
    void OnAdStopped(const VoiceProcessor::MessageEvent::args_t &) { ++adStopped; }
    void OnInjectionCompleted(const VoiceProcessor::MessageEvent::args_t &) { ++injectionCompleted; }
    // Bind and Unbind have to list the same events with the same method and object pairs. An event
    // added to one alone would either never be recorded or stay registered after TearDown.
    void Bind(VoiceProcessor &vp) {
        vp._EventParticipantStateChangedLive().AddEventListener(&Recorder::OnState, this);
        vp._EventMuteForMeRequested().AddEventListener(&Recorder::OnMute, this);
        vp._EventCallZombie().AddEventListener(&Recorder::OnZombie, this);
        vp._EventAdPlayingStarted().AddEventListener(&Recorder::OnAdStarted, this);
        vp._EventAdPlayingStopped().AddEventListener(&Recorder::OnAdStopped, this);
        vp._EventAudioInjectionCompleted().AddEventListener(&Recorder::OnInjectionCompleted, this);
    }
    void Unbind(VoiceProcessor &vp) {
        vp._EventParticipantStateChangedLive().RemoveEventListener(&Recorder::OnState, this);
        vp._EventMuteForMeRequested().RemoveEventListener(&Recorder::OnMute, this);
        vp._EventCallZombie().RemoveEventListener(&Recorder::OnZombie, this);
        vp._EventAdPlayingStarted().RemoveEventListener(&Recorder::OnAdStarted, this);
        vp._EventAdPlayingStopped().RemoveEventListener(&Recorder::OnAdStopped, this);
        vp._EventAudioInjectionCompleted().RemoveEventListener(&Recorder::OnInjectionCompleted, this);
    }
};

// One voice processor with its manager and its own virtual devices.
struct Party {
    SipUri user;
    uint32_t micId = 0, speakerId = 0;
    AudioConfManagerPtr manager;
    VoiceProcessorPtr vp;
    // Stats and recorder are created with the party, so both exist before Join hands them to the
    // processor.
    SmartPtr<HalynCore::MediaStats> stats = HalynCore::MediaStats::Create();
    SmartPtr<Recorder> events = SmartPtr<Recorder>::FromNew(new Recorder);
};

// A test calls Join and then Start for each party, sets a source with SpeakTone, moves time
// forward with Tick and reads the result with Heard. Calls into a processor or manager go through
// RunOn to the audio apartment.
class VoiceProcessorTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        // The unique_ptr handed to SetBackend takes ownership. The raw pointer is kept only to
        // drive the devices and must not be used once TearDown has replaced the backend.
        m_backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(m_backend));
        Hna::SetDeviceChangeNotifier(&Ignore);
        m_audio = StartApartment("Halyn Audio");
    }
    // Teardown runs from the top down: processors and managers on their own apartment, then the
    // media library, then the apartments, and the backend last, so that the devices outlast what
    // was opened on them.
    void TearDown() override {
        HalynTest::RunOn(m_audio, [&] {
            for (Party *p : {&m_a, &m_b}) {
                if (p->vp) {
                    // Unbinding comes first, so events raised by Shutdown don't reach the
                    // recorder. A party that never joined has a null processor and skips both
                    // calls.
                    p->events->Unbind(*p->vp);
                    p->vp->Shutdown();
                }
                p->vp = nullptr;
                p->manager = nullptr;
            }
        });
        HalynMediaHna::Shutdown();
        ShutDown();
        Hna::SetDeviceChangeNotifier(nullptr);
        Hna::SetBackend(nullptr);
    }
    static void Ignore(bool) {}

    // One Device is filled twice, so the speaker keeps the microphone's native rate. Id 7 as a
    // microphone gives uid "mic-7" and name "Mic 7"; Join builds the same strings to select the
    // device, so the two formats must change together. Parties need different ids, because
    // SpeakTone and Heard find a device by id alone.
    void AddDevices(Party &p, uint32_t mic, uint32_t speaker) {
        Hna::VirtualBackend::Device d;
        d.nativeRate = kNativeRate;
        d.id = mic;
        d.name = "Mic " + std::to_string(mic);
        d.uid = "mic-" + std::to_string(mic);
        m_backend->AddDevice(Hna::kDirectionCapture, d);
        d.id = speaker;
        d.name = "Speaker " + std::to_string(speaker);
        d.uid = "spk-" + std::to_string(speaker);
        m_backend->AddDevice(Hna::kDirectionRender, d);
        p.micId = mic;
        p.speakerId = speaker;
    }

    // Makes the party's manager and processor and adds its session.
    void Join(Party &p, const SipUri &user, const SipUri &session, uint32_t mic, uint32_t speaker) {
        p.user = user;
        AddDevices(p, mic, speaker);
        HalynTest::RunOn(m_audio, [&] {
            auto factory = HalynMediaHna::GetDeviceFactory();
            p.manager = AudioConfManager::Create(MessageHandlerId::GetNextId());
            p.manager->SetCaptureDeviceId(CaptureDeviceId(
                DeviceId(("mic-" + std::to_string(mic)).c_str(), ("Mic " + std::to_string(mic)).c_str()), factory));
            p.manager->SetRenderDeviceId(RenderDeviceId(
                DeviceId(("spk-" + std::to_string(speaker)).c_str(), ("Speaker " + std::to_string(speaker)).c_str()),
                factory));
            p.vp = VoiceProcessor::Create(MessageHandlerId::GetNextId());
            // The recorder is bound before UpdateSession so that events raised while the session
            // is added are caught too.
            p.events->Bind(*p.vp);
            auto r = p.vp->UpdateSession(
                p.user, session, "group", "session", true, p.manager->GetId(), p.manager->GetId(),
                HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                HalynMedia::AudioEventFrequencyOnSpeakingStateChange, HalynMedia::VoiceFontTransform(), "Display", 0,
                VoiceProcessor::Users(), p.stats);
            EXPECT_EQ(0u, r.GetError());
        });
    }

    // Needs a party that has been through Join, since the processor is used without a null check.
    void Start(Party &p, HalynTest::RtpEnd end, const char *mime, int mask) {
        HalynTest::RunOn(m_audio, [&] { p.vp->SessionStarted(end.session, end.profile, mime, mask); });
    }

    // n ticks of both processors, the devices advancing with them: capture
    // at the devices' native rate, render at the rate the unit opened it.
    // Paced ticks keep to the 20 ms grid, for peers that send in real time.
    void Tick(int n, bool paced = false) {
        HalynTest::RunOn(m_audio, [&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                if (paced) {
                    // The deadline advances from the previous deadline, not from the current time,
                    // so oversleeping doesn't add up: tick 3 is due 60 ms after the start even if
                    // tick 2 woke late. A deadline already past returns at once, which lets a slow
                    // run catch up.
                    next += std::chrono::milliseconds(20);
                    std::this_thread::sleep_until(next);
                }
                // Capture moves first so the processors find this tick's input waiting, and render
                // moves last so the speakers can draw what the tick produced.
                m_backend->AdvanceCapture(kFramesPerTick, kFramesPerTick);
                for (Party *p : {&m_a, &m_b})
                    if (p->vp) p->vp->OnRealTimeTimerExpired({nullptr, nullptr});
                // A fiftieth of a second of frames: 960 at 48000, 882 at 44100. The division drops
                // any remainder, so the rate should be a multiple of 50.
                m_backend->AdvanceRender(m_renderRate / 50, m_renderRate / 50);
            }
        });
    }

    void SpeakTone(Party &p, double hz, double amplitude) {
        // The source runs after this call returns, so it captures by value. Adding offset carries
        // the phase across blocks: at 1000 Hz a period is 48 samples, and a block starting at 960
        // begins exactly 20 periods in.
        m_backend->SetCaptureSource(p.micId, [hz, amplitude](float *out, uint32_t n, uint64_t offset) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = float(amplitude * std::sin(2 * M_PI * hz * double(offset + i) / kNativeRate));
        });
    }

    // The 1 kHz and 1.5 kHz levels of a party's speaker since the last call.
    std::pair<double, double> Heard(Party &p) {
        // Taking the samples also removes them, so calling this once and ignoring the result
        // discards start-up audio before a measurement.
        std::vector<float> rec = m_backend->TakeRendered(p.speakerId, nullptr);
        std::vector<int16_t> left;
        // Samples are interleaved in pairs and only the first of each is kept: 1920 floats become
        // 960 samples, and an unpaired last one is dropped. A value of 0.5 becomes 16383.
        for (size_t i = 0; i + 1 < rec.size(); i += 2) left.push_back(int16_t(rec[i] * 32767));
        return {HalynTest::GoertzelLevel(left.data(), left.size(), 1000, m_renderRate),
                HalynTest::GoertzelLevel(left.data(), left.size(), 1500, m_renderRate)};
    }

    Hna::VirtualBackend *m_backend = nullptr;
    HalynSystem::ApartmentId m_audio;
    // Shared by both speakers, and used by Tick for the frame count and by Heard for the tone
    // analysis. A test whose unit opens at another rate must set it before ticking.
    uint32_t m_renderRate = 48000;
    // Tick and TearDown visit exactly these two, so a Party declared inside a test would be
    // neither ticked nor shut down.
    Party m_a, m_b;
};

}  // namespace VoiceTest
