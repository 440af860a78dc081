// The channel half of a session group: every channel session of the group,
// keyed by channel URI, and the one media dialog to the media server they
// share (the anchor) with its media cookie. The first channel is joined by
// an INVITE on the anchor, later ones through the web service while it is
// connected; hanging the anchor up leaves them all. Sessions leave the map
// only through a step queued on the apartment, never inside the event that
// shows their end; the last one to leave shuts the voice processor down.
// Command handler's apartment only; no lock.
#pragma once

#include <cstdint>

#include "halyn.client/QuillonSession.h"
#include "halyn.client/SessionGroupBase.h"
#include "halyn.core/CallStatistics.h"
#include "halyn.sip/MediaSessionProperties.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/Map.h"
#include "halyn.web/LoginConfiguration.h"

namespace HalynClient {

class QuillonSessionGroup;
typedef HalynSystem::SmartPtr<QuillonSessionGroup> QuillonSessionGroupPtr;

// Passed unchanged to the voice processor: name, parameter type.
#define HALYN_QUILLON_DEVICE_CALLS(X)                     \
    X(SetRenderDevice, const HalynMedia::RenderDeviceId &) \
    X(SetRenderDeviceVolume, unsigned int)                 \
    X(SetRenderDeviceMuted, bool)                          \
    X(SetCaptureDevice, const HalynMedia::CaptureDeviceId &) \
    X(SetCaptureDeviceVolume, unsigned int)                \
    X(SetCaptureDeviceMuted, bool)

class QuillonSessionGroup : public SessionGroupBase {
    HALYN_CLASS_NAME(QuillonSessionGroup, HandledObject)

    typedef HalynSystem::Map<HalynCore::SipUri, QuillonSessionPtr, HalynSystem::LessThan<HalynCore::SipUri>, 8>
        Sessions;

    static QuillonSessionGroupPtr Create(const ObjectHandle &parent, const ObjectHandle &requested,
                                         const HalynSip::SipFrom &localIdentity,
                                         const HalynWeb::LoginConfigurationPtr &loginConfiguration,
                                         const SipIncomingEventBrokerPtr &broker,
                                         const HalynWeb::WebClientPtr &webClient,
                                         const VoiceProcessorProxyPtr &voiceProcessor,
                                         HalynMedia::AudioEventFrequency frequency, bool textEnabled);
    ~QuillonSessionGroup() override;

    bool GetIsTextEnabled() override { return m_isTextEnabled; }
    HalynSystem::Set<ObjectHandle> GetSessions() override;
    const Sessions &GetSessions2() const { return m_sessions; }
    // No session in the map and no BeforeSessionRemoved still to come.
    bool IsEmpty() const { return m_sessions.empty() && m_removalsInFlight == 0; }

    // A channel joins: 3008 when it is in the group already, 3002 while the
    // anchor is neither idle nor connected, 3001 without audio and text or
    // with a hashed password that is not Base64, 3062 for a URI that is no
    // channel. A session whose join fails at once is removed again.
    HalynSystem::MethodResult<LiveSessionPtr> AddSession(
        const ObjectHandle &sessionHandle, const HalynCore::SipUri &uri, const HalynSystem::String &name,
        bool connectAudio, bool connectText, const SessionCredentials &credentials, const AudioManagerPtr &capture,
        const AudioManagerPtr &render, const HalynMedia::AudioConfigurationUpdate &update,
        const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs, const SipUriSet &blockedUsers);
    // 3009 for a session that is not this group's. The last channel (or any
    // while the first INVITE is out) hangs the anchor up.
    BeginResult BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndRemoveSession(const HalynSystem::AsyncResultPtr &result);
    // One hang-up of the anchor ends every channel, each reporting
    // sessionReason; atOnce makes the anchor idle at once.
    BeginResult BeginTerminate(uint32_t reasonCode, uint32_t sessionReason, bool atOnce, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result);
    void HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args);

    BeginResult BeginSetSessionTransmit(const LiveSessionPtr &session, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetSessionTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetNoSessionTransmit(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetNoSessionTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetAllSessionsTransmit(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetAllSessionsTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetSessionFocus(const LiveSessionPtr &session, bool focused, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetSessionFocus(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginResetSessionFocus(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndResetSessionFocus(const HalynSystem::AsyncResultPtr &result);

#define HALYN_QUILLON_DEVICE_DECLARE(Name, Type)          \
    BeginResult Begin##Name(Type value, HALYN_BEGIN_TAIL); \
    HalynSystem::VoidMethodResult End##Name(const HalynSystem::AsyncResultPtr &result);
    HALYN_QUILLON_DEVICE_CALLS(HALYN_QUILLON_DEVICE_DECLARE)
#undef HALYN_QUILLON_DEVICE_DECLARE

    // 3004 for a file whose format has no sample rate; the loader's error.
    BeginResult BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginAudioInjectionStop(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStop(const HalynSystem::AsyncResultPtr &result);

    // The record with the anchor's call id, From and To filled in while they
    // are empty, so it stays readable after the voice processor is gone.
    HalynSystem::MethodResult<HalynCore::CallStatistics> GetStats();
    // The anchor's tag and the cookie when a session holds the channel and
    // the anchor is connected; the outputs are untouched otherwise.
    bool GetSessionIdInfo(const HalynCore::SipUri &channel, HalynSystem::String &sessionId,
                          HalynCore::MediaCookie &cookie);
    bool MatchesTag(const HalynCore::SipUri &uri);
    HalynSip::MediaSessionProperties GetMediaSessionProperties();
    const HalynSip::MediaSessionPtr &GetAnchor() const { return m_sipSession; }

    void ClearBlockedUsers();
    void BlockUsers(const SipUriSet &users);
    void UnblockUsers(const SipUriSet &users);

private:
    QuillonSessionGroup(const ObjectHandle &parent, const ObjectHandle &requested);

    void InternalAddSession(const QuillonSessionPtr &session);
    void InternalRemoveSession(const QuillonSessionPtr &session);
    void HandleDelayedRemoveSession(const QuillonSessionPtr &session);
    void RaiseBeforeSessionRemoved(const QuillonSessionPtr &session);
    void RemoveIfDisconnected(const SessionBasePtr &sender);
    QuillonSessionPtr Find(const LiveSessionPtr &session) const;
    void BindQuillonSessionEvents(const QuillonSessionPtr &session, bool bind);
    void BindVoiceProcessorEvents(bool bind);

    void OnQuillonSessionBeginConnectCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnSessionTerminateCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnSessionTransmitCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnSessionFocusCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorShutdownCompleted(const HalynSystem::AsyncResultPtr &ar);

    void OnSessionMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a);
    void OnSessionTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a);
    void OnSessionIncomingMessage(const SessionBase::EventIncomingSessionMessage::args_t &a);
    void OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a);
    void OnSessionParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a);
    void OnSessionParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a);
    void OnSessionParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a);
    void OnSessionTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a);
    void OnSessionHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a);

    void OnAudioInjectionCompleted(const VoiceProcessorProxy::MessageEvent::args_t &a);
    void OnAdPlayingChanged(const VoiceProcessorProxy::AdEvent::args_t &a);
    void OnAudioUnitFailure(const VoiceProcessorProxy::MessageEvent::args_t &a);
    void OnCallZombie(const VoiceProcessorProxy::MessageEvent::args_t &a);

    Sessions m_sessions;
    HalynSip::MediaSessionPtr m_sipSession;
    MediaCookieBoxPtr m_mediaCookie;
    VoiceProcessorProxyPtr m_voiceProcessor;
    SipIncomingEventBrokerPtr m_broker;
    HalynWeb::WebClientPtr m_webClient;
    bool m_transmitToAllSessions = false;
    HalynMedia::AudioEventFrequency m_audioEventFrequency = HalynMedia::AudioEventFrequencyNever;
    bool m_isTextEnabled = false;
    HnSessionId m_sessionId;
    HalynWeb::LoginConfigurationPtr m_loginConfiguration;
    HalynCore::CallStatistics m_callStatistics;
    bool m_voiceProcessorBound = false;
    // BeforeSessionRemoved events posted and not yet delivered.
    uint32_t m_removalsInFlight = 0;
};

}  // namespace HalynClient
