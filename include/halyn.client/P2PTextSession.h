// The text leg of a one-to-one session: a chat carried as out-of-dialog
// MESSAGEs marked with the session's HnSessionId, so the login's broker
// routes the peer's MESSAGEs back here. Connecting is local bookkeeping;
// the peer opens a chat with its first MESSAGE; the end of a chat is itself
// a MESSAGE ("HnEndText: 1"), typing notifications carry "HnNotification"
// and no body. Command handler's apartment only; no lock.
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.client/P2PParticipant.h"
#include "halyn.client/Participants.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.sip/ScmEvent.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/PropertyChangedEvent.h"

namespace HalynClient {

enum P2PTextSessionState : uint32_t {
    P2PTextSessionStateDisconnected = 0,
    P2PTextSessionStateConnecting = 1,
    P2PTextSessionStateConnected = 2,
    P2PTextSessionStateDisconnecting = 3,
};

class P2PTextSession;
typedef HalynSystem::SmartPtr<P2PTextSession> P2PTextSessionPtr;

class P2PTextSession : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(P2PTextSession, HalynSystem::SharedStaObject)

    typedef HalynSip::ScmEvent<P2PTextSessionState> StateEvent;
    typedef HalynSystem::Event<P2PTextSessionPtr, HalynSystem::SmartPtr<StateEvent>> EventSessionStateChanged;
    typedef HalynSystem::Event<P2PTextSessionPtr, P2PTextSessionParticipantPtr> EventParticipant;
    typedef HalynSystem::Event<P2PTextSessionPtr, HalynSystem::SmartPtr<IncomingMessageEvent>> EventIncomingMessage;
    typedef HalynSystem::Event<P2PTextSessionPtr, HalynSystem::SmartPtr<HalynSystem::PropertyChangedEvent<bool>>>
        EventTypingStateChanged;
    typedef HalynSip::Registration::EventIncomingMessage::args_t MessageArgs;
    typedef HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginResult;

    static P2PTextSessionPtr Create(const SipIncomingEventBrokerPtr &broker, const HalynSip::SipFrom &localIdentity,
                                    const HalynSip::SipFrom &remoteIdentity, const HnSessionId &sessionId);
    ~P2PTextSession() override;

    // 3002 unless Disconnected; no SIP traffic.
    HalynSystem::VoidMethodResult Connect();
    // 3002 when Disconnected or Disconnecting.
    HalynSystem::VoidMethodResult Disconnect();
    // 3002 unless Connected.
    BeginResult BeginSendSipMessage(const HalynSystem::String &contentType, const HalynSystem::String &content,
                                    const HalynSystem::AsyncCallbackPtr &callback,
                                    const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::VoidMethodResult SetTyping(bool typing);
    // 3003 when the MESSAGE does not open a chat with this session's id.
    HalynSystem::VoidMethodResult HandleInitialIncomingSipMessage(const MessageArgs &args);
    void OnIncomingMessage(const MessageArgs &args);
    // Whether an unclaimed MESSAGE may open a new chat: real text with a
    // session id, neither an end of text nor a typing notification.
    static bool CanStartNewSession(const HalynSip::IncomingMessageEventPtr &message);

    P2PTextSessionState GetState() const { return m_state; }
    bool CanDisconnect() const { return m_state == P2PTextSessionStateConnected; }
    const HalynSip::SipFrom &GetLocalIdentity() const { return m_localIdentity; }
    // The peer as the chat names it (its "HnAl" alias once it wrote first).
    HalynSip::SipFrom GetRemoteIdentity() const { return m_you ? m_you->GetIdentity() : m_remoteIdentity; }
    const HnSessionId &GetSessionId() const { return m_sessionId; }
    uint32_t GetInternalState() const { return m_internalState; }

    EventSessionStateChanged &_EventSessionStateChanged() { return m_eventStateChanged; }
    EventParticipant &_EventParticipantAdded() { return m_eventParticipantAdded; }
    EventParticipant &_EventParticipantRemoved() { return m_eventParticipantRemoved; }
    EventIncomingMessage &_EventIncomingMessage() { return m_eventIncomingMessage; }
    EventTypingStateChanged &_EventTypingStateChanged() { return m_eventTypingStateChanged; }

    HalynSystem::String ToString() const override;

private:
    P2PTextSession() {}

    void SetState(P2PTextSessionState state);
    void DisconnectInternal();
    void FinishDisconnect(bool raise);
    void MakeParticipants(const HalynSip::SipFrom &you);
    HalynSip::SipHeaders SessionHeaders(bool standard) const;
    static bool IsChatOpener(const HalynSip::IncomingMessageEventPtr &message);
    void OnRegistrationSendSipMessageCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnNotificationMessageSent(const HalynSystem::AsyncResultPtr &ar);
    void OnDisconnectMessageSent(const HalynSystem::AsyncResultPtr &ar);

    EventSessionStateChanged m_eventStateChanged;
    EventParticipant m_eventParticipantAdded;
    EventParticipant m_eventParticipantRemoved;
    EventIncomingMessage m_eventIncomingMessage;
    EventTypingStateChanged m_eventTypingStateChanged;
    uint32_t m_internalState = 0;
    P2PTextSessionState m_state = P2PTextSessionStateDisconnected;
    SipIncomingEventBrokerPtr m_eventBroker;
    HnSessionId m_sessionId;
    HalynSip::SipFrom m_localIdentity;
    HalynSip::SipFrom m_remoteIdentity;
    P2PTextSessionParticipantPtr m_me;
    P2PTextSessionParticipantPtr m_you;
};

}  // namespace HalynClient
