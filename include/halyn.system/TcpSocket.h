// A small IPv4 TCP socket for apartment code. It connects or listens, sends,
// and learns about incoming data and connections by polling its descriptor
// every PollingInterval on the apartment that started it, raising events
// instead of blocking in a read; it imposes no framing. A socket belongs to
// the apartment that creates it and takes no lock: every call and every event
// happens on that apartment's thread. Name lookup, connect and send block
// that thread while they run.
#pragma once

#include <cstdint>

#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Timer.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

// A host name or dotted IPv4 address and a port in host byte order.
class TcpEndpoint {
public:
    TcpEndpoint() : m_port(0) {}
    TcpEndpoint(const String &host, unsigned short port) : m_host(host), m_port(port) {}

    // Hosts compare byte for byte: "Host" and "host" differ.
    bool operator==(const TcpEndpoint &o) const { return m_port == o.m_port && m_host.compare(o.m_host) == 0; }
    bool operator!=(const TcpEndpoint &o) const { return !(*this == o); }

    const String &GetHost() const { return m_host; }
    void SetHost(const String &host) { m_host = host; }
    unsigned short GetPortNumber() const { return m_port; }
    void SetPortNumber(unsigned short port) { m_port = port; }

    // A host and a non-zero port.
    bool IsValid() const { return !m_host.empty() && m_port != 0; }
    // True when the name resolves to an IPv4 address.
    static bool IsValid(const String &host);

private:
    String m_host;
    unsigned short m_port;
};

uint32_t HostToNetworkUInt32(uint32_t value);
int32_t HostToNetworkInt32(int32_t value);
uint16_t HostToNetworkUInt16(uint16_t value);
int16_t HostToNetworkInt16(int16_t value);
uint32_t NetworkToHostUInt32(uint32_t value);
int32_t NetworkToHostInt32(int32_t value);
uint16_t NetworkToHostUInt16(uint16_t value);
int16_t NetworkToHostInt16(int16_t value);

class TcpSocket : public SharedStaObject {
    HALYN_CLASS_NAME(TcpSocket, SharedStaObject)

public:
    typedef Event<SmartPtr<TcpSocket>, SmartPtr<TcpSocket>> EventIncomingConnection;
    typedef Event<SmartPtr<TcpSocket>, String> EventIncomingData;
    typedef Event<SmartPtr<TcpSocket>, bool> EventConnected;

    // The poll period: 20 ms.
    static const TimeSpan PollingInterval;
    // How long Connect waits for the peer before it gives up with ETIMEDOUT.
    // Default: 5 s. Applies to connects started afterwards.
    static void SetConnectTimeout(const TimeSpan &timeout);
    static TimeSpan GetConnectTimeout();

    // An unconnected socket. With noTimer the socket never polls by itself:
    // its owner calls Select and then Read or Accept.
    static SmartPtr<TcpSocket> Create(bool noTimer);
    // A listening socket on host:port (see Init), polling by itself.
    static SmartPtr<TcpSocket> Create(const String &host, unsigned short port);
    static MethodResult<SmartPtr<TcpSocket>> Create(const String &host, unsigned short port, bool noTimer);
    // Takes over an accepted descriptor; unless noTimer, polls at once.
    static SmartPtr<TcpSocket> Create(int descriptor, bool noTimer);
    ~TcpSocket() override;

    // Listens on host:port (backlog 10); an empty host is 127.0.0.1. Errors:
    // EHOSTUNREACH for a name that does not resolve, else the errno of
    // socket, bind or listen.
    VoidMethodResult Init(const String &host, unsigned short port, bool noTimer);
    // Resolves and connects, waiting at most the connect time-out. Errors:
    // 3003 when already open, EHOSTUNREACH, ETIMEDOUT, or connect's errno.
    // No Connected event on success.
    VoidMethodResult Connect(const TcpEndpoint &endpoint);
    // The bytes waiting, at most 16384; empty when none are. Errors: 3002
    // without a descriptor, 3018 when listening, 3056 when the peer closed
    // or the read failed.
    MethodResult<String> Read();
    // Sends every byte or fails; a failure disconnects the socket and
    // returns the errno (EBADF when closed). Nothing to send returns 0.
    VoidMethodResult Send(const String &data);
    VoidMethodResult Send(const void *data, unsigned long length);
    // Shuts down and closes an open descriptor, posts Connected(false) and
    // stops polling; nothing when closed.
    void Disconnect();
    // One waiting connection of a listening socket, with this socket's
    // no-timer flag.
    MethodResult<SmartPtr<TcpSocket>> Accept();
    // Waits up to timeout (rounded up to whole milliseconds) for any open
    // socket of the list to become readable; the readable ones replace the
    // first output's content and the other two are emptied. Nothing ready:
    // 0 with the outputs untouched. An empty list is 3001.
    static VoidMethodResult Select(const Vector<SmartPtr<TcpSocket>> &sockets, Vector<SmartPtr<TcpSocket>> &readable,
                                   Vector<SmartPtr<TcpSocket>> &writable, Vector<SmartPtr<TcpSocket>> &failed,
                                   const TimeSpan &timeout);

    TcpEndpoint GetPeerName() const;
    TcpEndpoint GetName() const;
    // An open descriptor, listening ones included.
    bool GetIsConnected() const { return m_descriptor != -1; }
    int GetDescriptor() const { return m_descriptor; }

    EventIncomingConnection &_EventIncomingConnection() { return m_incomingConnection; }
    EventIncomingData &_EventIncomingData() { return m_incomingData; }
    EventConnected &_EventConnected() { return m_connected; }

private:
    TcpSocket(int descriptor, bool noTimer);
    void StartPolling();
    void OnTimerExpired(const Timer::EventTimerExpiredT::args_t &args);
    void CloseDescriptor();

    Timer m_timer;
    EventIncomingConnection m_incomingConnection;
    EventIncomingData m_incomingData;
    EventConnected m_connected;
    bool m_listening;
    bool m_noTimer;
    bool m_subscribed;
    int m_descriptor;
};

}  // namespace HalynSystem
