// One joined channel of a channel session group. Every channel of the group
// shares the group's one media dialog to the media server (the anchor) and
// its media cookie: the first channel joins by an INVITE on the anchor, later
// ones and every change of audio or text through the web service's channel
// commands while the anchor stays up. The session keeps its own media and
// text states, moved by the anchor's states and the web results, and posts
// every change; inserted steps (Connecting before Connected, Disconnecting
// before Disconnected) are posted as their own events. Command handler's
// apartment only; no lock, no timer.
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/RecentIds.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.core/MediaCookie.h"
#include "halyn.sip/Session.h"
#include "halyn.system/Box.h"
#include "halyn.system/Nullable.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

class QuillonSessionGroup;
class QuillonSession;
typedef HalynSystem::SmartPtr<QuillonSession> QuillonSessionPtr;
typedef HalynSystem::SmartPtr<HalynSystem::SharedBox<HalynCore::MediaCookie>> MediaCookieBoxPtr;

// The result of a join or an audio add, carrying what was asked for.
class AddSessionCommand : public HalynSystem::AsyncResult {
    HALYN_CLASS_NAME(AddSessionCommand, HalynSystem::AsyncResult)

    static HalynSystem::SmartPtr<AddSessionCommand> Create(const HalynSystem::Nullable<bool> &audio,
                                                           const HalynSystem::Nullable<bool> &text,
                                                           const SessionCredentials &credentials,
                                                           const HalynMedia::AudioConfigurationUpdate &update,
                                                           uint32_t fontId, HALYN_BEGIN_TAIL);

    HalynSystem::Nullable<bool> m_audio;
    HalynSystem::Nullable<bool> m_text;
    SessionCredentials m_credentials;
    HalynMedia::AudioConfigurationUpdate m_update;
    uint32_t m_fontId;
    // A failure of a step whose own completion does not end the command
    // (the voice processor's update while the web call runs).
    uint32_t m_stepError = 0;

private:
    AddSessionCommand(HALYN_BEGIN_TAIL) : HalynSystem::AsyncResult(callback, state), m_fontId(0) {}
};
typedef HalynSystem::SmartPtr<AddSessionCommand> AddSessionCommandPtr;

class QuillonSession : public LiveSession {
    HALYN_CLASS_NAME(QuillonSession, LiveSession)

    typedef HalynSystem::String (*NetworkTypeSource)();
    // What the jitter rule asks about the machine's link; HalynWeb's
    // GetNetworkType unless a test puts another source in. Null restores it.
    static void SetNetworkTypeSource(NetworkTypeSource source);

    static QuillonSessionPtr Create(const ObjectHandle &parent, const ObjectHandle &requested,
                                    const HalynSip::SipFrom &localIdentity, const HalynSip::SipFrom &remoteIdentity,
                                    const VoiceProcessorProxyPtr &voiceProcessor, const HalynSystem::String &name,
                                    const HalynSip::MediaSessionPtr &anchor, const MediaCookieBoxPtr &mediaCookie,
                                    const SipIncomingEventBrokerPtr &broker,
                                    HalynMedia::AudioEventFrequency eventFrequency,
                                    const HalynWeb::WebClientPtr &webClient, bool transmitEnabled, bool textEnabled,
                                    const HnSessionId &sessionId);
    ~QuillonSession() override;

    HalynSip::SipFrom GetLocalIdentity() override { return m_localIdentity; }
    HalynSip::SipFrom GetRemoteIdentity() override { return m_remoteIdentity; }
    HalynSystem::String GetName() override { return m_name; }
    HalynCore::MediaState GetMediaState() override { return m_mediaState; }
    HalynCore::TextState GetTextState() override { return m_textState; }
    ObjectHandle GetParent() override { return m_parent; }
    HalynSystem::SmartPtr<ParticipantBase> GetParticipant(const HalynCore::SipUri &uri) override;
    bool GetIsFocused() override { return m_focused; }
    bool GetIsAudioMuted() override { return m_audioMuted; }
    bool GetIsTextMuted() override { return m_textMuted; }
    bool GetIsTextEnabled() override { return m_textEnabled; }
    bool GetIsIncoming() override { return m_incoming; }
    uint32_t GetFontId() override { return m_fontId; }
    HalynCore::Position GetMouthPosition() override { return m_position; }
    bool GetTransmitEnabled() override { return m_transmitEnabled; }
    uint32_t GetVolume() override { return m_renderVolume; }
    HalynSystem::Vector<HalynCore::SipUri> GetParticipants() override;
    HalynSystem::String GetDurableMediaIdentifier() override;
    bool GetIsAdPlaying() override { return m_adPlaying; }

    BeginResult BeginConnect(bool connectAudio, bool connectText, const SessionCredentials &credentials,
                             const AudioManagerPtr &capture, const AudioManagerPtr &render,
                             const HalynMedia::AudioConfigurationUpdate &update,
                             const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                             const SipUriSet &blockedUsers, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndConnect(const HalynSystem::AsyncResultPtr &result) override;
    // The jitter argument is not used: the join fixed it for the dialog.
    BeginResult BeginConnectMedia(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                  const HalynMedia::AudioConfigurationUpdate &update,
                                  const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                                  HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndConnectMedia(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginDisconnectMedia(uint32_t status, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndDisconnectMedia(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginConnectText(HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndConnectText(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginDisconnectText(uint32_t status, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndDisconnectText(const HalynSystem::AsyncResultPtr &result) override;
    // Both numbers are the one-to-one session's; a channel uses neither.
    BeginResult BeginTerminate(uint32_t reasonCode, uint32_t secondCode, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetVoiceFont(uint32_t fontId, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetVoiceFont(const HalynSystem::AsyncResultPtr &result) override;
    // An in-dialog MESSAGE to the channel; the content type must be
    // token/token (3001 otherwise: it goes into a header line).
    BeginResult BeginSendTextMessage(const HalynSystem::String &contentType, const HalynSystem::String &content,
                                     HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSendTextMessage(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::VoidMethodResult SetIsTyping(bool typing) override;
    // Sent whatever the text state; always 0.
    HalynSystem::VoidMethodResult SetHandRaised(bool raised) override;
    HalynSystem::VoidMethodResult SendDTMF(HalynSip::dtmf_value digit) override;
    BeginResult BeginSetParticipantVolume(const HalynCore::SipUri &uri, uint32_t volume, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetParticipantVolume(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetParticipantMuted(HalynCore::MuteScope scope, const HalynCore::SipUri &uri, bool muted,
                                         HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetParticipantMuted(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetSessionRenderMuted(HalynCore::MuteScope scope, bool muted, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetSessionRenderMuted(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetSessionRenderVolume(uint32_t volume, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetSessionRenderVolume(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginInviteUser(const HalynCore::SipUri &uri, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndInviteUser(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetPositionSelf(const HalynCore::Position &mouth, const HalynCore::Position &ears,
                                     HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetPositionSelf(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetSessionPosition(const HalynCore::Position &position, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetSessionPosition(const HalynSystem::AsyncResultPtr &result) override;
    bool GetEnableAGC() override { return m_broker->GetEnableAGC(); }
    bool GetEnableAEC() override { return m_broker->GetEnableAEC(); }
    double GetAEC_PCCThreshold() override { return m_broker->GetAEC_PCCThreshold(); }
    double GetAEC_MERThreshold() override { return m_broker->GetAEC_MERThreshold(); }

    // The group's own leave: it hung the anchor up itself, so no web call and
    // no SIP request; EndTerminate ends it.
    BeginResult BeginTerminateWithoutWebCall(uint32_t code, HALYN_BEGIN_TAIL);
    // An offered INVITE for this channel: the session becomes Incoming.
    void HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args);
    // Audio or text neither Disconnecting nor Disconnected.
    bool CanTerminate() const;
    const HalynCore::SipUri &GetChannelUri() const { return m_remoteIdentity.GetUri(); }
    // The channel sub-group of the LiveSessionGroup the parent handle names;
    // null when that is gone.
    HalynSystem::SmartPtr<QuillonSessionGroup> GetSessionGroup();
    void SetInternalException(uint32_t code, const HalynSystem::String &text);
    // The reason its end will report, unless a failure set one already.
    void SetInternalExceptionIfNone(uint32_t code) {
        if (m_internalException == 0) SetInternalException(code, HalynSystem::String());
    }

    // For the group.
    BeginResult BeginSetFocus(bool focused, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetFocus(const HalynSystem::AsyncResultPtr &result);
    void ClearFocus();
    BeginResult BeginSetSingleSessionTransmit(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndSetSingleSessionTransmit(const HalynSystem::AsyncResultPtr &result);
    void SetTransmit(bool enabled);
    void SetIsAdPlaying(bool playing) { m_adPlaying = playing; }
    void ClearBlockedUsers();
    void BlockUsers(const SipUriSet &users);
    void UnblockUsers(const SipUriSet &users);

    // The channel messages this session accepted, by "HnMessageId".
    const RecentIds &GetSeenMessageIds() const { return m_seenIds; }
    // The incoming channel MESSAGE handler (public for tests).
    void OnEventBrokerIncomingMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args);

private:
    QuillonSession(const ObjectHandle &parent, const ObjectHandle &requested);

    void SetState(HalynCore::MediaState state, uint32_t code, const HalynSystem::String &text);
    void SetState(HalynCore::TextState state, uint32_t code, const HalynSystem::String &text);
    void PostParticipantRemovedEventForSelf();
    void InternalTerminate(uint32_t code);
    bool HasOtherUser(bool removingAudio);
    HalynSip::SipHeaders JoinHeaders(const SessionCredentials &credentials) const;
    HalynMedia::VoiceFontTransform ChooseFont(uint32_t &fontId) const;
    uint32_t ComputeJitter(uint32_t jitterMs) const;
    bool AnchorConnected() const;
    void PostSessionUpdated();
    void BindVoiceProcessorEvents(bool bind);
    void BindEventBrokerEvents(bool bind);
    template <class TValue, class TBegin>
    BeginResult BeginSetting(const TValue &value, HALYN_BEGIN_TAIL, TBegin begin);
    template <class TValue, class TKeep>
    void CompleteSetting(const HalynSystem::AsyncResultPtr &ar, const HalynSystem::VoidMethodResult &ended, TKeep keep);

    void OnSipSessionStateChanged(const HalynSip::Session::EventSessionStateChanged::args_t &args);
    void OnVoiceProcessorUpdateSessionForConnectCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientChannelAddSessionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetChannelPropertiesCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorUpdateSessionForConnectMediaCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientConnectMediaCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientDisconnectMediaCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorUpdateSessionForDisconnectMediaCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientConnectTextCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientDisconnectTextCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientRemoveSessionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorDropSessionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnSelfTerminateCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnSipSessionNotificationMessageSendCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientSetChannelMutedCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetRenderMutedCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetRenderVolumeCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetVoiceFontCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetSessionPositionCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnWebClientSetFocusCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetFocusCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceProcessorSetTransmitSessionCompleted(const HalynSystem::AsyncResultPtr &ar);

    void OnVoiceProcessorParticipantAdded(const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &a);
    void OnVoiceProcessorParticipantUpdated(
        const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a);
    void OnVoiceProcessorParticipantRemoved(
        const VoiceProcessorProxy::SessionEvent<ParticipantRemovedEvent>::args_t &a);
    void OnVoiceProcessorParticipantTypingStateChanged(
        const VoiceProcessorProxy::SessionEvent<ParticipantTypingStateChangedEvent>::args_t &a);
    void OnVoiceProcessorParticipantHandRaisedStateChanged(
        const VoiceProcessorProxy::SessionEvent<ParticipantHandRaisedStateChangedEvent>::args_t &a);
    void OnVoiceProcessorMuteRequested(
        const VoiceProcessorProxy::SessionEvent<HalynMedia::MuteForMeRequestedEvent>::args_t &a);

    HalynSip::SipFrom m_localIdentity;
    HalynSip::SipFrom m_remoteIdentity;
    HalynSystem::String m_name;
    VoiceProcessorProxyPtr m_voiceProcessor;
    HalynSip::MediaSessionPtr m_sipSession;
    HalynWeb::WebClientPtr m_webClient;
    SipIncomingEventBrokerPtr m_broker;
    HalynCore::MediaState m_mediaState = HalynCore::MediaStateDisconnected;
    HalynCore::TextState m_textState = HalynCore::TextStateDisconnected;
    bool m_isTyping = false, m_handRaised = false;
    bool m_focused = false, m_audioMuted = false, m_textMuted = false;
    bool m_transmitEnabled = false;
    uint32_t m_renderVolume = 50;  // 0..100, 50 leaves the audio as it is
    HalynCore::Position m_position;
    uint32_t m_fontId = 0;
    ObjectHandle m_parent;
    RecentIds m_seenIds;
    HalynCore::ChannelAudioEffectProperties m_channelAudioProperties;
    HalynMedia::AudioEventFrequency m_eventFrequency = HalynMedia::AudioEventFrequencyNever;
    MediaCookieBoxPtr m_mediaCookie;
    uint32_t m_jitterMs = 10;  // milliseconds
    uint32_t m_internalException = 0;
    HalynSystem::String m_internalExceptionText;
    bool m_textEnabled = false;
    bool m_incoming = false;
    bool m_adPlaying = false;
    bool m_brokerBound = false;
    HnSessionId m_sessionId;
};

}  // namespace HalynClient
