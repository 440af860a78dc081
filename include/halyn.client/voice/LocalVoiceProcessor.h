// LocalVoiceProcessor: the engine of local audio tests and of the local
// playback of injected audio - audio that never touches the network. One
// run connects one capture source (a microphone or a buffer player) to one
// render sink (a speaker or a buffer recorder) through the capture chain,
// ticked by the real-time apartment under key 5000, after the session voice
// processors. It lives on that apartment ("Halyn Audio"); calls come from
// its proxy or directly from a voice processor there. No lock.
#pragma once

#include <cstdint>

#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.core/MediaFormat.h"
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

namespace HalynClient {

// The state a capture-device-state event carries; a run only ever posts 0.
enum CaptureDeviceState : uint32_t {
    CaptureDeviceStateStopped = 0,
};

class LocalVoiceProcessor;
typedef HalynSystem::SmartPtr<LocalVoiceProcessor> LocalVoiceProcessorPtr;

class LocalVoiceProcessor : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(LocalVoiceProcessor, HalynSystem::InvokableObject)

    typedef HalynSystem::Event<LocalVoiceProcessorPtr, HalynSystem::SmartPtr<HalynMedia::AudioProcessedEvent>>
        AudioEvent;
    typedef HalynSip::ScmEvent<CaptureDeviceState> CaptureDeviceStateEvent;
    typedef HalynSystem::Event<LocalVoiceProcessorPtr, HalynSystem::SmartPtr<CaptureDeviceStateEvent>> StateEvent;
    typedef HalynSystem::AutoPtr<HalynSystem::Box<HalynMedia::CircularMediaBufferPtr>> RecordingBox;

    static LocalVoiceProcessorPtr Create(const HalynSystem::MessageHandlerId &id);
    ~LocalVoiceProcessor() override;

    // Raised on the tick; the state event is posted.
    AudioEvent &_EventAudioCaptured() { return m_eventAudioCaptured; }
    AudioEvent &_EventAudioRendered() { return m_eventAudioRendered; }
    StateEvent &_EventCaptureDeviceStateChanged() { return m_eventCaptureDeviceStateChanged; }

    // Stops any run, then starts one: 3003 for a manager id that names no
    // manager on this apartment, or the capture device's open error.
    HalynSystem::VoidMethodResult Start(const HalynCore::MediaFormat &format,
                                        const HalynSystem::MessageHandlerId &renderManager,
                                        const HalynSystem::MessageHandlerId &captureManager,
                                        const HalynMedia::AudioConfigurationUpdate &renderUpdate,
                                        const HalynMedia::AudioConfigurationUpdate &captureUpdate,
                                        const HalynMedia::VadConfiguration &vad,
                                        HalynMedia::AudioEventFrequency frequency,
                                        const HalynMedia::VoiceFontTransform &font, bool loop,
                                        const HalynCore::ChannelAudioEffectProperties &properties);
    // The recorder's recording (a copy), or a null buffer. Never fails.
    HalynSystem::MethodResult<RecordingBox> Stop();
    bool GetStarted() const { return m_started; }

    HalynSystem::VoidMethodResult SetRenderDevice(const HalynMedia::RenderDeviceId &id);
    HalynSystem::VoidMethodResult SetRenderVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetRenderMuted(bool muted);
    HalynSystem::VoidMethodResult SetCaptureDevice(const HalynMedia::CaptureDeviceId &id);
    HalynSystem::VoidMethodResult SetCaptureVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetCaptureMuted(bool muted);
    HalynSystem::VoidMethodResult SetVadProperties(const HalynMedia::VadConfiguration &vad);
    HalynSystem::VoidMethodResult SetVoiceFont(const HalynMedia::VoiceFontTransform &font);
    HalynSystem::VoidMethodResult UpdateVoiceFont(const HalynMedia::VoiceFontTransform &font);
    // 3039 when the file does not load; 3004 when it holds nothing or not
    // the run's format.
    HalynSystem::VoidMethodResult StartAudioInjection(const HalynSystem::FilePath &path);
    HalynSystem::VoidMethodResult StopAudioInjection();
    // 3002 without a render context or source.
    HalynSystem::VoidMethodResult SetMyEars(const HalynCore::Position &ears);
    HalynSystem::VoidMethodResult SetTheirMouth(const HalynCore::Position &mouth);

    void OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &args);

protected:
    explicit LocalVoiceProcessor(const HalynSystem::MessageHandlerId &id);

private:
    typedef HalynMedia::AudioConfManager::RenderDeviceEvent::args_t RenderArgs;
    typedef HalynMedia::AudioConfManager::CaptureDeviceEvent::args_t CaptureArgs;

    void BindAudioConfManagerEvents(bool bind);
    void BindCaptureDeviceEvents(bool bind);
    void OnBeforeRenderDeviceChanged(const RenderArgs &args);
    void OnAfterRenderDeviceChanged(const RenderArgs &args);
    void OnBeforeCaptureDeviceChanged(const CaptureArgs &args);
    void OnAfterCaptureDeviceChanged(const CaptureArgs &args);
    void OpenRender(const HalynMedia::RenderDeviceId &id);
    HalynSystem::VoidMethodResult OpenCapture(const HalynMedia::CaptureDeviceId &id);
    void CloseRender();
    void ClockedRender();
    void UnclockedRender();
    void ProcessInputQueue(HalynCore::MediaPayloadPtr &frame);
    void RaiseAudioEvents(double energy, float fast, float noise, float threshold, bool speaking);
    void FreeFilters();
    uint32_t Samples(const HalynCore::MediaFormat &format) const;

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
    SOSFilter m_derumbler;
    uint32_t m_derumblerRate;  // 0: none made
    Limiter *m_limiter;
    HalynMedia::VolumeTransformerPtr m_captureVolumeTransformer;
    HalynMedia::VolumeTransformerPtr m_renderVolumeTransformer;
    HalynMedia::VoiceActivityDetectorPtr m_vad;
    HalynMedia::VoiceFontTransformerPtr m_voiceFontTransformer;
    bool m_injecting;
    HalynMedia::CircularMediaBufferPtr m_injectionBuffer;
    bool m_lastSpeaking;
    double m_lastEnergy;
    uint32_t m_frameCounter;
    HalynSystem::TimeSpan m_frameInterval;
    HalynSystem::TimeSpan m_realtimeInterval;
    HalynCore::MediaFormat m_format;
    HalynMedia::AudioEventFrequency m_audioEventFrequency;
    HalynMedia::AudioConfManagerPtr m_renderManager;
    HalynMedia::AudioConfManagerPtr m_captureManager;
    HalynMedia::VadConfiguration m_vadConfiguration;
    HalynCore::ChannelAudioEffectProperties m_channelProperties;
    HalynMedia::AutomaticGainControlPtr m_agc;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_tickApartment;
};

}  // namespace HalynClient
