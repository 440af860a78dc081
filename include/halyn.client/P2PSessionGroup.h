// The one-to-one half of a session group: at most one P2PSession, made for
// an outgoing call or chat or for the first incoming INVITE or MESSAGE. It
// relays the session's events as the group's, forwards the device and
// injection operations, and removes the session once both its media and its
// text are down, keeping its last statistics. Command handler's apartment
// only; no lock, no timer (the removal check is a later message).
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/P2PSession.h"
#include "halyn.client/SessionGroupBase.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.client/VoiceProcessorProxy.h"

namespace HalynClient {

// The device setters: the session's name, the group's, the value type.
#define HALYN_P2P_GROUP_DEVICE_CALLS(X)                                  \
    X(SetRenderDevice, SetRenderDevice, HalynMedia::RenderDeviceId)       \
    X(SetRenderVolume, SetRenderDeviceVolume, unsigned int)               \
    X(SetRenderMuted, SetRenderDeviceMuted, bool)                         \
    X(SetCaptureDevice, SetCaptureDevice, HalynMedia::CaptureDeviceId)    \
    X(SetCaptureVolume, SetCaptureDeviceVolume, unsigned int)             \
    X(SetCaptureMuted, SetCaptureDeviceMuted, bool)

class P2PSessionGroup;
typedef HalynSystem::SmartPtr<P2PSessionGroup> P2PSessionGroupPtr;

class P2PSessionGroup : public SessionGroupBase {
    HALYN_CLASS_NAME(P2PSessionGroup, HandledObject)

    static P2PSessionGroupPtr Create(const ObjectHandle &parentHandle, const ObjectHandle &requestedHandle,
                                     const SipIncomingEventBrokerPtr &eventBroker,
                                     HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                     bool isTextEnabled, const VoiceProcessorProxyPtr &voiceProcessor,
                                     const HalynSystem::String &aliasUserName);
    ~P2PSessionGroup() override;

    bool GetIsTextEnabled() override { return m_isTextEnabled; }
    HalynSystem::Set<ObjectHandle> GetSessions() override;
    bool IsEmpty() const { return m_session.IsNull(); }
    const P2PSessionPtr &GetSession() const { return m_session; }

    // 3002 while a session exists; else the new session, connecting.
    HalynSystem::MethodResult<LiveSessionPtr> AddSession(
        const ObjectHandle &sessionHandle, const HalynCore::SipUri &uri, const HalynSystem::String &name,
        bool connectAudio, bool connectText, const AudioManagerPtr &capture, const AudioManagerPtr &render,
        const HalynMedia::AudioConfigurationUpdate &update, const HalynMedia::VadConfiguration &vad, uint32_t fontId,
        uint32_t jitterMs);
    // 3001 for anything but this group's session.
    BeginResult BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndRemoveSession(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginTerminate(uint32_t reasonA, uint32_t reasonB, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result);

    // Without a session these succeed (through the queue) and change nothing.
#define HALYN_P2P_GROUP_DEVICE_DECLARE(Name, Sub, Type)          \
    BeginResult Begin##Sub(const Type &value, HALYN_BEGIN_TAIL); \
    HalynSystem::VoidMethodResult End##Sub(const HalynSystem::AsyncResultPtr &result);
    HALYN_P2P_GROUP_DEVICE_CALLS(HALYN_P2P_GROUP_DEVICE_DECLARE)
#undef HALYN_P2P_GROUP_DEVICE_DECLARE

    // 3003 without a session.
    BeginResult BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginAudioInjectionStop(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStop(const HalynSystem::AsyncResultPtr &result);

    // Refreshed from a live session first; always success.
    HalynSystem::MethodResult<HalynCore::CallStatistics> GetStats();
    HalynSip::MediaSessionProperties GetMediaSessionProperties();

    void HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args);
    void HandleIncomingSipMessage(const HalynSip::Registration::EventIncomingMessage::args_t &args);

private:
    P2PSessionGroup(const ObjectHandle &parent, const ObjectHandle &requested);

    void Store(const P2PSessionPtr &session);
    void BindSessionEvents(bool bind);
    void RemoveIfDisconnected();
    void OnDelayedRemoveIfDisconnected(const EventSessionGroupUpdated::args_t &);
    void OnSessionConnectCompleted(const HalynSystem::AsyncResultPtr &ar);

    void OnParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a);
    void OnParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a);
    void OnParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a);
    void OnParticipantTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a);
    void OnParticipantHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a);
    void OnMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a);
    void OnTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a);
    void OnIncomingSessionMessage(const SessionBase::EventIncomingSessionMessage::args_t &a);
    void OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a);
    void OnAudioInjectionCompleted(const SessionBase::EventAudioInjectionCompleted::args_t &a);

    P2PSessionPtr m_session;
    SipIncomingEventBrokerPtr m_eventBroker;
    ObjectHandle m_parentHandle;
    HalynMedia::AudioEventFrequency m_audioEventFrequency = HalynMedia::AudioEventFrequencyNever;
    HnSessionId m_sessionId;
    bool m_isTextEnabled = false;
    VoiceProcessorProxyPtr m_voiceProcessor;
    HalynCore::CallStatistics m_callStatistics;
    // The removal check goes behind the relays already posted, so the
    // session's last state events reach the listeners before its removal.
    EventSessionGroupUpdated m_removalCheck;
};

}  // namespace HalynClient
