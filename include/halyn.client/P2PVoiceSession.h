// The voice leg of a one-to-one session: one SIP call with one party, and
// the session group's voice processor bound to it. The voice processor hears
// of the call before the INVITE goes or the 200 is given, gets the RTP
// session straight from the SIP layer, and is let go when the call ends;
// after that every audio control answers 3002. The remote party's URI is the
// voice processor's session URI of the call. Command handler's apartment
// only; no lock.
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/P2PParticipant.h"
#include "halyn.client/Participants.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.core/CallStatistics.h"
#include "halyn.sip/MediaSessionProperties.h"
#include "halyn.sip/ScmEvent.h"
#include "halyn.sip/Session.h"
#include "halyn.system/FilePath.h"

namespace HalynClient {

// Joins one SIP call to the group's voice processor and reports both as the events of a single
// leg. A leg is made around an existing SIP session; an outgoing call then goes through BeginCall,
// while an offered one passes HandleIncomingSipSession first and BeginAnswer after it. Long
// operations come as Begin/End pairs, with private handlers for the steps in between, and m_state
// tells how far the call has got. The audio controls are generated from one table of rows.
// Incoming is 4 and Ringing 5, above Disconnecting at 3, so the numbers do not follow the course
// of a call: compare states by name, not by range.
enum P2PVoiceSessionState : uint32_t {
    P2PVoiceSessionStateDisconnected = 0,
    P2PVoiceSessionStateConnecting = 1,
    P2PVoiceSessionStateConnected = 2,
    P2PVoiceSessionStateDisconnecting = 3,
    P2PVoiceSessionStateIncoming = 4,
    P2PVoiceSessionStateRinging = 5,
};

// "P2PVoiceSessionStateConnected" and so on; another value as its number.
HalynSystem::String P2PVoiceSessionStateName(uint32_t state);

// Declared ahead of the class because the class's own event types carry a P2PVoiceSessionPtr as
// their first argument.
class P2PVoiceSession;
typedef HalynSystem::SmartPtr<P2PVoiceSession> P2PVoiceSessionPtr;

// The leg's audio controls: name, parameters, arguments.
#define HALYN_P2P_VOICE_CONTROLS(X)                                                                        \
    X(SetCaptureDevice, (const HalynMedia::CaptureDeviceId &id), SetCaptureDevice, (id))                 \
    X(SetRenderDevice, (const HalynMedia::RenderDeviceId &id), SetRenderDevice, (id))                    \
    X(SetCaptureMuted, (bool muted), SetCaptureDeviceMuted, (muted))                                      \
    X(SetCaptureVolume, (uint32_t volume), SetCaptureDeviceVolume, (volume))                              \
    X(SetRenderMuted, (bool muted), SetRenderDeviceMuted, (muted))                                        \
    X(SetRenderVolume, (uint32_t volume), SetRenderDeviceVolume, (volume))                                \
    X(SetVoiceFont, (const HalynMedia::VoiceFontTransform &font), SetSessionVoiceFont, (RemoteKey(), font)) \
    X(SetParticipantVolume, (const HalynCore::SipUri &uri, uint32_t volume), SetParticipantVolume,        \
      (RemoteKey(), uri, volume))                                                                         \
    X(SetSessionRenderMuted, (HalynCore::MuteScope, bool muted), SetSessionRenderMuted, (RemoteKey(), muted)) \
    X(SetSessionRenderVolume, (uint32_t volume), SetSessionRenderVolume, (RemoteKey(), volume))           \
    X(AudioInjectionStop, (), AudioInjectionStop, ())

class P2PVoiceSession : public HalynSystem::SharedStaObject {
    // No "public:" label follows in this class, so the members below up to "private:" rely on this
    // macro leaving the access public.
    HALYN_CLASS_NAME(P2PVoiceSession, HalynSystem::SharedStaObject)

    template <class A>
    using LegEvent = HalynSystem::Event<P2PVoiceSessionPtr, HalynSystem::SmartPtr<A>>;
    // The SIP layer's event template filled with this leg's own states, the same way the text leg
    // does it with P2PTextSessionState.
    typedef HalynSip::ScmEvent<P2PVoiceSessionState> StateEvent;
    typedef LegEvent<ParticipantAddedEvent> EventParticipantAdded;
    typedef LegEvent<ParticipantRemovedEvent> EventParticipantRemoved;
    typedef LegEvent<ParticipantUpdatedEvent> EventParticipantUpdated;
    typedef LegEvent<StateEvent> EventStateChanged;
    typedef LegEvent<HalynSystem::EventMessage> EventAudioInjectionCompleted;
    typedef HalynSip::Registration::EventIncomingSession::args_t SessionArgs;

    // A plain function pointer, so a replacement must be a free or static function or a lambda
    // without captures. The setter is static too: a replacement is not tied to one leg, and a test
    // that sets it should put null back.
    typedef HalynSystem::String (*NetworkTypeSource)();
    // What the jitter rule asks about the machine's link (tests); null
    // restores HalynWeb's GetNetworkType.
    static void SetNetworkTypeSource(NetworkTypeSource source);

    // The only public way to get a leg, as the constructor is private. The group handle comes
    // before the session handle, and the local alias before the remote one; each pair has one
    // type, so swapped arguments would still compile.
    static P2PVoiceSessionPtr Create(const HalynSystem::String &sessionGroupHandle,
                                     const HalynSystem::String &sessionHandle, const SipIncomingEventBrokerPtr &broker,
                                     const HalynSip::MediaSessionPtr &sipSession,
                                     HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                     const VoiceProcessorProxyPtr &voiceProcessor,
                                     const HalynSystem::String &localAliasUserName,
                                     const HalynSystem::String &remoteAliasUserName);
    ~P2PVoiceSession() override;

    // jitterMs 0: the login's value (see SetJitterCompensation); 151 or more
    // gives 3001. 3002 unless the SIP session is idle (answer: offered).
    BeginResult BeginCall(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                          const HalynMedia::AudioConfigurationUpdate &update, const HalynMedia::VadConfiguration &vad,
                          const HalynMedia::VoiceFontTransform &font, uint32_t jitterMs, HALYN_BEGIN_TAIL);
    // Takes the result that belongs to BeginCall. Each End here accepts the same AsyncResultPtr
    // type, so the compiler does not notice a result handed to the wrong End.
    HalynSystem::VoidMethodResult EndCall(const HalynSystem::AsyncResultPtr &result);
    // Takes the same arguments as BeginCall, and Start takes them once more behind its answer
    // flag; a parameter added to one has to be added to all three.
    BeginResult BeginAnswer(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                            const HalynMedia::AudioConfigurationUpdate &update,
                            const HalynMedia::VadConfiguration &vad, const HalynMedia::VoiceFontTransform &font,
                            uint32_t jitterMs, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAnswer(const HalynSystem::AsyncResultPtr &result);
    // 3002 in Disconnected or Disconnecting; secondCode is not used here.
    BeginResult BeginTerminate(uint32_t reasonCode, uint32_t secondCode, HALYN_BEGIN_TAIL);
    // Reports how the terminate operation went. A leg that was never started is still
    // Disconnected, so terminating it gives 3002 rather than a quiet success.
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result);
    // Incoming when the SIP session is offered; 3002 otherwise.
    HalynSystem::VoidMethodResult HandleIncomingSipSession(const SessionArgs &args);

    P2PVoiceSessionState GetState() const { return m_state; }
    bool CanDisconnect() const;
    HalynCore::SipUri GetLocalUri() const;
    HalynCore::SipUri GetRemoteUri() const;
    HalynSystem::String GetRemoteDisplayName() const;
    // This and the remote identity are references into the leg, good only while the leg is alive;
    // the URI and name getters above return values that can be kept.
    const HalynSip::SipFrom &GetLocalIdentity() const { return m_localIdentity; }
    const HalynSip::SipFrom &GetRemoteIdentity() const { return m_remoteIdentity; }
    HalynSystem::String GetCallId() const;
    HalynSip::MediaSessionProperties GetMediaSessionProperties() const;
    // Not const, unlike GetMediaSessionProperties, so asking for statistics may change the leg.
    HalynSystem::MethodResult<HalynCore::CallStatistics> GetStats();
    // Sends one digit per call and returns its result directly, without a Begin/End pair.
    HalynSystem::VoidMethodResult SendDTMF(HalynSip::dtmf_value digit);
    // Reads 60 on a new leg until a jitter value is set.
    uint32_t GetJitterCompensation() const { return m_jitterMs; }
    // Turns false once the voice processor is let go, which is the condition under which the audio
    // controls give 3002.
    bool HasVoiceProcessor() const { return !m_voiceProcessor.IsNull(); }

#define HALYN_P2P_VOICE_DECLARE(Name, Params, VpName, Args)                  \
    BeginResult Begin##Name(HALYN_VP_PROXY_PARAMS_ADD Params HALYN_BEGIN_TAIL); \
    HalynSystem::VoidMethodResult End##Name(const HalynSystem::AsyncResultPtr &result);
    // Each of the eleven rows becomes two declarations: SetCaptureMuted gives BeginSetCaptureMuted
    // and EndSetCaptureMuted. Only the first two columns are used here; the voice processor's
    // method name and the arguments serve an expansion that forwards the call. In the
    // SetSessionRenderMuted row the scope has no name, as it is not among the forwarded arguments.
    HALYN_P2P_VOICE_CONTROLS(HALYN_P2P_VOICE_DECLARE)
#undef HALYN_P2P_VOICE_DECLARE
    // Scope text gives 3007 whatever else holds.
    BeginResult BeginSetParticipantMuted(HalynCore::MuteScope scope, const HalynCore::SipUri &uri, bool muted,
                                         HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetParticipantMuted(const HalynSystem::AsyncResultPtr &result);
    // The file's error as is; 3004 for audio without a sample rate.
    BeginResult BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const HalynSystem::AsyncResultPtr &result);

    // The event accessors return the event itself, not a copy, so that a listener can attach to it
    // and later detach from the same object.
    EventParticipantAdded &_EventParticipantAdded() { return m_eventParticipantAdded; }
    EventParticipantRemoved &_EventParticipantRemoved() { return m_eventParticipantRemoved; }
    EventParticipantUpdated &_EventParticipantUpdated() { return m_eventParticipantUpdated; }
    EventStateChanged &_EventStateChanged() { return m_eventStateChanged; }
    EventAudioInjectionCompleted &_EventAudioInjectionCompleted() { return m_eventAudioInjectionCompleted; }

    // Gives an empty string, so a log line that prints the leg shows nothing of its state.
    HalynSystem::String ToString() const override { return HalynSystem::String(); }

private:
    P2PVoiceSession() {}

    // The common form of BeginCall and BeginAnswer; the answer flag tells the two directions
    // apart.
    BeginResult Start(bool answer, const AudioManagerPtr &capture, const AudioManagerPtr &render,
                      const HalynMedia::AudioConfigurationUpdate &update, const HalynMedia::VadConfiguration &vad,
                      const HalynMedia::VoiceFontTransform &font, uint32_t jitterMs, HALYN_BEGIN_TAIL);
    // The accepted values are 0 to 150: 150 is used as given, 151 is refused with 3001, and 0 asks
    // for the login's value instead of meaning no compensation.
    void SetJitterCompensation(uint32_t jitterMs);
    // The code defaults to 0, so a change without a reason to report can leave it out.
    void SetState(P2PVoiceSessionState state, uint32_t code = 0);
    void ReleaseVoiceProcessor();
    void InternalTerminate(uint32_t reasonCode);
    void EnsureParticipants();
    // Names the call to the voice processor. Session-wide controls send it first, so a render
    // volume of 70 for the session goes out as (RemoteKey(), 70), while the device volume goes out
    // as (70) alone. It is read anew from m_remoteIdentity on each use; changing that URI during a
    // call would address a different session.
    HalynCore::SipUri RemoteKey() const { return m_remoteIdentity.GetUri(); }
    void BindToSipSessionEvents(bool bind);
    void BindToVoiceProcessorEvents(bool bind);

    void OnSipSessionStateChanged(const HalynSip::Session::EventSessionStateChanged::args_t &args);
    // Calling and answering have separate completions because what comes next differs: an INVITE
    // for the one, a 200 for the other.
    void OnVoiceProcessorInitializedForCall(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorInitializedForAnswer(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetChannelPropertiesCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorShutdownCompleted(const HalynSystem::AsyncResultPtr &ar);
    // Additions, updates and finished injections have handlers for the voice processor's events;
    // there is none for a removal.
    void OnParticipantAdded(const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &a);
    void OnParticipantUpdated(const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a);
    void OnAudioInjectionCompleted(const VoiceProcessorProxy::MessageEvent::args_t &a);
    // Takes the bare event without its sender.
    void HandleParticipantAdded(const HalynSystem::SmartPtr<ParticipantAddedEvent> &added);

    EventParticipantAdded m_eventParticipantAdded;
    EventParticipantRemoved m_eventParticipantRemoved;
    EventParticipantUpdated m_eventParticipantUpdated;
    EventStateChanged m_eventStateChanged;
    EventAudioInjectionCompleted m_eventAudioInjectionCompleted;
    VoiceProcessorProxyPtr m_voiceProcessor;
    HalynSip::MediaSessionPtr m_sipSession;
    // Disconnected is both the starting state and the final one, so the state alone does not tell
    // a new leg from a finished one.
    P2PVoiceSessionState m_state = P2PVoiceSessionStateDisconnected;
    HalynSip::SipFrom m_localIdentity;
    HalynSip::SipFrom m_remoteIdentity;
    P2PVoiceSessionParticipantPtr m_localParticipant;
    P2PVoiceSessionParticipantPtr m_remoteParticipant;
    SipIncomingEventBrokerPtr m_broker;
    // Never is only the value before Create's frequency is known.
    HalynMedia::AudioEventFrequency m_frequency = HalynMedia::AudioEventFrequencyNever;
    uint32_t m_jitterMs = 60;
    HnSessionId m_sessionId;
    // Declared before the group handle, the reverse of Create's parameter order.
    HalynSystem::String m_sessionHandle;
    HalynSystem::String m_sessionGroupHandle;
    HalynCore::CallStatistics m_statistics;
    // False at first, since a new leg has not attached its handlers to the voice processor yet.
    bool m_vpBound = false;
};

}  // namespace HalynClient
