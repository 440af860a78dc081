#include "halyn.client/QuillonSessionGroup.h"

#include "halyn.client/Header.h"
#include "halyn.client/SessionLater.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynCore::SipUri;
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

typedef ArRpcV<QuillonSessionPtr> SessionRpc;

AsyncResultPtr CompletedLater(HALYN_BEGIN_TAIL) {
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    result->SetComplete(true);
    return result;
}

bool Live(HalynCore::MediaState s) {
    return s == HalynCore::MediaStateConnecting || s == HalynCore::MediaStateConnected;
}

}  // namespace

QuillonSessionGroup::QuillonSessionGroup(const ObjectHandle &parent, const ObjectHandle &requested)
    : SessionGroupBase(parent, requested) {}

QuillonSessionGroupPtr QuillonSessionGroup::Create(const ObjectHandle &parent, const ObjectHandle &requested,
                                                   const SipFrom &localIdentity,
                                                   const HalynWeb::LoginConfigurationPtr &loginConfiguration,
                                                   const SipIncomingEventBrokerPtr &broker,
                                                   const HalynWeb::WebClientPtr &webClient,
                                                   const VoiceProcessorProxyPtr &voiceProcessor,
                                                   HalynMedia::AudioEventFrequency frequency, bool textEnabled) {
    QuillonSessionGroupPtr g = QuillonSessionGroupPtr::FromNew(new QuillonSessionGroup(parent, requested));
    g->m_loginConfiguration = loginConfiguration;
    g->m_broker = broker;
    g->m_webClient = webClient;
    g->m_voiceProcessor = voiceProcessor;
    g->m_audioEventFrequency = frequency;
    g->m_isTextEnabled = textEnabled;
    g->m_mediaCookie = HalynSystem::SharedBox<HalynCore::MediaCookie>::Create(HalynCore::MediaCookie());
    g->BindVoiceProcessorEvents(true);
    g->m_sessionId = broker ? broker->GetNextSessionId() : HnSessionId::GetNextSessionId();
    g->m_localIdentity = localIdentity;
    return g;
}

QuillonSessionGroup::~QuillonSessionGroup() {
    for (const auto &entry : m_sessions) BindQuillonSessionEvents(entry.second, false);
    BindVoiceProcessorEvents(false);
}

void QuillonSessionGroup::BindVoiceProcessorEvents(bool bind) {
    if (!m_voiceProcessor || bind == m_voiceProcessorBound) return;
    m_voiceProcessor->_EventAudioInjectionCompleted().UpdateEventListener(
        &QuillonSessionGroup::OnAudioInjectionCompleted, this, bind);
    m_voiceProcessor->_EventAdPlayingChanged().UpdateEventListener(&QuillonSessionGroup::OnAdPlayingChanged, this,
                                                                   bind);
    m_voiceProcessor->_EventAudioUnitFailure().UpdateEventListener(&QuillonSessionGroup::OnAudioUnitFailure, this,
                                                                   bind);
    m_voiceProcessor->_EventCallZombie().UpdateEventListener(&QuillonSessionGroup::OnCallZombie, this, bind);
    m_voiceProcessorBound = bind;
}

void QuillonSessionGroup::BindQuillonSessionEvents(const QuillonSessionPtr &s, bool bind) {
    s->_EventParticipantAdded().UpdateEventListener(&QuillonSessionGroup::OnSessionParticipantAdded, this, bind);
    s->_EventParticipantRemoved().UpdateEventListener(&QuillonSessionGroup::OnSessionParticipantRemoved, this, bind);
    s->_EventParticipantUpdated().UpdateEventListener(&QuillonSessionGroup::OnSessionParticipantUpdated, this, bind);
    s->_EventParticipantTypingStateChanged().UpdateEventListener(&QuillonSessionGroup::OnSessionTyping, this, bind);
    s->_EventParticipantHandRaisedStateChanged().UpdateEventListener(&QuillonSessionGroup::OnSessionHandRaised, this,
                                                                     bind);
    s->_EventMediaStateChanged().UpdateEventListener(&QuillonSessionGroup::OnSessionMediaStateChanged, this, bind);
    s->_EventTextStateChanged().UpdateEventListener(&QuillonSessionGroup::OnSessionTextStateChanged, this, bind);
    s->_EventIncomingSessionMessage().UpdateEventListener(&QuillonSessionGroup::OnSessionIncomingMessage, this, bind);
    s->_EventSessionUpdated().UpdateEventListener(&QuillonSessionGroup::OnSessionUpdated, this, bind);
}

HalynSystem::Set<ObjectHandle> QuillonSessionGroup::GetSessions() {
    HalynSystem::Set<ObjectHandle> handles;
    for (const auto &entry : m_sessions) handles.insert(entry.second->GetObjectHandle());
    return handles;
}

QuillonSessionPtr QuillonSessionGroup::Find(const LiveSessionPtr &session) const {
    if (!session) return nullptr;
    for (const auto &entry : m_sessions)
        if (entry.second.Get() == static_cast<LiveSession *>(session.Get())) return entry.second;
    return nullptr;
}

// ------------------------------------------------------------ adding

MethodResult<LiveSessionPtr> QuillonSessionGroup::AddSession(
    const ObjectHandle &sessionHandle, const SipUri &uri, const String &name, bool connectAudio, bool connectText,
    const SessionCredentials &credentials, const AudioManagerPtr &capture, const AudioManagerPtr &render,
    const HalynMedia::AudioConfigurationUpdate &update, const HalynMedia::VadConfiguration &vad, uint32_t fontId,
    uint32_t jitterMs, const SipUriSet &blockedUsers) {
    if (m_sessions.contains(uri)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorSessionExists);
    const HalynSip::SessionState anchor =
        m_sipSession ? m_sipSession->GetState() : HalynSip::SessionStateDisconnected;
    if (anchor != HalynSip::SessionStateConnected && anchor != HalynSip::SessionStateDisconnected)
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    if (!connectAudio && !connectText) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (!HalynCore::Uri::IsChannel(uri)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNotChannelUri);
    // The hashed form goes into the INVITE's To as it is.
    if (!credentials.HasSafePassword()) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);

    if (anchor == HalynSip::SessionStateDisconnected) {
        // An ended dialog is no longer routed by the SIP layer: a new call
        // needs a new one.
        HalynSip::RegistrationPtr registration = m_broker ? m_broker->GetRegistration() : nullptr;
        if (!registration) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNotLoggedIn);
        HalynSip::MediaSessionPtr fresh =
            registration->CreateMediaSession(credentials.ComputeUri(uri, registration->GetUri()));
        if (!fresh) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNoReason);
        m_sipSession = fresh;
    }
    m_vadConfiguration = vad;
    m_audioConfigurationUpdate = update;

    bool transmit = true;
    for (const auto &entry : m_sessions)
        if (Live(entry.second->GetMediaState())) transmit = m_transmitToAllSessions;
    QuillonSessionPtr session = QuillonSession::Create(
        GetObjectHandle(), sessionHandle, m_localIdentity, SipFrom(uri, String(), String()), m_voiceProcessor, name,
        m_sipSession, m_mediaCookie, m_broker, m_audioEventFrequency, m_webClient, transmit, m_isTextEnabled,
        m_sessionId);
    InternalAddSession(session);
    BeginResult r = session->BeginConnect(connectAudio, connectText, credentials, capture, render, update, vad,
                                          fontId, jitterMs, blockedUsers,
                                          Bind(this, &QuillonSessionGroup::OnQuillonSessionBeginConnectCompleted),
                                          session);
    if (r.Failed()) {
        // Nothing will ever report its end: it would hold the URI for good.
        InternalRemoveSession(session);
        return r.GetError();
    }
    return LiveSessionPtr(session);
}

void QuillonSessionGroup::InternalAddSession(const QuillonSessionPtr &session) {
    m_sessions.insert(session->GetRemoteUri(), session);
    BindQuillonSessionEvents(session, true);
    _EventAfterSessionAdded().PostEvent(SessionGroupBasePtr(this), SessionBasePtr(session));
    session->_EventSessionUpdated().PostEvent(SessionBasePtr(session), nullptr);
}

void QuillonSessionGroup::OnQuillonSessionBeginConnectCompleted(const AsyncResultPtr &ar) {
    QuillonSessionPtr session(ar->GetState());
    if (!session || session->EndConnect(ar).Succeeded()) return;
    if (session->GetTextState() == HalynCore::TextStateDisconnected &&
        session->GetMediaState() == HalynCore::MediaStateDisconnected)
        InternalRemoveSession(session);
}

void QuillonSessionGroup::HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args) {
    if (!args.GetArgs()) return;
    HalynSip::MediaSessionPtr offered(args.GetArgs()->GetSession());
    if (!offered) return;
    const HalynSip::SipHeaders headers = args.GetArgs()->GetSipHeaders();
    m_sipSession = offered;
    m_sessionId = Header::GetHnSessionId(headers);
    HalynSip::SipTo to = offered->GetTo();
    m_localIdentity = SipFrom(to.GetUri(), to.GetDisplayName(), String());
    SipFrom remote = offered->GetFrom();
    remote.SetAliasUserName(Header::GetAliasUserName(headers));
    bool transmit = true;
    for (const auto &entry : m_sessions)
        if (Live(entry.second->GetMediaState())) transmit = m_transmitToAllSessions;
    QuillonSessionPtr session =
        QuillonSession::Create(GetObjectHandle(), ObjectHandle(), m_localIdentity, remote, m_voiceProcessor, String(),
                               m_sipSession, m_mediaCookie, m_broker, m_audioEventFrequency, m_webClient, transmit,
                               m_isTextEnabled, m_sessionId);
    InternalAddSession(session);
    session->HandleIncomingSipSession(args);
}

// ------------------------------------------------------------ removing

void QuillonSessionGroup::InternalRemoveSession(const QuillonSessionPtr &session) {
    InvokeMemberLater(this, &QuillonSessionGroup::HandleDelayedRemoveSession, session);
}

void QuillonSessionGroup::HandleDelayedRemoveSession(const QuillonSessionPtr &session) {
    Sessions::iterator found = m_sessions.find(session->GetRemoteUri());
    if (found == m_sessions.end() || found->second != session) return;
    // Counted until delivered, so the parent does not take the group for
    // empty while another removal's event is still on its way.
    ++m_removalsInFlight;
    InvokeMemberLater(this, &QuillonSessionGroup::RaiseBeforeSessionRemoved, session);
    BindQuillonSessionEvents(session, false);
    m_sessions.erase(session->GetRemoteUri());
    if (!m_sessions.empty()) return;
    GetStats();
    BeginResult r = m_voiceProcessor->BeginShutdown(
        Bind(this, &QuillonSessionGroup::OnVoiceProcessorShutdownCompleted), nullptr);
    if (r.Failed()) HN_LOG_ERROR(HN_NAMED_ARG("vr", r.GetError()));
}

void QuillonSessionGroup::RaiseBeforeSessionRemoved(const QuillonSessionPtr &session) {
    if (m_removalsInFlight > 0) --m_removalsInFlight;
    _EventBeforeSessionRemoved().RaiseEvent(SessionGroupBasePtr(this), SessionBasePtr(session));
}

void QuillonSessionGroup::OnVoiceProcessorShutdownCompleted(const AsyncResultPtr &ar) {
    uint32_t e = m_voiceProcessor->EndShutdown(ar).GetError();
    if (e != 0) HN_LOG_ERROR(HN_NAMED_ARG("vr", e));
}

void QuillonSessionGroup::RemoveIfDisconnected(const SessionBasePtr &sender) {
    QuillonSessionPtr session(sender);
    if (!session) return;
    if (session->GetMediaState() == HalynCore::MediaStateDisconnected &&
        session->GetTextState() == HalynCore::TextStateDisconnected)
        InternalRemoveSession(session);
}

BeginResult QuillonSessionGroup::BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL) {
    QuillonSessionPtr q = Find(session);
    if (!q) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTargetNotRelated);
    if (m_sipSession && (m_sipSession->GetState() == HalynSip::SessionStateConnecting || m_sessions.size() == 1)) {
        VoidMethodResult r = m_sipSession->Terminate(0, false);
        if (r.Failed()) return r.GetError();
        return BeginResult(CompletedLater(callback, state));
    }
    SmartPtr<SessionRpc> rpc = SessionRpc::Create(q, callback, state);
    BeginResult r = q->BeginTerminate(0, 0, Bind(this, &QuillonSessionGroup::OnSessionTerminateCompleted), rpc);
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

void QuillonSessionGroup::OnSessionTerminateCompleted(const AsyncResultPtr &ar) {
    SmartPtr<SessionRpc> rpc(ar->GetState());
    if (!rpc) return;
    uint32_t e = rpc->GetRequest()->EndTerminate(ar).GetError();
    if (e != 0)
        rpc->SetException(e, false);
    else
        rpc->SetComplete(false);
}

VoidMethodResult QuillonSessionGroup::EndRemoveSession(const AsyncResultPtr &result) {
    return result->GetException();
}

BeginResult QuillonSessionGroup::BeginTerminate(uint32_t reasonCode, uint32_t sessionReason, bool atOnce,
                                                HALYN_BEGIN_TAIL) {
    GetStats();
    if (m_sipSession) {
        // The reason first: the anchor's end may reach the sessions at once.
        for (const auto &entry : m_sessions)
            if (entry.second->CanTerminate()) entry.second->SetInternalExceptionIfNone(sessionReason);
        VoidMethodResult r = m_sipSession->Terminate(reasonCode, atOnce);
        if (r.Failed()) return r.GetError();
        Sessions sessions = m_sessions;
        for (const auto &entry : sessions)
            if (entry.second->CanTerminate())
                entry.second->BeginTerminateWithoutWebCall(sessionReason, nullptr, nullptr);
    }
    return BeginResult(CompletedLater(callback, state));
}

VoidMethodResult QuillonSessionGroup::EndTerminate(const AsyncResultPtr &result) {
    BindVoiceProcessorEvents(false);
    return result->GetException();
}

// ------------------------------------------------------------ relays

void QuillonSessionGroup::OnSessionMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a) {
    _EventMediaStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
    RemoveIfDisconnected(a.GetSender());
}

void QuillonSessionGroup::OnSessionTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a) {
    _EventTextStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
    RemoveIfDisconnected(a.GetSender());
}

void QuillonSessionGroup::OnSessionIncomingMessage(const SessionBase::EventIncomingSessionMessage::args_t &a) {
    _EventIncomingSessionMessage().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a) {
    QuillonSessionPtr session(a.GetSender());
    if (session && session->GetTransmitEnabled() && !m_transmitToAllSessions) {
        for (const auto &entry : m_sessions)
            if (entry.second != session) entry.second->SetTransmit(false);
    }
    _EventSessionUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a) {
    _EventParticipantAdded().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a) {
    _EventParticipantRemoved().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a) {
    _EventParticipantUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a) {
    _EventParticipantTypingStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

void QuillonSessionGroup::OnSessionHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a) {
    _EventParticipantHandRaisedStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

// ------------------------------------------------------------ voice processor events

void QuillonSessionGroup::OnAudioInjectionCompleted(const VoiceProcessorProxy::MessageEvent::args_t &a) {
    _EventAudioInjectionCompleted().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
}

void QuillonSessionGroup::OnAdPlayingChanged(const VoiceProcessorProxy::AdEvent::args_t &a) {
    const bool playing = a.GetArgs();
    for (const auto &entry : m_sessions) {
        const QuillonSessionPtr &s = entry.second;
        if (!Live(s->GetMediaState()) || s->GetIsAdPlaying() == playing) continue;
        s->SetIsAdPlaying(playing);
        s->_EventSessionUpdated().PostEvent(SessionBasePtr(s), nullptr);
    }
}

void QuillonSessionGroup::OnAudioUnitFailure(const VoiceProcessorProxy::MessageEvent::args_t &) {
    BeginTerminate(0, HalynSystem::kErrorDeviceOpenFailed, true, nullptr, nullptr);
}

void QuillonSessionGroup::OnCallZombie(const VoiceProcessorProxy::MessageEvent::args_t &) {
    BeginTerminate(0, HalynSystem::kErrorCallZombie, true, nullptr, nullptr);
}

// ------------------------------------------------------------ transmit and focus

BeginResult QuillonSessionGroup::BeginSetSessionTransmit(const LiveSessionPtr &session, HALYN_BEGIN_TAIL) {
    QuillonSessionPtr q = Find(session);
    if (!q) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTargetNotRelated);
    if (m_transmitToAllSessions) {
        m_transmitToAllSessions = false;
        for (const auto &entry : m_sessions) entry.second->SetTransmit(false);
    }
    SmartPtr<SessionRpc> rpc = SessionRpc::Create(q, callback, state);
    BeginResult r = q->BeginSetSingleSessionTransmit(Bind(this, &QuillonSessionGroup::OnSessionTransmitCompleted), rpc);
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

void QuillonSessionGroup::OnSessionTransmitCompleted(const AsyncResultPtr &ar) {
    SmartPtr<SessionRpc> rpc(ar->GetState());
    if (!rpc) return;
    uint32_t e = rpc->GetRequest()->EndSetSingleSessionTransmit(ar).GetError();
    if (e != 0)
        rpc->SetException(e, false);
    else
        rpc->SetComplete(false);
}

VoidMethodResult QuillonSessionGroup::EndSetSessionTransmit(const AsyncResultPtr &result) {
    return result->GetException();
}

BeginResult QuillonSessionGroup::BeginSetNoSessionTransmit(HALYN_BEGIN_TAIL) {
    return m_voiceProcessor->BeginSetNoSessionTransmit(callback, state);
}

VoidMethodResult QuillonSessionGroup::EndSetNoSessionTransmit(const AsyncResultPtr &result) {
    VoidMethodResult r = m_voiceProcessor->EndSetNoSessionTransmit(result);
    if (r.Succeeded()) {
        m_transmitToAllSessions = false;
        for (const auto &entry : m_sessions) entry.second->SetTransmit(false);
    }
    return r;
}

BeginResult QuillonSessionGroup::BeginSetAllSessionsTransmit(HALYN_BEGIN_TAIL) {
    return m_voiceProcessor->BeginSetAllSessionsTransmit(callback, state);
}

VoidMethodResult QuillonSessionGroup::EndSetAllSessionsTransmit(const AsyncResultPtr &result) {
    VoidMethodResult r = m_voiceProcessor->EndSetAllSessionsTransmit(result);
    if (r.Succeeded()) {
        m_transmitToAllSessions = true;
        for (const auto &entry : m_sessions) entry.second->SetTransmit(true);
    }
    return r;
}

BeginResult QuillonSessionGroup::BeginSetSessionFocus(const LiveSessionPtr &session, bool focused,
                                                      HALYN_BEGIN_TAIL) {
    QuillonSessionPtr q = Find(session);
    if (!q) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTargetNotRelated);
    SmartPtr<SessionRpc> rpc = SessionRpc::Create(q, callback, state);
    BeginResult r = q->BeginSetFocus(focused, Bind(this, &QuillonSessionGroup::OnSessionFocusCompleted), rpc);
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

void QuillonSessionGroup::OnSessionFocusCompleted(const AsyncResultPtr &ar) {
    SmartPtr<SessionRpc> rpc(ar->GetState());
    if (!rpc) return;
    uint32_t e = rpc->GetRequest()->EndSetFocus(ar).GetError();
    if (e != 0)
        rpc->SetException(e, false);
    else
        rpc->SetComplete(false);
}

VoidMethodResult QuillonSessionGroup::EndSetSessionFocus(const AsyncResultPtr &result) {
    return result->GetException();
}

BeginResult QuillonSessionGroup::BeginResetSessionFocus(HALYN_BEGIN_TAIL) {
    return m_voiceProcessor->BeginResetSessionFocus(callback, state);
}

VoidMethodResult QuillonSessionGroup::EndResetSessionFocus(const AsyncResultPtr &result) {
    VoidMethodResult r = m_voiceProcessor->EndResetSessionFocus(result);
    if (r.Succeeded())
        for (const auto &entry : m_sessions) entry.second->ClearFocus();
    return r;
}

// ------------------------------------------------------------ devices and injection

#define HALYN_QUILLON_DEVICE_DEFINE(Name, Type)                                              \
    BeginResult QuillonSessionGroup::Begin##Name(Type value, HALYN_BEGIN_TAIL) {             \
        return m_voiceProcessor->Begin##Name(value, callback, state);                         \
    }                                                                                         \
    VoidMethodResult QuillonSessionGroup::End##Name(const AsyncResultPtr &result) {           \
        return m_voiceProcessor->End##Name(result);                                           \
    }
HALYN_QUILLON_DEVICE_CALLS(HALYN_QUILLON_DEVICE_DEFINE)
#undef HALYN_QUILLON_DEVICE_DEFINE

BeginResult QuillonSessionGroup::BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL) {
    MethodResult<HalynMedia::CircularMediaBufferPtr> loaded = HalynMedia::LoadFile(path);
    if (loaded.Failed()) return loaded.GetError();
    if (!loaded.GetValue() || loaded.GetValue()->GetMediaFormat().GetSamplesPerSecond() == 0)
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorNotParsed);
    return m_voiceProcessor->BeginAudioInjectionStart(loaded.GetValue(), callback, state);
}

VoidMethodResult QuillonSessionGroup::EndAudioInjectionStart(const AsyncResultPtr &result) {
    return m_voiceProcessor->EndAudioInjectionStart(result);
}

BeginResult QuillonSessionGroup::BeginAudioInjectionStop(HALYN_BEGIN_TAIL) {
    return m_voiceProcessor->BeginAudioInjectionStop(callback, state);
}

VoidMethodResult QuillonSessionGroup::EndAudioInjectionStop(const AsyncResultPtr &result) {
    return m_voiceProcessor->EndAudioInjectionStop(result);
}

// ------------------------------------------------------------ queries

MethodResult<HalynCore::CallStatistics> QuillonSessionGroup::GetStats() {
    m_callStatistics.Media = m_voiceProcessor->GetStats();
    if (m_sipSession) {
        if (m_callStatistics.Sip.CallId.empty()) m_callStatistics.Sip.CallId = m_sipSession->GetCallId();
        if (m_callStatistics.Sip.From.GetUri().GetFullUri().empty())
            m_callStatistics.Sip.From = m_sipSession->GetFrom();
        if (m_callStatistics.Sip.To.GetUri().GetFullUri().empty()) m_callStatistics.Sip.To = m_sipSession->GetTo();
    }
    return MethodResult<HalynCore::CallStatistics>(m_callStatistics);
}

bool QuillonSessionGroup::GetSessionIdInfo(const SipUri &channel, String &sessionId, HalynCore::MediaCookie &cookie) {
    if (!m_sipSession || m_sipSession->GetState() != HalynSip::SessionStateConnected) return false;
    for (const auto &entry : m_sessions) {
        if (entry.second->GetChannelUri() != channel) continue;
        sessionId = m_sipSession->GetTag();
        cookie = m_mediaCookie->GetValue();
        return true;
    }
    return false;
}

bool QuillonSessionGroup::MatchesTag(const SipUri &uri) {
    return m_sipSession && uri.GetTag() == m_sipSession->GetTag();
}

HalynSip::MediaSessionProperties QuillonSessionGroup::GetMediaSessionProperties() {
    static const HalynSip::MediaSessionProperties kNone;
    return m_sipSession ? m_sipSession->GetMediaSessionProperties() : kNone;
}

void QuillonSessionGroup::ClearBlockedUsers() {
    for (const auto &entry : m_sessions) entry.second->ClearBlockedUsers();
}

void QuillonSessionGroup::BlockUsers(const SipUriSet &users) {
    for (const auto &entry : m_sessions) entry.second->BlockUsers(users);
}

void QuillonSessionGroup::UnblockUsers(const SipUriSet &users) {
    for (const auto &entry : m_sessions) entry.second->UnblockUsers(users);
}

}  // namespace HalynClient
