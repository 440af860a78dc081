#include "halyn.client/QuillonSession.h"

#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/Header.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/QuillonSessionGroup.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.web/NetworkInfo.h"

using HalynCore::MediaState;
using HalynCore::MuteScope;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynCore::TextState;
using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::CompleteOnce;
using HalynSystem::FailOnce;
using HalynSystem::Nullable;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::StateOf;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

QuillonSession::NetworkTypeSource g_networkType = nullptr;

bool IsHttpRefusal(uint32_t error) { return error >= 400 && error <= 699; }

bool MediaDown(MediaState s) { return s == HalynCore::MediaStateDisconnected || s == HalynCore::MediaStateDisconnecting; }
bool TextDown(TextState s) { return s == HalynCore::TextStateDisconnected || s == HalynCore::TextStateDisconnecting; }
bool TextUp(TextState s) { return s == HalynCore::TextStateConnected || s == HalynCore::TextStateConnecting; }

}  // namespace

SmartPtr<AddSessionCommand> AddSessionCommand::Create(const Nullable<bool> &audio, const Nullable<bool> &text,
                                                      const SessionCredentials &credentials,
                                                      const HalynMedia::AudioConfigurationUpdate &update,
                                                      uint32_t fontId, HALYN_BEGIN_TAIL) {
    SmartPtr<AddSessionCommand> c = SmartPtr<AddSessionCommand>::FromNew(new AddSessionCommand(callback, state));
    c->m_audio = audio;
    c->m_text = text;
    c->m_credentials = credentials;
    c->m_update = update;
    c->m_fontId = fontId;
    return c;
}

void QuillonSession::SetNetworkTypeSource(NetworkTypeSource source) { g_networkType = source; }

QuillonSession::QuillonSession(const ObjectHandle &parent, const ObjectHandle &requested)
    : LiveSession(parent, requested), m_position(Position::OriginFacingNorth()), m_parent(parent) {}

QuillonSessionPtr QuillonSession::Create(const ObjectHandle &parent, const ObjectHandle &requested,
                                         const SipFrom &localIdentity, const SipFrom &remoteIdentity,
                                         const VoiceProcessorProxyPtr &voiceProcessor, const String &name,
                                         const HalynSip::MediaSessionPtr &anchor, const MediaCookieBoxPtr &mediaCookie,
                                         const SipIncomingEventBrokerPtr &broker,
                                         HalynMedia::AudioEventFrequency eventFrequency,
                                         const HalynWeb::WebClientPtr &webClient, bool transmitEnabled,
                                         bool textEnabled, const HnSessionId &sessionId) {
    QuillonSessionPtr s = QuillonSessionPtr::FromNew(new QuillonSession(parent, requested));
    s->m_localIdentity = localIdentity;
    s->m_remoteIdentity = remoteIdentity;
    s->m_voiceProcessor = voiceProcessor;
    s->m_name = name;
    s->m_sipSession = anchor;
    s->m_mediaCookie = mediaCookie;
    s->m_broker = broker;
    s->m_eventFrequency = eventFrequency;
    s->m_webClient = webClient;
    s->m_transmitEnabled = transmitEnabled;
    s->m_textEnabled = textEnabled;
    s->m_sessionId = sessionId;
    s->m_sipSession->_EventSessionStateChanged().AddEventListener(&QuillonSession::OnSipSessionStateChanged, s.Get());
    s->BindVoiceProcessorEvents(true);
    return s;
}

QuillonSession::~QuillonSession() {
    BindVoiceProcessorEvents(false);
    if (m_sipSession)
        m_sipSession->_EventSessionStateChanged().RemoveEventListener(&QuillonSession::OnSipSessionStateChanged, this);
    BindEventBrokerEvents(false);
}

void QuillonSession::BindVoiceProcessorEvents(bool bind) {
    if (!m_voiceProcessor) return;
    const SipUri &c = GetChannelUri();
    m_voiceProcessor->_EventParticipantAdded(c).UpdateEventListener(&QuillonSession::OnVoiceProcessorParticipantAdded,
                                                                    this, bind);
    m_voiceProcessor->_EventParticipantUpdated(c).UpdateEventListener(
        &QuillonSession::OnVoiceProcessorParticipantUpdated, this, bind);
    m_voiceProcessor->_EventParticipantRemoved(c).UpdateEventListener(
        &QuillonSession::OnVoiceProcessorParticipantRemoved, this, bind);
    m_voiceProcessor->_EventParticipantTypingStateChanged(c).UpdateEventListener(
        &QuillonSession::OnVoiceProcessorParticipantTypingStateChanged, this, bind);
    m_voiceProcessor->_EventParticipantHandRaisedStateChanged(c).UpdateEventListener(
        &QuillonSession::OnVoiceProcessorParticipantHandRaisedStateChanged, this, bind);
    m_voiceProcessor->_EventMuteForMeRequested(c).UpdateEventListener(&QuillonSession::OnVoiceProcessorMuteRequested,
                                                                      this, bind);
}

void QuillonSession::BindEventBrokerEvents(bool bind) {
    if (!m_broker || bind == m_brokerBound) return;
    m_broker->_EventIncomingMessage(GetChannelUri())
        .UpdateEventListener(&QuillonSession::OnEventBrokerIncomingMessage, this, bind);
    m_brokerBound = bind;
}

// ------------------------------------------------------------ getters

SmartPtr<ParticipantBase> QuillonSession::GetParticipant(const SipUri &uri) {
    return m_voiceProcessor->GetParticipant(GetChannelUri(), uri);
}

HalynSystem::Vector<SipUri> QuillonSession::GetParticipants() {
    HalynSystem::Vector<SipUri> uris;
    VoiceProcessorProxy::Users users = m_voiceProcessor->GetParticipants(GetChannelUri());
    for (size_t i = 0; i < users.size(); ++i) uris.push_back(users[i]);
    return uris;
}

String QuillonSession::GetDurableMediaIdentifier() {
    String callId = m_sipSession->GetCallId();
    if (callId.empty()) return String();
    String id(m_sessionId.GetValue());
    id += ".";
    id += callId;
    return id;
}

bool QuillonSession::AnchorConnected() const {
    return m_sipSession && m_sipSession->GetState() == HalynSip::SessionStateConnected;
}

bool QuillonSession::CanTerminate() const { return !MediaDown(m_mediaState) || !TextDown(m_textState); }

SmartPtr<QuillonSessionGroup> QuillonSession::GetSessionGroup() {
    HandledObjectBroker *handles = HandledObjectBroker::GetInstance();
    if (handles == nullptr) return nullptr;
    SmartPtr<LiveSessionGroup> group(handles->GetObject(m_parent));
    return group ? group->GetQuillonSessionGroup() : nullptr;
}

void QuillonSession::SetInternalException(uint32_t code, const String &text) {
    m_internalException = code;
    m_internalExceptionText = text;
}

void QuillonSession::PostSessionUpdated() { _EventSessionUpdated().PostEvent(SessionBasePtr(this), nullptr); }

// ------------------------------------------------------------ states

void QuillonSession::SetState(MediaState state, uint32_t code, const String &text) {
    if (state == m_mediaState) return;
    if (state == HalynCore::MediaStateDisconnected && m_mediaState != HalynCore::MediaStateDisconnecting)
        SetState(HalynCore::MediaStateDisconnecting, code, text);
    // Ringing is a stage of connecting: the answer after it needs no second
    // Connecting.
    if (state == HalynCore::MediaStateConnected && m_mediaState != HalynCore::MediaStateConnecting &&
        m_mediaState != HalynCore::MediaStateRinging)
        SetState(HalynCore::MediaStateConnecting, code, text);
    m_mediaState = state;
    PostParticipantRemovedEventForSelf();
    uint32_t status = code;
    String statusText = text;
    if (code == 0 && m_internalException != 0 && state == HalynCore::MediaStateDisconnected) {
        status = m_internalException;
        statusText = m_internalExceptionText;
        SetInternalException(0, String());
    }
    _EventMediaStateChanged().PostEvent(SessionBasePtr(this),
                                        MediaStateEvent::Create(state, VoidMethodResult(status), statusText.c_str()));
}

void QuillonSession::SetState(TextState state, uint32_t code, const String &text) {
    if (state == m_textState) return;
    if (state == HalynCore::TextStateDisconnected && m_textState != HalynCore::TextStateDisconnecting)
        SetState(HalynCore::TextStateDisconnecting, code, text);
    if (state == HalynCore::TextStateConnected && m_textState != HalynCore::TextStateConnecting)
        SetState(HalynCore::TextStateConnecting, code, text);
    m_textState = state;
    if (state == HalynCore::TextStateConnected) BindEventBrokerEvents(true);
    if (state == HalynCore::TextStateDisconnected) BindEventBrokerEvents(false);
    PostParticipantRemovedEventForSelf();
    uint32_t status = code;
    String statusText = text;
    if (code == 0 && m_internalException != 0 && state == HalynCore::TextStateDisconnected) {
        status = m_internalException;
        statusText = m_internalExceptionText;
        SetInternalException(0, String());
    }
    _EventTextStateChanged().PostEvent(SessionBasePtr(this),
                                       TextStateEvent::Create(state, VoidMethodResult(status), statusText.c_str()));
}

void QuillonSession::PostParticipantRemovedEventForSelf() {
    if (m_mediaState != HalynCore::MediaStateDisconnected || m_textState != HalynCore::TextStateDisconnected) return;
    if (!m_voiceProcessor->GetParticipant(GetChannelUri(), m_localIdentity.GetUri())) return;
    m_voiceProcessor->RemoveAllParticipantsFromChannelInProxy(GetChannelUri());
    _EventParticipantRemoved().PostEvent(SessionBasePtr(this),
                                         ParticipantRemovedEvent::Create(m_localIdentity, ParticipantRemovedReasonLeft));
}

void QuillonSession::OnSipSessionStateChanged(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
    const HalynSip::SessionStateChangedEventPtr &e = args.GetArgs();
    if (!e) return;
    const uint32_t code = e->GetStatusCode();
    const String &text = e->GetStatusText();
    switch (e->GetState()) {
    case HalynSip::SessionStateDisconnected:
        SetState(HalynCore::MediaStateDisconnected, code, text);
        SetState(HalynCore::TextStateDisconnected, code, text);
        break;
    case HalynSip::SessionStateRinging:
        if (m_mediaState == HalynCore::MediaStateConnecting) SetState(HalynCore::MediaStateRinging, code, text);
        break;
    case HalynSip::SessionStateConnected: {
        if (m_mediaState == HalynCore::MediaStateConnecting || m_mediaState == HalynCore::MediaStateRinging)
            SetState(HalynCore::MediaStateConnected, code, text);
        if (m_textState == HalynCore::TextStateConnecting) SetState(HalynCore::TextStateConnected, code, text);
        m_channelAudioProperties = Header::GetAudioEffectProperties(e->GetContentType(), e->GetBody()).GetValue();
        m_mediaCookie->SetValue(Header::GetMediaCookie(e->GetContentType(), e->GetBody()));
        BeginResult r = m_voiceProcessor->BeginSetChannelProperties(
            GetChannelUri(), m_channelAudioProperties,
            Bind(this, &QuillonSession::OnVoiceProcessorSetChannelPropertiesCompleted), nullptr);
        if (r.Failed()) InternalTerminate(r.GetError());
        break;
    }
    case HalynSip::SessionStateDisconnecting:
        if (m_mediaState == HalynCore::MediaStateConnected || m_mediaState == HalynCore::MediaStateRinging ||
            m_mediaState == HalynCore::MediaStateConnecting)
            SetState(HalynCore::MediaStateDisconnecting, code, text);
        if (TextUp(m_textState)) SetState(HalynCore::TextStateDisconnecting, code, text);
        break;
    default: break;
    }
}

void QuillonSession::HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args) {
    HalynSip::SessionPtr offered = args.GetArgs() ? args.GetArgs()->GetSession() : nullptr;
    if (!offered || offered->GetState() != HalynSip::SessionStateIncoming) return;
    m_incoming = true;
    SetState(HalynCore::MediaStateIncoming, 0, String());
}

// ------------------------------------------------------------ join

HalynMedia::VoiceFontTransform QuillonSession::ChooseFont(uint32_t &fontId) const {
    HalynMedia::VoiceFontTransform font = m_broker->GetSessionFont(fontId);
    if (font.IsEmpty()) {
        font = m_broker->GetDefaultFont();
        fontId = m_broker->GetDefaultFontId();
    }
    return font;
}

uint32_t QuillonSession::ComputeJitter(uint32_t jitterMs) const {
    uint32_t jitter = jitterMs;
    if (jitter == 0) {
        const Nullable<uint32_t> &login = m_broker->GetJitterCompensation();
        jitter = login.HasValue() ? login.GetValue() : 10;
    }
    if (jitter < 60) {
        String type = g_networkType ? g_networkType() : HalynWeb::GetNetworkType();
        if (type != String("ethernet")) jitter = 60;
    }
    return jitter;
}

SipHeaders QuillonSession::JoinHeaders(const SessionCredentials &credentials) const {
    SipHeaders headers = m_broker->GetStandardHeaders();
    Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
    if (!credentials.GetAccessToken().empty()) Header::AddAccessToken(headers, credentials.GetAccessToken());
    return headers;
}

BeginResult QuillonSession::BeginConnect(bool connectAudio, bool connectText, const SessionCredentials &credentials,
                                         const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                         const HalynMedia::AudioConfigurationUpdate &update,
                                         const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                                         const SipUriSet &blockedUsers, HALYN_BEGIN_TAIL) {
    if (connectAudio && m_mediaState != HalynCore::MediaStateDisconnected &&
        m_mediaState != HalynCore::MediaStateIncoming)
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorAudioNotDisconnected);
    if (connectText && m_textState != HalynCore::TextStateDisconnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTextNotDisconnected);
    if (fontId != 0 && !m_broker->SessionFontExists(fontId)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    if (jitterMs > 150) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);

    uint32_t chosenFont = fontId;
    HalynMedia::VoiceFontTransform font = ChooseFont(chosenFont);
    AddSessionCommandPtr command = AddSessionCommand::Create(Nullable<bool>(connectAudio), Nullable<bool>(connectText),
                                                             credentials, update, chosenFont, callback, state);
    m_jitterMs = ComputeJitter(jitterMs);
    BeginResult vp = m_voiceProcessor->BeginUpdateSession(
        m_localIdentity.GetUri(), GetChannelUri(), m_parent.GetValue(), GetObjectHandle().GetValue(), connectAudio,
        capture, render, update, vad, m_eventFrequency, font, m_broker->GetDisplayName(),
        m_broker->GetDefaultSampleRate(), blockedUsers,
        Bind(this, &QuillonSession::OnVoiceProcessorUpdateSessionForConnectCompleted), command);
    if (connectAudio) SetState(HalynCore::MediaStateConnecting, vp.GetError(), String());
    if (connectText) SetState(HalynCore::TextStateConnecting, vp.GetError(), String());
    if (command->m_fontId != m_fontId) {
        m_fontId = command->m_fontId;
        PostSessionUpdated();
    }
    if (vp.Failed()) {
        // Without a voice processor session the join cannot carry audio.
        InternalTerminate(vp.GetError());
        command->SetException(vp.GetError(), false);
        return BeginResult(AsyncResultPtr(command));
    }

    m_sipSession->_EventSessionStateChanged().AddEventListener(&QuillonSession::OnSipSessionStateChanged, this);
    const HalynSip::SessionState anchor = m_sipSession->GetState();
    if (anchor == HalynSip::SessionStateConnected) {
        m_webClient->BeginChannelAddSession(credentials.GetAccessToken(), m_sipSession->GetTo().GetUri(),
                                            GetChannelUri(), m_sipSession->GetTag(), m_mediaCookie->GetValue(),
                                            credentials.GetPassword(), connectAudio, connectText,
                                            Bind(this, &QuillonSession::OnWebClientChannelAddSessionCompleted),
                                            command);
    } else if (anchor == HalynSip::SessionStateIncoming) {
        // An offered channel INVITE is answered, not called again.
        VoidMethodResult r = m_sipSession->Answer(m_voiceProcessor->GetServiceId(), JoinHeaders(credentials),
                                                  m_jitterMs, 200);
        if (r.Failed()) {
            InternalTerminate(r.GetError());
            command->SetException(r.GetError(), false);
        } else {
            command->SetComplete(false);
        }
    } else if (m_textState == HalynCore::TextStateConnecting || m_mediaState == HalynCore::MediaStateConnecting) {
        HalynSip::SdpLines lines;
        HalynSystem::StringStream jc;
        jc << "a=hn_jc:" << m_jitterMs;
        lines.push_back(String(connectAudio ? "a=hn_join_audio:1" : "a=hn_join_audio:0"));
        lines.push_back(String(connectText ? "a=hn_join_text:1" : "a=hn_join_text:0"));
        lines.push_back(jc.str());
        if (m_broker->IsRTPEncryptionEnabled()) lines.push_back(String("a=hn_rtpe:1"));
        VoidMethodResult r = m_sipSession->Call(m_voiceProcessor->GetServiceId(), JoinHeaders(credentials), lines,
                                                m_jitterMs, m_broker->GetEnableCompactHeaders());
        if (r.Failed()) {
            InternalTerminate(r.GetError());
            command->SetException(r.GetError(), false);
        } else {
            command->SetComplete(false);
        }
    }
    return BeginResult(AsyncResultPtr(command));
}

VoidMethodResult QuillonSession::EndConnect(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnVoiceProcessorUpdateSessionForConnectCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndUpdateSession(ar).GetError();
    if (e == 0) return;
    InternalTerminate(e);
    FailOnce(StateOf<AsyncResult>(ar), e);
}

void QuillonSession::OnWebClientChannelAddSessionCompleted(const AsyncResultPtr &ar) {
    AddSessionCommandPtr command = StateOf<AddSessionCommand>(ar);
    HalynSystem::MethodResult<HalynCore::ChannelAudioEffectProperties> r = m_webClient->EndChannelAddSession(ar);
    if (r.Failed()) {
        SetState(HalynCore::MediaStateDisconnected, r.GetError(), String());
        SetState(HalynCore::TextStateDisconnected, r.GetError(), String());
        FailOnce(command, r.GetError());
        return;
    }
    m_channelAudioProperties = r.GetValue();
    BeginResult vp = m_voiceProcessor->BeginSetChannelProperties(
        GetChannelUri(), m_channelAudioProperties,
        Bind(this, &QuillonSession::OnVoiceProcessorSetChannelPropertiesCompleted), command);
    if (vp.Failed()) {
        InternalTerminate(vp.GetError());
        FailOnce(command, vp.GetError());
    }
}

void QuillonSession::OnVoiceProcessorSetChannelPropertiesCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndSetChannelProperties(ar).GetError();
    AddSessionCommandPtr command = StateOf<AddSessionCommand>(ar);
    if (e != 0) {
        InternalTerminate(e);
        FailOnce(command, e);
        return;
    }
    if (!command || command->GetIsCompleted()) return;
    if (command->m_text.HasValue() && command->m_text.GetValue()) SetState(HalynCore::TextStateConnected, 0, String());
    if (command->m_audio.HasValue() && command->m_audio.GetValue())
        SetState(HalynCore::MediaStateConnected, 0, String());
    command->SetComplete(false);
}

// ------------------------------------------------------------ audio

BeginResult QuillonSession::BeginConnectMedia(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                              const HalynMedia::AudioConfigurationUpdate &update,
                                              const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t,
                                              HALYN_BEGIN_TAIL) {
    if (m_mediaState != HalynCore::MediaStateDisconnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorAudioNotDisconnected);
    if (!AnchorConnected()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (fontId != 0 && !m_broker->SessionFontExists(fontId)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    uint32_t chosenFont = fontId;
    HalynMedia::VoiceFontTransform font = ChooseFont(chosenFont);
    AddSessionCommandPtr command = AddSessionCommand::Create(Nullable<bool>(true), Nullable<bool>(),
                                                             SessionCredentials(), update, chosenFont, callback, state);
    BeginResult vp = m_voiceProcessor->BeginUpdateSession(
        m_localIdentity.GetUri(), GetChannelUri(), m_parent.GetValue(), GetObjectHandle().GetValue(), true, capture,
        render, update, vad, m_eventFrequency, font, m_broker->GetDisplayName(), m_broker->GetDefaultSampleRate(),
        SipUriSet(), Bind(this, &QuillonSession::OnVoiceProcessorUpdateSessionForConnectMediaCompleted), command);
    SetState(HalynCore::MediaStateConnecting, vp.GetError(), String());
    if (vp.Failed()) command->m_stepError = vp.GetError();
    m_fontId = chosenFont;
    PostSessionUpdated();
    if (AnchorConnected()) {
        m_webClient->BeginChannelConnectAudio(m_sipSession->GetTo().GetUri(), GetChannelUri(), m_sipSession->GetTag(),
                                              m_mediaCookie->GetValue(), HalynWeb::JoinTypeJoin,
                                              Bind(this, &QuillonSession::OnWebClientConnectMediaCompleted), command);
    } else {
        SetState(HalynCore::MediaStateDisconnected, HalynSystem::kErrorNoReason, String("BeginConnectMedia"));
        command->SetException(HalynSystem::kErrorNoReason, false);
    }
    return BeginResult(AsyncResultPtr(command));
}

VoidMethodResult QuillonSession::EndConnectMedia(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnVoiceProcessorUpdateSessionForConnectMediaCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndUpdateSession(ar).GetError();
    if (e == 0) return;
    AddSessionCommandPtr command = StateOf<AddSessionCommand>(ar);
    // Kept for the web completion: audio added without a voice processor
    // session would be Connected and silent.
    if (command) command->m_stepError = e;
    SetState(HalynCore::MediaStateDisconnected, e, String());
}

void QuillonSession::OnWebClientConnectMediaCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelConnectAudio(ar).GetError();
    AddSessionCommandPtr command = StateOf<AddSessionCommand>(ar);
    if (e == 0 && command && command->m_stepError != 0) e = command->m_stepError;
    if (e != 0) {
        SetState(HalynCore::MediaStateDisconnected, e, String());
        FailOnce(command, e);
        return;
    }
    SetState(HalynCore::MediaStateConnected, 0, String());
    CompleteOnce(command);
}

bool QuillonSession::HasOtherUser(bool removingAudio) {
    SmartPtr<QuillonSessionGroup> group = GetSessionGroup();
    if (!group) return false;
    const QuillonSessionGroup::Sessions &sessions = group->GetSessions2();
    for (const auto &entry : sessions) {
        QuillonSession *s = entry.second.Get();
        bool self = s == this;
        if (removingAudio) {
            if (s->m_textState != HalynCore::TextStateDisconnected) return true;
            if (!self && s->m_mediaState != HalynCore::MediaStateDisconnected) return true;
        } else {
            if (s->m_mediaState != HalynCore::MediaStateDisconnected) return true;
            if (!self && s->m_textState != HalynCore::TextStateDisconnected) return true;
        }
    }
    return false;
}

BeginResult QuillonSession::BeginDisconnectMedia(uint32_t status, HALYN_BEGIN_TAIL) {
    if (MediaDown(m_mediaState) || !AnchorConnected()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorAudioNotConnected);
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    if (HasOtherUser(true)) {
        HalynWeb::JoinType join = TextDown(m_textState) ? HalynWeb::JoinTypeRemove : HalynWeb::JoinTypeLeave;
        m_webClient->BeginChannelConnectAudio(m_sipSession->GetTo().GetUri(), GetChannelUri(), m_sipSession->GetTag(),
                                              m_mediaCookie->GetValue(), join,
                                              Bind(this, &QuillonSession::OnWebClientDisconnectMediaCompleted), result);
        SetState(HalynCore::MediaStateDisconnecting, 0, String());
    } else {
        SetState(HalynCore::MediaStateDisconnecting, 0, String());
        m_sipSession->Terminate(status, false);
        result->SetComplete(false);
    }
    return BeginResult(result);
}

VoidMethodResult QuillonSession::EndDisconnectMedia(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnWebClientDisconnectMediaCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelConnectAudio(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (IsHttpRefusal(e)) {
        SetState(HalynCore::MediaStateConnected, e, String());
        FailOnce(result, e);
        return;
    }
    if (e != 0) HN_LOG_WARNING("remove audio failed (" << e << "), taken as done for " << GetChannelUri());
    BeginResult vp = m_voiceProcessor->BeginUpdateSessionAudioActive(
        GetChannelUri(), false, TextUp(m_textState),
        Bind(this, &QuillonSession::OnVoiceProcessorUpdateSessionForDisconnectMediaCompleted), result);
    if (vp.Failed()) {
        SetState(HalynCore::MediaStateDisconnected, vp.GetError(), String());
        FailOnce(result, vp.GetError());
    }
}

void QuillonSession::OnVoiceProcessorUpdateSessionForDisconnectMediaCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndUpdateSessionAudioActive(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        FailOnce(result, e);
        return;
    }
    SetState(HalynCore::MediaStateDisconnected, 0, String());
    CompleteOnce(result);
}

// ------------------------------------------------------------ text

BeginResult QuillonSession::BeginConnectText(HALYN_BEGIN_TAIL) {
    if (!m_textEnabled) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTextDisabled);
    if (m_textState != HalynCore::TextStateDisconnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTextNotDisconnectedYet);
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    m_webClient->BeginChannelConnectText(m_sipSession->GetTo().GetUri(), GetChannelUri(), m_sipSession->GetTag(),
                                         m_mediaCookie->GetValue(), HalynWeb::JoinTypeJoin,
                                         Bind(this, &QuillonSession::OnWebClientConnectTextCompleted), result);
    SetState(HalynCore::TextStateConnecting, 0, String());
    return BeginResult(result);
}

VoidMethodResult QuillonSession::EndConnectText(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnWebClientConnectTextCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelConnectText(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        SetState(HalynCore::TextStateDisconnected, e, String());
        FailOnce(result, e);
        return;
    }
    SetState(HalynCore::TextStateConnected, 0, String());
    CompleteOnce(result);
}

BeginResult QuillonSession::BeginDisconnectText(uint32_t status, HALYN_BEGIN_TAIL) {
    if (!TextUp(m_textState)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTextNotConnected);
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    if (HasOtherUser(false)) {
        HalynWeb::JoinType join = MediaDown(m_mediaState) ? HalynWeb::JoinTypeRemove : HalynWeb::JoinTypeLeave;
        m_webClient->BeginChannelConnectText(m_sipSession->GetTo().GetUri(), GetChannelUri(), m_sipSession->GetTag(),
                                             m_mediaCookie->GetValue(), join,
                                             Bind(this, &QuillonSession::OnWebClientDisconnectTextCompleted), result);
        SetState(HalynCore::TextStateDisconnecting, 0, String());
    } else {
        SetState(HalynCore::TextStateDisconnecting, 0, String());
        m_sipSession->Terminate(status, false);
        result->SetComplete(false);
    }
    return BeginResult(result);
}

VoidMethodResult QuillonSession::EndDisconnectText(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnWebClientDisconnectTextCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelConnectText(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (IsHttpRefusal(e)) {
        SetState(HalynCore::TextStateConnected, e, String());
        FailOnce(result, e);
        return;
    }
    SetState(HalynCore::TextStateDisconnected, 0, String());
    CompleteOnce(result);
}

BeginResult QuillonSession::BeginSendTextMessage(const String &contentType, const String &content,
                                                 HALYN_BEGIN_TAIL) {
    if (m_textState != HalynCore::TextStateConnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (!Header::IsValidContentType(contentType)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    SipHeaders headers = m_broker->GetStandardHeaders();
    Header::AddHnTo(headers, GetChannelUri());
    Header::AddHnMessageId(headers);
    return m_sipSession->BeginSendSipMessage(contentType, content, headers, callback, state);
}

VoidMethodResult QuillonSession::EndSendTextMessage(const AsyncResultPtr &result) {
    return m_sipSession->EndSendSipMessage(result);
}

VoidMethodResult QuillonSession::SetIsTyping(bool typing) {
    if (m_textState != HalynCore::TextStateConnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (typing == m_isTyping) return 0;
    m_isTyping = typing;
    SipHeaders headers = m_broker->GetStandardHeaders();
    Header::AddHnNotification(headers, m_isTyping, m_handRaised);
    Header::AddHnTo(headers, GetChannelUri());
    m_sipSession->BeginSendSipMessage(String("text/plain"), String(), headers,
                                      Bind(this, &QuillonSession::OnSipSessionNotificationMessageSendCompleted),
                                      nullptr);
    return 0;
}

VoidMethodResult QuillonSession::SetHandRaised(bool raised) {
    if (raised == m_handRaised) return 0;
    m_handRaised = raised;
    SipHeaders headers = m_broker->GetStandardHeaders();
    Header::AddHnNotification(headers, m_isTyping, m_handRaised);
    Header::AddHnTo(headers, GetChannelUri());
    m_sipSession->BeginSendSipMessage(String("text/plain"), String(), headers,
                                      Bind(this, &QuillonSession::OnSipSessionNotificationMessageSendCompleted),
                                      nullptr);
    return 0;
}

void QuillonSession::OnSipSessionNotificationMessageSendCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_sipSession->EndSendSipMessage(ar).GetError();
    if (e != 0) HN_LOG_ERROR("m_sipSession->EndSendSipMessage(ar) failed - " << ToString() << " " << e);
}

void QuillonSession::OnEventBrokerIncomingMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args) {
    const HalynSip::IncomingMessageEventPtr &message = args.GetArgs();
    if (!message) return;
    if (!m_textEnabled) {
        message->SetDisposition(405);
        return;
    }
    message->SetDisposition(200);
    if (message->GetFrom().GetUri() != GetChannelUri()) return;
    SipHeaders headers = message->GetAdditionalHeaders();
    // Only ids that were given are compared: a sender that sends none would
    // otherwise be heard once.
    String id = Header::GetMessageId(headers);
    if (!id.empty() && !m_seenIds.Insert(id)) return;
    HalynSystem::MethodResult<SipFrom> author = Header::GetHnFrom(headers);
    if (author.Failed() || !author.GetValue().GetUri().IsValid()) return;
    _EventIncomingSessionMessage().RaiseEvent(
        SessionBasePtr(this),
        IncomingMessageEvent::Create(author.GetValue(), message->GetContentType(), message->GetContent()));
}

// ------------------------------------------------------------ leaving

BeginResult QuillonSession::BeginTerminate(uint32_t, uint32_t, HALYN_BEGIN_TAIL) {
    if (!CanTerminate()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    bool live = m_mediaState == HalynCore::MediaStateConnected || m_mediaState == HalynCore::MediaStateConnecting ||
                TextUp(m_textState);
    if (!m_sipSession || m_sipSession->GetState() == HalynSip::SessionStateDisconnected || !live) {
        InternalTerminate(0);
        result->SetComplete(true);
        return BeginResult(result);
    }
    m_webClient->BeginChannelRemoveSession(m_sipSession->GetTo().GetUri(), GetChannelUri(), m_sipSession->GetTag(),
                                           m_mediaCookie->GetValue(),
                                           Bind(this, &QuillonSession::OnWebClientRemoveSessionCompleted), result);
    return BeginResult(result);
}

VoidMethodResult QuillonSession::EndTerminate(const AsyncResultPtr &result) { return result->GetException(); }

BeginResult QuillonSession::BeginTerminateWithoutWebCall(uint32_t code, HALYN_BEGIN_TAIL) {
    if (!CanTerminate()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (m_internalException == 0) SetInternalException(code, String());
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    BeginResult vp = m_voiceProcessor->BeginDropSession(
        GetChannelUri(), Bind(this, &QuillonSession::OnVoiceProcessorDropSessionCompleted), result);
    if (vp.Failed()) {
        // The dialog is gone anyway: the channel is down locally.
        SetState(HalynCore::MediaStateDisconnected, 0, String());
        SetState(HalynCore::TextStateDisconnected, 0, String());
        result->SetException(vp.GetError(), true);
    }
    return BeginResult(result);
}

void QuillonSession::OnWebClientRemoveSessionCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelRemoveSession(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        FailOnce(result, e);
        return;
    }
    BeginResult vp = m_voiceProcessor->BeginDropSession(
        GetChannelUri(), Bind(this, &QuillonSession::OnVoiceProcessorDropSessionCompleted), result);
    if (vp.Failed()) FailOnce(result, vp.GetError());
}

void QuillonSession::OnVoiceProcessorDropSessionCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndDropSession(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        FailOnce(result, e);
        return;
    }
    SetState(HalynCore::MediaStateDisconnected, 0, String());
    SetState(HalynCore::TextStateDisconnected, 0, String());
    CompleteOnce(result);
}

void QuillonSession::OnSelfTerminateCompleted(const AsyncResultPtr &ar) {
    uint32_t e = ar->GetException();
    if (e != 0) HN_LOG_ERROR("BeginTerminate failed - " << ToString() << " " << e);
}

void QuillonSession::InternalTerminate(uint32_t code) {
    if (MediaDown(m_mediaState) && TextDown(m_textState)) return;
    if (m_internalException == 0) SetInternalException(code, String());
    const HalynSip::SessionState anchor =
        m_sipSession ? m_sipSession->GetState() : HalynSip::SessionStateDisconnected;
    if (anchor != HalynSip::SessionStateConnected && anchor != HalynSip::SessionStateConnecting) {
        SetState(HalynCore::MediaStateDisconnected, code, String());
        SetState(HalynCore::TextStateDisconnected, code, String());
        return;
    }
    HandledObjectBroker *handles = HandledObjectBroker::GetInstance();
    SmartPtr<LiveSessionGroup> group(handles ? handles->GetObject(m_parent) : nullptr);
    if (group && group->GetSessions().size() != 1) {
        BeginResult r = BeginTerminate(0, code, Bind(this, &QuillonSession::OnSelfTerminateCompleted), nullptr);
        if (r.Failed()) HN_LOG_ERROR("BeginTerminate failed - " << ToString() << " " << r.GetError());
        return;
    }
    // The BYE leaves before the states are told. When the dialog reports its
    // end at once, the states have changed already and these change nothing.
    HalynSip::MediaSessionPtr dialog = m_sipSession;
    dialog->Terminate(0, true);
    SetState(HalynCore::MediaStateDisconnected, code, String());
    SetState(HalynCore::TextStateDisconnected, code, String());
}

// ------------------------------------------------------------ roster

void QuillonSession::OnVoiceProcessorParticipantAdded(
    const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &a) {
    _EventParticipantAdded().RaiseEvent(SessionBasePtr(this), a.GetArgs());
}

void QuillonSession::OnVoiceProcessorParticipantUpdated(
    const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a) {
    _EventParticipantUpdated().RaiseEvent(SessionBasePtr(this), a.GetArgs());
}

void QuillonSession::OnVoiceProcessorParticipantTypingStateChanged(
    const VoiceProcessorProxy::SessionEvent<ParticipantTypingStateChangedEvent>::args_t &a) {
    _EventParticipantTypingStateChanged().RaiseEvent(SessionBasePtr(this), a.GetArgs());
}

void QuillonSession::OnVoiceProcessorParticipantHandRaisedStateChanged(
    const VoiceProcessorProxy::SessionEvent<ParticipantHandRaisedStateChangedEvent>::args_t &a) {
    _EventParticipantHandRaisedStateChanged().RaiseEvent(SessionBasePtr(this), a.GetArgs());
}

void QuillonSession::OnVoiceProcessorParticipantRemoved(
    const VoiceProcessorProxy::SessionEvent<ParticipantRemovedEvent>::args_t &a) {
    const SmartPtr<ParticipantRemovedEvent> &removed = a.GetArgs();
    _EventParticipantRemoved().RaiseEvent(SessionBasePtr(this), removed);
    if (!removed || removed->GetIdentity().GetUri() != m_localIdentity.GetUri()) return;
    uint32_t code = 0;
    if (removed->GetReason() == ParticipantRemovedReasonKicked) code = HalynSystem::kErrorKickedFromChannel;
    if (removed->GetReason() == ParticipantRemovedReasonBanned) code = HalynSystem::kErrorBannedFromChannel;
    SetState(HalynCore::MediaStateDisconnected, code, String());
    SetState(HalynCore::TextStateDisconnected, code, String());
}

void QuillonSession::OnVoiceProcessorMuteRequested(
    const VoiceProcessorProxy::SessionEvent<HalynMedia::MuteForMeRequestedEvent>::args_t &a) {
    if (!a.GetArgs()) return;
    if (m_mediaState != HalynCore::MediaStateConnected && m_mediaState != HalynCore::MediaStateConnecting) return;
    const bool muted = a.GetArgs()->GetMuteForMeRequested();
    HN_LOG_ERROR("Block/Unblock User " << a.GetArgs()->GetUserUri() << " In channel " << GetChannelUri()
                                       << (muted ? " : blocking" : " : unblocking"));
    m_webClient->BeginChannelMuteUserForMe(HalynCore::MuteScopeAudio, GetChannelUri(), a.GetArgs()->GetUserUri(),
                                           m_sipSession->GetTag(), m_mediaCookie->GetValue(), muted, true, nullptr,
                                           nullptr);
}

// ------------------------------------------------------------ controls

HalynSystem::VoidMethodResult QuillonSession::SendDTMF(HalynSip::dtmf_value) {
    return HalynSystem::VoidMethodResult(HalynSystem::kErrorUnsupportedRequestType);
}

BeginResult QuillonSession::BeginSetParticipantVolume(const SipUri &uri, uint32_t volume, HALYN_BEGIN_TAIL) {
    if (m_mediaState != HalynCore::MediaStateConnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (!uri.IsValid() || volume > 100) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (uri == m_localIdentity.GetUri()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorOwnVolume);
    return m_voiceProcessor->BeginSetParticipantVolume(GetChannelUri(), uri, volume, callback, state);
}

VoidMethodResult QuillonSession::EndSetParticipantVolume(const AsyncResultPtr &result) {
    return m_voiceProcessor->EndSetParticipantVolume(result);
}

BeginResult QuillonSession::BeginSetParticipantMuted(MuteScope scope, const SipUri &uri, bool muted,
                                                     HALYN_BEGIN_TAIL) {
    if (m_mediaState != HalynCore::MediaStateConnected) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (!uri.IsValid()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (uri == m_localIdentity.GetUri()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorOwnMute);
    if (!m_voiceProcessor->GetParticipant(GetChannelUri(), uri)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNotInRoster);
    return BeginResult(m_webClient->BeginChannelMuteUserForMe(scope, GetChannelUri(), uri, m_sipSession->GetTag(),
                                                              m_mediaCookie->GetValue(), muted, false, callback,
                                                              state));
}

VoidMethodResult QuillonSession::EndSetParticipantMuted(const AsyncResultPtr &result) {
    return m_webClient->EndChannelMuteUserForMe(result);
}

BeginResult QuillonSession::BeginSetSessionRenderMuted(MuteScope scope, bool muted, HALYN_BEGIN_TAIL) {
    typedef ArRpcV<HalynSystem::Pair<bool, uint32_t>> Rpc;
    SmartPtr<Rpc> rpc = Rpc::Create(HalynSystem::Pair<bool, uint32_t>(muted, scope), callback, state);
    m_webClient->BeginSetChannelMuted(scope, GetChannelUri(), m_sipSession->GetTag(), muted,
                                      m_mediaCookie->GetValue(),
                                      Bind(this, &QuillonSession::OnWebClientSetChannelMutedCompleted), rpc);
    return BeginResult(AsyncResultPtr(rpc));
}

VoidMethodResult QuillonSession::EndSetSessionRenderMuted(const AsyncResultPtr &result) {
    return result->GetException();
}

void QuillonSession::OnWebClientSetChannelMutedCompleted(const AsyncResultPtr &ar) {
    typedef ArRpcV<HalynSystem::Pair<bool, uint32_t>> Rpc;
    SmartPtr<Rpc> rpc = StateOf<Rpc>(ar);
    uint32_t e = m_webClient->EndSetChannelMuted(ar).GetError();
    if (!rpc) return;
    if (e != 0) {
        FailOnce(rpc, e);
        return;
    }
    const bool muted = rpc->GetRequest().first;
    const uint32_t scope = rpc->GetRequest().second;
    if (scope == HalynCore::MuteScopeText) {
        m_textMuted = muted;
        PostSessionUpdated();
        CompleteOnce(rpc);
        return;
    }
    m_audioMuted = muted;
    if (scope == HalynCore::MuteScopeAll) m_textMuted = muted;
    BeginResult vp = m_voiceProcessor->BeginSetSessionRenderMuted(
        GetChannelUri(), muted, Bind(this, &QuillonSession::OnVoiceProcessorSetRenderMutedCompleted), rpc);
    if (vp.Failed()) FailOnce(rpc, vp.GetError());
}

void QuillonSession::OnVoiceProcessorSetRenderMutedCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndSetSessionRenderMuted(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        FailOnce(result, e);
        return;
    }
    PostSessionUpdated();
    CompleteOnce(result);
}

// A setting the voice processor applies: the value rides in the result and
// is kept here, and told, only once the processor has taken it. A refused
// begin fails the call itself.
template <class TValue, class TBegin>
BeginResult QuillonSession::BeginSetting(const TValue &value, HALYN_BEGIN_TAIL, TBegin begin) {
    SmartPtr<ArRpcV<TValue>> rpc = ArRpcV<TValue>::Create(value, callback, state);
    BeginResult vp = begin(AsyncResultPtr(rpc));
    if (vp.Failed()) return vp.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

template <class TValue, class TKeep>
void QuillonSession::CompleteSetting(const AsyncResultPtr &ar, const VoidMethodResult &ended, TKeep keep) {
    SmartPtr<ArRpcV<TValue>> rpc = StateOf<ArRpcV<TValue>>(ar);
    if (!rpc) return;
    if (ended.Failed()) {
        FailOnce(rpc, ended.GetError());
        return;
    }
    keep(rpc->GetRequest());
    CompleteOnce(rpc);
}

BeginResult QuillonSession::BeginSetSessionRenderVolume(uint32_t volume, HALYN_BEGIN_TAIL) {
    return BeginSetting(volume, callback, state, [&](const AsyncResultPtr &rpc) {
        return m_voiceProcessor->BeginSetSessionRenderVolume(
            GetChannelUri(), volume, Bind(this, &QuillonSession::OnVoiceProcessorSetRenderVolumeCompleted), rpc);
    });
}

VoidMethodResult QuillonSession::EndSetSessionRenderVolume(const AsyncResultPtr &result) {
    return result->GetException();
}

void QuillonSession::OnVoiceProcessorSetRenderVolumeCompleted(const AsyncResultPtr &ar) {
    CompleteSetting<uint32_t>(ar, m_voiceProcessor->EndSetSessionRenderVolume(ar), [&](uint32_t volume) {
        m_renderVolume = volume;
        PostSessionUpdated();
    });
}

BeginResult QuillonSession::BeginSetVoiceFont(uint32_t fontId, HALYN_BEGIN_TAIL) {
    if (fontId != 0 && !m_broker->SessionFontExists(fontId)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    return BeginSetting(fontId, callback, state, [&](const AsyncResultPtr &rpc) {
        return m_voiceProcessor->BeginSetSessionVoiceFont(
            GetChannelUri(), m_broker->GetSessionFont(fontId),
            Bind(this, &QuillonSession::OnVoiceProcessorSetVoiceFontCompleted), rpc);
    });
}

VoidMethodResult QuillonSession::EndSetVoiceFont(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnVoiceProcessorSetVoiceFontCompleted(const AsyncResultPtr &ar) {
    CompleteSetting<uint32_t>(ar, m_voiceProcessor->EndSetSessionVoiceFont(ar), [&](uint32_t fontId) {
        m_fontId = fontId;
        // Raised at once, where the volume and position completions post it: on
        // purpose, as the interface orders this update before the request's own
        // completion.
        _EventSessionUpdated().RaiseEvent(SessionBasePtr(this), nullptr);
    });
}

BeginResult QuillonSession::BeginInviteUser(const SipUri &uri, HALYN_BEGIN_TAIL) {
    if (!AnchorConnected() ||
        (m_textState != HalynCore::TextStateConnected && m_mediaState != HalynCore::MediaStateConnected))
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    // The bare tag: the web client puts the account's URI and ";tag=" in
    // front of it itself.
    return BeginResult(m_webClient->BeginChannelInvite(GetChannelUri(), uri, m_sipSession->GetTag(),
                                                       m_mediaCookie->GetValue(), callback, state));
}

VoidMethodResult QuillonSession::EndInviteUser(const AsyncResultPtr &result) {
    return m_webClient->EndChannelInvite(result);
}

BeginResult QuillonSession::BeginSetPositionSelf(const Position &mouth, const Position &ears, HALYN_BEGIN_TAIL) {
    if (m_channelAudioProperties.GetType() != HalynCore::ChannelAudioEffectTypePositional)
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidOperation);
    return m_voiceProcessor->BeginSet3dAudioPositionSelf(GetChannelUri(), mouth, ears, callback, state);
}

VoidMethodResult QuillonSession::EndSetPositionSelf(const AsyncResultPtr &result) {
    return m_voiceProcessor->EndSet3dAudioPositionSelf(result);
}

BeginResult QuillonSession::BeginSetSessionPosition(const Position &position, HALYN_BEGIN_TAIL) {
    return BeginSetting(position, callback, state, [&](const AsyncResultPtr &rpc) {
        return m_voiceProcessor->BeginSetSessionPosition(
            GetChannelUri(), position, Bind(this, &QuillonSession::OnVoiceProcessorSetSessionPositionCompleted), rpc);
    });
}

VoidMethodResult QuillonSession::EndSetSessionPosition(const AsyncResultPtr &result) {
    return result->GetException();
}

void QuillonSession::OnVoiceProcessorSetSessionPositionCompleted(const AsyncResultPtr &ar) {
    CompleteSetting<Position>(ar, m_voiceProcessor->EndSetSessionPosition(ar), [&](const Position &position) {
        m_position = position;
        PostSessionUpdated();
    });
}

BeginResult QuillonSession::BeginSetFocus(bool focused, HALYN_BEGIN_TAIL) {
    SmartPtr<ArRpcV<bool>> rpc = ArRpcV<bool>::Create(focused, callback, state);
    m_webClient->BeginChannelSessionSetFocusRequest(GetChannelUri(), m_sipSession->GetTag(),
                                                    m_mediaCookie->GetValue(), focused,
                                                    Bind(this, &QuillonSession::OnWebClientSetFocusCompleted), rpc);
    return BeginResult(AsyncResultPtr(rpc));
}

VoidMethodResult QuillonSession::EndSetFocus(const AsyncResultPtr &result) { return result->GetException(); }

void QuillonSession::OnWebClientSetFocusCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_webClient->EndChannelSessionSetFocusRequest(ar).GetError();
    SmartPtr<ArRpcV<bool>> rpc = StateOf<ArRpcV<bool>>(ar);
    if (!rpc) return;
    if (e != 0) {
        FailOnce(rpc, e);
        return;
    }
    BeginResult vp = m_voiceProcessor->BeginSetSessionFocus(
        GetChannelUri(), rpc->GetRequest(), Bind(this, &QuillonSession::OnVoiceProcessorSetFocusCompleted), rpc);
    if (vp.Failed()) FailOnce(rpc, vp.GetError());
}

void QuillonSession::OnVoiceProcessorSetFocusCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndSetSessionFocus(ar).GetError();
    SmartPtr<ArRpcV<bool>> rpc = StateOf<ArRpcV<bool>>(ar);
    if (!rpc) return;
    if (e != 0) {
        FailOnce(rpc, e);
        return;
    }
    m_focused = rpc->GetRequest();
    PostSessionUpdated();
    CompleteOnce(rpc);
}

void QuillonSession::ClearFocus() {
    if (!m_focused) return;
    m_focused = false;
    PostSessionUpdated();
}

BeginResult QuillonSession::BeginSetSingleSessionTransmit(HALYN_BEGIN_TAIL) {
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    BeginResult vp = m_voiceProcessor->BeginSetTransmitSession(
        GetChannelUri(), Bind(this, &QuillonSession::OnVoiceProcessorSetTransmitSessionCompleted), result);
    if (vp.Failed()) return vp.GetError();
    return BeginResult(result);
}

VoidMethodResult QuillonSession::EndSetSingleSessionTransmit(const AsyncResultPtr &result) {
    return result->GetException();
}

void QuillonSession::OnVoiceProcessorSetTransmitSessionCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndSetTransmitSession(ar).GetError();
    AsyncResultPtr result = StateOf<AsyncResult>(ar);
    if (e != 0) {
        FailOnce(result, e);
        return;
    }
    m_transmitEnabled = true;
    PostSessionUpdated();
    CompleteOnce(result);
}

void QuillonSession::SetTransmit(bool enabled) {
    if (enabled == m_transmitEnabled) return;
    m_transmitEnabled = enabled;
    PostSessionUpdated();
}

void QuillonSession::ClearBlockedUsers() {
    if (m_voiceProcessor) m_voiceProcessor->ClearBlockedUsers();
}

void QuillonSession::BlockUsers(const SipUriSet &users) {
    if (m_voiceProcessor) m_voiceProcessor->BlockUsers(users);
}

void QuillonSession::UnblockUsers(const SipUriSet &users) {
    if (m_voiceProcessor) m_voiceProcessor->UnblockUsers(users);
}

}  // namespace HalynClient
