// LocalVoiceProcessor: the engine of local audio tests, audio that never
// touches the network. One run connects the capture device of a capture
// AudioConfManager (a microphone, or a player over a buffer) to the render
// device of a render AudioConfManager (a speaker, or a recorder into a
// buffer) through the capture chain, ticking under real-time key 5000.
// It lives on the real-time audio apartment with both managers: every call,
// the tick and its events run on that apartment's thread; no lock. Other
// apartments reach it through LocalVoiceProcessorProxy; the session voice
// processor calls it directly to play injected audio.
#pragma once

#include <cstdint>

#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/Position.h"
#include "halyn.media/AudioConfManager.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/AutomaticGainControl.h"
#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.media/VoiceFontTransformer.h"
#include "halyn.media/VolumeTransformer.h"
#include "halyn.sip/ScmEvent.h"
#include "halyn.system/Apartment.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Box.h"
#include "halyn.system/Event.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Time.h"

namespace HalynClient {

// The state a capture-device-state event carries; 0: the run has stopped.
typedef uint32_t CaptureDeviceState;
constexpr CaptureDeviceState kCaptureDeviceStateStopped = 0;

class LocalVoiceProcessor;
typedef HalynSystem::SmartPtr<LocalVoiceProcessor> LocalVoiceProcessorPtr;

class LocalVoiceProcessor : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(LocalVoiceProcessor, HalynSystem::InvokableObject)

    typedef HalynSystem::SmartPtr<HalynMedia::AudioProcessedEvent> AudioProcessedEventPtr;
    typedef HalynSip::ScmEvent<CaptureDeviceState> CaptureDeviceStateEvent;
    typedef HalynSystem::SmartPtr<CaptureDeviceStateEvent> CaptureDeviceStateEventPtr;
    typedef HalynSystem::Event<LocalVoiceProcessorPtr, AudioProcessedEventPtr> AudioEvent;
    typedef HalynSystem::Event<LocalVoiceProcessorPtr, CaptureDeviceStateEventPtr> StateEvent;
    typedef HalynSystem::Box<HalynMedia::CircularMediaBufferPtr> RecordingBox;

    // A stopped processor registered as handler id on the calling apartment.
    static LocalVoiceProcessorPtr Create(const HalynSystem::MessageHandlerId &id);
    // Stops a run without posting its state event.
    ~LocalVoiceProcessor() override;

    // Raised on the tick, capture values of the frame in both.
    AudioEvent &_EventAudioCaptured() { return m_eventAudioCaptured; }
    AudioEvent &_EventAudioRendered() { return m_eventAudioRendered; }
    // Posted (state 0) whenever a run stops.
    StateEvent &_EventCaptureDeviceStateChanged() { return m_eventCaptureDeviceStateChanged; }

    // Ends any run, then starts one. 3003 when either id names no
    // AudioConfManager on this apartment; the capture device's open error.
    // A render side that fails to open never fails the start.
    HalynSystem::VoidMethodResult Start(
        const HalynCore::MediaFormat &format, const HalynSystem::MessageHandlerId &renderManagerId,
        const HalynSystem::MessageHandlerId &captureManagerId, const HalynMedia::AudioConfigurationUpdate &renderUpdate,
        const HalynMedia::AudioConfigurationUpdate &captureUpdate, const HalynMedia::VadConfiguration &vad,
        HalynMedia::AudioEventFrequency frequency, const HalynMedia::VoiceFontTransform &voiceFont, bool loop,
        const HalynCore::ChannelAudioEffectProperties &channelProperties);
    // The recorder's recording (a copy), or null. Never fails.
    HalynSystem::MethodResult<HalynSystem::AutoPtr<RecordingBox>> Stop();

    // Forwarded to the managers when set; always 0.
    HalynSystem::VoidMethodResult SetRenderDevice(const HalynMedia::RenderDeviceId &id);
    HalynSystem::VoidMethodResult SetRenderVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetRenderMuted(bool muted);
    HalynSystem::VoidMethodResult SetCaptureDevice(const HalynMedia::CaptureDeviceId &id);
    HalynSystem::VoidMethodResult SetCaptureVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetCaptureMuted(bool muted);
    // Sensitivity, hangover and auto reach a running detector at once; the
    // noise floor when the detector is next made.
    HalynSystem::VoidMethodResult SetVadProperties(const HalynMedia::VadConfiguration &vad);
    // Takes effect on the next frame.
    HalynSystem::VoidMethodResult SetVoiceFont(const HalynMedia::VoiceFontTransform &font);
    // Rebuilds the transformer now; its error keeps the old font.
    HalynSystem::VoidMethodResult UpdateVoiceFont(const HalynMedia::VoiceFontTransform &font);
    // Loads the WAV file (3039) and mixes it once into captured frames; 3004
    // for an empty file or another format than the run's. A refused file
    // leaves a running injection as it was.
    HalynSystem::VoidMethodResult StartAudioInjection(const HalynSystem::FilePath &path);
    HalynSystem::VoidMethodResult StopAudioInjection();
    // 3002 without a render context or source.
    HalynSystem::VoidMethodResult SetMyEars(const HalynCore::Position &position);
    HalynSystem::VoidMethodResult SetTheirMouth(const HalynCore::Position &position);

    // The tick (key 5000).
    void OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &args);

    // For tests and the owner on this apartment.
    bool GetStarted() const { return m_started; }
    bool GetInjecting() const { return m_injecting; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    const HalynMedia::VoiceFontTransform &GetVoiceFont() const { return m_voiceFont; }
    const HalynMedia::VadConfiguration &GetVadConfiguration() const { return m_vadConfiguration; }
    const HalynMedia::CaptureDevicePtr &GetCaptureDevice() const { return m_captureDevice; }
    const HalynMedia::RenderDevicePtr &GetRenderDevice() const { return m_renderDevice; }
    // Runs the chain on one frame as the tick does.
    void ProcessInputQueue(HalynCore::MediaPayloadPtr &frame);

protected:
    explicit LocalVoiceProcessor(const HalynSystem::MessageHandlerId &id);

private:
    void BindAudioConfManagerEvents(bool bind);
    void BindCaptureDeviceEvents(bool bind);
    HalynSystem::VoidMethodResult OpenCaptureDevice(const HalynMedia::CaptureDeviceId &id);
    void OnBeforeRenderDeviceChanged(const HalynMedia::AudioConfManager::RenderDeviceEvent::args_t &args);
    void OnAfterRenderDeviceChanged(const HalynMedia::AudioConfManager::RenderDeviceEvent::args_t &args);
    void OnBeforeCaptureDeviceChanged(const HalynMedia::AudioConfManager::CaptureDeviceEvent::args_t &args);
    void OnAfterCaptureDeviceChanged(const HalynMedia::AudioConfManager::CaptureDeviceEvent::args_t &args);
    void CloseRenderSide();
    void OpenRenderSide(const HalynMedia::RenderDeviceId &id);
    void ClockedRender();
    void UnclockedRender();
    void Derumble(HalynCore::MediaPayload &frame);
    void RaiseEventsIfDue(double energy, bool speaking, float fast, float noise, float threshold);
    void FreeFilters();
    uint32_t CaptureSamples() const;

    HalynMedia::VoiceFontTransform m_voiceFont;
    bool m_loop;
    AudioEvent m_eventAudioCaptured;
    AudioEvent m_eventAudioRendered;
    StateEvent m_eventCaptureDeviceStateChanged;
    HalynMedia::CaptureDevicePtr m_captureDevice;
    HalynMedia::RenderDevicePtr m_renderDevice;
    HalynMedia::RenderContextPtr m_renderContext;
    HalynMedia::RenderDeviceSourcePtr m_renderSource;
    bool m_started;
    bool m_disposing;
    SOSFilter m_derumbler;
    uint32_t m_derumblerRate;  // 0: no filter held
    Limiter m_limiter;
    bool m_limiterMade;
    HalynMedia::VolumeTransformerPtr m_captureVolumeTransformer;
    HalynMedia::VolumeTransformerPtr m_renderVolumeTransformer;
    HalynMedia::VoiceActivityDetectorPtr m_vad;
    HalynMedia::VoiceFontTransformerPtr m_voiceFontTransformer;
    bool m_injecting;
    HalynMedia::CircularMediaBufferPtr m_injectionBuffer;
    bool m_lastSpeaking;
    double m_lastEnergy;
    uint32_t m_frameCounter;                   // never reset
    HalynSystem::TimeSpan m_frameInterval;     // 20 ms
    HalynSystem::TimeSpan m_realtimeInterval;  // the apartment's, read at construction
    HalynCore::MediaFormat m_processingFormat;
    HalynMedia::AudioEventFrequency m_audioEventFrequency;  // 100 until Start
    HalynMedia::AudioConfManagerPtr m_renderManager;
    HalynMedia::AudioConfManagerPtr m_captureManager;
    HalynMedia::VadConfiguration m_vadConfiguration;  // 100, 43, 576, 0
    HalynCore::ChannelAudioEffectProperties m_channelProperties;
    HalynMedia::AutomaticGainControlPtr m_agc;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_tickApartment;
};

}  // namespace HalynClient
