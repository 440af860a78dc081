// VoiceProcessorProxy: one session group's voice processor as the command
// handler's apartment sees it. Every voice operation becomes a call to the
// voice processor on the audio apartment; its events come back here, where
// its per-tick participant reports become LiveParticipant objects and
// per-session participant events. Command handler's apartment only; no
// lock. The statistics object is shared with the voice processor and locks
// itself.
#pragma once

#include <cstdint>

#include "halyn.client/Participants.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.core/MediaStats.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/MuteForMeRequestedEvent.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/Map.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/Pair.h"

namespace HalynClient {

class VoiceProcessorProxy;
typedef HalynSystem::SmartPtr<VoiceProcessorProxy> VoiceProcessorProxyPtr;

// The calls with a result: name, parameters, the voice processor member and
// the arguments it gets.
#define HALYN_VP_PROXY_CALLS(X)                                                                                        \
    X(UpdateSessionAudioActive, (const HalynCore::SipUri &session, bool audioActive, bool textActive),                 \
      UpdateSessionAudioActive, (session, audioActive, textActive))                                                    \
    X(DropSession, (const HalynCore::SipUri &session), DropSession, (session))                                         \
    X(SetTransmitSession, (const HalynCore::SipUri &session), SetTxSession, (session))                                 \
    X(SetNoSessionTransmit, (), SetTxNoSession, ())                                                                    \
    X(SetAllSessionsTransmit, (), SetTxAllSessions, ())                                                                \
    X(Set3dAudioPositionSelf,                                                                                          \
      (const HalynCore::SipUri &session, const HalynCore::Position &mouth, const HalynCore::Position &ears),           \
      Set3dAudioPositionSelf, (session, mouth, ears))                                                                  \
    X(SetCaptureDeviceMuted, (bool muted), SetCaptureDeviceMuted, (muted))                                             \
    X(SetRenderDeviceMuted, (bool muted), SetRenderDeviceMuted, (muted))                                               \
    X(SetCaptureDeviceVolume, (unsigned int volume), SetCaptureVolume, (volume))                                       \
    X(SetRenderDeviceVolume, (unsigned int volume), SetRenderVolume, (volume))                                         \
    X(SetCaptureDevice, (const HalynMedia::CaptureDeviceId &id), SetCaptureDevice, (id))                               \
    X(SetRenderDevice, (const HalynMedia::RenderDeviceId &id), SetRenderDevice, (id))                                  \
    X(SetSessionPosition, (const HalynCore::SipUri &session, const HalynCore::Position &position), SetSessionPosition, \
      (session, position))                                                                                             \
    X(SetSessionFocus, (const HalynCore::SipUri &session, bool focused), SetSessionFocus, (session, focused))          \
    X(ResetSessionFocus, (), ResetSessionFocus, ())                                                                    \
    X(SetSessionVoiceFont, (const HalynCore::SipUri &session, const HalynMedia::VoiceFontTransform &font),             \
      SetSessionVoiceFont, (session, font))                                                                            \
    X(SetChannelProperties,                                                                                            \
      (const HalynCore::SipUri &session, const HalynCore::ChannelAudioEffectProperties &properties),                   \
      SetChannelProperties, (session, properties))                                                                     \
    X(SetParticipantVolume, (const HalynCore::SipUri &session, const HalynCore::SipUri &user, unsigned int volume),    \
      SetParticipantVolume, (session, user, volume))                                                                   \
    X(SetParticipantMuted, (const HalynCore::SipUri &session, const HalynCore::SipUri &user, bool muted),              \
      SetParticipantMuted, (session, user, muted))                                                                     \
    X(SetSessionRenderVolume, (const HalynCore::SipUri &session, unsigned int volume), SetSessionRenderGain,           \
      (session, volume))                                                                                               \
    X(SetSessionRenderMuted, (const HalynCore::SipUri &session, bool muted), SetSessionRenderMuted, (session, muted))  \
    X(AudioInjectionStart, (const HalynMedia::CircularMediaBufferPtr &buffer), StartAudioInjection, (buffer))          \
    X(AudioInjectionStop, (), StopAudioInjection, ())

#define HALYN_VP_PROXY_PARAMS_ADD(...) __VA_ARGS__ __VA_OPT__(, )

class VoiceProcessorProxy : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceProcessorProxy, HalynSystem::SharedStaObject)

    typedef HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginResult;
    typedef HalynSystem::Pair<HalynCore::SipUri, HalynCore::SipUri> ParticipantKey;
    template <class A>
    using SessionEvent = HalynSystem::Event<VoiceProcessorProxyPtr, HalynSystem::SmartPtr<A>>;
    typedef HalynSystem::Event<VoiceProcessorProxyPtr, HalynSystem::EventMessagePtr> MessageEvent;
    typedef HalynSystem::Event<VoiceProcessorProxyPtr, bool> AdEvent;
    typedef HalynSystem::Set<HalynCore::SipUri, 8> Users;

    // The configuration takes no part: the voice processor gets its settings
    // through BeginUpdateSession.
    static VoiceProcessorProxyPtr Create(const HalynMedia::AudioConfiguration &configuration,
                                         const HalynSystem::ApartmentId &apartment);
    ~VoiceProcessorProxy() override;

    // The voice processor's message handler id, for the SIP media session.
    HalynSystem::MessageHandlerId GetServiceId() const;
    const HalynSystem::SmartPtr<HalynCore::MediaStats> &GetStats() const { return m_stats; }

    // The managers go as their service ids, the statistics as the last
    // argument.
    BeginResult BeginUpdateSession(const HalynCore::SipUri &userUri, const HalynCore::SipUri &sessionUri,
                                   const HalynSystem::String &groupHandle, const HalynSystem::String &sessionHandle,
                                   bool audioActive,
                                   const HalynSystem::SmartPtr<HalynMedia::AudioConfManagerProxy> &capture,
                                   const HalynSystem::SmartPtr<HalynMedia::AudioConfManagerProxy> &render,
                                   const HalynMedia::AudioConfigurationUpdate &update,
                                   const HalynMedia::VadConfiguration &vad, HalynMedia::AudioEventFrequency frequency,
                                   const HalynMedia::VoiceFontTransform &font, const HalynSystem::String &displayName,
                                   unsigned int sampleRate, const Users &blocked,
                                   const HalynSystem::AsyncCallbackPtr &callback,
                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndUpdateSession(const HalynSystem::AsyncResultPtr &result);

#define HALYN_VP_PROXY_DECLARE(Name, Params, Member, Args)                                                  \
    BeginResult Begin##Name(HALYN_VP_PROXY_PARAMS_ADD Params const HalynSystem::AsyncCallbackPtr &callback, \
                            const HalynSystem::SharedStaObjectPtr &state);                                  \
    HalynSystem::VoidMethodResult End##Name(const HalynSystem::AsyncResultPtr &result);
    HALYN_VP_PROXY_CALLS(HALYN_VP_PROXY_DECLARE)
#undef HALYN_VP_PROXY_DECLARE

    // The result handed back is the one the callback gets and EndShutdown
    // reads. A successful shutdown empties the roster; a failed one keeps it.
    BeginResult BeginShutdown(const HalynSystem::AsyncCallbackPtr &callback,
                              const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndShutdown(const HalynSystem::AsyncResultPtr &result);

    // Sent without anybody awaiting the result.
    void ClearBlockedUsers();
    void BlockUsers(const Users &users);
    void UnblockUsers(const Users &users);
    void SetVadProperties(const HalynMedia::VadConfiguration &vad);

    // Per session URI; made on first access, never fails.
    SessionEvent<ParticipantAddedEvent> &_EventParticipantAdded(const HalynCore::SipUri &session);
    SessionEvent<ParticipantUpdatedEvent> &_EventParticipantUpdated(const HalynCore::SipUri &session);
    SessionEvent<ParticipantRemovedEvent> &_EventParticipantRemoved(const HalynCore::SipUri &session);
    SessionEvent<ParticipantHandRaisedStateChangedEvent> &_EventParticipantHandRaisedStateChanged(
        const HalynCore::SipUri &session);
    SessionEvent<ParticipantTypingStateChangedEvent> &_EventParticipantTypingStateChanged(
        const HalynCore::SipUri &session);
    SessionEvent<HalynMedia::MuteForMeRequestedEvent> &_EventMuteForMeRequested(const HalynCore::SipUri &session);
    MessageEvent &_EventAudioInjectionCompleted() { return m_eventAudioInjectionCompleted; }
    AdEvent &_EventAdPlayingChanged() { return m_eventAdPlayingChanged; }
    MessageEvent &_EventAudioUnitFailure() { return m_eventAudioUnitFailure; }
    MessageEvent &_EventCallZombie() { return m_eventCallZombie; }

    // The roster.
    HalynSystem::SmartPtr<ParticipantBase> GetParticipant(const HalynCore::SipUri &session,
                                                          const HalynCore::SipUri &user) const;
    // Session URIs compared as URIs (letter case aside).
    Users GetParticipants(const HalynCore::SipUri &session) const;
    // Session URIs compared by their exact text; raises nothing.
    void RemoveAllParticipantsFromChannelInProxy(const HalynCore::SipUri &channel);

    // One item of a participant report; public for the tests of the
    // translation.
    void ProcessParticipantStateChangeEventItem(const HalynMedia::ParticipantStateChangedEventItemPtr &item);

private:
    template <class A>
    using EventMap =
        HalynSystem::Map<HalynCore::SipUri, SessionEvent<A> *, HalynSystem::LessThan<HalynCore::SipUri>, 3>;
    typedef HalynSystem::ObjectProxy::ProxiedEventArgs ProxiedArgs;

    explicit VoiceProcessorProxy(const HalynSystem::ApartmentId &apartment);
    void BindVoiceProcessorEvents(bool bind);
    void OnShutdownCompleted(const HalynSystem::AsyncResultPtr &inner);
    BeginResult Call(const HalynSystem::IBoundCallDelegate &call, const HalynSystem::AsyncCallbackPtr &callback,
                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult End(const HalynSystem::AsyncResultPtr &result);
    template <class A>
    static SessionEvent<A> &GetEventHandler(EventMap<A> &map, const HalynCore::SipUri &session);
    template <class A>
    static SessionEvent<A> *FindEventHandler(EventMap<A> &map, const HalynCore::SipUri &session);
    template <class A>
    static void CleanupEventHandlers(EventMap<A> &map);

    void OnParticipantStateChanged(const ProxiedArgs &args);
    void OnAudioInjectionCompleted(const ProxiedArgs &args);
    void OnAdPlayingStarted(const ProxiedArgs &args);
    void OnAdPlayingStopped(const ProxiedArgs &args);
    void OnMuteForMeRequested(const ProxiedArgs &args);
    void OnAudioUnitFailure(const ProxiedArgs &args);
    void OnEventCallZombie(const ProxiedArgs &args);

    HalynSystem::ObjectProxyPtr m_voiceProcessor;
    EventMap<ParticipantAddedEvent> m_added;
    EventMap<ParticipantUpdatedEvent> m_updated;
    EventMap<ParticipantRemovedEvent> m_removed;
    EventMap<ParticipantHandRaisedStateChangedEvent> m_handRaised;
    EventMap<ParticipantTypingStateChangedEvent> m_typing;
    EventMap<HalynMedia::MuteForMeRequestedEvent> m_muteForMe;
    MessageEvent m_eventAudioUnitFailure;
    MessageEvent m_eventCallZombie;
    MessageEvent m_eventAudioInjectionCompleted;
    AdEvent m_eventAdPlayingChanged;
    HalynSystem::Map<ParticipantKey, LiveParticipantPtr> m_participants;
    HalynSystem::ApartmentId m_apartmentId;
    HalynSystem::SmartPtr<HalynCore::MediaStats> m_stats;
};

}  // namespace HalynClient
