#include "halyn.client/LiveSessionGroup.h"

#include "halyn/hn_util.h"
#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/Header.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::FailOnce;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

typedef ArRpcV<QuillonSessionGroupPtr> GroupRpc;
typedef ArRpcV<P2PSessionGroupPtr> P2PGroupRpc;

}  // namespace

LiveSessionGroup::LiveSessionGroup(const ObjectHandle &accountHandle, const ObjectHandle &groupHandle,
                                   const HalynMedia::VadConfiguration &vad)
    : SessionGroupBase(accountHandle, groupHandle), m_vad(vad), m_accountHandle(accountHandle) {}

LiveSessionGroupPtr LiveSessionGroup::Create(const ObjectHandle &accountHandle, const ObjectHandle &groupHandle,
                                             const SipIncomingEventBrokerPtr &broker,
                                             const HalynMedia::AudioConfiguration &audioConfiguration,
                                             const HalynWeb::WebClientPtr &webClient,
                                             HalynMedia::AudioEventFrequency frequency,
                                             const AudioManagerPtr &audioManager,
                                             const HalynMedia::VadConfiguration &vad,
                                             const HalynWeb::LoginConfigurationPtr &loginConfiguration,
                                             const HalynSystem::ApartmentId &audioApartment,
                                             const String &aliasUserName,
                                             const HalynMedia::AudioConfigurationUpdate &initialAudioSettings,
                                             const HalynSystem::TimeSpan &, bool textEnabled) {
    LiveSessionGroupPtr g = LiveSessionGroupPtr::FromNew(new LiveSessionGroup(accountHandle, groupHandle, vad));
    g->m_broker = broker;
    g->m_audioConfiguration = audioConfiguration;
    g->m_webClient = webClient;
    g->m_frequency = frequency;
    g->m_audioManager = audioManager;
    g->m_initialAudioSettings = initialAudioSettings;
    g->m_loginConfiguration = loginConfiguration;
    g->m_textEnabled = textEnabled;
    g->m_voiceProcessor = VoiceProcessorProxy::Create(audioConfiguration, audioApartment);

    HandledObjectBroker *handles = HandledObjectBroker::GetInstance();
    LoginContextPtr login(handles ? handles->GetObject(accountHandle) : nullptr);
    SipUri account;
    if (login) {
        account = login->GetUri();
        const HalynWeb::PreLoginConfigurationPtr &prelogin = login->GetPreloginConfiguration();
        g->m_statisticsSampleRate = prelogin ? prelogin->m_brevikSampleRate : 1;
        if (prelogin) g->m_statisticsUrl = prelogin->m_brevikUrl;
        // Per machine: the same machines report every call.
        uint32_t bucket =
            static_cast<uint32_t>(hn_str_hash(HalynSystem::get_network_address().c_str())) % 100u;
        g->m_statisticsSampled = bucket < g->m_statisticsSampleRate;
    } else if (broker && broker->GetRegistration()) {
        // Without the account object the registration still names the
        // account; nothing is ever posted then.
        account = broker->GetRegistration()->GetUri();
    }
    g->m_localIdentity = SipFrom(account, String(), String());
    g->m_localIdentity.SetAliasUserName(aliasUserName);
    return g;
}

LiveSessionGroup::~LiveSessionGroup() {
    if (m_channels) BindEvents(*m_channels, false);
    if (m_p2p) BindEvents(*m_p2p, false);
}

HalynSystem::Set<ObjectHandle> LiveSessionGroup::GetSessions() {
    if (m_p2p) return m_p2p->GetSessions();
    return m_channels ? m_channels->GetSessions() : HalynSystem::Set<ObjectHandle>();
}

void LiveSessionGroup::ForceUpdateEvent() {
    _EventSessionGroupUpdated().PostEvent(SessionGroupBasePtr(this), nullptr);
}

void LiveSessionGroup::MakeChannelSubGroup() {
    m_channels = QuillonSessionGroup::Create(m_accountHandle, GetObjectHandle(), m_localIdentity, m_loginConfiguration,
                                             m_broker, m_webClient, m_voiceProcessor, m_frequency, m_textEnabled);
    BindEvents(*m_channels, true);
}

void LiveSessionGroup::ReleaseChannelSubGroup() {
    if (!m_channels) return;
    BindEvents(*m_channels, false);
    m_channels = nullptr;
}

void LiveSessionGroup::MakeP2PSubGroup(const ObjectHandle &parent, const ObjectHandle &requested,
                                       const HnSessionId &id, const String &alias) {
    m_p2p = P2PSessionGroup::Create(parent, requested, m_broker, m_frequency, id, m_textEnabled, m_voiceProcessor,
                                    alias);
    BindEvents(*m_p2p, true);
}

void LiveSessionGroup::ReleaseP2PSubGroup() {
    if (!m_p2p) return;
    BindEvents(*m_p2p, false);
    m_p2p = nullptr;
}

void LiveSessionGroup::BindEvents(SessionGroupBase &g, bool bind) {
    SessionGroupBase *const group = &g;
    group->_EventAfterSessionAdded().UpdateEventListener(&LiveSessionGroup::OnAfterSessionAdded, this, bind);
    group->_EventBeforeSessionRemoved().UpdateEventListener(&LiveSessionGroup::OnLiveGroupBeforeSessionRemoved, this,
                                                        bind);
    group->_EventSessionGroupUpdated().UpdateEventListener(&LiveSessionGroup::OnSessionGroupUpdated, this, bind);
    group->_EventAudioInjectionCompleted().UpdateEventListener(&LiveSessionGroup::OnAudioInjectionCompleted, this, bind);
    group->_EventMediaStateChanged().UpdateEventListener(&LiveSessionGroup::OnMediaStateChanged, this, bind);
    group->_EventTextStateChanged().UpdateEventListener(&LiveSessionGroup::OnTextStateChanged, this, bind);
    group->_EventIncomingSessionMessage().UpdateEventListener(&LiveSessionGroup::OnIncomingSessionMessage, this, bind);
    group->_EventSessionUpdated().UpdateEventListener(&LiveSessionGroup::OnSessionUpdated, this, bind);
    group->_EventParticipantAdded().UpdateEventListener(&LiveSessionGroup::OnLiveGroupParticipantAdded, this, bind);
    group->_EventParticipantRemoved().UpdateEventListener(&LiveSessionGroup::OnParticipantRemoved, this, bind);
    group->_EventParticipantUpdated().UpdateEventListener(&LiveSessionGroup::OnParticipantUpdated, this, bind);
    group->_EventParticipantTypingStateChanged().UpdateEventListener(&LiveSessionGroup::OnParticipantTyping, this, bind);
    group->_EventParticipantHandRaisedStateChanged().UpdateEventListener(&LiveSessionGroup::OnParticipantHandRaised,
                                                                     this, bind);
}

// ------------------------------------------------------------ sessions

MethodResult<LiveSessionPtr> LiveSessionGroup::AddSession(
    const ObjectHandle &sessionHandle, const SipUri &uri, const String &name, bool connectAudio, bool connectText,
    const SessionCredentials &credentials, const AudioManagerPtr &capture, const AudioManagerPtr &render,
    const HalynMedia::AudioConfigurationUpdate &audioSettings, const HalynMedia::VadConfiguration &vad,
    uint32_t fontId, uint32_t jitterMs, const SipUriSet &blockedUsers) {
    if (!m_broker || !m_broker->GetRegistration() ||
        m_broker->GetRegistration()->GetState() != HalynSip::RegistrationStateRegistered)
        return HalynSystem::VoidMethodResult(HalynSystem::kErrorNotLoggedIn);
    if (fontId != 0 && !m_broker->SessionFontExists(fontId)) return HalynSystem::VoidMethodResult(HalynSystem::kErrorUnknownVoiceFont);
    if (connectText && !m_textEnabled) return HalynSystem::VoidMethodResult(HalynSystem::kErrorTextDisabled);
    if (!m_channels && !m_p2p && !HalynCore::Uri::IsChannel(uri))
        MakeP2PSubGroup(m_accountHandle, GetObjectHandle(), HnSessionId::GetNextSessionId(),
                        m_localIdentity.GetAliasUserName());
    if (m_p2p)
        return m_p2p->AddSession(sessionHandle, uri, name, connectAudio, connectText, capture, render, audioSettings,
                                 vad, fontId, jitterMs);
    bool made = false;
    if (!m_channels) {
        MakeChannelSubGroup();
        made = true;
    }
    MethodResult<LiveSessionPtr> r = m_channels->AddSession(sessionHandle, uri, name, connectAudio, connectText,
                                                            credentials, capture, render, audioSettings, vad, fontId,
                                                            jitterMs, blockedUsers);
    // A sub-group made for a session it refused would never report itself
    // empty, and the group would never end.
    if (r.Failed() && made && m_channels->IsEmpty()) ReleaseChannelSubGroup();
    return r;
}

BeginResult LiveSessionGroup::BeginRemoveSession(const LiveSessionPtr &session, HALYN_BEGIN_TAIL) {
    if (!m_channels && m_p2p) {
        SmartPtr<P2PGroupRpc> rpc = P2PGroupRpc::Create(m_p2p, callback, state);
        BeginResult r = m_p2p->BeginRemoveSession(
            session, Bind(this, &LiveSessionGroup::OnP2PSessionGroupRemoveSessionCompleted), rpc);
        if (r.Failed()) return r.GetError();
        return BeginResult(AsyncResultPtr(rpc));
    }
    if (!m_channels) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
    SmartPtr<GroupRpc> rpc = GroupRpc::Create(m_channels, callback, state);
    BeginResult r = m_channels->BeginRemoveSession(
        session, Bind(this, &LiveSessionGroup::OnQuillonSessionGroupRemoveSessionCompleted), rpc);
    if (r.Failed()) return r.GetError();
    return BeginResult(AsyncResultPtr(rpc));
}

void LiveSessionGroup::OnQuillonSessionGroupRemoveSessionCompleted(const AsyncResultPtr &ar) {
    SmartPtr<GroupRpc> rpc(ar->GetState());
    if (rpc) FailOnce(rpc, rpc->GetRequest()->EndRemoveSession(ar).GetError());
}

void LiveSessionGroup::OnP2PSessionGroupRemoveSessionCompleted(const AsyncResultPtr &ar) {
    SmartPtr<P2PGroupRpc> rpc(ar->GetState());
    if (rpc) FailOnce(rpc, rpc->GetRequest()->EndRemoveSession(ar).GetError());
}

void LiveSessionGroup::OnP2PSessionGroupTerminateCompleted(const AsyncResultPtr &ar) {
    SmartPtr<P2PGroupRpc> rpc(ar->GetState());
    if (rpc) FailOnce(rpc, rpc->GetRequest()->EndTerminate(ar).GetError());
}

VoidMethodResult LiveSessionGroup::EndRemoveSession(const AsyncResultPtr &result) { return result->GetException(); }

BeginResult LiveSessionGroup::BeginTerminate(uint32_t reasonCode, uint32_t sessionReason, bool atOnce,
                                             HALYN_BEGIN_TAIL) {
    m_terminating = true;
    if (m_channels) {
        SmartPtr<GroupRpc> rpc = GroupRpc::Create(m_channels, callback, state);
        BeginResult r = m_channels->BeginTerminate(
            reasonCode, sessionReason, atOnce, Bind(this, &LiveSessionGroup::OnQuillonSessionGroupTerminateCompleted),
            rpc);
        if (r.Failed()) return r.GetError();
        return BeginResult(AsyncResultPtr(rpc));
    }
    if (m_p2p && !m_p2p->IsEmpty()) {
        SmartPtr<P2PGroupRpc> rpc = P2PGroupRpc::Create(m_p2p, callback, state);
        BeginResult r = m_p2p->BeginTerminate(reasonCode, sessionReason,
                                              Bind(this, &LiveSessionGroup::OnP2PSessionGroupTerminateCompleted), rpc);
        if (r.Failed()) return r.GetError();
        return BeginResult(AsyncResultPtr(rpc));
    }
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    result->SetComplete(true);
    _EventTerminated().PostEvent(LiveSessionGroupPtr(this), nullptr);
    return BeginResult(result);
}

void LiveSessionGroup::OnQuillonSessionGroupTerminateCompleted(const AsyncResultPtr &ar) {
    SmartPtr<GroupRpc> rpc(ar->GetState());
    if (rpc) FailOnce(rpc, rpc->GetRequest()->EndTerminate(ar).GetError());
}

VoidMethodResult LiveSessionGroup::EndTerminate(const AsyncResultPtr &result) { return result->GetException(); }

void LiveSessionGroup::HandleIncomingSipSession(const HalynSip::Registration::EventIncomingSession::args_t &args) {
    if (!m_channels && !m_p2p) {
        HalynSip::SessionPtr session = args.GetArgs() ? args.GetArgs()->GetSession() : nullptr;
        if (!session) return;
        const SipUri to = session->GetTo().GetUri();
        if (HalynCore::Uri::IsChannel(to)) {
            MakeChannelSubGroup();
        } else {
            HnSessionId id = Header::GetHnSessionId(args.GetArgs()->GetSipHeaders());
            if (id.IsEmpty()) id = HnSessionId::GetNextSessionId();
            MakeP2PSubGroup(GetObjectHandle(), GetObjectHandle(), id, to.GetUsername());
        }
    }
    if (m_channels)
        m_channels->HandleIncomingSipSession(args);
    else if (m_p2p)
        m_p2p->HandleIncomingSipSession(args);
}

VoidMethodResult LiveSessionGroup::HandleIncomingSipMessage(
    const HalynSip::Registration::EventIncomingMessage::args_t &args) {
    // A channel group takes no one-to-one text.
    if (m_channels) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNoReason);
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (!m_p2p) {
        HnSessionId id = Header::GetHnSessionId(m->GetAdditionalHeaders());
        if (!HN_CHECK(!id.IsEmpty(), "!sessionId.IsEmpty()")) return HalynSystem::VoidMethodResult(HalynSystem::kErrorNoReason);
        MakeP2PSubGroup(GetObjectHandle(), ObjectHandle(), id, m->GetTo().GetUsername());
    }
    m_p2p->HandleIncomingSipMessage(args);
    return HalynSystem::VoidMethodResult(0);
}

bool LiveSessionGroup::GetSessionIdInfo(const SipUri &channel, String &sessionId, HalynCore::MediaCookie &cookie) {
    return m_channels && m_channels->GetSessionIdInfo(channel, sessionId, cookie);
}

// ------------------------------------------------------------ forwarded

#define HALYN_GROUP_FORWARD(Begin, End, SubBegin, SubEnd, Params, Args)                       \
    BeginResult LiveSessionGroup::Begin Params {                                              \
        if (!m_channels) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);                        \
        return m_channels->SubBegin Args;                                                     \
    }                                                                                         \
    VoidMethodResult LiveSessionGroup::End(const AsyncResultPtr &result) {                    \
        if (!m_channels) return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);                        \
        return m_channels->SubEnd(result);                                                    \
    }

HALYN_GROUP_FORWARD(BeginSetSingleSessionTransmit, EndSetSingleSessionTransmit, BeginSetSessionTransmit,
                    EndSetSessionTransmit, (const LiveSessionPtr &session, HALYN_BEGIN_TAIL),
                    (session, callback, state))
HALYN_GROUP_FORWARD(BeginSetNoSessionTransmit, EndSetNoSessionTransmit, BeginSetNoSessionTransmit,
                    EndSetNoSessionTransmit, (HALYN_BEGIN_TAIL), (callback, state))
HALYN_GROUP_FORWARD(BeginSetAllSessionsTransmit, EndSetAllSessionsTransmit, BeginSetAllSessionsTransmit,
                    EndSetAllSessionsTransmit, (HALYN_BEGIN_TAIL), (callback, state))
HALYN_GROUP_FORWARD(BeginSetFocus, EndSetFocus, BeginSetSessionFocus, EndSetSessionFocus,
                    (const LiveSessionPtr &session, bool focused, HALYN_BEGIN_TAIL),
                    (session, focused, callback, state))
HALYN_GROUP_FORWARD(BeginResetFocus, EndResetFocus, BeginResetSessionFocus, EndResetSessionFocus,
                    (HALYN_BEGIN_TAIL), (callback, state))
#undef HALYN_GROUP_FORWARD

BeginResult LiveSessionGroup::BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL) {
    if (m_channels) return m_channels->BeginAudioInjectionStart(path, callback, state);
    if (m_p2p) return m_p2p->BeginAudioInjectionStart(path, callback, state);
    return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
}

VoidMethodResult LiveSessionGroup::EndAudioInjectionStart(const AsyncResultPtr &result) {
    if (m_channels) return m_channels->EndAudioInjectionStart(result);
    if (m_p2p) return m_p2p->EndAudioInjectionStart(result);
    return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
}

BeginResult LiveSessionGroup::BeginAudioInjectionStop(HALYN_BEGIN_TAIL) {
    if (m_channels) return m_channels->BeginAudioInjectionStop(callback, state);
    if (m_p2p) return m_p2p->BeginAudioInjectionStop(callback, state);
    return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
}

VoidMethodResult LiveSessionGroup::EndAudioInjectionStop(const AsyncResultPtr &result) {
    if (m_channels) return m_channels->EndAudioInjectionStop(result);
    if (m_p2p) return m_p2p->EndAudioInjectionStop(result);
    return HalynSystem::VoidMethodResult(HalynSystem::kErrorInvalidState);
}

#define HALYN_GROUP_DEVICE_DEFINE(Name, Sub, Type, Setter)                                                    \
    BeginResult LiveSessionGroup::Begin##Name(const Type &value, HALYN_BEGIN_TAIL) {                          \
        SmartPtr<ArRpcV<Type>> rpc = ArRpcV<Type>::Create(value, callback, state);                            \
        if (!m_channels && !m_p2p) {                                                                          \
            m_audioConfiguration.Setter(value);                                                               \
            rpc->SetComplete(true);                                                                           \
            return BeginResult(AsyncResultPtr(rpc));                                                          \
        }                                                                                                     \
        BeginResult r = m_channels                                                                            \
            ? m_channels->Begin##Sub(value, Bind(this, &LiveSessionGroup::On##Name##Completed), rpc)        \
            : m_p2p->Begin##Sub(value, Bind(this, &LiveSessionGroup::On##Name##Completed), rpc);            \
        if (r.Failed()) return r.GetError();                                                                  \
        return BeginResult(AsyncResultPtr(rpc));                                                              \
    }                                                                                                         \
    VoidMethodResult LiveSessionGroup::End##Name(const AsyncResultPtr &result) { return result->GetException(); } \
    void LiveSessionGroup::On##Name##Completed(const AsyncResultPtr &ar) {                                    \
        SmartPtr<ArRpcV<Type>> rpc(ar->GetState());                                                           \
        if (!rpc) return;                                                                                     \
        uint32_t e = m_channels ? m_channels->End##Sub(ar).GetError()                                          \
                     : m_p2p    ? m_p2p->End##Sub(ar).GetError()                                               \
                                : ar->GetException();                                                          \
        if (e == 0) m_audioConfiguration.Setter(rpc->GetRequest());                                           \
        FailOnce(rpc, e);                                                                                     \
    }
HALYN_GROUP_DEVICE_CALLS(HALYN_GROUP_DEVICE_DEFINE)
#undef HALYN_GROUP_DEVICE_DEFINE

void LiveSessionGroup::ClearBlockedUsers() {
    if (m_channels) m_channels->ClearBlockedUsers();
}

void LiveSessionGroup::BlockUsers(const SipUriSet &users) {
    if (m_channels) m_channels->BlockUsers(users);
}

void LiveSessionGroup::UnblockUsers(const SipUriSet &users) {
    if (m_channels) m_channels->UnblockUsers(users);
}

void LiveSessionGroup::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_vad = vad;
    m_voiceProcessor->SetVadProperties(vad);
}

// ------------------------------------------------------------ statistics

MethodResult<HalynCore::CallStatistics> LiveSessionGroup::GetStats() {
    if (m_channels) return m_channels->GetStats();
    if (m_p2p) return m_p2p->GetStats();
    return MethodResult<HalynCore::CallStatistics>::FromError(HalynSystem::kErrorInvalidState);
}

void LiveSessionGroup::PostCallStatistics(const HalynCore::CallStatistics &statistics) {
    if (!m_webClient || !m_statisticsUrl.IsValid() || !m_statisticsSampled) return;
    m_webClient->BeginPostCallStatistics(m_statisticsUrl, *HalynSystem::MachineInfo::GetInstance(), statistics,
                                         m_statisticsSampleRate, nullptr, nullptr);
}

// ------------------------------------------------------------ relays

void LiveSessionGroup::OnAfterSessionAdded(const SessionGroupBase::EventSessionChange::args_t &a) {
    _EventAfterSessionAdded().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
}

void LiveSessionGroup::OnLiveGroupBeforeSessionRemoved(const SessionGroupBase::EventSessionChange::args_t &a) {
    _EventBeforeSessionRemoved().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
    if (m_p2p && a.GetSender().Get() == static_cast<SessionGroupBase *>(m_p2p.Get()) && m_p2p->IsEmpty()) {
        ReleaseP2PSubGroup();
        if (m_terminating) _EventTerminated().PostEvent(LiveSessionGroupPtr(this), nullptr);
        return;
    }
    if (!m_channels || a.GetSender().Get() != static_cast<SessionGroupBase *>(m_channels.Get()) ||
        !m_channels->IsEmpty())
        return;
    ReleaseChannelSubGroup();
    if (m_terminating) _EventTerminated().PostEvent(LiveSessionGroupPtr(this), nullptr);
}

void LiveSessionGroup::OnSessionGroupUpdated(const SessionGroupBase::EventSessionGroupUpdated::args_t &a) {
    _EventSessionGroupUpdated().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
}

void LiveSessionGroup::OnAudioInjectionCompleted(const SessionGroupBase::EventAudioInjectionCompleted::args_t &a) {
    _EventAudioInjectionCompleted().RaiseEvent(SessionGroupBasePtr(this), a.GetArgs());
}

void LiveSessionGroup::OnMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &a) {
    _EventMediaStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnTextStateChanged(const SessionBase::EventTextStateChanged::args_t &a) {
    _EventTextStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnIncomingSessionMessage(const SessionBase::EventIncomingSessionMessage::args_t &a) {
    _EventIncomingSessionMessage().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &a) {
    _EventSessionUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnLiveGroupParticipantAdded(const SessionBase::EventParticipantAdded::args_t &a) {
    const SmartPtr<ParticipantAddedEvent> &added = a.GetArgs();
    HalynSip::RegistrationPtr registration = m_broker ? m_broker->GetRegistration() : nullptr;
    if (added && registration && added->GetUri() == registration->GetUri())
        added->SetDisplayName(registration->GetDisplayName());
    _EventParticipantAdded().RaiseEvent(a.GetSender(), added);
}

void LiveSessionGroup::OnParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &a) {
    _EventParticipantRemoved().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &a) {
    _EventParticipantUpdated().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnParticipantTyping(const SessionBase::EventParticipantTypingStateChanged::args_t &a) {
    _EventParticipantTypingStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

void LiveSessionGroup::OnParticipantHandRaised(const SessionBase::EventParticipantHandRaisedStateChanged::args_t &a) {
    _EventParticipantHandRaisedStateChanged().RaiseEvent(a.GetSender(), a.GetArgs());
}

}  // namespace HalynClient
