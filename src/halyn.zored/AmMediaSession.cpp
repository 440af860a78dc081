#include "halyn.zored/AmMediaSession.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "halyn.client/voice/RtpGlue.h"
#include "halyn.client/voice/RtpHandover.h"
#include "halyn.core/ZoRedStats.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Log.h"
#include "halyn.zored/AmEvents.h"
#include "halyn.zored/AmProvider.h"
#include "halyn.zored/Conversions.h"
#include "zored/src/zored.h"

using HalynSip::SessionState;
using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSip::SipTo;
using HalynSystem::ArgList;
using HalynSystem::AsyncResultPtr;
using HalynSystem::DateTime;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::kErrorBannedFromChannel;
using HalynSystem::kErrorCallEndedByServer;
using HalynSystem::kErrorCallEndedClientTimeout;
using HalynSystem::kErrorCallEndedNoRtp;
using HalynSystem::kErrorInvalidState;
using HalynSystem::kErrorKickedFromChannel;
using HalynSystem::kErrorNoSessionPorts;
using HalynSystem::kErrorTooManyCalls;
using HalynSystem::LogTrcFacad;
using HalynSystem::LogTrcGet;
using HalynSystem::LogTrcLife;
using HalynSystem::LogTrcMajor;
using HalynSystem::LogTrcMinor;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynZoRed {

namespace {

time_t Deadline() { return time(nullptr) + 10; }

void MediaStart(void *userData, void *rtpSession, void *rtpProfile, const char *mimeType, uint32_t availableCodecs) {
    static_cast<AmMediaSession *>(userData)->SessionStart(rtpSession, rtpProfile, mimeType,
                                                          static_cast<int>(availableCodecs));
}

void MediaStop(void *userData) { static_cast<AmMediaSession *>(userData)->SessionStop(); }

const am_media_callbacks_t s_am_imedia = {&MediaStart, &MediaStop};

bool IsMethod(const osip_message_t *message, const char *method) {
    return message != nullptr && message->sip_method != nullptr && strcmp(message->sip_method, method) == 0;
}

String FirstBody(const osip_message_t *message) {
    if (message == nullptr) return String();
    osip_body_t *body = nullptr;
    if (osip_message_get_body(message, 0, &body) < 0 || body == nullptr || body->body == nullptr) return String();
    return String(body->body, body->length);
}

const char *ReasonOf(const osip_message_t *response) {
    return response != nullptr && response->reason_phrase != nullptr ? response->reason_phrase : "";
}

bool TerminationsPrevented() {
    const char *value = getenv("HALYN_PREVENT_SIP_TERMINATIONS");
    return value != nullptr && value[0] != '\0';
}

}  // namespace

SmartPtr<AmMediaSession> AmMediaSession::Create(const HalynSip::SipProxy &proxy, const SipFrom &from, const SipTo &to,
                                                int cid, int did, int tid, SessionState state, const String &callId) {
    HN_TRACE_ENTRY(LogTrcFacad, HN_ARG(cid), HN_ARG(did), HN_ARG(tid));
    return SmartPtr<AmMediaSession>::FromNew(new AmMediaSession(proxy, from, to, cid, did, tid, state, callId));
}

AmMediaSession::AmMediaSession(const HalynSip::SipProxy &proxy, const SipFrom &from, const SipTo &to, int cid, int did,
                               int tid, SessionState state, const String &callId)
    : m_to(to),
      m_from(from),
      m_state(state),
      m_proxy(proxy),
      m_isOutbound(cid == 0),
      m_cid(cid),
      m_tid(tid),
      m_did(did),
      m_dtmfEnabled(false),
      m_authChallenges(0),
      m_callId(callId),
      m_connectedCount(0),
      m_sessionStarted(false),
      m_callEndStatusCode(0),
      m_destroying(false) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(cid));
}

AmMediaSession::~AmMediaSession() {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(m_cid));
    m_destroying = true;
    VoidMethodResult vmr = Terminate(0, true);
    if (vmr.Failed()) HN_LOG_ERROR(ArgList(HN_NAMED_ARG("vmr.GetResult()", vmr.GetResult())));
    CompleteAllMessages(487);
}

SipFrom AmMediaSession::GetFrom() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_from;
}

SipTo AmMediaSession::GetTo() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_to;
}

SessionState AmMediaSession::GetState() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_state;
}

int AmMediaSession::GetCid() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_cid;
}

int AmMediaSession::GetTid() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_tid;
}

int AmMediaSession::GetDid() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("cid", m_cid));
    return m_did;
}

VoidMethodResult AmMediaSession::SendDTMF(HalynSip::dtmf_value) const {
    if (m_state == HalynSip::SessionStateConnected && m_dtmfEnabled) return VoidMethodResult();
    return VoidMethodResult(kErrorInvalidState);
}

VoidMethodResult AmMediaSession::Call(const HalynSystem::MessageHandlerId &voiceProcessor, const SipHeaders &headers,
                                      const HalynSip::SdpLines &sdpLines, uint32_t jitterCompensation,
                                      bool compactHeaders) {
    HN_TRACE(LogTrcMajor, HN_ARG(jitterCompensation), HN_ARG(compactHeaders));
    if (m_state != HalynSip::SessionStateDisconnected) return VoidMethodResult(kErrorInvalidState);
    MethodResult<osip_list_t *> list = ConvertFromSipHeaders(headers);
    if (list.Failed()) return VoidMethodResult(list.GetError());
    String sdp;
    for (size_t i = 0; i < sdpLines.size(); ++i) sdp += sdpLines.at(i) + "\r\n";
    int rc = am_session_start(m_from.ToString().c_str(), m_to.GetValue().c_str(), m_proxy.GetProxyName().c_str(),
                              nullptr, list.GetValue(), sdp.c_str(), &s_am_imedia, this,
                              static_cast<int>(jitterCompensation), compactHeaders ? 1 : 0, Deadline());
    FreeConvertedHeaders(list.GetValue());
    if (rc > 0) {
        m_cid = rc;
        SetSessionState(HalynSip::SessionStateConnecting, 0, nullptr);
        m_voiceProcessor = HalynSystem::ObjectProxy::Create<HalynClient::VoiceProcessor>(voiceProcessor, false);
        return VoidMethodResult();
    }
    if (rc == -3) return VoidMethodResult(kErrorTooManyCalls);
    if (rc == -2 || rc == 0) return VoidMethodResult(kErrorNoSessionPorts);
    return VoidMethodResult(static_cast<uint32_t>(rc));
}

VoidMethodResult AmMediaSession::Answer(const HalynSystem::MessageHandlerId &voiceProcessor, const SipHeaders &headers,
                                        uint32_t jitterCompensation, uint32_t code) {
    HN_TRACE(LogTrcMajor, HN_ARG(code));
    if (m_state != HalynSip::SessionStateIncoming) return VoidMethodResult(kErrorInvalidState);
    MethodResult<osip_list_t *> list = ConvertFromSipHeaders(headers);
    if (list.Failed()) return VoidMethodResult(list.GetError());
    bool accept = code >= 200 && code <= 299;
    // The media starts inside the answer, so the processor must be bound first.
    if (accept) m_voiceProcessor = HalynSystem::ObjectProxy::Create<HalynClient::VoiceProcessor>(voiceProcessor, false);
    int rc = am_session_answer(m_tid, m_did, static_cast<int>(code), accept ? 1 : 0, list.GetValue(), &s_am_imedia,
                               this, static_cast<int>(jitterCompensation), nullptr, Deadline());
    FreeConvertedHeaders(list.GetValue());
    if (rc != 0) {
        m_voiceProcessor = HalynSystem::ObjectProxyPtr();
        return VoidMethodResult(static_cast<uint32_t>(rc));
    }
    SetSessionState(code == 180 ? HalynSip::SessionStateRinging : HalynSip::SessionStateConnecting, 0, nullptr);
    return VoidMethodResult();
}

VoidMethodResult AmMediaSession::Terminate(uint32_t reasonCode, bool finishNow) {
    HN_TRACE(LogTrcMajor, HN_ARG(reasonCode), HN_ARG(finishNow));
    am_session_stop_callbacks(this);
    if (TerminationsPrevented()) {
        SetSessionState(HalynSip::SessionStateDisconnecting, 0, nullptr);
        return VoidMethodResult();
    }
    if (m_state == HalynSip::SessionStateDisconnected || m_state == HalynSip::SessionStateDisconnecting) {
        return VoidMethodResult();
    }
    bool failed = false;
    if (m_state == HalynSip::SessionStateIncoming) {
        int code = reasonCode == 0 ? 603 : static_cast<int>(reasonCode);
        int result = am_session_answer(m_tid, m_did, code, 0, nullptr, nullptr, nullptr, 0, nullptr, Deadline());
        if (result != 0) {
            HN_LOG_ERROR("am_session_answer() returned " << result);
            failed = true;
        }
    } else {
        int code = reasonCode == 0 ? 200 : static_cast<int>(reasonCode);
        int result = am_session_stop(m_cid, m_did, code);
        if (result != 0 && m_did != 0) {
            HN_LOG_ERROR("am_session_stop(m_cid=" << m_cid << ",m_did=" << m_did << ",reason=" << code << ") returned "
                                                  << result);
            failed = true;
        }
    }
    SetSessionState(HalynSip::SessionStateDisconnecting, 0, nullptr);
    if (finishNow || failed) SetSessionState(HalynSip::SessionStateDisconnected, 0, nullptr);
    return VoidMethodResult();
}

void AmMediaSession::EnterState(SessionState state) {
    if (state == HalynSip::SessionStateConnected) {
        m_connectTime = DateTime::GetTickCount();
        HalynSystem::AddStat<uint64_t>(g_stats, StatConnectedCalls, 1);
        ++m_connectedCount;
    } else if (state == HalynSip::SessionStateDisconnected) {
        if (m_connectedCount != 0) {
            m_disconnectTime = DateTime::GetTickCount();
            HalynSystem::SampleStat(g_stats, StatCallDuration,
                                    static_cast<double>((m_disconnectTime - m_connectTime).GetTotalMilliseconds()));
            --m_connectedCount;
            HalynSystem::AddStat<uint64_t>(g_stats, StatConnectedCalls, static_cast<uint64_t>(-1));
        }
        m_cid = 0;
        m_did = 0;
    }
    m_state = state;
    m_authChallenges = 0;
    // Nothing more goes in this dialog: nobody waits for ever.
    if (state == HalynSip::SessionStateDisconnected) CompleteAllMessages(487);
}

void AmMediaSession::SetSessionState(SessionState state, int statusCode, const char *statusText) {
    HN_TRACE_ENTRY(HalynSystem::LogTrcSet, HN_NAMED_ARG("state", static_cast<uint32_t>(state)), HN_ARG(statusCode));
    if (state == m_state) return;
    EnterState(state);
    if (statusCode == 200) {
        statusCode = 0;
        statusText = nullptr;
    }
    if (m_destroying) return;
    HalynSip::SessionStateChangedEventPtr event;
    if (statusCode != 0 || (statusText != nullptr && statusText[0] != '\0')) {
        event = HalynSip::SessionStateChangedEvent::Create(state, VoidMethodResult(static_cast<uint32_t>(statusCode)),
                                                           statusText != nullptr ? statusText : "");
    } else {
        event = HalynSip::SessionStateChangedEvent::Create(state, VoidMethodResult(m_callEndStatusCode),
                                                           m_callEndStatusText.c_str());
    }
    _EventSessionStateChanged().PostEvent(HalynSip::SessionPtr(this), event);
}

void AmMediaSession::SetSessionStateConnected(const String &contentType, const String &content) {
    if (m_state == HalynSip::SessionStateConnected) return;
    EnterState(HalynSip::SessionStateConnected);
    if (m_destroying) return;
    _EventSessionStateChanged().PostEvent(
        HalynSip::SessionPtr(this),
        HalynSip::SessionStateChangedEvent::Create(HalynSip::SessionStateConnected, contentType, content));
}

void AmMediaSession::SetCallEndStatus(int statusCode, const char *statusText) {
    m_callEndStatusCode = static_cast<uint32_t>(statusCode);
    m_callEndStatusText = statusText != nullptr ? statusText : "";
}

void AmMediaSession::DispatchEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("type", static_cast<int>(event.type)));
    const osip_message_t *response = event.response;
    if (m_callId.empty() && response != nullptr && response->call_id != nullptr &&
        response->call_id->number != nullptr) {
        m_callId = response->call_id->number;
        if (response->call_id->host != nullptr) m_callId += String("@") + response->call_id->host;
    }
    switch (event.type) {
    case EXOSIP_CALL_PROCEEDING:
        return;
    case EXOSIP_CALL_RINGING:
        DispatchCallRinging(event);
        return;
    case EXOSIP_CALL_ANSWERED:
        DispatchCallAnswered(event);
        return;
    case EXOSIP_CALL_REQUESTFAILURE:
    case EXOSIP_CALL_SERVERFAILURE:
    case EXOSIP_CALL_GLOBALFAILURE:
        DispatchCallError(event);
        return;
    case EXOSIP_CALL_ACK:
        DispatchCallAck(event);
        return;
    case EXOSIP_CALL_TIMEOUT:
        SetSessionState(HalynSip::SessionStateDisconnected, static_cast<int>(kErrorCallEndedClientTimeout),
                        "Call Timeout");
        return;
    case EXOSIP_CALL_MESSAGE_NEW:
        if (IsMethod(event.request, "BYE")) {
            DispatchByeNew(event);
        } else {
            DispatchMessageNew(event);
        }
        return;
    case EXOSIP_CALL_MESSAGE_ANSWERED:
        if (IsMethod(event.request, "BYE")) {
            DispatchCallClosed(event);
        } else {
            DispatchMessageAnswered(event);
        }
        return;
    case EXOSIP_CALL_MESSAGE_REDIRECTED:
        // Not followed: the sender hears the redirection's code.
        if (!IsMethod(event.request, "BYE")) {
            DispatchMessageError(event, 487);
            return;
        }
        break;
    case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
    case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
    case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
        DispatchMessageError(event, 487);
        return;
    case EXOSIP_CALL_CLOSED:
    case EXOSIP_CALL_RELEASED:
        DispatchCallClosed(event);
        return;
    default:
        break;
    }
    HN_LOG_WARNING("Unhandled Sip Event");
    HN_LOG_WARNING(ArgList(HN_NAMED_ARG("HalynZoRed::ToString(evt)", HalynZoRed::ToString(event))));
}

void AmMediaSession::DispatchCallRinging(const eXosip_event_t &event) {
    if (m_state == HalynSip::SessionStateDisconnected || m_state == HalynSip::SessionStateDisconnecting) return;
    const osip_message_t *response = event.response;
    if (response == nullptr) return;
    if (response->to != nullptr && response->to->displayname != nullptr && response->to->displayname[0] != '\0') {
        m_to.SetDisplayName(response->to->displayname);
    }
    SetSessionState(HalynSip::SessionStateRinging, response->status_code, ReasonOf(response));
}

void AmMediaSession::DispatchCallAnswered(const eXosip_event_t &event) {
    String content = FirstBody(event.response);
    am_call_t *call = _am_calls_find_audio_connection(-2, event.did, Deadline());
    m_tag = String(call != nullptr && call->local_tag != nullptr && call->local_tag->gvalue != nullptr
                       ? call->local_tag->gvalue
                       : "");
    m_did = event.did;
    if (m_state == HalynSip::SessionStateDisconnected || m_state == HalynSip::SessionStateDisconnecting) {
        // Terminated before the answer came: the answer's dialog ends here.
        int result = am_session_stop(m_cid, m_did, 200);
        if (result == 0) {
            SetSessionState(HalynSip::SessionStateDisconnected, 0, nullptr);
        } else {
            HN_LOG_ERROR("am_session_stop failed"
                         << ArgList(HN_NAMED_ARG("result", result), HN_NAMED_ARG("m_cid", m_cid),
                                    HN_NAMED_ARG("m_did", m_did)));
        }
        return;
    }
    SetSessionStateConnected(String(), content);
}

void AmMediaSession::DispatchCallError(const eXosip_event_t &event) {
    const osip_message_t *response = event.response;
    int status = response != nullptr ? response->status_code : 0;
    if (status == 401 || status == 407) {
        ++m_authChallenges;
        // The agent sends the INVITE again with credentials.
        if (m_authChallenges < 2) return;
    }
    SetSessionState(HalynSip::SessionStateDisconnected, status, ReasonOf(response));
}

void AmMediaSession::DispatchCallAck(const eXosip_event_t &event) {
    SetSessionStateConnected(String(), FirstBody(event.response));
}

void AmMediaSession::DispatchCallClosed(const eXosip_event_t &event) {
    if (event.response != nullptr && m_callEndStatusCode == 0) {
        SetSessionState(HalynSip::SessionStateDisconnected, event.response->status_code, ReasonOf(event.response));
        return;
    }
    SetSessionState(HalynSip::SessionStateDisconnected, static_cast<int>(m_callEndStatusCode),
                    m_callEndStatusText.empty() ? nullptr : m_callEndStatusText.c_str());
}

void AmMediaSession::DispatchByeNew(const eXosip_event_t &event) {
    am_session_answer_request(event.tid, event.did, 200);
    uint32_t status = kErrorCallEndedByServer;
    String text;
    osip_header_t *header = nullptr;
    if (event.request != nullptr && osip_message_header_get_byname(event.request, "Hnreason", 0, &header) >= 0 &&
        header != nullptr && header->hvalue != nullptr && header->hvalue[0] != '\0') {
        if (strcasecmp(header->hvalue, "timeout") == 0) {
            status = kErrorCallEndedNoRtp;
        } else if (strcasecmp(header->hvalue, "ban") == 0) {
            status = kErrorBannedFromChannel;
        } else if (strcasecmp(header->hvalue, "kick") == 0) {
            status = kErrorKickedFromChannel;
        } else {
            text = header->hvalue;
        }
    }
    SetCallEndStatus(static_cast<int>(status), text.c_str());
    SetSessionState(HalynSip::SessionStateDisconnecting, static_cast<int>(status),
                    text.empty() ? nullptr : text.c_str());
}

int AmMediaSession::SessionStart(void *rtpSession, void *rtpProfile, const char *mimeType, int availableCodecs) {
    if (!HN_CHECK(!m_sessionStarted, "!m_sessionStarted")) {
        // The processor keeps the first pair; this one would leak.
        HalynClient::free_rtp_items(rtpSession, rtpProfile);
        return 0;
    }
    m_sessionStarted = true;
    AsyncResultPtr sent;
    if (m_voiceProcessor) {
        sent = HalynClient::HandOverRtpSession(*m_voiceProcessor, rtpSession, rtpProfile,
                                               String(mimeType != nullptr ? mimeType : ""), availableCodecs);
    }
    if (!sent || (sent->GetIsCompleted() && sent->GetException() != 0)) {
        // Nobody takes this pair: it would leak with its sockets.
        HalynClient::free_rtp_items(rtpSession, rtpProfile);
    }
    return 0;
}

int AmMediaSession::SessionStop() {
    if (!HN_CHECK(m_sessionStarted, "m_sessionStarted")) return 0;
    m_sessionStarted = false;
    if (m_voiceProcessor) {
        HalynClient::EndRtpSession(*m_voiceProcessor);
    }
    return 0;
}

MethodResult<AsyncResultPtr> AmMediaSession::BeginSendSipMessage(const String &contentType, const String &content,
                                                                 const SipHeaders &headers,
                                                                 const HalynSystem::AsyncCallbackPtr &callback,
                                                                 const HalynSystem::SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_ARG(contentType));
    if (m_state != HalynSip::SessionStateConnected) return MethodResult<AsyncResultPtr>::FromError(kErrorInvalidState);
    if (!contentType.empty() && !HalynSip::IsSendableContentType(contentType)) {
        return MethodResult<AsyncResultPtr>::FromError(kErrorBadHeaderOrContentType);
    }
    if (CheckSipHeaders(headers).Failed()) return MethodResult<AsyncResultPtr>::FromError(kErrorBadHeaderOrContentType);
    MessageResult result =
        HalynSystem::ArRpcV<HalynSip::SipMessageId>::Create(HalynSip::SipMessageId(), callback, state);
    m_messageQueue.push_back(SipMessageCmd{contentType, content, headers, result});
    if (m_pendingMessage) return MethodResult<AsyncResultPtr>(AsyncResultPtr(result));
    return SendNextMessage();
}

VoidMethodResult AmMediaSession::EndSendSipMessage(const AsyncResultPtr &result) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("completed", result ? result->GetIsCompleted() : false));
    if (!result) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->GetException());
}

MethodResult<AsyncResultPtr> AmMediaSession::SendNextMessage() {
    if (m_messageQueue.empty() || m_pendingMessage) return MethodResult<AsyncResultPtr>();
    SipMessageCmd cmd = m_messageQueue.at(0);
    m_messageQueue.erase(m_messageQueue.begin());
    ExoSipAutoLock lock;
    osip_message_t *request = nullptr;
    int rc = eXosip_call_build_request(m_did, "MESSAGE", &request);
    if (rc != 0 || request == nullptr)
        return MethodResult<AsyncResultPtr>::FromError(static_cast<uint32_t>(rc == 0 ? -1 : rc));
    if (!m_from.GetDisplayName().empty() && request->from != nullptr) {
        osip_free(request->from->displayname);
        request->from->displayname = osip_strdup(m_from.GetEscapedAndQuotedDisplayName().c_str());
    }
    rc = osip_message_set_content_type(request, cmd.contentType.empty() ? "text/plain" : cmd.contentType.c_str());
    if (rc != 0) {
        osip_message_free(request);
        return MethodResult<AsyncResultPtr>::FromError(rc == -5 ? kErrorBadHeaderOrContentType
                                                                : static_cast<uint32_t>(rc));
    }
    rc = cmd.content.empty() ? osip_message_set_body(request, " ", 1)
                             : osip_message_set_body(request, cmd.content.c_str(), cmd.content.size());
    if (rc != 0) {
        osip_message_free(request);
        return MethodResult<AsyncResultPtr>::FromError(static_cast<uint32_t>(rc));
    }
    VoidMethodResult added = AddCustomSipHeaders(cmd.headers, request);
    if (added.Failed()) {
        osip_message_free(request);
        return MethodResult<AsyncResultPtr>::FromError(added.GetError());
    }
    String cseq(request->cseq != nullptr && request->cseq->number != nullptr ? request->cseq->number : "");
    rc = eXosip_call_send_request(m_did, request);
    if (rc < 0) return MethodResult<AsyncResultPtr>::FromError(static_cast<uint32_t>(rc));
    cmd.result->SetRequest(HalynSip::SipMessageId(cseq));
    m_pendingId = HalynSip::SipMessageId(cseq);
    m_pendingMessage = cmd.result;
    return MethodResult<AsyncResultPtr>(AsyncResultPtr(cmd.result));
}

void AmMediaSession::SendQueuedMessages() {
    while (!m_messageQueue.empty() && !m_pendingMessage) {
        MessageResult next = m_messageQueue.at(0).result;
        MethodResult<AsyncResultPtr> sent = SendNextMessage();
        if (sent.Failed()) next->SetException(sent.GetError(), false);
    }
}

void AmMediaSession::CompleteAllMessages(uint32_t code) {
    HalynSystem::Vector<MessageResult> results;
    if (m_pendingMessage) results.push_back(m_pendingMessage);
    for (size_t i = 0; i < m_messageQueue.size(); ++i) results.push_back(m_messageQueue.at(i).result);
    m_pendingMessage = MessageResult();
    m_messageQueue.clear();
    // Callbacks may begin new ones; they find the queue already empty.
    for (size_t i = 0; i < results.size(); ++i) results.at(i)->SetException(code, false);
}

void AmMediaSession::DispatchMessageAnswered(const eXosip_event_t &event) {
    const osip_message_t *request = event.request;
    String cseq(request != nullptr && request->cseq != nullptr && request->cseq->number != nullptr
                    ? request->cseq->number
                    : "");
    if (m_pendingMessage && !cseq.empty() && HalynSip::SipMessageId(cseq) == m_pendingId) {
        MessageResult done = m_pendingMessage;
        m_pendingMessage = MessageResult();
        int status = event.response != nullptr ? event.response->status_code : 200;
        if (status == 200) {
            done->SetComplete(false);
        } else {
            done->SetException(static_cast<uint32_t>(status), false);
        }
    }
    SendQueuedMessages();
}

void AmMediaSession::DispatchMessageError(const eXosip_event_t &event, uint32_t noAnswerCode) {
    const osip_message_t *request = event.request;
    if (request == nullptr || request->cseq == nullptr || request->cseq->number == nullptr) return;
    if (m_pendingMessage && HalynSip::SipMessageId(String(request->cseq->number)) == m_pendingId) {
        MessageResult done = m_pendingMessage;
        m_pendingMessage = MessageResult();
        done->SetException(
            event.response != nullptr ? static_cast<uint32_t>(event.response->status_code) : noAnswerCode, false);
    }
    SendQueuedMessages();
}

void AmMediaSession::DispatchMessageNew(const eXosip_event_t &event) {
    const osip_message_t *request = event.request;
    if (request == nullptr) return;
    String contentType;
    char *text = nullptr;
    if (request->content_type != nullptr && osip_content_type_to_str(request->content_type, &text) == 0 &&
        text != nullptr) {
        contentType = text;
    }
    osip_free(text);
    SmartPtr<AmIncomingSessionMessageEvent> incoming = AmIncomingSessionMessageEvent::Create(
        HalynSip::SessionPtr(this), ConvertToSipFrom(request->from), ConvertToSipUri(request->req_uri),
        ConvertToSipUri(request->to), contentType, FirstBody(request), ConvertToSipHeaders(request->headers));
    SmartPtr<AmMediaSession> self(this);
    _EventIncomingSessionMessage().RaiseEvent(HalynSip::SessionPtr(self),
                                              HalynSip::IncomingSessionMessageEventPtr(incoming));
    int retval = am_session_answer_request(event.tid, event.did, static_cast<int>(incoming->GetDisposition()));
    if (retval != 0) {
        HN_LOG_ERROR("am_session_answer_reques failed"
                     << ArgList(HN_NAMED_ARG("this", static_cast<const void *>(this)), HN_ARG(retval)));
    }
}

}  // namespace HalynZoRed
