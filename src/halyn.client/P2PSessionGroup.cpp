#include "halyn.client/P2PSessionGroup.h"

#include "halyn.client/Header.h"
#include "halyn.client/HandledObjectBroker.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

AsyncResultPtr CompletedLater(HALYN_BEGIN_TAIL) {
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    result->SetComplete(true);
    return result;
}

}  // namespace

P2PSessionGroup::P2PSessionGroup(const ObjectHandle &parent, const ObjectHandle &requested)
    : SessionGroupBase(parent, requested), m_parentHandle(parent) {}

P2PSessionGroupPtr P2PSessionGroup::Create(const ObjectHandle &parentHandle, const ObjectHandle &requestedHandle,
                                           const SipIncomingEventBrokerPtr &eventBroker,
                                           HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                           bool isTextEnabled, const VoiceProcessorProxyPtr &voiceProcessor,
                                           const String &aliasUserName) {
    P2PSessionGroupPtr g = P2PSessionGroupPtr::FromNew(new P2PSessionGroup(parentHandle, requestedHandle));
    g->m_eventBroker = eventBroker;
    g->m_audioEventFrequency = frequency;
    g->m_sessionId = sessionId;
    g->m_isTextEnabled = isTextEnabled;
    g->m_voiceProcessor = voiceProcessor;
    SipUri own = eventBroker && eventBroker->GetRegistration() ? eventBroker->GetRegistration()->GetUri() : SipUri();
    g->m_localIdentity = SipFrom(own, String(), String());
    g->m_localIdentity.SetAliasUserName(aliasUserName);
    g->m_removalCheck.AddEventListener(&P2PSessionGroup::OnDelayedRemoveIfDisconnected, g.Get());
    return g;
}

P2PSessionGroup::~P2PSessionGroup() {
    BindSessionEvents(false);
    m_removalCheck.RemoveEventListener(&P2PSessionGroup::OnDelayedRemoveIfDisconnected, this);
}

HalynSystem::Set<ObjectHandle> P2PSessionGroup::GetSessions() {
    HalynSystem::Set<ObjectHandle> sessions;
    if (m_session) sessions.insert(m_session->GetObjectHandle());
    return sessions;
}

void P2PSessionGroup::BindSessionEvents(bool bind) {
    if (!m_session) return;
    SessionBase &s = *m_session;
    s._EventParticipantAdded().UpdateEventListener(&P2PSessionGroup::OnParticipantAdded, this, bind);
    s._EventParticipantRemoved().UpdateEventListener(&P2PSessionGroup::OnParticipantRemoved, this, bind);
    s._EventParticipantUpdated().UpdateEventListener(&P2PSessionGroup::OnParticipantUpdated, this, bind);
    s._EventParticipantTypingStateChanged().UpdateEventListener(&P2PSessionGroup::OnParticipantTyping, this, bind);
    s._EventParticipantHandRaisedStateChanged().UpdateEventListener(&P2PSessionGroup::OnParticipantHandRaised, this,
                                                                    bind);
    s._EventMediaStateChanged().UpdateEventListener(&P2PSessionGroup::OnMediaStateChanged, this, bind);
    s._EventTextStateChanged().UpdateEventListener(&P2PSessionGroup::OnTextStateChanged, this, bind);
    s._EventIncomingSessionMessage().UpdateEventListener(&P2PSessionGroup::OnIncomingSessionMessage, this, bind);
    s._EventSessionUpdated().UpdateEventListener(&P2PSessionGroup::OnSessionUpdated, this, bind);
    s._EventAudioInjectionCompleted().UpdateEventListener(&P2PSessionGroup::OnAudioInjectionCompleted, this, bind);
}

void P2PSessionGroup::Store(const P2PSessionPtr &session) {
    m_session = session;
    BindSessionEvents(true);
    _EventAfterSessionAdded().PostEvent(SessionGroupBasePtr(this), SessionBasePtr(session));
    session->_EventSessionUpdated().PostEvent(SessionBasePtr(session), nullptr);
}

// ------------------------------------------------------------ sessions

MethodResult<LiveSessionPtr> P2PSessionGroup::AddSession(const ObjectHandle &sessionHandle, const SipUri &uri,
                                                         const String &name, bool connectAudio, bool connectText,
                                                         const AudioManagerPtr &capture,
                                                         const AudioManagerPtr &render,
                                                         const HalynMedia::AudioConfigurationUpdate &update,
                                                         const HalynMedia::VadConfiguration &vad, uint32_t fontId,
                                                         uint32_t jitterMs) {
    if (m_session) return MethodResult<LiveSessionPtr>::FromError(HalynSystem::kErrorInvalidState);
    m_sessionId = m_eventBroker ? m_eventBroker->GetNextSessionId() : HnSessionId::GetNextSessionId();
    P2PSessionPtr session = P2PSession::CreateOutgoing(GetObjectHandle(), sessionHandle, m_localIdentity,
                                                       SipFrom(uri, String(), String()), m_eventBroker,
                                                       m_audioEventFrequency, m_sessionId, m_isTextEnabled,
                                                       m_voiceProcessor, name);
    Store(session);
    BeginResult r = session->BeginConnect(connectAudio, connectText, SessionCredentials(), capture, render, update,
                                          vad, fontId, jitterMs, SipUriSet(),
                                          Bind(this, &P2PSessionGroup::OnSessionConnectCompleted),
                                          HalynSystem::SharedStaObjectPtr(session));
    if (r.Failed()) {
        // Nothing else would ever take a session that never connected away.
        RemoveIfDisconnected();
        return MethodResult<LiveSessionPtr>::FromError(r.GetError());
    }
    return MethodResult<LiveSessionPtr>(LiveSessionPtr(session));
}

void P2PSessionGroup::OnSessionConnectCompleted(const AsyncResultPtr &ar) {
    P2PSessionPtr session(ar->GetState());
    // A leg still held ends through its own state events, each of which
    // schedules the check; one scheduled now would run ahead of them.
    if (session && session->EndConnect(ar).Failed() && !session->HasLegs()) RemoveIfDisconnected();
}

void P2PSessionGroup::RemoveIfDisconnected() {
    m_removalCheck.PostEvent(SessionGroupBasePtr(this), nullptr);
}

void P2PSessionGroup::OnDelayedRemoveIfDisconnected(const EventSessionGroupUpdated::args_t &) {
    if (!m_session || m_session->GetMediaState() != HalynCore::MediaStateDisconnected ||
        m_session->GetTextState() != HalynCore::TextStateDisconnected || m_session->HasLegs())
        return;
    P2PSessionPtr session = m_session;
    _EventBeforeSessionRemoved().PostEvent(SessionGroupBasePtr(this), SessionBasePtr(session));
    BindSessionEvents(false);
    MethodResult<HalynCore::CallStatistics> stats = session->GetStats();
    if (stats.Succeeded()) m_callStatistics = stats.GetValue();
    m_session = nullptr;
}

BeginResult P2PSessionGroup::BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL) {
    if (!session || !m_session || session.Get() != static_cast<LiveSession *>(m_session.Get()))
        return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    HalynCore::MediaState media = m_session->GetMediaState();
    if ((media == HalynCore::MediaStateDisconnected || media == HalynCore::MediaStateDisconnecting) &&
        m_session->GetTextState() == HalynCore::TextStateDisconnected)
        return BeginResult(CompletedLater(callback, state));
    P2PSessionPtr s = m_session;
    return s->BeginTerminate(0, 0, callback, state);
}

VoidMethodResult P2PSessionGroup::EndRemoveSession(const AsyncResultPtr &result) {
    if (m_session) return m_session->EndTerminate(result);
    return VoidMethodResult(0);
}

BeginResult P2PSessionGroup::BeginTerminate(uint32_t reasonA, uint32_t reasonB, HALYN_BEGIN_TAIL) {
    if (!m_session) return BeginResult(CompletedLater(callback, state));
    P2PSessionPtr s = m_session;
    return s->BeginTerminate(reasonA, reasonB, callback, state);
}

VoidMethodResult P2PSessionGroup::EndTerminate(const AsyncResultPtr &result) { return result->GetException(); }

#define HALYN_P2P_GROUP_DEVICE_DEFINE(Name, Sub, Type)                                        \
    BeginResult P2PSessionGroup::Begin##Sub(const Type &value, HALYN_BEGIN_TAIL) {            \
        if (!m_session) return BeginResult(CompletedLater(callback, state));                  \
        return m_session->Begin##Name(value, callback, state);                                \
    }                                                                                         \
    VoidMethodResult P2PSessionGroup::End##Sub(const AsyncResultPtr &result) {                \
        if (!m_session) return result->GetException();                                        \
        return m_session->End##Name(result);                                                  \
    }
HALYN_P2P_GROUP_DEVICE_CALLS(HALYN_P2P_GROUP_DEVICE_DEFINE)
#undef HALYN_P2P_GROUP_DEVICE_DEFINE

BeginResult P2PSessionGroup::BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL) {
    if (!m_session) return VoidMethodResult(HalynSystem::kErrorNoReason);
    return m_session->BeginAudioInjectionStart(path, callback, state);
}

VoidMethodResult P2PSessionGroup::EndAudioInjectionStart(const AsyncResultPtr &result) {
    if (!m_session) return VoidMethodResult(HalynSystem::kErrorNoReason);
    return m_session->EndAudioInjectionStart(result);
}

BeginResult P2PSessionGroup::BeginAudioInjectionStop(HALYN_BEGIN_TAIL) {
    if (!m_session) return VoidMethodResult(HalynSystem::kErrorNoReason);
    return m_session->BeginAudioInjectionStop(callback, state);
}

VoidMethodResult P2PSessionGroup::EndAudioInjectionStop(const AsyncResultPtr &result) {
    if (!m_session) return VoidMethodResult(HalynSystem::kErrorNoReason);
    return m_session->EndAudioInjectionStop(result);
}

MethodResult<HalynCore::CallStatistics> P2PSessionGroup::GetStats() {
    if (m_session) {
        MethodResult<HalynCore::CallStatistics> stats = m_session->GetStats();
        if (stats.Succeeded()) m_callStatistics = stats.GetValue();
    }
    return MethodResult<HalynCore::CallStatistics>(m_callStatistics);
}

HalynSip::MediaSessionProperties P2PSessionGroup::GetMediaSessionProperties() {
    return m_session ? m_session->GetMediaSessionProperties() : HalynSip::MediaSessionProperties();
}

// ------------------------------------------------------------ incoming

void P2PSessionGroup::HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args) {
    HalynSip::SessionPtr offered = args.GetArgs() ? args.GetArgs()->GetSession() : nullptr;
    if (!offered) return;
    if (!HN_CHECK(m_session.IsNull(), "m_session.IsNull()")) {
        // Left alone, the caller's INVITE would never be answered.
        offered->Terminate(486, true);
        return;
    }
    P2PSessionPtr session = P2PSession::CreateIncoming(m_parentHandle, ObjectHandle(), m_localIdentity,
                                                       offered->GetFrom(), m_eventBroker, m_audioEventFrequency,
                                                       m_sessionId, m_isTextEnabled, m_voiceProcessor);
    Store(session);
    session->HandleIncomingSipSession(args);
}

void P2PSessionGroup::HandleIncomingSipMessage(const HalynSip::Registration::EventIncomingMessage::args_t &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return;
    if (!HN_CHECK(m_session.IsNull(), "m_session.IsNull()")) return;
    if (Header::GetHnEndText(m->GetAdditionalHeaders())) return;
    SipFrom remote = m->GetFrom();
    remote.SetAliasUserName(Header::GetAliasUserName(m->GetAdditionalHeaders()));
    P2PSessionPtr session = P2PSession::CreateIncoming(m_parentHandle, ObjectHandle(), m_localIdentity, remote,
                                                       m_eventBroker, m_audioEventFrequency, m_sessionId,
                                                       m_isTextEnabled, m_voiceProcessor);
    Store(session);
    session->HandleInitialIncomingSipMessage(args);
    // Refused (text off) or not a chat: no leg will ever end the session.
    if (!session->HasLegs()) RemoveIfDisconnected();
}

// ------------------------------------------------------------ relays

void P2PSessionGroup::OnParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a) {
    _EventParticipantAdded().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a) {
    _EventParticipantRemoved().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a) {
    _EventParticipantUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnParticipantTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a) {
    _EventParticipantTypingStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnParticipantHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a) {
    _EventParticipantHandRaisedStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a) {
    _EventMediaStateChanged().PostEvent(a.GetSender(), a.GetArgs());
    RemoveIfDisconnected();
}
void P2PSessionGroup::OnTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a) {
    _EventTextStateChanged().PostEvent(a.GetSender(), a.GetArgs());
    RemoveIfDisconnected();
}
void P2PSessionGroup::OnIncomingSessionMessage(const SessionBase::EventIncomingSessionMessage::args_t &a) {
    _EventIncomingSessionMessage().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a) {
    _EventSessionUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}
void P2PSessionGroup::OnAudioInjectionCompleted(const SessionBase::EventAudioInjectionCompleted::args_t &a) {
    _EventAudioInjectionCompleted().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
}

}  // namespace HalynClient
