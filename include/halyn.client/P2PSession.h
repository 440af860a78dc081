// A one-to-one session: a call and/or a chat with one remote party, each a
// leg of its own (P2PVoiceSession, P2PTextSession) made when the application
// connects or the party's first INVITE or MESSAGE arrives, and dropped when
// it reports Disconnected. The session turns the legs' states into its one
// media and text state, merges their participant reports into one roster
// entry per URI, and keeps the last call's statistics. Requests the broker
// routes here by HnSessionId are acted on only when they come from the
// remote party. Command handler's apartment only; no lock.
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/P2PTextSession.h"
#include "halyn.client/P2PVoiceSession.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.system/Map.h"

namespace HalynClient {

class P2PSession;
typedef HalynSystem::SmartPtr<P2PSession> P2PSessionPtr;

class P2PSession : public LiveSession {
    HALYN_CLASS_NAME(P2PSession, LiveSession)

    typedef HalynSip::Registration::EventIncomingSession::args_t SessionArgs;
    typedef HalynSip::Registration::EventIncomingMessage::args_t MessageArgs;

    static P2PSessionPtr CreateOutgoing(const ObjectHandle &parent, const ObjectHandle &handle,
                                        const HalynSip::SipFrom &localIdentity,
                                        const HalynSip::SipFrom &remoteIdentity,
                                        const SipIncomingEventBrokerPtr &broker,
                                        HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                        bool textEnabled, const VoiceProcessorProxyPtr &voiceProcessor,
                                        const HalynSystem::String &name);
    static P2PSessionPtr CreateIncoming(const ObjectHandle &parent, const ObjectHandle &handle,
                                        const HalynSip::SipFrom &localIdentity,
                                        const HalynSip::SipFrom &remoteIdentity,
                                        const SipIncomingEventBrokerPtr &broker,
                                        HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                        bool textEnabled, const VoiceProcessorProxyPtr &voiceProcessor);
    ~P2PSession() override;

    HalynSip::SipFrom GetLocalIdentity() override { return m_localIdentity; }
    HalynSip::SipFrom GetRemoteIdentity() override { return m_remoteIdentity; }
    HalynSystem::String GetName() override { return m_sessionName; }
    HalynCore::MediaState GetMediaState() override { return m_mediaState; }
    HalynCore::TextState GetTextState() override { return m_textState; }
    ObjectHandle GetParent() override { return m_parentHandle; }
    HalynSystem::SmartPtr<ParticipantBase> GetParticipant(const HalynCore::SipUri &uri) override;
    bool GetIsFocused() override { return false; }
    bool GetIsAudioMuted() override { return false; }
    bool GetIsTextMuted() override { return false; }
    bool GetIsTextEnabled() override { return m_isTextEnabled; }
    bool GetIsIncoming() override { return m_isIncoming; }
    uint32_t GetFontId() override { return m_fontId; }
    HalynCore::Position GetMouthPosition() override { return m_mouthPosition; }
    bool GetTransmitEnabled() override { return true; }
    uint32_t GetVolume() override { return 50; }
    HalynSystem::Vector<HalynCore::SipUri> GetParticipants() override;
    HalynSystem::String GetDurableMediaIdentifier() override;
    bool GetIsAdPlaying() override { return false; }

    BeginResult BeginConnect(bool connectAudio, bool connectText, const SessionCredentials &credentials,
                             const AudioManagerPtr &capture, const AudioManagerPtr &render,
                             const HalynMedia::AudioConfigurationUpdate &update,
                             const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                             const SipUriSet &blockedUsers, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndConnect(const HalynSystem::AsyncResultPtr &result) override;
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
    BeginResult BeginTerminate(uint32_t reasonCode, uint32_t secondCode, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndTerminate(const HalynSystem::AsyncResultPtr &result) override;
    BeginResult BeginSetVoiceFont(uint32_t fontId, HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSetVoiceFont(const HalynSystem::AsyncResultPtr &result) override;
    // The content type must be token/token (3001): it goes into a header.
    BeginResult BeginSendTextMessage(const HalynSystem::String &contentType, const HalynSystem::String &content,
                                     HALYN_BEGIN_TAIL) override;
    HalynSystem::VoidMethodResult EndSendTextMessage(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::VoidMethodResult SetIsTyping(bool typing) override;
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
    bool GetEnableAGC() override { return m_eventBroker && m_eventBroker->GetEnableAGC(); }
    bool GetEnableAEC() override { return m_eventBroker && m_eventBroker->GetEnableAEC(); }
    double GetAEC_PCCThreshold() override { return m_eventBroker ? m_eventBroker->GetAEC_PCCThreshold() : 0.0; }
    double GetAEC_MERThreshold() override { return m_eventBroker ? m_eventBroker->GetAEC_MERThreshold() : 0.0; }

    // The call's devices, volumes and mutes; 3002 without a voice leg.
    virtual BeginResult BeginSetRenderDevice(const HalynMedia::RenderDeviceId &id, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetRenderDevice(const HalynSystem::AsyncResultPtr &result);
    virtual BeginResult BeginSetRenderVolume(uint32_t volume, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetRenderVolume(const HalynSystem::AsyncResultPtr &result);
    virtual BeginResult BeginSetRenderMuted(bool muted, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetRenderMuted(const HalynSystem::AsyncResultPtr &result);
    virtual BeginResult BeginSetCaptureDevice(const HalynMedia::CaptureDeviceId &id, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetCaptureDevice(const HalynSystem::AsyncResultPtr &result);
    virtual BeginResult BeginSetCaptureVolume(uint32_t volume, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetCaptureVolume(const HalynSystem::AsyncResultPtr &result);
    virtual BeginResult BeginSetCaptureMuted(bool muted, HALYN_BEGIN_TAIL);
    virtual HalynSystem::VoidMethodResult EndSetCaptureMuted(const HalynSystem::AsyncResultPtr &result);

    BeginResult BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStart(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginAudioInjectionStop(HALYN_BEGIN_TAIL);
    HalynSystem::VoidMethodResult EndAudioInjectionStop(const HalynSystem::AsyncResultPtr &result);
    HalynSip::MediaSessionProperties GetMediaSessionProperties();
    // The live call's record, else the last ended call's (default before).
    HalynSystem::MethodResult<HalynCore::CallStatistics> GetStats();
    HalynSystem::String GetRemoteDisplayName() { return m_remoteIdentity.GetDisplayName(); }
    const HnSessionId &GetSessionId() const { return m_sessionId; }
    // A leg still held reports its end later; the group waits for that.
    bool HasLegs() const { return !m_voiceSession.IsNull() || !m_textSession.IsNull(); }

    // The party's INVITE: the first makes the voice leg; a later one while a
    // leg lives is refused 486, one from anybody else 403.
    void HandleIncomingSipSession(const SessionArgs &args);
    // A routed MESSAGE: the text leg's, or the first of a chat.
    void HandleIncomingSipMessage(const MessageArgs &args);
    void HandleInitialIncomingSipMessage(const MessageArgs &args);

    HalynSystem::String ToString() const override;

private:
    P2PSession(const ObjectHandle &parent, const ObjectHandle &handle);
    static P2PSessionPtr Make(bool incoming, const ObjectHandle &parent, const ObjectHandle &handle,
                              const HalynSip::SipFrom &localIdentity, const HalynSip::SipFrom &remoteIdentity,
                              const SipIncomingEventBrokerPtr &broker, HalynMedia::AudioEventFrequency frequency,
                              const HnSessionId &sessionId, bool textEnabled,
                              const VoiceProcessorProxyPtr &voiceProcessor, const HalynSystem::String &name);

    void SetState(HalynCore::MediaState state, uint32_t code);
    void SetState(HalynCore::TextState state, uint32_t code);
    bool FromRemoteParty(const HalynSip::SipFrom &from) const;
    void BindBrokerEvents(bool bind);
    void BindTextEvents(bool bind);
    void BindVoiceEvents(bool bind);
    void PostUpdated(const LiveParticipantPtr &entry);
    LiveParticipantPtr Find(const HalynCore::SipUri &uri) const;
    void VoiceLegEnded();
    void TextLegEnded();
    uint32_t StartTextLeg();
    uint32_t ConnectedVoiceLeg() const;

    void OnBrokerIncomingSession(const SipIncomingEventBroker::EventIncomingSession::args_t &args);
    void OnBrokerIncomingMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args);
    void OnVoiceSessionCallCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceSessionAnswerCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnVoiceSessionSetVoiceFontCompleted(const HalynSystem::AsyncResultPtr &ar);
    void FinishFontStep(const HalynSystem::AsyncResultPtr &ar, uint32_t error);
    void OnVoiceSessionStateChanged(const P2PVoiceSession::EventStateChanged::args_t &a);
    void OnVoiceSessionParticipantAdded(const P2PVoiceSession::EventParticipantAdded::args_t &a);
    void OnVoiceSessionParticipantRemoved(const P2PVoiceSession::EventParticipantRemoved::args_t &a);
    void OnVoiceSessionParticipantUpdated(const P2PVoiceSession::EventParticipantUpdated::args_t &a);
    void OnVoiceSessionAudioInjectionCompleted(const P2PVoiceSession::EventAudioInjectionCompleted::args_t &a);
    void OnTextSessionStateChanged(const P2PTextSession::EventSessionStateChanged::args_t &a);
    void OnTextSessionParticipantAdded(const P2PTextSession::EventParticipant::args_t &a);
    void OnTextSessionParticipantRemoved(const P2PTextSession::EventParticipant::args_t &a);
    void OnTextSessionIncomingMessage(const P2PTextSession::EventIncomingMessage::args_t &a);
    void OnTextSessionTypingStateChanged(const P2PTextSession::EventTypingStateChanged::args_t &a);

    HalynSip::SipFrom m_localIdentity;
    HalynSip::SipFrom m_remoteIdentity;
    HnSessionId m_sessionId;
    // The id the broker claim was made under.
    HnSessionId m_boundSessionId;
    SipIncomingEventBrokerPtr m_eventBroker;
    HalynSystem::String m_sessionName;
    HalynCore::MediaState m_mediaState = HalynCore::MediaStateDisconnected;
    HalynCore::TextState m_textState = HalynCore::TextStateDisconnected;
    P2PTextSessionPtr m_textSession;
    P2PVoiceSessionPtr m_voiceSession;
    HalynSystem::Map<HalynCore::SipUri, LiveParticipantPtr> m_participants;
    ObjectHandle m_parentHandle;
    HalynCore::Position m_mouthPosition;
    uint32_t m_fontId = 0;
    HalynMedia::AudioEventFrequency m_audioEventFrequency = HalynMedia::AudioEventFrequencyNever;
    VoiceProcessorProxyPtr m_voiceProcessor;
    bool m_isTextEnabled = false;
    bool m_isIncoming = false;
    HalynCore::CallStatistics m_callStatistics;
    bool m_brokerBound = false;
};

}  // namespace HalynClient
