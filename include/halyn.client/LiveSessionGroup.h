// The session group the API names by a handle: one account's sessions of one
// kind, with one voice processor for all of them. It checks what adding a
// session needs, makes the sub-group the first session asks for (a channel
// URI makes the channel sub-group), forwards every session operation to it,
// relays its events under its own name, and tells the account when a
// terminating group has ended. A first session, INVITE or MESSAGE that is
// not for a channel makes the one-to-one sub-group instead.
// Command handler's apartment only; no lock. The voice processor lives on
// the audio apartment and is reached through its proxy.
#pragma once

#include <cstdint>
#include <type_traits>

#include "halyn.client/LiveSession.h"
#include "halyn.client/P2PSessionGroup.h"
#include "halyn.client/QuillonSessionGroup.h"
#include "halyn.client/SessionGroupBase.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.core/CallStatistics.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/Time.h"
#include "halyn.web/LoginConfiguration.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

class LiveSessionGroup;
typedef HalynSystem::SmartPtr<LiveSessionGroup> LiveSessionGroupPtr;

// The group's device setters: its name, the sub-group's, the value type and
// the audio configuration's setter.
#define HALYN_GROUP_DEVICE_CALLS(X)                                                    \
    X(SetRenderDevice, SetRenderDevice, HalynMedia::RenderDeviceId, SetRenderDeviceId) \
    X(SetRenderVolume, SetRenderDeviceVolume, unsigned int, SetRenderVolume)           \
    X(SetRenderMuted, SetRenderDeviceMuted, bool, SetRenderMuted)                      \
    X(SetCaptureDevice, SetCaptureDevice, HalynMedia::CaptureDeviceId, SetCaptureDeviceId) \
    X(SetCaptureVolume, SetCaptureDeviceVolume, unsigned int, SetCaptureVolume)        \
    X(SetCaptureMuted, SetCaptureDeviceMuted, bool, SetCaptureMuted)

class LiveSessionGroup : public SessionGroupBase {
    HALYN_CLASS_NAME(LiveSessionGroup, HandledObject)

    typedef HalynSystem::Event<LiveSessionGroupPtr, HalynSystem::SmartPtr<HalynSystem::EmptyEventArgs>>
        EventTerminated;

    // An empty groupHandle mints one under the account's. loopModeDuration
    // is accepted for the account's call and not used by channel sessions.
    static LiveSessionGroupPtr Create(const ObjectHandle &accountHandle, const ObjectHandle &groupHandle,
                                      const SipIncomingEventBrokerPtr &broker,
                                      const HalynMedia::AudioConfiguration &audioConfiguration,
                                      const HalynWeb::WebClientPtr &webClient,
                                      HalynMedia::AudioEventFrequency frequency, const AudioManagerPtr &audioManager,
                                      const HalynMedia::VadConfiguration &vad,
                                      const HalynWeb::LoginConfigurationPtr &loginConfiguration,
                                      const HalynSystem::ApartmentId &audioApartment,
                                      const HalynSystem::String &aliasUserName,
                                      const HalynMedia::AudioConfigurationUpdate &initialAudioSettings,
                                      const HalynSystem::TimeSpan &loopModeDuration, bool textEnabled);
    ~LiveSessionGroup() override;

    EventTerminated &_EventTerminated() { return m_eventTerminated; }
    bool GetIsTextEnabled() override { return m_textEnabled; }
    HalynSystem::Set<ObjectHandle> GetSessions() override;
    const AudioManagerPtr &GetAudioManager() const { return m_audioManager; }
    const HalynMedia::AudioConfigurationUpdate &GetAudioConfiguration() const { return m_initialAudioSettings; }
    const HalynMedia::AudioConfiguration &GetCurrentAudioConfiguration() const { return m_audioConfiguration; }
    const QuillonSessionGroupPtr &GetQuillonSessionGroup() const { return m_channels; }
    const P2PSessionGroupPtr &GetP2PSessionGroup() const { return m_p2p; }
    const VoiceProcessorProxyPtr &GetVoiceProcessor() const { return m_voiceProcessor; }
    const HalynMedia::VadConfiguration &GetVadConfiguration() const { return m_vad; }
    bool GetEnableAGC() const { return m_broker && m_broker->GetEnableAGC(); }
    bool GetEnableAEC() const { return m_broker && m_broker->GetEnableAEC(); }
    double GetAEC_PCCThreshold() const { return m_broker ? m_broker->GetAEC_PCCThreshold() : 0.0; }
    double GetAEC_MERThreshold() const { return m_broker ? m_broker->GetAEC_MERThreshold() : 0.0; }
    bool GetIsTerminating() const { return m_terminating; }
    // The handle of the account the group was made on.
    const ObjectHandle &GetAccountHandle() const { return m_accountHandle; }
    bool GetStatisticsSampled() const { return m_statisticsSampled; }

    // Posts SessionGroupUpdated; the account calls it once it made the group.
    void ForceUpdateEvent();

    // 3040 unless the account is registered, 3041 for a font the account
    // lacks, 3066 for text on an account without it; then the sub-group's
    // answer. No sub-group is made before these pass.
    HalynSystem::MethodResult<LiveSessionPtr> AddSession(
        const ObjectHandle &sessionHandle, const HalynCore::SipUri &uri, const HalynSystem::String &name,
        bool connectAudio, bool connectText, const SessionCredentials &credentials, const AudioManagerPtr &capture,
        const AudioManagerPtr &render, const HalynMedia::AudioConfigurationUpdate &audioSettings,
        const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs, const SipUriSet &blockedUsers);
    BeginResult BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndRemoveSession(const HalynSystem::AsyncResultPtr &result);
    // Terminated is posted once the sub-group has emptied (at once without
    // one). reasonCode ends the SIP dialog (0: the SIP layer's choice);
    // sessionReason is what each channel reports as the cause of its end.
    BeginResult BeginTerminate(uint32_t reasonCode, uint32_t sessionReason, bool atOnce, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result);
    void HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args);
    HalynSystem::VoidMethodResult HandleIncomingSipMessage(
        const HalynSip::Registration::EventIncomingMessage::args_t &args);
    bool GetSessionIdInfo(const HalynCore::SipUri &channel, HalynSystem::String &sessionId,
                          HalynCore::MediaCookie &cookie);

    BeginResult BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginAudioInjectionStop(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStop(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetSingleSessionTransmit(const LiveSessionPtr &session, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetSingleSessionTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetNoSessionTransmit(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetNoSessionTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetAllSessionsTransmit(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetAllSessionsTransmit(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetFocus(const LiveSessionPtr &session, bool focused, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetFocus(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginResetFocus(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndResetFocus(const HalynSystem::AsyncResultPtr &result);

    // Stored in the group's audio configuration once the sub-group took it
    // (at once without a sub-group).
#define HALYN_GROUP_DEVICE_DECLARE(Name, Sub, Type, Setter) \
    BeginResult Begin##Name(const Type &value, HALYN_BEGIN_TAIL); \
    HalynSystem::VoidMethodResult End##Name(const HalynSystem::AsyncResultPtr &result);
    HALYN_GROUP_DEVICE_CALLS(HALYN_GROUP_DEVICE_DECLARE)
#undef HALYN_GROUP_DEVICE_DECLARE

    // Nothing without a channel sub-group.
    void ClearBlockedUsers();
    void BlockUsers(const SipUriSet &users);
    void UnblockUsers(const SipUriSet &users);
    // Kept, and sent one way to the voice processor.
    void SetVadProperties(const HalynMedia::VadConfiguration &vad);

    // The sub-group's record; without one an empty record and 3002.
    HalynSystem::MethodResult<HalynCore::CallStatistics> GetStats();
    // Posts the record when this machine is sampled and the service is known.
    void PostCallStatistics(const HalynCore::CallStatistics &statistics);

private:
    LiveSessionGroup(const ObjectHandle &accountHandle, const ObjectHandle &groupHandle,
                     const HalynMedia::VadConfiguration &vad);

    void MakeChannelSubGroup();
    void ReleaseChannelSubGroup();
    void MakeP2PSubGroup(const ObjectHandle &parent, const ObjectHandle &requested, const HnSessionId &id,
                         const HalynSystem::String &alias);
    void ReleaseP2PSubGroup();
    void BindEvents(SessionGroupBase &group, bool bind);
    void OnQuillonSessionGroupRemoveSessionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnQuillonSessionGroupTerminateCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnP2PSessionGroupRemoveSessionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnP2PSessionGroupTerminateCompleted(const HalynSystem::AsyncResultPtr &ar);
#define HALYN_GROUP_DEVICE_COMPLETION(Name, Sub, Type, Setter) \
    void On##Name##Completed(const HalynSystem::AsyncResultPtr &ar);
    HALYN_GROUP_DEVICE_CALLS(HALYN_GROUP_DEVICE_COMPLETION)
#undef HALYN_GROUP_DEVICE_COMPLETION

    void OnAfterSessionAdded(const SessionGroupBase::EventSessionChange::args_t &a);
    void OnLiveGroupBeforeSessionRemoved(const SessionGroupBase::EventSessionChange::args_t &a);
    void OnSessionGroupUpdated(const SessionGroupBase::EventSessionGroupUpdated::args_t &a);
    void OnAudioInjectionCompleted(const SessionGroupBase::EventAudioInjectionCompleted::args_t &a);
    void OnMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a);
    void OnTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a);
    void OnIncomingSessionMessage(const SessionBase::EventIncomingSessionMessage::args_t &a);
    void OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a);
    void OnLiveGroupParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a);
    void OnParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a);
    void OnParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a);
    void OnParticipantTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a);
    void OnParticipantHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a);

    QuillonSessionGroupPtr m_channels;
    P2PSessionGroupPtr m_p2p;
    SipIncomingEventBrokerPtr m_broker;
    HalynWeb::WebClientPtr m_webClient;
    HalynMedia::AudioConfiguration m_audioConfiguration;
    HalynMedia::AudioEventFrequency m_frequency = HalynMedia::AudioEventFrequencyNever;
    EventTerminated m_eventTerminated;
    bool m_terminating = false;
    VoiceProcessorProxyPtr m_voiceProcessor;
    AudioManagerPtr m_audioManager;
    HalynMedia::AudioConfigurationUpdate m_initialAudioSettings;
    HalynMedia::VadConfiguration m_vad;
    bool m_textEnabled = false;
    HalynWeb::LoginConfigurationPtr m_loginConfiguration;
    HalynSystem::HttpUrl m_statisticsUrl;
    bool m_statisticsSampled = false;
    uint32_t m_statisticsSampleRate = 0;  // percent
    ObjectHandle m_accountHandle;
};

}  // namespace HalynClient
