// The handle through which the local machine, on the command handler's
// apartment, owns and drives one LocalVoiceProcessor on the real-time
// audio apartment. Every call crosses as a message; the processor's events
// come back and are raised here with the proxy as sender. The proxy, its
// completions and listeners belong to the apartment that created it; no
// lock. Dropping the proxy releases the processor, which stops its run
// without any event reaching the former listeners.
#pragma once

#include <cstdint>

#include "halyn.client/voice/LocalVoiceProcessor.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/Position.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/ObjectProxy.h"

namespace HalynClient {

class LocalVoiceProcessorProxy;
typedef HalynSystem::SmartPtr<LocalVoiceProcessorProxy> LocalVoiceProcessorProxyPtr;

class LocalVoiceProcessorProxy : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(LocalVoiceProcessorProxy, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<LocalVoiceProcessorProxyPtr, LocalVoiceProcessor::AudioProcessedEventPtr> AudioEvent;
    typedef HalynSystem::Event<LocalVoiceProcessorProxyPtr, LocalVoiceProcessor::CaptureDeviceStateEventPtr> StateEvent;
    typedef HalynSystem::AsyncResultPtr AsyncResultPtr;
    typedef HalynSystem::AsyncCallbackPtr AsyncCallbackPtr;
    typedef HalynSystem::SharedStaObjectPtr StatePtr;

    // A new processor on apartment (the real-time one).
    static LocalVoiceProcessorProxyPtr Create(const HalynSystem::ApartmentId &apartment);
    ~LocalVoiceProcessorProxy() override;

    AudioEvent &_EventAudioCaptured() { return m_eventAudioCaptured; }
    AudioEvent &_EventAudioRendered() { return m_eventAudioRendered; }
    StateEvent &_EventCaptureDeviceStateChanged() { return m_eventCaptureDeviceStateChanged; }
    // The state of the last state event received; 0 at creation.
    CaptureDeviceState GetCaptureDeviceState() const { return m_captureDeviceState; }
    const HalynSystem::ApartmentId &GetApartmentId() const { return m_apartmentId; }
    // The processor's handler id on its apartment.
    const HalynSystem::MessageHandlerId &GetServiceId() const { return m_objectProxy->GetServiceId(); }

    // Each End gives the processor's error, or 3002 when the call could not
    // be routed. The managers travel as their service ids: a manager of
    // another apartment is 3003.
    AsyncResultPtr BeginStart(const HalynCore::MediaFormat &format,
                              const HalynMedia::AudioConfManagerProxyPtr &renderManager,
                              const HalynMedia::AudioConfManagerProxyPtr &captureManager,
                              const HalynMedia::AudioConfigurationUpdate &renderUpdate,
                              const HalynMedia::AudioConfigurationUpdate &captureUpdate,
                              const HalynMedia::VadConfiguration &vad, HalynMedia::AudioEventFrequency frequency,
                              const HalynMedia::VoiceFontTransform &voiceFont, bool loop,
                              const HalynCore::ChannelAudioEffectProperties &channelProperties,
                              const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndStart(const AsyncResultPtr &result);
    AsyncResultPtr BeginStop(const AsyncCallbackPtr &callback, const StatePtr &state);
    // Never fails: the recording, or null (also when the call itself failed,
    // which is logged as a failed check).
    HalynSystem::MethodResult<HalynMedia::CircularMediaBufferPtr> EndStop(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetRenderDevice(const HalynMedia::RenderDeviceId &id, const AsyncCallbackPtr &callback,
                                        const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDevice(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetRenderVolume(uint32_t volume, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderVolume(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetRenderMuted(bool muted, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderMuted(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetCaptureDevice(const HalynMedia::CaptureDeviceId &id, const AsyncCallbackPtr &callback,
                                         const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDevice(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetCaptureVolume(uint32_t volume, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureVolume(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetCaptureMuted(bool muted, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureMuted(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetVoiceFont(const HalynMedia::VoiceFontTransform &font, const AsyncCallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetVoiceFont(const AsyncResultPtr &result);
    AsyncResultPtr BeginUpdateVoiceFont(const HalynMedia::VoiceFontTransform &font, const AsyncCallbackPtr &callback,
                                        const StatePtr &state);
    HalynSystem::VoidMethodResult EndUpdateVoiceFont(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetMyEars(const HalynCore::Position &position, const AsyncCallbackPtr &callback,
                                  const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetMyEars(const AsyncResultPtr &result);
    AsyncResultPtr BeginSetTheirMouth(const HalynCore::Position &position, const AsyncCallbackPtr &callback,
                                      const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetTheirMouth(const AsyncResultPtr &result);
    AsyncResultPtr BeginAudioInjectionStart(const HalynSystem::FilePath &path, const AsyncCallbackPtr &callback,
                                            const StatePtr &state);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const AsyncResultPtr &result);
    AsyncResultPtr BeginAudioInjectionStop(const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndAudioInjectionStop(const AsyncResultPtr &result);
    // One way; nothing comes back.
    void SetVadProperties(const HalynMedia::VadConfiguration &vad);

private:
    explicit LocalVoiceProcessorProxy(const HalynSystem::ApartmentId &apartment);

    void BindLocalVoiceProcessorEvents(bool bind);
    void OnLocalVoiceProcessorAudioCaptured(const HalynSystem::ObjectProxy::ProxiedEventArgs &args);
    void OnLocalVoiceProcessorAudioRendered(const HalynSystem::ObjectProxy::ProxiedEventArgs &args);
    void OnLocalVoiceProcessorCaptureDeviceStateChanged(const HalynSystem::ObjectProxy::ProxiedEventArgs &args);
    HalynSystem::VoidMethodResult EndVoid(const AsyncResultPtr &result);

    HalynSystem::ObjectProxyPtr m_objectProxy;
    AudioEvent m_eventAudioCaptured;
    AudioEvent m_eventAudioRendered;
    StateEvent m_eventCaptureDeviceStateChanged;
    HalynSystem::ApartmentId m_apartmentId;
    CaptureDeviceState m_captureDeviceState;
};

}  // namespace HalynClient
