#include "halyn.api/ProxyClient.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "halyn.api/CommandHandler.h"
#include "halyn.api/Logging.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn/hn_api.h"
#include "halyn/hn_api_events.h"
#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"

using HalynSystem::kResultRequestTypeNotSupported;
using HalynSystem::kResultVoiceServiceConnectFailed;
using HalynSystem::kResultVoiceServiceSendFailed;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TcpEndpoint;
using HalynSystem::TcpSocket;

namespace HalynApi {

namespace {
const char kDelimiter[] = "\n\n\n";

std::string CookieOf(const hn_req_base *request) {
    return request && request->cookie ? std::string(request->cookie) : std::string();
}
}  // namespace

bool IsLoopbackHost(const char *host) {
    if (!host || !*host) return false;
    if (strcasecmp(host, "localhost") == 0) return true;
    in_addr v4;
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, host, &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

SmartPtr<ProxyClient> ProxyClient::Create(uint32_t sdkHandle, const TcpEndpoint &endpoint, ResponseQueue *queue) {
    return SmartPtr<ProxyClient>::FromNew(new ProxyClient(sdkHandle, endpoint, queue));
}

ProxyClient::ProxyClient(uint32_t sdkHandle, const TcpEndpoint &endpoint, ResponseQueue *queue)
    : m_endpoint(endpoint), m_queue(queue), m_sdkHandle(sdkHandle) {}

ProxyClient::~ProxyClient() { ClearSocket(); }

void ProxyClient::ProcessRequest(hn_req_base *request) {
    if (!request) return;
    // The service closed the connection and the report of it is still on its
    // way: this request connects again.
    if (!m_socket.IsNull() && !m_socket->GetIsConnected()) ClearSocket();
    if (m_socket.IsNull()) {
        m_socket = TcpSocket::Create(false);
        m_socket->_EventIncomingData().AddEventListener(&ProxyClient::OnSocketIncomingData, this);
        m_socket->_EventConnected().AddEventListener(&ProxyClient::OnSocketConnected, this);
        HalynSystem::VoidMethodResult connected = m_socket->Connect(m_endpoint);
        if (connected.GetError() != 0) {
            FailRequest(request, kResultVoiceServiceConnectFailed, String("Failed to connect to voice service."));
            ClearSocket();
            return;
        }
    }
    char *xml = nullptr;
    hn_request_to_xml(request, &xml);
    if (!xml || !*xml) {
        hn_free(xml);
        FailRequest(request, kResultRequestTypeNotSupported, String("Request Type Not Supported."));
        ClearSocket();
        return;
    }
    String wire(xml);
    hn_free(xml);
    wire.append(kDelimiter, 3);
    HalynSystem::VoidMethodResult sent = m_socket->Send(wire);
    if (sent.GetError() != 0) {
        FailRequest(request, kResultVoiceServiceSendFailed, String("Failed to send request to voice service."));
        ClearSocket();
        return;
    }
    // The service answers with its own copy of the request inside the
    // response; ours is kept to fail the request if the answer never comes.
    m_sent.push_back(request);
}

void ProxyClient::FailRequest(hn_req_base *request, uint32_t statusCode, const String &text) {
    hn_resp_base *response =
        CommandHandler::MakeFailureResponse(request, static_cast<int>(statusCode), text.c_str(), m_sdkHandle);
    if (!response) return;
    if (m_queue) {
        m_queue->Enqueue(response);
    } else {
        destroy_resp(response);
    }
}

void ProxyClient::ClearSocket() {
    if (m_socket.IsNull()) return;
    m_socket->_EventIncomingData().RemoveEventListener(&ProxyClient::OnSocketIncomingData, this);
    m_socket->_EventConnected().RemoveEventListener(&ProxyClient::OnSocketConnected, this);
    m_socket->Disconnect();
    m_socket = SmartPtr<TcpSocket>();
    m_receiveBuffer = String();
    m_scanned = 0;
    // Nothing sent before can be answered on a new connection: each such
    // request gets its failure before the connection's event.
    std::deque<hn_req_base *> unanswered;
    unanswered.swap(m_sent);
    for (hn_req_base *request : unanswered) {
        FailRequest(request, kResultVoiceServiceSendFailed, String("Failed to send request to voice service."));
    }
    hn_evt_voice_service_connection_state_changed *event = nullptr;
    hn_evt_voice_service_connection_state_changed_create(&event);
    if (!event) return;
    event->connected = 0;
    event->network_test_run = 0;
    event->network_test_completed = 0;
    event->network_test_state = 0;
    event->network_is_down = 0;
    event->base.message.sdk_handle = m_sdkHandle;
    hn_evt_base *head = &event->base;
    if (m_queue) {
        m_queue->Enqueue(head);
    } else {
        destroy_evt(head);
    }
}

void ProxyClient::OnSocketIncomingData(const TcpSocket::EventIncomingData::args_t &args) {
    HandleIncoming(args.GetArgs());
}

void ProxyClient::OnSocketConnected(const TcpSocket::EventConnected::args_t &args) {
    // Only a close of the current connection by the peer (or a failed read)
    // matters here; our own disconnects stop listening first.
    if (args.GetArgs() || m_socket.IsNull() || args.GetSender().Get() != m_socket.Get()) return;
    ClearSocket();
}

void ProxyClient::HandleIncoming(const String &data) {
    // Geometric growth: a large message arrives in many reads.
    size_t needed = m_receiveBuffer.size() + data.size();
    if (needed > m_receiveBuffer.capacity()) m_receiveBuffer.reserve(std::max(needed, 2 * m_receiveBuffer.capacity()));
    m_receiveBuffer.append(data);
    size_t start = 0;
    for (;;) {
        // Bytes searched before without a delimiter are not searched again;
        // the last two may begin one.
        size_t from = std::max(start, m_scanned);
        const char *base = m_receiveBuffer.data();
        const void *hit = memmem(base + from, m_receiveBuffer.size() - from, kDelimiter, 3);
        if (!hit) {
            m_scanned = m_receiveBuffer.size() >= 2 ? m_receiveBuffer.size() - 2 : 0;
            break;
        }
        size_t at = static_cast<size_t>(static_cast<const char *>(hit) - base);
        size_t b = start, e = at;
        while (b < e && m_receiveBuffer.data()[b] == '\n') ++b;
        while (e > b && m_receiveBuffer.data()[e - 1] == '\n') --e;
        if (e > b) HandleMessage(m_receiveBuffer.substr(b, e - b));
        // A handler may have cleared the socket and with it the buffer.
        if (m_receiveBuffer.size() < at + 3) return;
        start = at + 3;
        m_scanned = start;
    }
    if (start > 0) {
        m_receiveBuffer = m_receiveBuffer.substr(start);
        m_scanned = m_scanned > start ? m_scanned - start : 0;
    }
    if (m_receiveBuffer.size() > kMaxMessageBytes) {
        HN_LOG_WARNING("incoming message over " << kMaxMessageBytes << " bytes without a delimiter, handle "
                                                << m_sdkHandle);
        ClearSocket();
        m_receiveBuffer = String();
    }
}

void ProxyClient::DropUnreadable(const String &message, const char *why) {
    // Masked and cut: the service may send anything, at any length.
    const size_t kShown = 512;
    String shown = StripPassword(message.size() > kShown ? message.substr(0, kShown) : message);
    HN_LOG_WARNING("dropping a message from the voice service on handle " << m_sdkHandle << " (" << why
                                                                          << "): " << shown);
}

void ProxyClient::HandleMessage(const String &message) {
    HN_LOG(HalynSystem::LogInfo, "Message Received " << StripPassword(message));
    int kind = static_cast<int>(hn_get_message_type(message.c_str()));
    char *error = nullptr;
    if (kind != 2 && kind != 3) {
        DropUnreadable(message, kind == 1 ? "a request" : "neither a response nor an event");
        return;
    }
    if (kind == 3) {
        void *record = nullptr;
        hn_xml_to_event(message.c_str(), &record, &error);
        hn_free(error);
        if (!record) {
            DropUnreadable(message, "an event that does not parse");
            return;
        }
        hn_evt_base *event = static_cast<hn_evt_base *>(record);
        event->message.sdk_handle = m_sdkHandle;
        if (m_queue) {
            m_queue->Enqueue(event);
        } else {
            destroy_evt(event);
        }
    } else if (kind == 2) {
        void *record = nullptr;
        hn_xml_to_response(message.c_str(), &record, &error);
        hn_free(error);
        if (!record) {
            DropUnreadable(message, "a response that does not parse");
            return;
        }
        hn_resp_base *response = static_cast<hn_resp_base *>(record);
        const std::string cookie = CookieOf(response->request);
        auto it = std::find_if(m_sent.begin(), m_sent.end(),
                               [&cookie](hn_req_base *sent) { return CookieOf(sent) == cookie; });
        if (it == m_sent.end()) {
            if (!m_loggedUnmatched) {
                HN_LOG_WARNING("dropping a response that answers no request sent on handle " << m_sdkHandle);
                m_loggedUnmatched = true;
            }
            destroy_resp(response);
            return;
        }
        destroy_req(*it);
        m_sent.erase(it);
        response->message.sdk_handle = m_sdkHandle;
        if (response->request) response->request->message.sdk_handle = m_sdkHandle;
        if (m_queue) {
            m_queue->Enqueue(response);
        } else {
            destroy_resp(response);
        }
    }
}

}  // namespace HalynApi
