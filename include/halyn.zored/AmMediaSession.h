// One SIP call of a registration: placed, answered, declined and ended
// through the glue library, its call events turned into the six session
// states, and its RTP session handed to the call's voice processor. Lives on
// the registration's apartment; only the voice processor proxy reaches
// another one.
#pragma once

#include <cstdint>

#include "halyn.sip/Session.h"
#include "halyn.sip/SipMessageId.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Vector.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

struct eXosip_event;
typedef struct eXosip_event eXosip_event_t;

namespace HalynZoRed {

class AmMediaSession : public HalynSip::MediaSession {
    HALYN_CLASS_NAME(AmMediaSession, HalynSip::MediaSession)

    static HalynSystem::SmartPtr<AmMediaSession> Create(const HalynSip::SipProxy &proxy, const HalynSip::SipFrom &from,
                                                        const HalynSip::SipTo &to, int cid, int did, int tid,
                                                        HalynSip::SessionState state,
                                                        const HalynSystem::String &callId);

    bool GetIsOutbound() override { return m_isOutbound; }
    HalynSip::SipFrom GetFrom() override;
    HalynSip::SipTo GetTo() override;
    HalynSip::SessionState GetState() override;
    HalynSystem::VoidMethodResult Terminate(uint32_t reasonCode, bool finishNow) override;
    HalynSystem::VoidMethodResult Answer(const HalynSystem::MessageHandlerId &voiceProcessor,
                                         const HalynSip::SipHeaders &headers, uint32_t jitterCompensation,
                                         uint32_t code) override;
    HalynSystem::VoidMethodResult Call(const HalynSystem::MessageHandlerId &voiceProcessor,
                                       const HalynSip::SipHeaders &headers, const HalynSip::SdpLines &sdpLines,
                                       uint32_t jitterCompensation, bool compactHeaders) override;
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginSendSipMessage(
        const HalynSystem::String &contentType, const HalynSystem::String &content, const HalynSip::SipHeaders &headers,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state) override;
    HalynSystem::VoidMethodResult EndSendSipMessage(const HalynSystem::AsyncResultPtr &result) override;
    HalynSystem::String GetTag() override { return m_tag; }
    // Digits are never sent: always 3002.
    HalynSystem::VoidMethodResult SendDTMF(HalynSip::dtmf_value digit) const override;
    HalynSystem::String GetCallId() override { return m_callId; }
    HalynSip::MediaSessionProperties GetMediaSessionProperties() override { return m_properties; }

    int GetCid() const;
    int GetTid() const;
    int GetDid() const;
    bool GetDtmfEnabled() const { return m_dtmfEnabled; }
    bool GetSessionStarted() const { return m_sessionStarted; }
    std::size_t GetQueuedMessageCount() const { return m_messageQueue.size(); }
    bool HasMessageInFlight() const { return !m_pendingMessage.IsNull(); }

    // One event of this session's call.
    void DispatchEvent(const eXosip_event_t &event);

    // From the glue library, under its lock, on this apartment.
    int SessionStart(void *rtpSession, void *rtpProfile, const char *mimeType, int availableCodecs);
    int SessionStop();

protected:
    AmMediaSession(const HalynSip::SipProxy &proxy, const HalynSip::SipFrom &from, const HalynSip::SipTo &to, int cid,
                   int did, int tid, HalynSip::SessionState state, const HalynSystem::String &callId);
    ~AmMediaSession() override;

private:
    void SetSessionState(HalynSip::SessionState state, int statusCode, const char *statusText);
    void SetSessionStateConnected(const HalynSystem::String &contentType, const HalynSystem::String &content);
    void SetCallEndStatus(int statusCode, const char *statusText);
    // The bookkeeping of entering a state, without the event.
    void EnterState(HalynSip::SessionState state);
    void DispatchCallRinging(const eXosip_event_t &event);
    void DispatchCallAnswered(const eXosip_event_t &event);
    void DispatchCallError(const eXosip_event_t &event);
    void DispatchCallAck(const eXosip_event_t &event);
    void DispatchCallClosed(const eXosip_event_t &event);
    void DispatchMessageNew(const eXosip_event_t &event);
    void DispatchByeNew(const eXosip_event_t &event);
    void DispatchMessageAnswered(const eXosip_event_t &event);
    void DispatchMessageError(const eXosip_event_t &event, uint32_t noAnswerCode);
    typedef HalynSystem::SmartPtr<HalynSystem::ArRpcV<HalynSip::SipMessageId>> MessageResult;
    struct SipMessageCmd {
        HalynSystem::String contentType;
        HalynSystem::String content;
        HalynSip::SipHeaders headers;
        MessageResult result;
    };
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> SendNextMessage();
    // After an answer: the next queued one goes; one that cannot be sent
    // completes with its error and the one after it goes.
    void SendQueuedMessages();
    // Every queued and in-flight MESSAGE completes with code.
    void CompleteAllMessages(uint32_t code);

    HalynSip::SipTo m_to;
    HalynSip::SipFrom m_from;
    HalynSip::SessionState m_state;
    HalynSip::SipProxy m_proxy;
    bool m_isOutbound;
    int m_cid;
    int m_tid;
    int m_did;
    bool m_dtmfEnabled;
    HalynSystem::String m_tag;
    HalynSip::SipMessageId m_pendingId;
    MessageResult m_pendingMessage;
    uint32_t m_authChallenges;
    HalynSystem::Vector<SipMessageCmd> m_messageQueue;
    HalynSip::MediaSessionProperties m_properties;
    HalynSystem::String m_callId;
    HalynSystem::DateTime m_connectTime;
    HalynSystem::DateTime m_disconnectTime;
    uint32_t m_connectedCount;
    HalynSystem::ObjectProxyPtr m_voiceProcessor;
    bool m_sessionStarted;
    uint32_t m_callEndStatusCode;
    HalynSystem::String m_callEndStatusText;
    bool m_destroying;
};

}  // namespace HalynZoRed
