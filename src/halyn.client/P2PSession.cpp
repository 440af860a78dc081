#include "halyn.client/P2PSession.h"

#include "halyn.client/Header.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaState;
using HalynCore::SipUri;
using HalynCore::TextState;
using HalynSip::SipFrom;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

typedef ArRpcV<uint32_t> FontRpc;

const VoidMethodResult kNoLeg(HalynSystem::kErrorInvalidState);
const VoidMethodResult kUnsupported(HalynSystem::kErrorUnsupportedRequestType);

AsyncResultPtr CompletedLater(HALYN_BEGIN_TAIL) {
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    result->SetComplete(true);
    return result;
}

}  // namespace

P2PSession::P2PSession(const ObjectHandle &parent, const ObjectHandle &handle)
    : LiveSession(parent, handle), m_parentHandle(parent) {}

P2PSessionPtr P2PSession::Make(bool incoming, const ObjectHandle &parent, const ObjectHandle &handle,
                               const SipFrom &localIdentity, const SipFrom &remoteIdentity,
                               const SipIncomingEventBrokerPtr &broker, HalynMedia::AudioEventFrequency frequency,
                               const HnSessionId &sessionId, bool textEnabled,
                               const VoiceProcessorProxyPtr &voiceProcessor, const String &name) {
    P2PSessionPtr s = P2PSessionPtr::FromNew(new P2PSession(parent, handle));
    s->m_localIdentity = localIdentity;
    s->m_remoteIdentity = remoteIdentity;
    s->m_eventBroker = broker;
    s->m_audioEventFrequency = frequency;
    s->m_sessionId = sessionId;
    s->m_isTextEnabled = textEnabled;
    s->m_voiceProcessor = voiceProcessor;
    s->m_sessionName = name;
    s->m_isIncoming = incoming;
    s->BindBrokerEvents(true);
    return s;
}

P2PSessionPtr P2PSession::CreateOutgoing(const ObjectHandle &parent, const ObjectHandle &handle,
                                         const SipFrom &localIdentity, const SipFrom &remoteIdentity,
                                         const SipIncomingEventBrokerPtr &broker,
                                         HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                         bool textEnabled, const VoiceProcessorProxyPtr &voiceProcessor,
                                         const String &name) {
    return Make(false, parent, handle, localIdentity, remoteIdentity, broker, frequency, sessionId, textEnabled,
                voiceProcessor, name);
}

P2PSessionPtr P2PSession::CreateIncoming(const ObjectHandle &parent, const ObjectHandle &handle,
                                         const SipFrom &localIdentity, const SipFrom &remoteIdentity,
                                         const SipIncomingEventBrokerPtr &broker,
                                         HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                         bool textEnabled, const VoiceProcessorProxyPtr &voiceProcessor) {
    return Make(true, parent, handle, localIdentity, remoteIdentity, broker, frequency, sessionId, textEnabled,
                voiceProcessor, String());
}

P2PSession::~P2PSession() {
    BindTextEvents(false);
    BindVoiceEvents(false);
    BindBrokerEvents(false);
}

String P2PSession::ToString() const {
    HalynSystem::StringStream s;
    s << HalynSystem::SharedStaObject::ToString().c_str() << " m_sessionId=" << m_sessionId.GetValue().c_str()
      << " m_eventBroker=" << (m_eventBroker ? m_eventBroker->ToString().c_str() : "")
      << " m_localIdentity=" << m_localIdentity.ToString().c_str()
      << " m_remoteIdentity=" << m_remoteIdentity.ToString().c_str() << " m_sessionName=" << m_sessionName.c_str()
      << " m_mediaState=" << uint32_t(m_mediaState) << " m_textState=" << uint32_t(m_textState)
      << " m_textSession=" << (m_textSession ? m_textSession->ToString().c_str() : "")
      << " m_voiceSession=" << (m_voiceSession ? m_voiceSession->ToString().c_str() : "")
      << " m_sessionId=" << m_sessionId.GetValue().c_str();
    return s.str();
}

// ------------------------------------------------------------ bindings

void P2PSession::BindBrokerEvents(bool bind) {
    if (!m_eventBroker || bind == m_brokerBound) return;
    if (bind) m_boundSessionId = m_sessionId;
    m_eventBroker->_EventIncomingSession(m_boundSessionId)
        .UpdateEventListener(&P2PSession::OnBrokerIncomingSession, this, bind);
    m_eventBroker->_EventIncomingMessage(m_boundSessionId)
        .UpdateEventListener(&P2PSession::OnBrokerIncomingMessage, this, bind);
    m_brokerBound = bind;
}

void P2PSession::BindTextEvents(bool bind) {
    if (!m_textSession) return;
    P2PTextSession &t = *m_textSession;
    t._EventParticipantAdded().UpdateEventListener(&P2PSession::OnTextSessionParticipantAdded, this, bind);
    t._EventParticipantRemoved().UpdateEventListener(&P2PSession::OnTextSessionParticipantRemoved, this, bind);
    t._EventSessionStateChanged().UpdateEventListener(&P2PSession::OnTextSessionStateChanged, this, bind);
    t._EventIncomingMessage().UpdateEventListener(&P2PSession::OnTextSessionIncomingMessage, this, bind);
    t._EventTypingStateChanged().UpdateEventListener(&P2PSession::OnTextSessionTypingStateChanged, this, bind);
}

void P2PSession::BindVoiceEvents(bool bind) {
    if (!m_voiceSession) return;
    P2PVoiceSession &v = *m_voiceSession;
    v._EventParticipantAdded().UpdateEventListener(&P2PSession::OnVoiceSessionParticipantAdded, this, bind);
    v._EventParticipantRemoved().UpdateEventListener(&P2PSession::OnVoiceSessionParticipantRemoved, this, bind);
    v._EventParticipantUpdated().UpdateEventListener(&P2PSession::OnVoiceSessionParticipantUpdated, this, bind);
    v._EventStateChanged().UpdateEventListener(&P2PSession::OnVoiceSessionStateChanged, this, bind);
    v._EventAudioInjectionCompleted().UpdateEventListener(&P2PSession::OnVoiceSessionAudioInjectionCompleted, this,
                                                          bind);
}

// ------------------------------------------------------------ states

void P2PSession::SetState(MediaState state, uint32_t code) {
    if (state == m_mediaState) return;
    if (state == HalynCore::MediaStateDisconnected) SetState(HalynCore::MediaStateDisconnecting, 0);
    if (state == HalynCore::MediaStateConnected && m_mediaState != HalynCore::MediaStateConnecting)
        SetState(HalynCore::MediaStateConnecting, 0);
    m_mediaState = state;
    _EventMediaStateChanged().PostEvent(SessionBasePtr(this), MediaStateEvent::Create(state, VoidMethodResult(code), ""));
}

void P2PSession::SetState(TextState state, uint32_t code) {
    if (state == m_textState) return;
    if (state == HalynCore::TextStateDisconnected) SetState(HalynCore::TextStateDisconnecting, 0);
    if (state == HalynCore::TextStateConnected && m_textState != HalynCore::TextStateConnecting)
        SetState(HalynCore::TextStateConnecting, 0);
    m_textState = state;
    _EventTextStateChanged().PostEvent(SessionBasePtr(this), TextStateEvent::Create(state, VoidMethodResult(code), ""));
}

void P2PSession::OnVoiceSessionStateChanged(const P2PVoiceSession::EventStateChanged::args_t &a) {
    if (!a.GetArgs() || a.GetSender() != m_voiceSession) return;
    const uint32_t code = a.GetArgs()->GetStatusCode();
    switch (a.GetArgs()->GetState()) {
    case P2PVoiceSessionStateConnecting: SetState(HalynCore::MediaStateConnecting, code); break;
    case P2PVoiceSessionStateConnected: SetState(HalynCore::MediaStateConnected, code); break;
    case P2PVoiceSessionStateDisconnecting: SetState(HalynCore::MediaStateDisconnecting, code); break;
    case P2PVoiceSessionStateIncoming: SetState(HalynCore::MediaStateIncoming, code); break;
    case P2PVoiceSessionStateRinging: SetState(HalynCore::MediaStateRinging, code); break;
    case P2PVoiceSessionStateDisconnected: {
        P2PSessionPtr self(this);
        VoiceLegEnded();
        SetState(HalynCore::MediaStateDisconnected, code);
        BindVoiceEvents(false);
        m_voiceSession = nullptr;
        break;
    }
    default: break;
    }
}

void P2PSession::OnTextSessionStateChanged(const P2PTextSession::EventSessionStateChanged::args_t &a) {
    if (!a.GetArgs() || a.GetSender() != m_textSession) return;
    const uint32_t code = a.GetArgs()->GetStatusCode();
    switch (a.GetArgs()->GetState()) {
    case P2PTextSessionStateConnected: SetState(HalynCore::TextStateConnected, code); break;
    case P2PTextSessionStateDisconnected: {
        P2PSessionPtr self(this);
        TextLegEnded();
        SetState(HalynCore::TextStateDisconnected, code);
        BindTextEvents(false);
        m_textSession = nullptr;
        break;
    }
    default: break;
    }
}

// ------------------------------------------------------------ incoming

bool P2PSession::FromRemoteParty(const SipFrom &from) const { return from.GetUri() == m_remoteIdentity.GetUri(); }

void P2PSession::OnBrokerIncomingSession(const SipIncomingEventBroker::EventIncomingSession::args_t &args) {
    HandleIncomingSipSession(args);
}

void P2PSession::OnBrokerIncomingMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args) {
    HandleIncomingSipMessage(args);
}

void P2PSession::HandleIncomingSipSession(const SessionArgs &args) {
    const HalynSip::IncomingSessionEventPtr &e = args.GetArgs();
    HalynSip::SessionPtr offered = e ? e->GetSession() : nullptr;
    if (!offered) return;
    // The id travels in clear: only the party of this session may use it.
    if (!FromRemoteParty(offered->GetFrom())) {
        offered->Terminate(403, true);
        return;
    }
    if (!HN_CHECK(m_voiceSession.IsNull(), "m_voiceSession.IsNull()")) {
        // Left alone, the caller's INVITE would never be answered.
        offered->Terminate(486, true);
        return;
    }
    HalynSip::SipHeaders headers = e->GetSipHeaders();
    HnSessionId id = Header::GetHnSessionId(headers);
    if (!id.IsEmpty()) m_sessionId = id;
    String alias = Header::GetAliasUserName(headers);
    HalynSip::MediaSessionPtr media(offered);
    if (!media) return;
    m_voiceSession = P2PVoiceSession::Create(m_parentHandle.GetValue(), GetObjectHandle().GetValue(), m_eventBroker,
                                             media, m_audioEventFrequency, m_sessionId, m_voiceProcessor,
                                             media->GetTo().GetUri().GetUsername(), alias);
    BindVoiceEvents(true);
    m_voiceSession->HandleIncomingSipSession(args);
    m_remoteIdentity = m_voiceSession->GetRemoteIdentity();
}

void P2PSession::HandleIncomingSipMessage(const MessageArgs &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return;
    if (!FromRemoteParty(m->GetFrom())) {
        m->SetDisposition(403);
        return;
    }
    if (m_textSession) {
        P2PTextSessionPtr text = m_textSession;
        text->OnIncomingMessage(args);
        return;
    }
    HandleInitialIncomingSipMessage(args);
}

void P2PSession::HandleInitialIncomingSipMessage(const MessageArgs &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return;
    if (!m_isTextEnabled) {
        m->SetDisposition(405);
        return;
    }
    m->SetDisposition(200);
    if (!HN_CHECK(m_textSession.IsNull(), "m_textSession.IsNull()")) return;
    if (!P2PTextSession::CanStartNewSession(m)) return;
    P2PTextSessionPtr text = P2PTextSession::Create(m_eventBroker, m_localIdentity, m_remoteIdentity, m_sessionId);
    m_textSession = text;
    BindTextEvents(true);
    if (text->HandleInitialIncomingSipMessage(args).Failed()) {
        // Not this session's chat: no leg is left waiting for it.
        BindTextEvents(false);
        m_textSession = nullptr;
        return;
    }
    m_remoteIdentity = text->GetRemoteIdentity();
}

// ------------------------------------------------------------ connect

uint32_t P2PSession::StartTextLeg() {
    BindTextEvents(false);
    P2PTextSessionPtr text = P2PTextSession::Create(m_eventBroker, m_localIdentity, m_remoteIdentity, m_sessionId);
    m_textSession = text;
    BindTextEvents(true);
    return text->Connect().GetError();
}

BeginResult P2PSession::BeginConnect(bool connectAudio, bool connectText, const SessionCredentials &,
                                     const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                     const HalynMedia::AudioConfigurationUpdate &update,
                                     const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                                     const SipUriSet &, HALYN_BEGIN_TAIL) {
    if (!connectAudio && !connectText) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (connectText) {
        if (m_textSession && m_textSession->GetState() != P2PTextSessionStateDisconnected) return kNoLeg;
        uint32_t e = StartTextLeg();
        if (e != 0) return e;
        if (!connectAudio) return BeginResult(CompletedLater(callback, state));
    }
    return BeginConnectMedia(capture, render, update, vad, fontId, jitterMs, callback, state);
}

VoidMethodResult P2PSession::EndConnect(const AsyncResultPtr &result) { return result->GetException(); }

BeginResult P2PSession::BeginConnectMedia(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                          const HalynMedia::AudioConfigurationUpdate &update,
                                          const HalynMedia::VadConfiguration &vad, uint32_t fontId, uint32_t jitterMs,
                                          HALYN_BEGIN_TAIL) {
    if (m_mediaState != HalynCore::MediaStateDisconnected && m_mediaState != HalynCore::MediaStateIncoming)
        return VoidMethodResult(HalynSystem::kErrorAudioNotDisconnected);
    if (!m_eventBroker || !m_eventBroker->GetRegistration()) return kNoLeg;
    if (fontId != 0 && !m_eventBroker->SessionFontExists(fontId))
        return VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    HalynMedia::VoiceFontTransform font = m_eventBroker->GetSessionFont(fontId);
    if (font.IsEmpty()) {
        font = m_eventBroker->GetDefaultFont();
        fontId = m_eventBroker->GetDefaultFontId();
    }
    SmartPtr<FontRpc> rpc = FontRpc::Create(fontId, callback, state);
    BeginResult r;
    if (m_mediaState == HalynCore::MediaStateIncoming) {
        if (!m_voiceSession) return kNoLeg;
        P2PVoiceSessionPtr voice = m_voiceSession;
        r = voice->BeginAnswer(capture, render, update, vad, font, jitterMs,
                               Bind(this, &P2PSession::OnVoiceSessionAnswerCompleted), rpc);
    } else {
        BindVoiceEvents(false);
        HalynSip::MediaSessionPtr media =
            m_eventBroker->GetRegistration()->CreateMediaSession(HalynSip::SipTo(m_remoteIdentity.GetUri()));
        if (!media) return kNoLeg;
        P2PVoiceSessionPtr voice = P2PVoiceSession::Create(
            m_parentHandle.GetValue(), GetObjectHandle().GetValue(), m_eventBroker, media, m_audioEventFrequency,
            m_sessionId, m_voiceProcessor, m_localIdentity.GetAliasUserName(), m_remoteIdentity.GetAliasUserName());
        m_voiceSession = voice;
        BindVoiceEvents(true);
        r = voice->BeginCall(capture, render, update, vad, font, jitterMs,
                             Bind(this, &P2PSession::OnVoiceSessionCallCompleted), rpc);
        if (r.Failed()) {
            // A leg that never called reports nothing: kept, it would hold
            // the session open for good.
            BindVoiceEvents(false);
            m_voiceSession = nullptr;
        }
    }
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

VoidMethodResult P2PSession::EndConnectMedia(const AsyncResultPtr &result) { return result->GetException(); }

void P2PSession::FinishFontStep(const AsyncResultPtr &ar, uint32_t error) {
    SmartPtr<FontRpc> rpc(ar->GetState());
    if (!rpc || rpc->GetIsCompleted()) return;
    if (error != 0) {
        rpc->SetException(error, false);
        return;
    }
    m_fontId = rpc->GetRequest();
    _EventSessionUpdated().PostEvent(SessionBasePtr(this), nullptr);
    rpc->SetComplete(false);
}

void P2PSession::OnVoiceSessionCallCompleted(const AsyncResultPtr &ar) { FinishFontStep(ar, ar->GetException()); }
void P2PSession::OnVoiceSessionAnswerCompleted(const AsyncResultPtr &ar) { FinishFontStep(ar, ar->GetException()); }
void P2PSession::OnVoiceSessionSetVoiceFontCompleted(const AsyncResultPtr &ar) {
    FinishFontStep(ar, ar->GetException());
}

BeginResult P2PSession::BeginDisconnectMedia(uint32_t status, HALYN_BEGIN_TAIL) {
    if (!m_voiceSession) return kNoLeg;
    P2PVoiceSessionPtr voice = m_voiceSession;
    return voice->BeginTerminate(status, 0, callback, state);
}

VoidMethodResult P2PSession::EndDisconnectMedia(const AsyncResultPtr &result) { return result->GetException(); }

BeginResult P2PSession::BeginConnectText(HALYN_BEGIN_TAIL) {
    if (!m_isTextEnabled) return VoidMethodResult(HalynSystem::kErrorTextDisabled);
    if (m_textSession && m_textSession->GetState() != P2PTextSessionStateDisconnected)
        return VoidMethodResult(HalynSystem::kErrorTextNotDisconnected);
    uint32_t e = StartTextLeg();
    if (e != 0) return e;
    return BeginResult(CompletedLater(callback, state));
}

VoidMethodResult P2PSession::EndConnectText(const AsyncResultPtr &) { return VoidMethodResult(0); }

BeginResult P2PSession::BeginDisconnectText(uint32_t, HALYN_BEGIN_TAIL) {
    if (!m_textSession) return kNoLeg;
    P2PTextSessionPtr text = m_textSession;
    VoidMethodResult r = text->Disconnect();
    if (r.Failed()) return r.GetError();
    return BeginResult(CompletedLater(callback, state));
}

VoidMethodResult P2PSession::EndDisconnectText(const AsyncResultPtr &) { return VoidMethodResult(0); }

BeginResult P2PSession::BeginTerminate(uint32_t reasonCode, uint32_t secondCode, HALYN_BEGIN_TAIL) {
    if (!m_textSession && !m_voiceSession) return kNoLeg;
    uint32_t textError = 0;
    if (m_textSession && m_textSession->CanDisconnect()) {
        P2PTextSessionPtr text = m_textSession;
        textError = text->Disconnect().GetError();
    }
    if (m_voiceSession && m_voiceSession->CanDisconnect()) {
        P2PVoiceSessionPtr voice = m_voiceSession;
        return voice->BeginTerminate(reasonCode, secondCode, callback, state);
    }
    if (textError != 0) return textError;
    AsyncResultPtr result = CompletedLater(callback, state);
    // A text leg still ending (its end of text awaits the answer) moves the
    // text state itself when it is done.
    if (!m_textSession) {
        SetState(HalynCore::TextStateDisconnecting, 0);
        SetState(HalynCore::TextStateDisconnected, 0);
    }
    return BeginResult(result);
}

VoidMethodResult P2PSession::EndTerminate(const AsyncResultPtr &result) {
    if (m_voiceSession) return m_voiceSession->EndTerminate(result);
    return VoidMethodResult(0);
}

BeginResult P2PSession::BeginSetVoiceFont(uint32_t fontId, HALYN_BEGIN_TAIL) {
    if (!m_voiceSession) return kNoLeg;
    if (fontId != 0 && (!m_eventBroker || !m_eventBroker->SessionFontExists(fontId)))
        return VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    SmartPtr<FontRpc> rpc = FontRpc::Create(fontId, callback, state);
    HalynMedia::VoiceFontTransform font =
        m_eventBroker ? m_eventBroker->GetSessionFont(fontId) : HalynMedia::VoiceFontTransform();
    P2PVoiceSessionPtr voice = m_voiceSession;
    BeginResult r = voice->BeginSetVoiceFont(font, Bind(this, &P2PSession::OnVoiceSessionSetVoiceFontCompleted), rpc);
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

VoidMethodResult P2PSession::EndSetVoiceFont(const AsyncResultPtr &result) { return result->GetException(); }

BeginResult P2PSession::BeginSendTextMessage(const String &contentType, const String &content, HALYN_BEGIN_TAIL) {
    if (!m_textSession) return kNoLeg;
    if (!Header::IsValidContentType(contentType)) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    P2PTextSessionPtr text = m_textSession;
    return text->BeginSendSipMessage(contentType, content, callback, state);
}

VoidMethodResult P2PSession::EndSendTextMessage(const AsyncResultPtr &result) {
    if (!m_textSession) return kNoLeg;
    return m_textSession->EndSendSipMessage(result);
}

VoidMethodResult P2PSession::SetIsTyping(bool typing) {
    if (!m_textSession) return kNoLeg;
    P2PTextSessionPtr text = m_textSession;
    return text->SetTyping(typing);
}

VoidMethodResult P2PSession::SetHandRaised(bool) { return kUnsupported; }

VoidMethodResult P2PSession::SendDTMF(HalynSip::dtmf_value digit) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->SendDTMF(digit);
}

uint32_t P2PSession::ConnectedVoiceLeg() const {
    return m_mediaState == HalynCore::MediaStateConnected && m_voiceSession ? 0 : kNoLeg.GetError();
}

BeginResult P2PSession::BeginSetParticipantVolume(const SipUri &uri, uint32_t volume, HALYN_BEGIN_TAIL) {
    if (uint32_t e = ConnectedVoiceLeg()) return e;
    if (!uri.IsValid() || volume > 100) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (uri == m_voiceSession->GetLocalUri()) return VoidMethodResult(HalynSystem::kErrorOwnVolume);
    return m_voiceSession->BeginSetParticipantVolume(uri, volume, callback, state);
}

VoidMethodResult P2PSession::EndSetParticipantVolume(const AsyncResultPtr &result) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->EndSetParticipantVolume(result);
}

BeginResult P2PSession::BeginSetParticipantMuted(HalynCore::MuteScope scope, const SipUri &uri, bool muted,
                                                 HALYN_BEGIN_TAIL) {
    if (uint32_t e = ConnectedVoiceLeg()) return e;
    if (!uri.IsValid()) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (uri == m_voiceSession->GetLocalUri()) return VoidMethodResult(HalynSystem::kErrorOwnMute);
    return m_voiceSession->BeginSetParticipantMuted(scope, uri, muted, callback, state);
}

VoidMethodResult P2PSession::EndSetParticipantMuted(const AsyncResultPtr &result) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->EndSetParticipantMuted(result);
}

BeginResult P2PSession::BeginSetSessionRenderMuted(HalynCore::MuteScope scope, bool muted, HALYN_BEGIN_TAIL) {
    if (uint32_t e = ConnectedVoiceLeg()) return e;
    return m_voiceSession->BeginSetSessionRenderMuted(scope, muted, callback, state);
}

VoidMethodResult P2PSession::EndSetSessionRenderMuted(const AsyncResultPtr &result) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->EndSetSessionRenderMuted(result);
}

BeginResult P2PSession::BeginSetSessionRenderVolume(uint32_t volume, HALYN_BEGIN_TAIL) {
    if (uint32_t e = ConnectedVoiceLeg()) return e;
    if (volume > 100) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return m_voiceSession->BeginSetSessionRenderVolume(volume, callback, state);
}

VoidMethodResult P2PSession::EndSetSessionRenderVolume(const AsyncResultPtr &result) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->EndSetSessionRenderVolume(result);
}

BeginResult P2PSession::BeginInviteUser(const SipUri &, HALYN_BEGIN_TAIL) {
    (void)callback;
    (void)state;
    return kUnsupported;
}
VoidMethodResult P2PSession::EndInviteUser(const AsyncResultPtr &) { return kUnsupported; }
BeginResult P2PSession::BeginSetPositionSelf(const HalynCore::Position &, const HalynCore::Position &,
                                             HALYN_BEGIN_TAIL) {
    (void)callback;
    (void)state;
    return kUnsupported;
}
VoidMethodResult P2PSession::EndSetPositionSelf(const AsyncResultPtr &) { return kUnsupported; }
BeginResult P2PSession::BeginSetSessionPosition(const HalynCore::Position &, HALYN_BEGIN_TAIL) {
    (void)callback;
    (void)state;
    return kUnsupported;
}
VoidMethodResult P2PSession::EndSetSessionPosition(const AsyncResultPtr &) { return kUnsupported; }

#define HALYN_P2P_DEVICE(Name, Type)                                                        \
    BeginResult P2PSession::Begin##Name(Type value, HALYN_BEGIN_TAIL) {                     \
        if (!m_voiceSession) return kNoLeg;                                                 \
        return m_voiceSession->Begin##Name(value, callback, state);                         \
    }                                                                                       \
    VoidMethodResult P2PSession::End##Name(const AsyncResultPtr &result) {                  \
        if (!m_voiceSession) return kNoLeg;                                                 \
        return m_voiceSession->End##Name(result);                                           \
    }
HALYN_P2P_DEVICE(SetRenderDevice, const HalynMedia::RenderDeviceId &)
HALYN_P2P_DEVICE(SetRenderVolume, uint32_t)
HALYN_P2P_DEVICE(SetRenderMuted, bool)
HALYN_P2P_DEVICE(SetCaptureDevice, const HalynMedia::CaptureDeviceId &)
HALYN_P2P_DEVICE(SetCaptureVolume, uint32_t)
HALYN_P2P_DEVICE(SetCaptureMuted, bool)
HALYN_P2P_DEVICE(AudioInjectionStart, const HalynSystem::FilePath &)
#undef HALYN_P2P_DEVICE

BeginResult P2PSession::BeginAudioInjectionStop(HALYN_BEGIN_TAIL) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->BeginAudioInjectionStop(callback, state);
}

VoidMethodResult P2PSession::EndAudioInjectionStop(const AsyncResultPtr &result) {
    if (!m_voiceSession) return kNoLeg;
    return m_voiceSession->EndAudioInjectionStop(result);
}

HalynSip::MediaSessionProperties P2PSession::GetMediaSessionProperties() {
    return m_voiceSession ? m_voiceSession->GetMediaSessionProperties() : HalynSip::MediaSessionProperties();
}

MethodResult<HalynCore::CallStatistics> P2PSession::GetStats() {
    if (m_voiceSession) return m_voiceSession->GetStats();
    return MethodResult<HalynCore::CallStatistics>(m_callStatistics);
}

// ------------------------------------------------------------ roster

LiveParticipantPtr P2PSession::Find(const SipUri &uri) const {
    auto found = m_participants.find(uri);
    return found == m_participants.end() ? LiveParticipantPtr() : found->second;
}

SmartPtr<ParticipantBase> P2PSession::GetParticipant(const SipUri &uri) {
    for (const auto &entry : m_participants)
        if (entry.second->GetUri() == uri) return SmartPtr<ParticipantBase>(entry.second);
    return nullptr;
}

HalynSystem::Vector<SipUri> P2PSession::GetParticipants() {
    HalynSystem::Vector<SipUri> uris;
    for (const auto &entry : m_participants) uris.push_back(entry.first);
    return uris;
}

String P2PSession::GetDurableMediaIdentifier() {
    if (!m_voiceSession) return String();
    String callId = m_voiceSession->GetCallId();
    if (callId.empty()) return String();
    String id(m_sessionId.GetValue());
    id += ".";
    id += callId;
    return id;
}

void P2PSession::PostUpdated(const LiveParticipantPtr &entry) {
    _EventParticipantUpdated().PostEvent(SessionBasePtr(this), ParticipantUpdatedEvent::Create(*entry));
}

static LiveParticipantPtr NewEntry(const SipFrom &identity, const String &application) {
    return LiveParticipant::Create(identity, false, false, false, false, false, false, false, false, false, 0, 0.0,
                                   application, HalynCore::ParticipantTypeUser, HalynCore::SpokenWhileMutedCodes(), 0);
}

void P2PSession::OnVoiceSessionParticipantAdded(const P2PVoiceSession::EventParticipantAdded::args_t &a) {
    const SmartPtr<ParticipantAddedEvent> &e = a.GetArgs();
    if (!e) return;
    LiveParticipantPtr entry = Find(e->GetUri());
    if (!entry) {
        entry = NewEntry(e->GetIdentity(), e->GetApplication());
        if (e->GetUri().GetFullUri() == m_remoteIdentity.GetUri().GetFullUri() && e->GetDisplayName().empty()) {
            entry->SetDisplayName(m_remoteIdentity.GetDisplayName());
            e->SetDisplayName(m_remoteIdentity.GetDisplayName());
        }
        m_participants.insert(entry->GetUri(), entry);
        _EventParticipantAdded().PostEvent(SessionBasePtr(this), e);
    }
    if (entry->SetHasAudio(true)) PostUpdated(entry);
}

void P2PSession::OnVoiceSessionParticipantRemoved(const P2PVoiceSession::EventParticipantRemoved::args_t &a) {
    const SmartPtr<ParticipantRemovedEvent> &e = a.GetArgs();
    if (!e) return;
    const SipUri uri = e->GetIdentity().GetUri();
    LiveParticipantPtr entry = Find(uri);
    if (!entry) {
        HN_LOG_WARNING("Attempt to remove non-existent participant - " << HN_ARG(this) << ", "
                                                                        << HN_NAMED_ARG("p->GetIdentity()", e->GetIdentity()));
        return;
    }
    if (!entry->GetHasText()) {
        if (uri != m_remoteIdentity.GetUri()) _EventParticipantRemoved().PostEvent(SessionBasePtr(this), e);
        m_participants.erase(uri);
        return;
    }
    if (entry->SetHasAudio(false)) PostUpdated(entry);
}

void P2PSession::OnVoiceSessionParticipantUpdated(const P2PVoiceSession::EventParticipantUpdated::args_t &a) {
    const SmartPtr<ParticipantUpdatedEvent> &p = a.GetArgs();
    if (!p) return;
    LiveParticipantPtr entry = Find(p->GetUri());
    if (!entry) {
        HN_LOG_WARNING("Attempt to update non-existent participant - " << HN_ARG(this) << ", "
                                                                        << HN_NAMED_ARG("p->GetUri()", p->GetUri()));
        return;
    }
    bool changed = entry->SetHasAudio(p->GetHasAudio());
    changed |= entry->SetEnergy(p->GetEnergy());
    changed |= entry->SetIsAudioModeratorMuted(p->GetIsAudioModeratorMuted());
    changed |= entry->SetIsAudioMutedForMe(p->GetIsAudioMutedForMe());
    changed |= entry->SetIsTextModeratorMuted(p->GetIsTextModeratorMuted());
    changed |= entry->SetIsTextMutedForMe(p->GetIsTextMutedForMe());
    changed |= entry->SetVolume(p->GetVolume());
    changed |= entry->SetIsSpeaking(p->GetIsSpeaking());
    if (changed) PostUpdated(entry);
}

void P2PSession::OnVoiceSessionAudioInjectionCompleted(
    const P2PVoiceSession::EventAudioInjectionCompleted::args_t &a) {
    _EventAudioInjectionCompleted().RaiseEvent(SessionBasePtr(this), a.GetArgs());
}

void P2PSession::VoiceLegEnded() {
    const SipUri local = m_voiceSession ? m_voiceSession->GetLocalUri() : m_localIdentity.GetUri();
    HalynSystem::Vector<SipUri> gone;
    for (const auto &entry : m_participants) {
        if (!entry.second->SetHasAudio(false)) continue;
        if (entry.second->GetHasText()) {
            PostUpdated(entry.second);
            continue;
        }
        if (entry.first == local)
            _EventParticipantRemoved().PostEvent(
                SessionBasePtr(this), ParticipantRemovedEvent::Create(entry.second->GetIdentity(),
                                                                      ParticipantRemovedReasonLeft));
        gone.push_back(entry.first);
    }
    for (const SipUri &uri : gone) m_participants.erase(uri);
    if (m_voiceSession) {
        MethodResult<HalynCore::CallStatistics> stats = m_voiceSession->GetStats();
        if (stats.Succeeded()) m_callStatistics = stats.GetValue();
    }
}

void P2PSession::TextLegEnded() {
    HalynSystem::Vector<SipUri> gone;
    for (const auto &entry : m_participants) {
        if (!entry.second->SetHasText(false)) continue;
        if (entry.second->GetHasAudio()) {
            PostUpdated(entry.second);
            continue;
        }
        if (entry.first != m_remoteIdentity.GetUri())
            _EventParticipantRemoved().PostEvent(
                SessionBasePtr(this), ParticipantRemovedEvent::Create(entry.second->GetIdentity(),
                                                                      ParticipantRemovedReasonLeft));
        gone.push_back(entry.first);
    }
    for (const SipUri &uri : gone) m_participants.erase(uri);
}

void P2PSession::OnTextSessionParticipantAdded(const P2PTextSession::EventParticipant::args_t &a) {
    const P2PTextSessionParticipantPtr &p = a.GetArgs();
    if (!p) return;
    LiveParticipantPtr entry = Find(p->GetIdentity().GetUri());
    if (!entry) {
        entry = NewEntry(p->GetIdentity(), String());
        m_participants.insert(entry->GetUri(), entry);
        _EventParticipantAdded().PostEvent(SessionBasePtr(this), ParticipantAddedEvent::Create(entry));
    }
    if (entry->SetHasText(true)) PostUpdated(entry);
}

void P2PSession::OnTextSessionParticipantRemoved(const P2PTextSession::EventParticipant::args_t &a) {
    const P2PTextSessionParticipantPtr &p = a.GetArgs();
    if (!p) return;
    const SipUri uri = p->GetIdentity().GetUri();
    LiveParticipantPtr entry = Find(uri);
    if (!entry) {
        HN_LOG_WARNING("Attempt to remove non-existent participant - " << HN_ARG(this) << ", "
                                                                        << HN_NAMED_ARG("p->GetIdentity()", p->GetIdentity()));
        return;
    }
    if (!entry->GetHasAudio()) {
        if (uri != m_remoteIdentity.GetUri())
            _EventParticipantRemoved().PostEvent(
                SessionBasePtr(this), ParticipantRemovedEvent::Create(p->GetIdentity(), ParticipantRemovedReasonLeft));
        m_participants.erase(uri);
        return;
    }
    if (entry->SetHasText(false)) PostUpdated(entry);
}

void P2PSession::OnTextSessionIncomingMessage(const P2PTextSession::EventIncomingMessage::args_t &a) {
    const SmartPtr<IncomingMessageEvent> &m = a.GetArgs();
    if (!m) return;
    _EventIncomingSessionMessage().PostEvent(
        SessionBasePtr(this), IncomingMessageEvent::Create(m->GetSender(), m->GetContentType(), m->GetContent()));
}

void P2PSession::OnTextSessionTypingStateChanged(const P2PTextSession::EventTypingStateChanged::args_t &a) {
    if (!a.GetArgs()) return;
    const SipUri remote = a.GetSender() ? a.GetSender()->GetRemoteIdentity().GetUri() : m_remoteIdentity.GetUri();
    LiveParticipantPtr entry = Find(remote);
    if (!entry) return;
    bool typing = a.GetArgs()->GetNewValue();
    if (entry->SetIsTyping(typing))
        _EventParticipantTypingStateChanged().PostEvent(SessionBasePtr(this),
                                                        ParticipantTypingStateChangedEvent::Create(remote, typing));
}

}  // namespace HalynClient
