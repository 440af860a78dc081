#include "halyn.client/VoiceProcessorProxy.h"

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynCore::SipUri;
using HalynMedia::MuteForMeRequestedEvent;
using HalynMedia::ParticipantStateChangedEvent;
using HalynMedia::ParticipantStateChangedEventItemPtr;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::CallNoReturn;
using HalynSystem::EventMessagePtr;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

VoiceProcessorProxyPtr VoiceProcessorProxy::Create(const HalynMedia::AudioConfiguration &,
                                                   const HalynSystem::ApartmentId &apartment) {
    VoiceProcessorProxyPtr proxy = VoiceProcessorProxyPtr::FromNew(new VoiceProcessorProxy(apartment));
    proxy->BindVoiceProcessorEvents(true);
    return proxy;
}

VoiceProcessorProxy::VoiceProcessorProxy(const HalynSystem::ApartmentId &apartment)
    : m_voiceProcessor(HalynSystem::ObjectProxy::Create<VoiceProcessor>(apartment)),
      m_apartmentId(apartment),
      m_stats(HalynCore::MediaStats::Create()) {}

VoiceProcessorProxy::~VoiceProcessorProxy() {
    // The unbinding leaves before the object proxy goes, so no event of the
    // voice processor reaches a proxy that is gone.
    BindVoiceProcessorEvents(false);
    CleanupEventHandlers(m_added);
    CleanupEventHandlers(m_updated);
    CleanupEventHandlers(m_removed);
    CleanupEventHandlers(m_handRaised);
    CleanupEventHandlers(m_typing);
    CleanupEventHandlers(m_muteForMe);
}

HalynSystem::MessageHandlerId VoiceProcessorProxy::GetServiceId() const { return m_voiceProcessor->GetServiceId(); }

VoiceProcessorProxy::BeginResult VoiceProcessorProxy::Call(const HalynSystem::IBoundCallDelegate &call,
                                                           const AsyncCallbackPtr &callback,
                                                           const SharedStaObjectPtr &state) {
    return BeginResult(m_voiceProcessor->BeginInvokeOther(call, callback, state));
}

VoidMethodResult VoiceProcessorProxy::End(const AsyncResultPtr &result) {
    return VoidMethodResult(m_voiceProcessor->EndInvokeOther(result).GetError());
}

VoiceProcessorProxy::BeginResult VoiceProcessorProxy::BeginUpdateSession(
    const SipUri &userUri, const SipUri &sessionUri, const HalynSystem::String &groupHandle,
    const HalynSystem::String &sessionHandle, bool audioActive,
    const SmartPtr<HalynMedia::AudioConfManagerProxy> &capture,
    const SmartPtr<HalynMedia::AudioConfManagerProxy> &render, const HalynMedia::AudioConfigurationUpdate &update,
    const HalynMedia::VadConfiguration &vad, HalynMedia::AudioEventFrequency frequency,
    const HalynMedia::VoiceFontTransform &font, const HalynSystem::String &displayName, unsigned int sampleRate,
    const Users &blocked, const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    const HalynSystem::MessageHandlerId captureId = capture ? capture->GetServiceId() : HalynSystem::MessageHandlerId();
    const HalynSystem::MessageHandlerId renderId = render ? render->GetServiceId() : HalynSystem::MessageHandlerId();
    return Call(CallNoReturn(&VoiceProcessor::UpdateSession, userUri, sessionUri, groupHandle, sessionHandle,
                             audioActive, captureId, renderId, update, vad, frequency, font, displayName,
                             uint32_t(sampleRate), blocked, m_stats),
                callback, state);
}

VoidMethodResult VoiceProcessorProxy::EndUpdateSession(const AsyncResultPtr &result) { return End(result); }

#define HALYN_VP_PROXY_DEFINE(Name, Params, Member, Args)                                                     \
    VoiceProcessorProxy::BeginResult VoiceProcessorProxy::Begin##Name(                                        \
        HALYN_VP_PROXY_PARAMS_ADD Params const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) { \
        return Call(CallNoReturn(&VoiceProcessor::Member HALYN_VP_PROXY_ARGS Args), callback, state);         \
    }                                                                                                         \
    VoidMethodResult VoiceProcessorProxy::End##Name(const AsyncResultPtr &result) { return End(result); }
#define HALYN_VP_PROXY_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
HALYN_VP_PROXY_CALLS(HALYN_VP_PROXY_DEFINE)
#undef HALYN_VP_PROXY_ARGS
#undef HALYN_VP_PROXY_DEFINE

VoiceProcessorProxy::BeginResult VoiceProcessorProxy::BeginShutdown(const AsyncCallbackPtr &callback,
                                                                    const SharedStaObjectPtr &state) {
    AsyncResultPtr outer = AsyncResult::Create(callback, state);
    m_voiceProcessor->BeginInvokeOther(
        CallNoReturn(&VoiceProcessor::Shutdown),
        HalynSystem::AsyncCallbackAdapter<VoiceProcessorProxy>::Create(this, &VoiceProcessorProxy::OnShutdownCompleted),
        SharedStaObjectPtr(outer));
    // The caller gets the result that its callback and EndShutdown see.
    return BeginResult(outer);
}

void VoiceProcessorProxy::OnShutdownCompleted(const AsyncResultPtr &inner) {
    AsyncResultPtr outer(inner->GetState());
    if (!HN_CHECK(outer, "outer != NULL")) return;
    const uint32_t error = m_voiceProcessor->EndInvokeOther(inner).GetError();
    if (error) {
        outer->SetException(error, false);
        return;
    }
    m_participants.clear();
    outer->SetComplete(false);
}

VoidMethodResult VoiceProcessorProxy::EndShutdown(const AsyncResultPtr &result) {
    if (!result) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

void VoiceProcessorProxy::ClearBlockedUsers() {
    m_voiceProcessor->BeginInvokeOther(CallNoReturn(&VoiceProcessor::ClearBlockedUsers), nullptr, nullptr);
}

void VoiceProcessorProxy::BlockUsers(const Users &users) {
    m_voiceProcessor->BeginInvokeOther(CallNoReturn(&VoiceProcessor::BlockUsers, users), nullptr, nullptr);
}

void VoiceProcessorProxy::UnblockUsers(const Users &users) {
    m_voiceProcessor->BeginInvokeOther(CallNoReturn(&VoiceProcessor::UnblockUsers, users), nullptr, nullptr);
}

void VoiceProcessorProxy::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_voiceProcessor->InvokeOtherNoReturn(CallNoReturn(&VoiceProcessor::SetVadProperties, vad));
}

// --- events -----------------------------------------------------------------------

template <class A>
VoiceProcessorProxy::SessionEvent<A> &VoiceProcessorProxy::GetEventHandler(EventMap<A> &map, const SipUri &session) {
    auto i = map.find(session);
    if (i != map.end()) return *i->second;
    SessionEvent<A> *made = new SessionEvent<A>();
    map.insert(SipUri(session), made);
    return *made;
}

template <class A>
VoiceProcessorProxy::SessionEvent<A> *VoiceProcessorProxy::FindEventHandler(EventMap<A> &map, const SipUri &session) {
    auto i = map.find(session);
    return i == map.end() ? nullptr : i->second;
}

template <class A>
void VoiceProcessorProxy::CleanupEventHandlers(EventMap<A> &map) {
    for (auto &entry : map) delete entry.second;
    map.clear();
}

VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent> &VoiceProcessorProxy::_EventParticipantAdded(
    const SipUri &session) {
    return GetEventHandler(m_added, session);
}
VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent> &VoiceProcessorProxy::_EventParticipantUpdated(
    const SipUri &session) {
    return GetEventHandler(m_updated, session);
}
VoiceProcessorProxy::SessionEvent<ParticipantRemovedEvent> &VoiceProcessorProxy::_EventParticipantRemoved(
    const SipUri &session) {
    return GetEventHandler(m_removed, session);
}
VoiceProcessorProxy::SessionEvent<ParticipantHandRaisedStateChangedEvent>
    &VoiceProcessorProxy::_EventParticipantHandRaisedStateChanged(const SipUri &session) {
    return GetEventHandler(m_handRaised, session);
}
VoiceProcessorProxy::SessionEvent<ParticipantTypingStateChangedEvent>
    &VoiceProcessorProxy::_EventParticipantTypingStateChanged(const SipUri &session) {
    return GetEventHandler(m_typing, session);
}
VoiceProcessorProxy::SessionEvent<MuteForMeRequestedEvent> &VoiceProcessorProxy::_EventMuteForMeRequested(
    const SipUri &session) {
    return GetEventHandler(m_muteForMe, session);
}

void VoiceProcessorProxy::BindVoiceProcessorEvents(bool bind) {
    if (!m_voiceProcessor) return;
    HalynSystem::ObjectProxy &p = *m_voiceProcessor;
    if (bind) {
        p.AddEventListener(&VoiceProcessor::_EventParticipantStateChangedLive, this,
                           &VoiceProcessorProxy::OnParticipantStateChanged);
        p.AddEventListener(&VoiceProcessor::_EventAudioInjectionCompleted, this,
                           &VoiceProcessorProxy::OnAudioInjectionCompleted);
        p.AddEventListener(&VoiceProcessor::_EventAdPlayingStarted, this, &VoiceProcessorProxy::OnAdPlayingStarted);
        p.AddEventListener(&VoiceProcessor::_EventAdPlayingStopped, this, &VoiceProcessorProxy::OnAdPlayingStopped);
        p.AddEventListener(&VoiceProcessor::_EventMuteForMeRequested, this, &VoiceProcessorProxy::OnMuteForMeRequested);
        p.AddEventListener(&VoiceProcessor::_EventAudioUnitFailure, this, &VoiceProcessorProxy::OnAudioUnitFailure);
        p.AddEventListener(&VoiceProcessor::_EventCallZombie, this, &VoiceProcessorProxy::OnEventCallZombie);
    } else {
        p.RemoveEventListener(&VoiceProcessor::_EventParticipantStateChangedLive, this,
                              &VoiceProcessorProxy::OnParticipantStateChanged);
        p.RemoveEventListener(&VoiceProcessor::_EventAudioInjectionCompleted, this,
                              &VoiceProcessorProxy::OnAudioInjectionCompleted);
        p.RemoveEventListener(&VoiceProcessor::_EventAdPlayingStarted, this, &VoiceProcessorProxy::OnAdPlayingStarted);
        p.RemoveEventListener(&VoiceProcessor::_EventAdPlayingStopped, this, &VoiceProcessorProxy::OnAdPlayingStopped);
        p.RemoveEventListener(&VoiceProcessor::_EventMuteForMeRequested, this,
                              &VoiceProcessorProxy::OnMuteForMeRequested);
        p.RemoveEventListener(&VoiceProcessor::_EventAudioUnitFailure, this, &VoiceProcessorProxy::OnAudioUnitFailure);
        p.RemoveEventListener(&VoiceProcessor::_EventCallZombie, this, &VoiceProcessorProxy::OnEventCallZombie);
    }
}

void VoiceProcessorProxy::OnParticipantStateChanged(const ProxiedArgs &args) {
    SmartPtr<ParticipantStateChangedEvent> event(args.GetArgs());
    if (!event) return;
    for (const ParticipantStateChangedEventItemPtr &item : event->GetItems())
        ProcessParticipantStateChangeEventItem(item);
}

void VoiceProcessorProxy::OnAudioInjectionCompleted(const ProxiedArgs &args) {
    m_eventAudioInjectionCompleted.RaiseEvent(VoiceProcessorProxyPtr(this), args.GetArgs());
}

void VoiceProcessorProxy::OnAdPlayingStarted(const ProxiedArgs &) {
    m_eventAdPlayingChanged.RaiseEvent(VoiceProcessorProxyPtr(this), true);
}

void VoiceProcessorProxy::OnAdPlayingStopped(const ProxiedArgs &) {
    m_eventAdPlayingChanged.RaiseEvent(VoiceProcessorProxyPtr(this), false);
}

void VoiceProcessorProxy::OnMuteForMeRequested(const ProxiedArgs &args) {
    SmartPtr<MuteForMeRequestedEvent> request(args.GetArgs());
    if (!request) return;
    if (auto *e = FindEventHandler(m_muteForMe, request->GetSessionUri()))
        e->RaiseEvent(VoiceProcessorProxyPtr(this), request);
}

void VoiceProcessorProxy::OnAudioUnitFailure(const ProxiedArgs &args) {
    m_eventAudioUnitFailure.RaiseEvent(VoiceProcessorProxyPtr(this), args.GetArgs());
}

void VoiceProcessorProxy::OnEventCallZombie(const ProxiedArgs &args) {
    m_eventCallZombie.RaiseEvent(VoiceProcessorProxyPtr(this), args.GetArgs());
}

// --- the roster -----------------------------------------------------------------------

namespace {

ParticipantRemovedReason RemovedReason(const HalynSystem::Nullable<HalynCore::LeftChannelReason> &left) {
    if (!left.HasValue()) return ParticipantRemovedReasonLeft;
    switch (left.GetValue()) {
    case HalynCore::LeftChannelReasonKicked:
        return ParticipantRemovedReasonKicked;
    case HalynCore::LeftChannelReasonBanned:
        return ParticipantRemovedReasonBanned;
    case HalynCore::LeftChannelReasonNetworkTimeout:
        return ParticipantRemovedReasonTimedOut;
    default:
        return ParticipantRemovedReasonLeft;
    }
}

}  // namespace

void VoiceProcessorProxy::ProcessParticipantStateChangeEventItem(const ParticipantStateChangedEventItemPtr &item) {
    if (!item) return;
    const VoiceProcessorProxyPtr self(this);
    const SipUri &session = item->GetSessionUri();
    const ParticipantKey key(session, item->GetUserUri());
    auto found = m_participants.find(key);
    LiveParticipantPtr p = found == m_participants.end() ? LiveParticipantPtr() : found->second;
    const bool present = item->GetInAudio() || item->GetInText();
    if (!p) {
        if (!present) return;
        p = LiveParticipant::Create(item->GetIdentity(), false, false, false, false, false, false, false, false, false,
                                    50, 0.0, HalynSystem::String(), item->GetSessionAuthorizationRole(),
                                    item->GetHasSpokenWhileMutedCodes(), item->GetIsAnonymousLogin());
        m_participants.insert(key, p);
        if (auto *e = FindEventHandler(m_added, session)) e->RaiseEvent(self, ParticipantAddedEvent::Create(p));
    }
    const bool textChanged = p->SetHasText(item->GetInText());
    const bool audioChanged = p->SetHasAudio(item->GetInAudio());
    const bool leaving = (textChanged || audioChanged) && !p->GetHasAudio() && !p->GetHasText();
    bool changed = textChanged | audioChanged;
    changed |= p->SetIsAudioModeratorMuted(item->GetModeratorMutedAudio());
    changed |= p->SetIsTextModeratorMuted(item->GetModeratorMutedText());
    changed |= p->SetIsAudioMutedForMe(item->GetLocallyMutedAudio());
    changed |= p->SetIsTextMutedForMe(item->GetLocallyMutedText());
    changed |= p->SetEnergy(item->GetEnergy());
    changed |= p->SetIsSpeaking(item->GetIsSpeaking());
    changed |= p->SetVolume(item->GetVolume());
    changed |= p->SetSessionAuthorizationRole(item->GetSessionAuthorizationRole());
    changed |= p->SetHasSpokenWhileMutedCodes(item->GetHasSpokenWhileMutedCodes());
    if (changed)
        if (auto *e = FindEventHandler(m_updated, session)) e->RaiseEvent(self, ParticipantUpdatedEvent::Create(*p));
    if (p->SetHandRaised(item->GetHandRaised()))
        if (auto *e = FindEventHandler(m_handRaised, session))
            e->RaiseEvent(self, ParticipantHandRaisedStateChangedEvent::Create(p->GetUri(), p->GetHandRaised()));
    if (p->SetIsTyping(item->GetTyping()))
        if (auto *e = FindEventHandler(m_typing, session))
            e->RaiseEvent(self, ParticipantTypingStateChangedEvent::Create(p->GetUri(), p->GetIsTyping()));
    if (leaving) {
        const ParticipantRemovedReason reason = RemovedReason(item->GetLeftAudioReason());
        m_participants.erase(key);
        if (auto *e = FindEventHandler(m_removed, session))
            e->RaiseEvent(self, ParticipantRemovedEvent::Create(p->GetIdentity(), reason));
    }
}

SmartPtr<ParticipantBase> VoiceProcessorProxy::GetParticipant(const SipUri &session, const SipUri &user) const {
    auto i = m_participants.find(ParticipantKey(session, user));
    return i == m_participants.end() ? SmartPtr<ParticipantBase>() : SmartPtr<ParticipantBase>(i->second);
}

VoiceProcessorProxy::Users VoiceProcessorProxy::GetParticipants(const SipUri &session) const {
    Users users;
    for (auto &entry : m_participants)
        if (entry.first.first == session) users.insert(entry.second->GetUri());
    return users;
}

void VoiceProcessorProxy::RemoveAllParticipantsFromChannelInProxy(const SipUri &channel) {
    const HalynSystem::String text = channel.GetFullUri(false);
    HalynSystem::Vector<ParticipantKey> gone;
    for (auto &entry : m_participants)
        if (entry.first.first.GetFullUri(false) == text) gone.push_back(entry.first);
    for (const ParticipantKey &k : gone) m_participants.erase(k);
}

}  // namespace HalynClient
