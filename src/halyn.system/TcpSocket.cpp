/*
 * Wraps an IPv4 TCP socket that either listens or carries one connection. Init makes a listener,
 * Connect opens a connection, and Create can adopt a descriptor, as Accept does for incoming
 * peers. Unless it was made without a timer, the socket polls itself at a fixed interval:
 * OnTimerExpired raises an event for a waiting connection, or reads the waiting data, raises it as
 * one event and disconnects on failure. Without a timer the owner calls Select, Accept and Read
 * itself. A descriptor of -1 means closed, and most methods test for it first.
 */
#include "halyn.system/TcpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

// The most one Read returns; the buffer of this size lives on the stack.
const size_t kReadChunk = 16384;
// What one poll reads at most before the apartment runs anything else.
const size_t kMaxReadPerPoll = 4u << 20;
// Shared by connects throughout the process and possibly changed from another thread. No other
// data depends on it, so relaxed access is enough.
std::atomic<int64_t> g_connectTimeoutUs{5 * 1000000LL};

// getaddrinfo is thread-safe where gethostbyname is not; a failed lookup
// has no errno of its own, so it reports the host as unreachable.
int Resolve(const String &host, unsigned short port, sockaddr_in &out) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        if (found) freeaddrinfo(found);
        return EHOSTUNREACH;
    }
    memcpy(&out, found->ai_addr, sizeof out);
    // The lookup was given no service, so the port has to be filled in here, in network byte
    // order.
    out.sin_port = htons(port);
    freeaddrinfo(found);
    return 0;
}

// Rounds up to whole milliseconds, so 1 microsecond becomes 1 and 1500 become 2. Rounding down
// would turn a short rest into 0 and make FinishConnect spin until its deadline.
int PollMs(const TimeSpan &timeout) {
    int64_t us = timeout.GetTotalMicroseconds();
    // poll takes a negative time-out as waiting without end, so zero and negative spans become an
    // immediate check.
    if (us <= 0) return 0;
    int64_t ms = (us + 999) / 1000;
    return ms > INT32_MAX ? INT32_MAX : int(ms);
}

TcpEndpoint EndpointOf(const sockaddr_in &address) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return TcpEndpoint(String(text), ntohs(address.sin_port));
}

int SetBlocking(int fd, bool blocking) {
    // The present flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) < 0 ? errno : 0;
}

// Waits for a non-blocking connect to finish within the time-out.
int FinishConnect(int fd, const TimeSpan &timeout) {
    // The deadline is fixed once, in microseconds, so interrupted or early waits do not extend the
    // total time.
    int64_t deadline = int64_t(get_tick_count()) + timeout.GetTotalMicroseconds();
    for (;;) {
        int64_t left = deadline - int64_t(get_tick_count());
        if (left <= 0) return ETIMEDOUT;
        pollfd p = {fd, POLLOUT, 0};
        int n = poll(&p, 1, PollMs(TimeSpan::FromMicroseconds(left)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Back to the top, where the deadline decides whether the time is really up.
        if (n == 0) continue;
        int error = 0;
        socklen_t len = sizeof error;
        // The descriptor also becomes ready when the connect fails, so the outcome has to be
        // fetched from SO_ERROR; 0 means connected.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return errno;
        return error;
    }
}

}  // namespace

// ------------------------------------------------------------ byte order

uint32_t HostToNetworkUInt32(uint32_t value) { return htonl(value); }
// The signed variants go through the unsigned type, which keeps the bit pattern. On a
// little-endian machine 1 becomes 0x01000000, and converting back restores it.
int32_t HostToNetworkInt32(int32_t value) { return int32_t(htonl(uint32_t(value))); }
uint16_t HostToNetworkUInt16(uint16_t value) { return htons(value); }
int16_t HostToNetworkInt16(int16_t value) { return int16_t(htons(uint16_t(value))); }
uint32_t NetworkToHostUInt32(uint32_t value) { return ntohl(value); }
int32_t NetworkToHostInt32(int32_t value) { return int32_t(ntohl(uint32_t(value))); }
uint16_t NetworkToHostUInt16(uint16_t value) { return ntohs(value); }
int16_t NetworkToHostInt16(int16_t value) { return int16_t(ntohs(uint16_t(value))); }

// ------------------------------------------------------------ endpoint

bool TcpEndpoint::IsValid(const String &host) {
    // Only the lookup counts; the port of 0 is a filler, and nothing is connected. The call can
    // block as long as the lookup does.
    sockaddr_in address;
    return !host.empty() && Resolve(host, 0, address) == 0;
}

// ------------------------------------------------------------ socket

const TimeSpan TcpSocket::PollingInterval = TimeSpan::FromMilliseconds(20);

// Applies to later connects in the whole process, not to a single socket. Zero or less makes a
// connect that cannot finish at once time out.
void TcpSocket::SetConnectTimeout(const TimeSpan &timeout) {
    g_connectTimeoutUs.store(timeout.GetTotalMicroseconds(), std::memory_order_relaxed);
}

TimeSpan TcpSocket::GetConnectTimeout() {
    return TimeSpan::FromMicroseconds(g_connectTimeoutUs.load(std::memory_order_relaxed));
}

TcpSocket::TcpSocket(int descriptor, bool noTimer)
    : m_listening(false), m_noTimer(noTimer), m_subscribed(false), m_descriptor(descriptor) {}

// Gives a socket without a descriptor, which can do nothing until Init or Connect succeeds.
SmartPtr<TcpSocket> TcpSocket::Create(bool noTimer) { return SmartPtr<TcpSocket>::FromNew(new TcpSocket(-1, noTimer)); }

// Creates a listener with polling on. The error is lost here: failure shows only as a null
// pointer, so use the overload below when the reason matters.
SmartPtr<TcpSocket> TcpSocket::Create(const String &host, unsigned short port) {
    MethodResult<SmartPtr<TcpSocket>> made = Create(host, port, false);
    return made.Failed() ? SmartPtr<TcpSocket>() : made.GetValue();
}

MethodResult<SmartPtr<TcpSocket>> TcpSocket::Create(const String &host, unsigned short port, bool noTimer) {
    SmartPtr<TcpSocket> socket = Create(noTimer);
    VoidMethodResult result = socket->Init(host, port, noTimer);
    if (result.Failed()) return MethodResult<SmartPtr<TcpSocket>>::FromError(result.GetError());
    return socket;
}

// Takes over the descriptor, which is closed by Disconnect or the destructor, so the caller must
// not close it too. Polling starts at once, without a call to Init or Connect.
SmartPtr<TcpSocket> TcpSocket::Create(int descriptor, bool noTimer) {
    SmartPtr<TcpSocket> socket = SmartPtr<TcpSocket>::FromNew(new TcpSocket(descriptor, noTimer));
    if (!noTimer && descriptor != -1) socket->StartPolling();
    return socket;
}

// Closes without posting an event, unlike Disconnect, which would wrap an object already being
// destroyed in a SmartPtr. The listener is removed because it was registered with a plain pointer
// to this object.
TcpSocket::~TcpSocket() {
    CloseDescriptor();
    m_timer.Stop();
    if (m_subscribed) m_timer.EventTimerExpired().RemoveEventListener(&TcpSocket::OnTimerExpired, this);
}

void TcpSocket::CloseDescriptor() {
    if (m_descriptor == -1) return;
    // Shutting down first ends the connection even if another process still holds a copy of the
    // descriptor; close alone would not.
    shutdown(m_descriptor, SHUT_RDWR);
    close(m_descriptor);
    m_descriptor = -1;
}

void TcpSocket::StartPolling() {
    if (m_noTimer) return;
    // Init and Connect may run more than once on one object. Subscribing only the first time keeps
    // a tick from calling the handler twice.
    if (!m_subscribed) {
        m_timer.EventTimerExpired().AddEventListener(&TcpSocket::OnTimerExpired, this);
        m_subscribed = true;
    }
    m_timer.Restart(PollingInterval);
}

// Binds and listens on the given address; an old descriptor is closed first, so the object can be
// set up again. Errors come back as errno values in the result.
VoidMethodResult TcpSocket::Init(const String &host, unsigned short port, bool noTimer) {
    CloseDescriptor();
    m_noTimer = noTimer;
    m_listening = false;
    // Nothing is exposed beyond the machine unless a host says so.
    sockaddr_in address;
    int error = Resolve(host.empty() ? String("127.0.0.1") : host, port, address);
    if (error != 0) return VoidMethodResult(uint32_t(error));
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs the process starts.
    m_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_descriptor == -1) return VoidMethodResult(uint32_t(errno));
    int one = 1;
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_descriptor, 10) != 0) {
        // Saved at once, because the logging calls below could change errno.
        error = errno;
        HN_LOG(LogWarning, "bind/listen failed: " << strerror(error));
        return VoidMethodResult(uint32_t(error));
    }
    m_listening = true;
    StartPolling();
    return VoidMethodResult();
}

// Refuses a socket that is already open. The new descriptor stays local until the connect has
// succeeded, so a failure leaves the object closed and free for another try.
VoidMethodResult TcpSocket::Connect(const TcpEndpoint &endpoint) {
    if (m_descriptor != -1) return VoidMethodResult(kErrorNoReason);
    sockaddr_in address;
    int error = Resolve(endpoint.GetHost(), endpoint.GetPortNumber(), address);
    if (error != 0) return VoidMethodResult(uint32_t(error));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd == -1) return VoidMethodResult(uint32_t(errno));
    m_listening = false;
    // Connect stays synchronous for its caller but never waits longer than
    // the time-out, so a silent peer cannot stall the apartment for minutes.
    error = 0;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect under way; other errors are
        // final.
        error = errno == EINPROGRESS ? FinishConnect(fd, GetConnectTimeout()) : errno;
    }
    // Send counts on blocking mode: it waits for room in the send buffer, where a non-blocking
    // socket would report EAGAIN and be disconnected.
    if (error == 0) error = SetBlocking(fd, true);
    if (error != 0) {
        close(fd);
        return VoidMethodResult(uint32_t(error));
    }
    m_descriptor = fd;
    StartPolling();
    return VoidMethodResult();
}

// Three outcomes: data, an empty string when nothing is waiting, or an error when the peer has
// closed or the socket failed. Callers must not take the empty string for the end of the
// connection.
MethodResult<String> TcpSocket::Read() {
    if (m_descriptor == -1) return MethodResult<String>::FromError(kErrorInvalidState);
    if (m_listening) return MethodResult<String>::FromError(kErrorInvalidOperation);
    char buffer[kReadChunk];
    for (;;) {
        // Never blocks: an owner may call Read without a readable Select.
        ssize_t n = recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) return String(buffer, size_t(n));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return String();
        // Also reached when recv returns 0, the orderly close by the peer, so a close is reported
        // as an error.
        return MethodResult<String>::FromError(kErrorSocketSelectFailed);
    }
}

VoidMethodResult TcpSocket::Send(const String &data) { return Send(data.data(), data.length()); }

// Returns once the kernel has accepted the bytes, which does not mean the peer has them. Sending
// nothing succeeds even on a closed socket.
VoidMethodResult TcpSocket::Send(const void *data, unsigned long length) {
    if (length == 0) return VoidMethodResult();
    if (m_descriptor == -1) return VoidMethodResult(uint32_t(EBADF));
    const char *bytes = static_cast<const char *>(data);
    unsigned long sent = 0;
    // One send may take only part of the data, so the loop goes on from the count so far: 10000
    // bytes may go as 6000 and then 4000.
    while (sent < length) {
        // MSG_NOSIGNAL: a closed peer is an error here, never a SIGPIPE that
        // would end the host process.
        ssize_t n = send(m_descriptor, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Taken before Disconnect, whose system calls could overwrite errno.
            int error = n < 0 ? errno : EPIPE;
            Disconnect();
            return VoidMethodResult(uint32_t(error));
        }
        sent += (unsigned long)n;
    }
    return VoidMethodResult();
}

// The event is posted only by the call that really closes the socket; later calls return at the
// first test. The object must be owned by a SmartPtr, because one is made from this for the event.
void TcpSocket::Disconnect() {
    if (m_descriptor == -1) return;
    CloseDescriptor();
    m_listening = false;
    m_connected.PostEvent(SmartPtr<TcpSocket>(this), false);
    m_timer.Stop();
}

// Waits if no connection is pending, because the listener is in blocking mode. The new socket
// inherits the timer setting, so with a timer it starts to poll at once.
MethodResult<SmartPtr<TcpSocket>> TcpSocket::Accept() {
    if (m_descriptor == -1) return MethodResult<SmartPtr<TcpSocket>>::FromError(EBADF);
    int fd;
    do {
        fd = accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return MethodResult<SmartPtr<TcpSocket>>::FromError(uint32_t(errno));
    return Create(fd, m_noTimer);
}

VoidMethodResult TcpSocket::Select(const Vector<SmartPtr<TcpSocket>> &sockets, Vector<SmartPtr<TcpSocket>> &readable,
                                   Vector<SmartPtr<TcpSocket>> &writable, Vector<SmartPtr<TcpSocket>> &failed,
                                   const TimeSpan &timeout) {
    if (sockets.empty()) return VoidMethodResult(kErrorInvalidArgument);
    // poll, not select: descriptors at or above FD_SETSIZE are common in
    // large host processes.
    std::vector<pollfd> fds;
    // Null and closed sockets are skipped, so positions in fds and sockets can differ. If only the
    // second of two sockets is open, fds[0] belongs to sockets[1], and index[0] holds that 1.
    std::vector<size_t> index;
    for (size_t i = 0; i < sockets.size(); ++i) {
        const SmartPtr<TcpSocket> &s = sockets[i];
        if (s.IsNull() || s->m_descriptor == -1) continue;
        fds.push_back(pollfd{s->m_descriptor, POLLIN, 0});
        index.push_back(i);
    }
    int n;
    do {
        n = poll(fds.data(), fds.size(), PollMs(timeout));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return VoidMethodResult(uint32_t(errno));
    if (n == 0) return VoidMethodResult();
    readable.clear();
    writable.clear();
    failed.clear();
    for (size_t k = 0; k < fds.size(); ++k) {
        // Hang-ups and errors count as readable too, so that the owner calls Read and learns of
        // the close.
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) readable.push_back(sockets[index[k]]);
    }
    return VoidMethodResult();
}

void TcpSocket::OnTimerExpired(const Timer::EventTimerExpiredT::args_t &) {
    if (m_descriptor == -1) return;
    pollfd p = {m_descriptor, POLLIN, 0};
    // The zero time-out makes this a mere check, so an idle socket costs one system call per tick.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    // A listener may drop its own reference inside the handler.
    SmartPtr<TcpSocket> self(this);
    if (m_listening) {
        // The handler is expected to call Accept. A connection left waiting keeps the listener
        // readable, and the event comes again at the next tick.
        m_incomingConnection.RaiseEvent(self, self);
        return;
    }
    // Everything the socket holds, up to a bound per poll, in one event: a
    // read per poll would cap a large message at 16 KiB per 20 ms.
    String received;
    bool failed = false;
    // The bound is tested before reading, so the total can pass it by less than one chunk. What is
    // left waits for the next tick.
    while (received.size() < kMaxReadPerPoll) {
        MethodResult<String> data = Read();
        if (data.Failed()) {
            failed = true;
            break;
        }
        if (data.GetValue().empty()) break;
        if (received.empty()) {
            received = data.GetValue();
        } else {
            size_t needed = received.size() + data.GetValue().size();
            // append alone would grow to the exact need and copy everything for each chunk. With
            // full chunks the capacity goes from 16384 to 32768 to 65536.
            if (needed > received.capacity()) received.reserve(std::max(needed, 2 * received.capacity()));
            received.append(data.GetValue());
        }
    }
    // What arrived before a close is delivered before the close.
    if (!received.empty()) m_incomingData.RaiseEvent(self, received);
    // The data handler may have closed the socket already, and then nothing is left to do.
    if (failed && m_descriptor != -1) Disconnect();
}

// Gives a default endpoint when the socket is closed or has no peer, as a listener does.
TcpEndpoint TcpSocket::GetPeerName() const {
    sockaddr_in address;
    socklen_t len = sizeof address;
    if (m_descriptor == -1 || getpeername(m_descriptor, reinterpret_cast<sockaddr *>(&address), &len) != 0)
        return TcpEndpoint();
    return EndpointOf(address);
}

// After binding to port 0 this gives the port the system chose.
TcpEndpoint TcpSocket::GetName() const {
    sockaddr_in address;
    socklen_t len = sizeof address;
    if (m_descriptor == -1 || getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &len) != 0)
        return TcpEndpoint();
    return EndpointOf(address);
}

}  // namespace HalynSystem
