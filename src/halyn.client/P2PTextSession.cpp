#include "halyn.client/P2PTextSession.h"

#include "halyn.client/Header.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

P2PTextSessionPtr P2PTextSession::Create(const SipIncomingEventBrokerPtr &broker, const SipFrom &localIdentity,
                                         const SipFrom &remoteIdentity, const HnSessionId &sessionId) {
    P2PTextSessionPtr t = P2PTextSessionPtr::FromNew(new P2PTextSession());
    t->m_eventBroker = broker;
    t->m_localIdentity = localIdentity;
    t->m_remoteIdentity = remoteIdentity;
    t->m_sessionId = sessionId;
    return t;
}

P2PTextSession::~P2PTextSession() {}

String P2PTextSession::ToString() const {
    HalynSystem::StringStream s;
    s << HalynSystem::SharedStaObject::ToString().c_str() << " m_internalState=" << m_internalState
      << " m_state=" << static_cast<uint32_t>(m_state) << " m_sessionId=" << m_sessionId.GetValue().c_str()
      << " m_localIdentity=" << m_localIdentity.ToString().c_str()
      << " m_remoteIdentity=" << m_remoteIdentity.ToString().c_str()
      << " m_me=" << (m_me ? m_me->ToString().c_str() : "") << " m_you=" << (m_you ? m_you->ToString().c_str() : "");
    return s.str();
}

void P2PTextSession::SetState(P2PTextSessionState state) {
    m_state = state;
    m_eventStateChanged.RaiseEvent(P2PTextSessionPtr(this), StateEvent::Create(state, VoidMethodResult(0), ""));
}

SipHeaders P2PTextSession::SessionHeaders(bool standard) const {
    SipHeaders headers;
    if (standard && m_eventBroker) headers = m_eventBroker->GetStandardHeaders();
    return headers;
}

void P2PTextSession::MakeParticipants(const SipFrom &you) {
    m_me = P2PTextSessionParticipant::Create(m_localIdentity);
    m_eventParticipantAdded.PostEvent(P2PTextSessionPtr(this), m_me);
    m_you = P2PTextSessionParticipant::Create(you);
    m_eventParticipantAdded.PostEvent(P2PTextSessionPtr(this), m_you);
}

VoidMethodResult P2PTextSession::Connect() {
    if (m_state != P2PTextSessionStateDisconnected) return VoidMethodResult(HalynSystem::kErrorInvalidState);
    SetState(P2PTextSessionStateConnecting);
    SetState(P2PTextSessionStateConnected);
    MakeParticipants(m_remoteIdentity);
    m_internalState = 0;
    return VoidMethodResult(0);
}

P2PTextSession::BeginResult P2PTextSession::BeginSendSipMessage(const String &contentType, const String &content,
                                                                const AsyncCallbackPtr &callback,
                                                                const HalynSystem::SharedStaObjectPtr &state) {
    if (m_state != P2PTextSessionStateConnected || !m_eventBroker || !m_eventBroker->GetRegistration() || !m_you)
        return VoidMethodResult(HalynSystem::kErrorInvalidState);
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    SipHeaders headers = SessionHeaders(true);
    Header::AddHnSessionId(headers, m_sessionId);
    Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
    BeginResult sent = m_eventBroker->GetRegistration()->BeginSendSipMessage(
        m_you->GetIdentity().GetUri(), contentType, content, headers,
        Bind(this, &P2PTextSession::OnRegistrationSendSipMessageCompleted), result);
    if (sent.Failed()) {
        HN_CHECK(false, "m_eventBroker->GetRegistration()->BeginSendSipMessage() succeeded");
        result->SetException(sent.GetError(), false);
        return BeginResult(result);
    }
    // Only a MESSAGE the SIP layer took has a completion to undo this.
    if (m_internalState == 0) m_internalState = 1;
    return BeginResult(result);
}

void P2PTextSession::OnRegistrationSendSipMessageCompleted(const AsyncResultPtr &ar) {
    AsyncResultPtr result(ar->GetState());
    uint32_t e = m_eventBroker && m_eventBroker->GetRegistration()
                     ? m_eventBroker->GetRegistration()->EndSendSipMessage(ar).GetError()
                     : ar->GetException();
    if (e != 0) {
        if (m_internalState == 1) m_internalState = 0;
        if (result) result->SetException(e, false);
        return;
    }
    if (m_internalState == 1) m_internalState = 2;
    if (result) result->SetComplete(false);
}

VoidMethodResult P2PTextSession::EndSendSipMessage(const AsyncResultPtr &result) { return result->GetException(); }

VoidMethodResult P2PTextSession::SetTyping(bool typing) {
    if (!m_me || m_me->GetIsTyping() == typing) return VoidMethodResult(0);
    m_me->SetIsTyping(typing);
    if (m_internalState < 2 || m_internalState > 4 || !m_eventBroker || !m_eventBroker->GetRegistration() || !m_you)
        return VoidMethodResult(0);
    SipHeaders headers = SessionHeaders(true);
    Header::AddHnNotification(headers, typing, false);
    Header::AddHnSessionId(headers, m_sessionId);
    Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
    BeginResult sent = m_eventBroker->GetRegistration()->BeginSendSipMessage(
        m_you->GetIdentity().GetUri(), String(), String(), headers,
        Bind(this, &P2PTextSession::OnNotificationMessageSent), nullptr);
    return VoidMethodResult(sent.GetError());
}

void P2PTextSession::OnNotificationMessageSent(const AsyncResultPtr &ar) {
    uint32_t e = m_eventBroker && m_eventBroker->GetRegistration()
                     ? m_eventBroker->GetRegistration()->EndSendSipMessage(ar).GetError()
                     : ar->GetException();
    if (e != 0) HN_LOG_ERROR("typing notification failed - " << ToString().c_str() << ", " << e);
}

VoidMethodResult P2PTextSession::Disconnect() {
    if (m_state == P2PTextSessionStateDisconnected || m_state == P2PTextSessionStateDisconnecting)
        return VoidMethodResult(HalynSystem::kErrorInvalidState);
    DisconnectInternal();
    return VoidMethodResult(0);
}

void P2PTextSession::DisconnectInternal() {
    if (m_internalState == 5) return;
    if (m_internalState == 0) {
        FinishDisconnect(true);
        return;
    }
    SipHeaders headers;
    Header::AddHnSessionId(headers, m_sessionId);
    Header::AddHnAliasUserName(headers, m_localIdentity.GetAliasUserNameCanonical());
    Header::AddHnEndText(headers);
    m_internalState = 5;
    SetState(P2PTextSessionStateDisconnecting);
    BeginResult sent{VoidMethodResult(HalynSystem::kErrorInvalidState)};
    if (m_eventBroker && m_eventBroker->GetRegistration() && m_you)
        sent = m_eventBroker->GetRegistration()->BeginSendSipMessage(
            m_you->GetIdentity().GetUri(), String("text/text"), String(), headers,
            Bind(this, &P2PTextSession::OnDisconnectMessageSent), nullptr);
    if (sent.Failed()) {
        HN_CHECK(false, "m_eventBroker->GetRegistration()->BeginSendSipMessage() succeeded");
        FinishDisconnect(true);
    }
}

void P2PTextSession::OnDisconnectMessageSent(const AsyncResultPtr &ar) {
    uint32_t e = m_eventBroker && m_eventBroker->GetRegistration()
                     ? m_eventBroker->GetRegistration()->EndSendSipMessage(ar).GetError()
                     : ar->GetException();
    if (e != 0)
        HN_LOG_ERROR("m_eventBroker->GetRegistration()->EndSendSipMessage(ar) failed - "
                     << ToString().c_str() << ", " << (m_me ? m_me->ToString().c_str() : "") << ", "
                     << (m_you ? m_you->ToString().c_str() : "") << ", " << m_sessionId.GetValue().c_str());
    FinishDisconnect(true);
}

// raise: the local side ended the chat (removals raised at once); the
// peer's end of text posts them after the state changes.
void P2PTextSession::FinishDisconnect(bool raise) {
    P2PTextSessionPtr self(this);
    if (raise) {
        if (m_you) m_eventParticipantRemoved.RaiseEvent(self, m_you);
        if (m_me) m_eventParticipantRemoved.RaiseEvent(self, m_me);
        m_internalState = 0;
        SetState(P2PTextSessionStateDisconnected);
        return;
    }
    if (m_you) m_eventParticipantRemoved.PostEvent(self, m_you);
    if (m_me) m_eventParticipantRemoved.PostEvent(self, m_me);
    SetState(P2PTextSessionStateDisconnecting);
    SetState(P2PTextSessionStateDisconnected);
    m_internalState = 0;
}

bool P2PTextSession::IsChatOpener(const HalynSip::IncomingMessageEventPtr &m) {
    if (!m) return false;
    const SipHeaders &h = m->GetAdditionalHeaders();
    return !Header::GetHnEndText(h) && !m->GetContentType().empty() && !m->GetContent().empty() &&
           !Header::GetTypingNotification(h).HasValue() && !Header::GetHnSessionId(h).IsEmpty();
}

bool P2PTextSession::CanStartNewSession(const HalynSip::IncomingMessageEventPtr &message) {
    return IsChatOpener(message);
}

VoidMethodResult P2PTextSession::HandleInitialIncomingSipMessage(const MessageArgs &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!IsChatOpener(m) || Header::GetHnSessionId(m->GetAdditionalHeaders()) != m_sessionId)
        return VoidMethodResult(HalynSystem::kErrorNoReason);
    SetState(P2PTextSessionStateConnecting);
    SetState(P2PTextSessionStateConnected);
    SipFrom you = m->GetFrom();
    you.SetAliasUserName(Header::GetAliasUserName(m->GetAdditionalHeaders()));
    MakeParticipants(you);
    m_eventIncomingMessage.PostEvent(P2PTextSessionPtr(this),
                                     IncomingMessageEvent::Create(m->GetFrom(), m->GetContentType(), m->GetContent()));
    m_internalState = 4;
    return VoidMethodResult(0);
}

void P2PTextSession::OnIncomingMessage(const MessageArgs &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return;
    const SipHeaders &h = m->GetAdditionalHeaders();
    HalynSystem::Nullable<bool> typing = Header::GetTypingNotification(h);
    if (typing.HasValue()) {
        bool now = typing.GetValue();
        if (m_you && m_you->SetIsTyping(now))
            m_eventTypingStateChanged.PostEvent(P2PTextSessionPtr(this),
                                                HalynSystem::PropertyChangedEvent<bool>::Create(!now, now));
        return;
    }
    if (Header::GetHnEndText(h)) {
        FinishDisconnect(false);
        return;
    }
    m_eventIncomingMessage.PostEvent(P2PTextSessionPtr(this),
                                     IncomingMessageEvent::Create(m->GetFrom(), m->GetContentType(), m->GetContent()));
}

}  // namespace HalynClient
