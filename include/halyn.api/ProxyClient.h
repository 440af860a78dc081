// One connection to a voice-service process that carries out requests for an
// SDK handle. Requests go out as XML, each followed by three newlines; what
// comes back in the same framing is parsed and queued for the application.
// Lives on the command handler's apartment and takes no lock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "halyn.api/ResponseQueue.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/TcpSocket.h"
#include "halyn/hn_api_base.h"

namespace HalynApi {

class ProxyClient : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(ProxyClient, HalynSystem::SharedStaObject)

public:
    // One incoming message may not grow past this without a delimiter.
    static constexpr size_t kMaxMessageBytes = 4u * 1024u * 1024u;

    static HalynSystem::SmartPtr<ProxyClient> Create(uint32_t sdkHandle, const HalynSystem::TcpEndpoint &endpoint,
                                                     ResponseQueue *queue);
    ~ProxyClient() override;

    // Takes the request: it is sent and kept until answered, or answered
    // with a failure (also when the connection ends before the answer).
    void ProcessRequest(hn_req_base *request);
    void FailRequest(hn_req_base *request, uint32_t statusCode, const HalynSystem::String &text);
    void ClearSocket();
    void OnSocketIncomingData(const HalynSystem::TcpSocket::EventIncomingData::args_t &args);
    // A close by the service fails every request sent and not yet answered.
    void OnSocketConnected(const HalynSystem::TcpSocket::EventConnected::args_t &args);
    // The framing and dispatch of received bytes, apart from the socket.
    void HandleIncoming(const HalynSystem::String &data);

    bool IsConnected() const { return !m_socket.IsNull(); }
    uint32_t GetSdkHandle() const { return m_sdkHandle; }
    size_t GetBufferedBytes() const { return m_receiveBuffer.size(); }

private:
    ProxyClient(uint32_t sdkHandle, const HalynSystem::TcpEndpoint &endpoint, ResponseQueue *queue);
    void HandleMessage(const HalynSystem::String &message);
    // One Warning with the start of the message, secrets masked.
    void DropUnreadable(const HalynSystem::String &message, const char *why);

    HalynSystem::TcpEndpoint m_endpoint;
    HalynSystem::SmartPtr<HalynSystem::TcpSocket> m_socket;
    ResponseQueue *m_queue;
    HalynSystem::String m_receiveBuffer;
    uint32_t m_sdkHandle;
    // Where the delimiter search of the buffer goes on.
    size_t m_scanned = 0;
    // Requests sent and not answered yet, in the order sent; an answer takes
    // the first with its requestId.
    std::deque<hn_req_base *> m_sent;
    bool m_loggedUnmatched = false;
};

// Loopback names and addresses: 127/8, ::1 and "localhost".
bool IsLoopbackHost(const char *host);

}  // namespace HalynApi
