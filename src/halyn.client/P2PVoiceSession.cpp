#include "halyn.client/P2PVoiceSession.h"

#include "halyn.client/Header.h"
#include "halyn.client/QuillonSession.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.web/NetworkInfo.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::MethodResult;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

P2PVoiceSession::NetworkTypeSource g_networkType = nullptr;

const VoidMethodResult kNoLeg(HalynSystem::kErrorInvalidState);

}  // namespace

String P2PVoiceSessionStateName(uint32_t state) {
    static const char *const kNames[] = {
        "P2PVoiceSessionStateDisconnected", "P2PVoiceSessionStateConnecting", "P2PVoiceSessionStateConnected",
        "P2PVoiceSessionStateDisconnecting", "P2PVoiceSessionStateIncoming", "P2PVoiceSessionStateRinging"};
    if (state < sizeof kNames / sizeof kNames[0]) return String(kNames[state]);
    return String(std::to_string(state).c_str());
}

void P2PVoiceSession::SetNetworkTypeSource(NetworkTypeSource source) { g_networkType = source; }

P2PVoiceSessionPtr P2PVoiceSession::Create(const String &sessionGroupHandle, const String &sessionHandle,
                                           const SipIncomingEventBrokerPtr &broker,
                                           const HalynSip::MediaSessionPtr &sipSession,
                                           HalynMedia::AudioEventFrequency frequency, const HnSessionId &sessionId,
                                           const VoiceProcessorProxyPtr &voiceProcessor,
                                           const String &localAliasUserName, const String &remoteAliasUserName) {
    P2PVoiceSessionPtr v = P2PVoiceSessionPtr::FromNew(new P2PVoiceSession());
    v->m_sessionGroupHandle = sessionGroupHandle;
    v->m_sessionHandle = sessionHandle;
    v->m_broker = broker;
    v->m_sipSession = sipSession;
    v->m_frequency = frequency;
    v->m_sessionId = sessionId;
    v->m_voiceProcessor = voiceProcessor;
    v->BindToSipSessionEvents(true);
    if (sipSession) {
        HalynSip::SipTo to = sipSession->GetTo();
        if (sipSession->GetIsOutbound()) {
            v->m_localIdentity = sipSession->GetFrom();
            v->m_remoteIdentity = SipFrom(to.GetUri(), to.GetDisplayName(), String());
        } else {
            v->m_remoteIdentity = sipSession->GetFrom();
            SipUri own = broker && broker->GetRegistration() ? broker->GetRegistration()->GetUri() : to.GetUri();
            v->m_localIdentity = SipFrom(own, to.GetDisplayName(), String());
        }
    }
    v->m_localIdentity.SetAliasUserName(localAliasUserName);
    v->m_remoteIdentity.SetAliasUserName(remoteAliasUserName);
    v->BindToVoiceProcessorEvents(true);
    return v;
}

P2PVoiceSession::~P2PVoiceSession() {
    BindToSipSessionEvents(false);
    BindToVoiceProcessorEvents(false);
}

void P2PVoiceSession::BindToSipSessionEvents(bool bind) {
    if (m_sipSession)
        m_sipSession->_EventSessionStateChanged().UpdateEventListener(&P2PVoiceSession::OnSipSessionStateChanged, this,
                                                                      bind);
}

void P2PVoiceSession::BindToVoiceProcessorEvents(bool bind) {
    if (!m_voiceProcessor || bind == m_vpBound) return;
    const SipUri key = RemoteKey();
    m_voiceProcessor->_EventParticipantAdded(key).UpdateEventListener(&P2PVoiceSession::OnParticipantAdded, this,
                                                                      bind);
    m_voiceProcessor->_EventParticipantUpdated(key).UpdateEventListener(&P2PVoiceSession::OnParticipantUpdated, this,
                                                                        bind);
    m_voiceProcessor->_EventAudioInjectionCompleted().UpdateEventListener(&P2PVoiceSession::OnAudioInjectionCompleted,
                                                                          this, bind);
    m_vpBound = bind;
}

// ------------------------------------------------------------ identity

bool P2PVoiceSession::CanDisconnect() const {
    return m_state == P2PVoiceSessionStateConnecting || m_state == P2PVoiceSessionStateConnected ||
           m_state == P2PVoiceSessionStateIncoming || m_state == P2PVoiceSessionStateRinging;
}

SipUri P2PVoiceSession::GetLocalUri() const {
    if (!HN_CHECK(!m_sipSession.IsNull(), "!m_sipSession.IsNull()")) return SipUri();
    return m_sipSession->GetLocalUri();
}

SipUri P2PVoiceSession::GetRemoteUri() const {
    if (!HN_CHECK(!m_sipSession.IsNull(), "!m_sipSession.IsNull()")) return SipUri();
    return m_sipSession->GetRemoteUri();
}

String P2PVoiceSession::GetRemoteDisplayName() const {
    if (!HN_CHECK(!m_sipSession.IsNull(), "!m_sipSession.IsNull()")) return String();
    return m_sipSession->GetIsOutbound() ? m_sipSession->GetTo().GetDisplayName()
                                         : m_sipSession->GetFrom().GetDisplayName();
}

String P2PVoiceSession::GetCallId() const { return m_sipSession ? m_sipSession->GetCallId() : String(); }

HalynSip::MediaSessionProperties P2PVoiceSession::GetMediaSessionProperties() const {
    return m_sipSession ? m_sipSession->GetMediaSessionProperties() : HalynSip::MediaSessionProperties();
}

MethodResult<HalynCore::CallStatistics> P2PVoiceSession::GetStats() {
    if (m_voiceProcessor) m_statistics.Media = m_voiceProcessor->GetStats();
    if (m_sipSession && m_statistics.Sip.CallId.empty()) m_statistics.Sip.CallId = m_sipSession->GetCallId();
    return MethodResult<HalynCore::CallStatistics>(m_statistics);
}

VoidMethodResult P2PVoiceSession::SendDTMF(HalynSip::dtmf_value digit) {
    if (!m_sipSession) return kNoLeg;
    return m_sipSession->SendDTMF(digit);
}

// ------------------------------------------------------------ call control

void P2PVoiceSession::SetJitterCompensation(uint32_t jitterMs) {
    if (jitterMs >= 1) {
        m_jitterMs = jitterMs;
        return;
    }
    const Nullable<uint32_t> &login = m_broker ? m_broker->GetJitterCompensation() : Nullable<uint32_t>();
    if (!login.HasValue()) {
        m_jitterMs = 60;
        return;
    }
    m_jitterMs = login.GetValue();
    if (m_jitterMs <= 59) {
        String type = g_networkType ? g_networkType() : HalynWeb::GetNetworkType();
        if (type != String("ethernet")) m_jitterMs = 60;
    }
}

BeginResult P2PVoiceSession::BeginCall(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                       const HalynMedia::AudioConfigurationUpdate &update,
                                       const HalynMedia::VadConfiguration &vad,
                                       const HalynMedia::VoiceFontTransform &font, uint32_t jitterMs,
                                       HALYN_BEGIN_TAIL) {
    return Start(false, capture, render, update, vad, font, jitterMs, callback, state);
}

BeginResult P2PVoiceSession::BeginAnswer(const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                         const HalynMedia::AudioConfigurationUpdate &update,
                                         const HalynMedia::VadConfiguration &vad,
                                         const HalynMedia::VoiceFontTransform &font, uint32_t jitterMs,
                                         HALYN_BEGIN_TAIL) {
    return Start(true, capture, render, update, vad, font, jitterMs, callback, state);
}

BeginResult P2PVoiceSession::Start(bool answer, const AudioManagerPtr &capture, const AudioManagerPtr &render,
                                   const HalynMedia::AudioConfigurationUpdate &update,
                                   const HalynMedia::VadConfiguration &vad,
                                   const HalynMedia::VoiceFontTransform &font, uint32_t jitterMs, HALYN_BEGIN_TAIL) {
    const HalynSip::SessionState want = answer ? HalynSip::SessionStateIncoming : HalynSip::SessionStateDisconnected;
    if (!m_sipSession || m_sipSession->GetState() != want) return kNoLeg;
    if (jitterMs >= 151) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (!m_voiceProcessor) return kNoLeg;
    AddSessionCommandPtr command =
        AddSessionCommand::Create(Nullable<bool>(true), Nullable<bool>(), SessionCredentials(), update, 0, callback,
                                  state);
    SetJitterCompensation(jitterMs);
    BeginResult vp = m_voiceProcessor->BeginUpdateSession(
        m_sipSession->GetLocalUri(), RemoteKey(), m_sessionGroupHandle, m_sessionHandle, true, capture, render,
        update, vad, m_frequency, font, m_broker ? m_broker->GetDisplayName() : String(),
        m_broker ? m_broker->GetDefaultSampleRate() : 0, VoiceProcessorProxy::Users(),
        Bind(this, answer ? &P2PVoiceSession::OnVoiceProcessorInitializedForAnswer
                          : &P2PVoiceSession::OnVoiceProcessorInitializedForCall),
        command);
    if (vp.Failed()) return vp.GetError();
    // An update that cannot reach the voice processor fails before it
    // returns, and its completion has let the processor go already: no call
    // or answer can go out without it.
    if (!m_voiceProcessor) return VoidMethodResult(vp.GetValue()->GetException());
    SetState(P2PVoiceSessionStateConnecting);

    SipHeaders headers = m_broker ? m_broker->GetStandardHeaders() : SipHeaders();
    VoidMethodResult r;
    if (answer) {
        Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
        r = m_sipSession->Answer(m_voiceProcessor->GetServiceId(), headers, m_jitterMs, 200);
    } else {
        Header::AddHnSessionId(headers, m_sessionId);
        Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
        HalynSip::SdpLines lines;
        lines.push_back(String("a=hn_join_audio:1"));
        lines.push_back(String("a=hn_join_text:0"));
        r = m_sipSession->Call(m_voiceProcessor->GetServiceId(), headers, lines, m_jitterMs, false);
    }
    if (r.Failed()) {
        // A call the SIP layer refused has no leg to wait for: nothing would
        // ever release the voice processor or end the leg.
        ReleaseVoiceProcessor();
        SetState(P2PVoiceSessionStateDisconnecting);
        SetState(P2PVoiceSessionStateDisconnected, r.GetError());
        command->SetException(r.GetError(), !answer ? false : true);
        return BeginResult(AsyncResultPtr(command));
    }
    command->SetComplete(true);
    return BeginResult(AsyncResultPtr(command));
}

VoidMethodResult P2PVoiceSession::EndCall(const AsyncResultPtr &result) { return result->GetException(); }
VoidMethodResult P2PVoiceSession::EndAnswer(const AsyncResultPtr &result) { return result->GetException(); }

void P2PVoiceSession::OnVoiceProcessorInitializedForCall(const AsyncResultPtr &ar) {
    // Released already: the call has ended.
    if (!m_voiceProcessor) return;
    uint32_t e = m_voiceProcessor->EndUpdateSession(ar).GetError();
    if (e == 0) return;
    // A call without its voice processor session would carry no audio: hang
    // it up too, not only report the leg ended.
    ReleaseVoiceProcessor();
    SetState(P2PVoiceSessionStateDisconnected, e);
    if (m_sipSession && m_sipSession->GetState() != HalynSip::SessionStateDisconnected &&
        m_sipSession->GetState() != HalynSip::SessionStateDisconnecting)
        m_sipSession->Terminate(0, true);
}

void P2PVoiceSession::OnVoiceProcessorInitializedForAnswer(const AsyncResultPtr &ar) {
    OnVoiceProcessorInitializedForCall(ar);
}

void P2PVoiceSession::ReleaseVoiceProcessor() {
    if (!m_voiceProcessor) return;
    // The last call's figures stay readable once the processor is gone.
    m_statistics.Media = m_voiceProcessor->GetStats();
    BindToVoiceProcessorEvents(false);
    VoiceProcessorProxyPtr vp = m_voiceProcessor;
    m_voiceProcessor = nullptr;
    BeginResult r = vp->BeginShutdown(Bind(this, &P2PVoiceSession::OnVoiceProcessorShutdownCompleted),
                                      HalynSystem::SharedStaObjectPtr(vp));
    if (r.Failed()) HN_LOG_ERROR("VoiceProcessorProxy::BeginShutdown failed - " << r.GetError());
}

void P2PVoiceSession::OnVoiceProcessorShutdownCompleted(const AsyncResultPtr &ar) {
    VoiceProcessorProxyPtr vp(ar->GetState());
    uint32_t e = vp ? vp->EndShutdown(ar).GetError() : ar->GetException();
    if (e != 0) HN_LOG_ERROR("VoiceProcessorProxy::EndShutdown failed - " << e);
}

void P2PVoiceSession::SetState(P2PVoiceSessionState state, uint32_t code) {
    if (state == m_state) return;
    P2PVoiceSessionPtr self(this);
    if (state == P2PVoiceSessionStateDisconnected && m_localParticipant)
        m_eventParticipantRemoved.PostEvent(self,
                                            ParticipantRemovedEvent::Create(m_localIdentity, ParticipantRemovedReasonLeft));
    m_state = state;
    m_eventStateChanged.PostEvent(self, StateEvent::Create(state, VoidMethodResult(code), ""));
}

void P2PVoiceSession::OnSipSessionStateChanged(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
    const HalynSip::SessionStateChangedEventPtr &e = args.GetArgs();
    if (!e) return;
    switch (e->GetState()) {
    case HalynSip::SessionStateDisconnected:
        ReleaseVoiceProcessor();
        // An ended leg (a refused call, a failed voice processor) stays so.
        if (m_state == P2PVoiceSessionStateDisconnected) break;
        SetState(P2PVoiceSessionStateDisconnecting);
        SetState(P2PVoiceSessionStateDisconnected, e->GetStatusCode());
        break;
    case HalynSip::SessionStateRinging:
        if (m_state == P2PVoiceSessionStateConnecting) SetState(P2PVoiceSessionStateRinging);
        break;
    case HalynSip::SessionStateConnected: {
        if (!m_voiceProcessor) {
            m_sipSession->Terminate(0, true);
            break;
        }
        SetState(P2PVoiceSessionStateConnected);
        EnsureParticipants();
        if (!m_voiceProcessor) break;
        Nullable<HalynCore::ChannelAudioEffectProperties> p =
            Header::GetAudioEffectProperties(e->GetContentType(), e->GetBody());
        BeginResult r = m_voiceProcessor->BeginSetChannelProperties(
            RemoteKey(), p.HasValue() ? p.GetValue() : HalynCore::ChannelAudioEffectProperties(),
            Bind(this, &P2PVoiceSession::OnVoiceProcessorSetChannelPropertiesCompleted), nullptr);
        if (r.Failed()) InternalTerminate(0);
        break;
    }
    default: break;
    }
}

void P2PVoiceSession::OnVoiceProcessorSetChannelPropertiesCompleted(const AsyncResultPtr &ar) {
    if (!m_voiceProcessor) return;
    if (m_voiceProcessor->EndSetChannelProperties(ar).GetError() != 0) InternalTerminate(0);
}

void P2PVoiceSession::InternalTerminate(uint32_t reasonCode) {
    if (!m_sipSession) return;
    HalynSip::SessionState s = m_sipSession->GetState();
    if (s != HalynSip::SessionStateConnecting && s != HalynSip::SessionStateConnected) return;
    ReleaseVoiceProcessor();
    VoidMethodResult r = m_sipSession->Terminate(reasonCode, true);
    if (r.Succeeded() && m_state != P2PVoiceSessionStateDisconnected) SetState(P2PVoiceSessionStateDisconnecting);
}

BeginResult P2PVoiceSession::BeginTerminate(uint32_t reasonCode, uint32_t, HALYN_BEGIN_TAIL) {
    if (m_state == P2PVoiceSessionStateDisconnected || m_state == P2PVoiceSessionStateDisconnecting) return kNoLeg;
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    HalynSip::SessionState s = m_sipSession ? m_sipSession->GetState() : HalynSip::SessionStateDisconnected;
    if (s == HalynSip::SessionStateDisconnecting) {
        result->SetComplete(true);
        return BeginResult(result);
    }
    ReleaseVoiceProcessor();
    if (s != HalynSip::SessionStateDisconnected) {
        VoidMethodResult r = m_sipSession->Terminate(reasonCode, true);
        if (r.Failed()) return r.GetError();
        result->SetComplete(true);
        return BeginResult(result);
    }
    SetState(P2PVoiceSessionStateDisconnecting);
    SetState(P2PVoiceSessionStateDisconnected);
    result->SetComplete(true);
    return BeginResult(result);
}

VoidMethodResult P2PVoiceSession::EndTerminate(const AsyncResultPtr &result) { return result->GetException(); }

VoidMethodResult P2PVoiceSession::HandleIncomingSipSession(const SessionArgs &) {
    if (!m_sipSession || m_sipSession->GetState() != HalynSip::SessionStateIncoming) return kNoLeg;
    SetState(P2PVoiceSessionStateIncoming);
    return VoidMethodResult(0);
}

// ------------------------------------------------------------ participants

void P2PVoiceSession::EnsureParticipants() {
    HandleParticipantAdded(ParticipantAddedEvent::Create(m_localIdentity, HalynCore::ParticipantTypeUser, String(), 0));
    HandleParticipantAdded(ParticipantAddedEvent::Create(m_remoteIdentity, HalynCore::ParticipantTypeUser, String(), 0));
}

void P2PVoiceSession::OnParticipantAdded(const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &a) {
    HandleParticipantAdded(a.GetArgs());
}

void P2PVoiceSession::HandleParticipantAdded(const SmartPtr<ParticipantAddedEvent> &added) {
    if (!added || m_state == P2PVoiceSessionStateDisconnected || m_state == P2PVoiceSessionStateDisconnecting) return;
    bool local = m_sipSession && added->GetUri() == m_sipSession->GetLocalUri();
    P2PVoiceSessionParticipantPtr &slot = local ? m_localParticipant : m_remoteParticipant;
    if (slot) return;
    const SipFrom &identity = local ? m_localIdentity : m_remoteIdentity;
    slot = P2PVoiceSessionParticipant::Create(identity);
    added->SetIdentity(identity);
    m_eventParticipantAdded.RaiseEvent(P2PVoiceSessionPtr(this), added);
}

void P2PVoiceSession::OnParticipantUpdated(
    const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a) {
    const SmartPtr<ParticipantUpdatedEvent> &updated = a.GetArgs();
    if (!updated || m_state == P2PVoiceSessionStateDisconnected || m_state == P2PVoiceSessionStateDisconnecting)
        return;
    bool local = m_sipSession && updated->GetUri() == m_sipSession->GetLocalUri();
    updated->SetIdentity(local ? m_localIdentity : m_remoteIdentity);
    m_eventParticipantUpdated.RaiseEvent(P2PVoiceSessionPtr(this), updated);
}

void P2PVoiceSession::OnAudioInjectionCompleted(const VoiceProcessorProxy::MessageEvent::args_t &a) {
    m_eventAudioInjectionCompleted.RaiseEvent(P2PVoiceSessionPtr(this), a.GetArgs());
}

// ------------------------------------------------------------ audio controls

#define HALYN_P2P_VOICE_DEFINE(Name, Params, VpName, Args)                                    \
    BeginResult P2PVoiceSession::Begin##Name(HALYN_VP_PROXY_PARAMS_ADD Params HALYN_BEGIN_TAIL) { \
        if (!m_voiceProcessor) return kNoLeg;                                                   \
        return m_voiceProcessor->Begin##VpName(HALYN_VP_PROXY_PARAMS_ADD Args callback, state); \
    }                                                                                           \
    VoidMethodResult P2PVoiceSession::End##Name(const AsyncResultPtr &result) {                 \
        if (!m_voiceProcessor) return kNoLeg;                                                   \
        return m_voiceProcessor->End##VpName(result);                                           \
    }
HALYN_P2P_VOICE_CONTROLS(HALYN_P2P_VOICE_DEFINE)
#undef HALYN_P2P_VOICE_DEFINE

BeginResult P2PVoiceSession::BeginSetParticipantMuted(HalynCore::MuteScope scope, const SipUri &uri, bool muted,
                                                      HALYN_BEGIN_TAIL) {
    if (scope == HalynCore::MuteScopeText) return VoidMethodResult(HalynSystem::kErrorUnsupportedRequestType);
    if (!m_voiceProcessor) return kNoLeg;
    return m_voiceProcessor->BeginSetParticipantMuted(RemoteKey(), uri, muted, callback, state);
}

VoidMethodResult P2PVoiceSession::EndSetParticipantMuted(const AsyncResultPtr &result) {
    if (!m_voiceProcessor) return kNoLeg;
    return m_voiceProcessor->EndSetParticipantMuted(result);
}

BeginResult P2PVoiceSession::BeginAudioInjectionStart(const HalynSystem::FilePath &path, HALYN_BEGIN_TAIL) {
    if (!m_voiceProcessor) return kNoLeg;
    MethodResult<HalynMedia::CircularMediaBufferPtr> loaded = HalynMedia::LoadFile(path);
    if (loaded.Failed()) return loaded.GetError();
    if (!loaded.GetValue() || loaded.GetValue()->GetMediaFormat().GetSamplesPerSecond() == 0)
        return VoidMethodResult(HalynSystem::kErrorNotParsed);
    return m_voiceProcessor->BeginAudioInjectionStart(loaded.GetValue(), callback, state);
}

VoidMethodResult P2PVoiceSession::EndAudioInjectionStart(const AsyncResultPtr &result) {
    if (!m_voiceProcessor) return kNoLeg;
    return m_voiceProcessor->EndAudioInjectionStart(result);
}

}  // namespace HalynClient
