#include "halyn.system/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/Errors.h"
#include "support/Apartments.h"
#include "support/Net.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Records what a socket raises, from the apartment thread.
class Recorder : public SharedStaObject {
    HALYN_CLASS_NAME(Recorder, SharedStaObject)

public:
    static SmartPtr<Recorder> Create() { return SmartPtr<Recorder>::FromNew(new Recorder); }

    void Watch(const SmartPtr<TcpSocket> &s) {
        s->_EventIncomingData().AddEventListener(&Recorder::OnData, this);
        s->_EventConnected().AddEventListener(&Recorder::OnConnected, this);
        s->_EventIncomingConnection().AddEventListener(&Recorder::OnIncoming, this);
    }
    void OnData(const TcpSocket::EventIncomingData::args_t &args) {
        std::lock_guard<std::mutex> hold(lock);
        chunks.push_back(args.GetArgs().length());
        bytes.append(args.GetArgs().data(), args.GetArgs().length());
        ticks.push_back(std::chrono::steady_clock::now());
    }
    void OnConnected(const TcpSocket::EventConnected::args_t &args) {
        std::lock_guard<std::mutex> hold(lock);
        connected.push_back(args.GetArgs());
    }
    void OnIncoming(const TcpSocket::EventIncomingConnection::args_t &args) {
        MethodResult<SmartPtr<TcpSocket>> accepted = args.GetArgs()->Accept();
        ASSERT_FALSE(accepted.Failed());
        Watch(accepted.GetValue());
        std::lock_guard<std::mutex> hold(lock);
        acceptedSockets.push_back(accepted.GetValue());
    }
    size_t ChunkCount() {
        std::lock_guard<std::mutex> hold(lock);
        return chunks.size();
    }
    size_t ConnectedCount() {
        std::lock_guard<std::mutex> hold(lock);
        return connected.size();
    }

    std::mutex lock;
    std::vector<size_t> chunks;
    std::string bytes;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    std::vector<bool> connected;
    std::vector<SmartPtr<TcpSocket>> acceptedSockets;
};

// A plain loopback listener standing for the peer process.
struct RawListener {
    explicit RawListener(int backlog = 4, int port = 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        EXPECT_EQ(0, listen(fd, backlog));
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        this->port = ntohs(a.sin_port);
    }
    ~RawListener() { close(fd); }
    int Accept() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    int fd;
    unsigned short port;
};

int RawConnect(unsigned short port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
    return fd;
}

class TcpSocketTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        a = StartApartment("Tcp");
        RunOn(a, [&] { recorder = Recorder::Create(); });
    }
    void TearDown() override {
        RunOn(a, [&] {
            socket = nullptr;
            recorder = nullptr;
        });
        TcpSocket::SetConnectTimeout(TimeSpan::FromSeconds(5));
        ApartmentsFixture::TearDown();
    }
    // A polling socket on the apartment connected to the listener's port.
    uint32_t ConnectTo(unsigned short port) {
        uint32_t error = 0;
        RunOn(a, [&] {
            socket = TcpSocket::Create(false);
            recorder->Watch(socket);
            error = socket->Connect(TcpEndpoint("127.0.0.1", port)).GetError();
        });
        return error;
    }

    ApartmentId a;
    SmartPtr<TcpSocket> socket;
    SmartPtr<Recorder> recorder;
};

}  // namespace

TEST_F(TcpSocketTest, BurstArrivesInOneEventThenPeerCloseDisconnectsOnce) {
    RawListener peer;
    std::string burst(40000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = char(i * 7);
    uint32_t error = 0;
    int served = -1;
    // All in one turn of the apartment: the first poll sees every byte.
    RunOn(a, [&] {
        socket = TcpSocket::Create(false);
        recorder->Watch(socket);
        error = socket->Connect(TcpEndpoint("localhost", peer.port)).GetError();
        served = peer.Accept();
        ASSERT_EQ(ssize_t(burst.size()), send(served, burst.data(), burst.size(), 0));
    });
    ASSERT_EQ(0u, error);
    ASSERT_TRUE(WaitUntil([&] { return recorder->ChunkCount() >= 1; }));
    close(served);
    ASSERT_TRUE(WaitUntil([&] { return recorder->ConnectedCount() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> hold(recorder->lock);
    // A poll reads what the socket holds, not one 16 KiB read.
    EXPECT_EQ((std::vector<size_t>{burst.size()}), recorder->chunks);
    EXPECT_EQ(burst, recorder->bytes);
    EXPECT_EQ(std::vector<bool>{false}, recorder->connected);
}

// The last bytes before a close arrive before the close is reported.
TEST_F(TcpSocketTest, DataBeforeAPeerCloseComesFirst) {
    RawListener peer;
    const std::string last = "the last words";
    uint32_t error = 0;
    RunOn(a, [&] {
        socket = TcpSocket::Create(false);
        recorder->Watch(socket);
        error = socket->Connect(TcpEndpoint("127.0.0.1", peer.port)).GetError();
        int served = peer.Accept();
        ASSERT_EQ(ssize_t(last.size()), send(served, last.data(), last.size(), 0));
        close(served);
    });
    ASSERT_EQ(0u, error);
    ASSERT_TRUE(WaitUntil([&] { return recorder->ConnectedCount() >= 1; }));
    std::lock_guard<std::mutex> hold(recorder->lock);
    EXPECT_EQ(last, recorder->bytes);
    EXPECT_EQ(std::vector<bool>{false}, recorder->connected);
}

TEST_F(TcpSocketTest, DisconnectTwicePostsOnce) {
    RawListener peer;
    ASSERT_EQ(0u, ConnectTo(peer.port));
    RunOn(a, [&] {
        EXPECT_TRUE(socket->GetIsConnected());
        EXPECT_EQ("127.0.0.1", std::string(socket->GetPeerName().GetHost().c_str()));
        EXPECT_EQ(peer.port, socket->GetPeerName().GetPortNumber());
        socket->Disconnect();
        socket->Disconnect();
        EXPECT_FALSE(socket->GetIsConnected());
        EXPECT_EQ(TcpEndpoint(), socket->GetPeerName());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, recorder->ConnectedCount());
}

TEST_F(TcpSocketTest, RefusedConnectLeavesTheSocketReusable) {
    int port = ClosedPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(uint32_t(ECONNREFUSED), ConnectTo(uint16_t(port)));
    RawListener peer(4, port);
    RunOn(a, [&] {
        EXPECT_FALSE(socket->GetIsConnected());
        EXPECT_EQ(0u, socket->Connect(TcpEndpoint("127.0.0.1", uint16_t(port))).GetError());
        EXPECT_TRUE(socket->GetIsConnected());
    });
    EXPECT_EQ(0u, recorder->ConnectedCount());
}

TEST_F(TcpSocketTest, SendToAClosedPeerFailsWithoutSigpipe) {
    ASSERT_NE(SIG_ERR, signal(SIGPIPE, SIG_DFL));
    RawListener peer;
    uint32_t error = 0;
    RunOn(a, [&] {
        // Not polling, so the close is first seen by Send.
        socket = TcpSocket::Create(true);
        ASSERT_EQ(0u, socket->Connect(TcpEndpoint("127.0.0.1", peer.port)).GetError());
        close(peer.Accept());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        String block(std::string(65536, 'x').c_str());
        for (int i = 0; i < 50 && error == 0; ++i) error = socket->Send(block).GetError();
        EXPECT_FALSE(socket->GetIsConnected());
        EXPECT_EQ(uint32_t(EBADF), socket->Send(String("again")).GetError());
        EXPECT_EQ(0u, socket->Send(String()).GetError());
    });
    EXPECT_TRUE(error == uint32_t(EPIPE) || error == uint32_t(ECONNRESET)) << error;
}

TEST_F(TcpSocketTest, ErrorNumbers) {
    RawListener peer;
    RunOn(a, [&] {
        SmartPtr<TcpSocket> fresh = TcpSocket::Create(true);
        EXPECT_EQ(kErrorInvalidState, fresh->Read().GetError());

        MethodResult<SmartPtr<TcpSocket>> listening = TcpSocket::Create(String(), 0, true);
        ASSERT_FALSE(listening.Failed());
        EXPECT_EQ("127.0.0.1", std::string(listening.GetValue()->GetName().GetHost().c_str()));
        EXPECT_EQ(kErrorInvalidOperation, listening.GetValue()->Read().GetError());

        SmartPtr<TcpSocket> client = TcpSocket::Create(true);
        ASSERT_EQ(0u, client->Connect(TcpEndpoint("127.0.0.1", peer.port)).GetError());
        EXPECT_EQ(kErrorNoReason, client->Connect(TcpEndpoint("127.0.0.1", peer.port)).GetError());
        MethodResult<String> nothing = client->Read();
        EXPECT_EQ(0u, nothing.GetError());
        EXPECT_TRUE(nothing.GetValue().empty());
        close(peer.Accept());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(kErrorSocketSelectFailed, client->Read().GetError());

        Vector<SmartPtr<TcpSocket>> none, r, w, e;
        EXPECT_EQ(kErrorInvalidArgument, TcpSocket::Select(none, r, w, e, TimeSpan()).GetError());
        EXPECT_EQ(uint32_t(EHOSTUNREACH),
                  TcpSocket::Create(false)->Connect(TcpEndpoint("no-such-host.invalid", 80)).GetError());
    });
}

TEST_F(TcpSocketTest, SelectWorksAboveDescriptor1024) {
    rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    if (limit.rlim_max < 1600) GTEST_SKIP() << "descriptor limit too low";
    rlimit raised = limit;
    raised.rlim_cur = 1600;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
    RawListener peer;
    int client = RawConnect(peer.port);
    int served = peer.Accept();
    ASSERT_EQ(1500, dup3(served, 1500, O_CLOEXEC));
    close(served);
    RunOn(a, [&] {
        SmartPtr<TcpSocket> high = TcpSocket::Create(1500, true);
        Vector<SmartPtr<TcpSocket>> list, r, w, e;
        list.push_back(high);
        r.push_back(high);
        // Nothing waiting: the outputs stay as they were.
        EXPECT_EQ(0u, TcpSocket::Select(list, r, w, e, TimeSpan::FromMilliseconds(20)).GetError());
        EXPECT_EQ(1u, r.size());
        r.clear();
        ASSERT_EQ(3, write(client, "abc", 3));
        EXPECT_EQ(0u, TcpSocket::Select(list, r, w, e, TimeSpan::FromSeconds(2)).GetError());
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ(high.Get(), r[0].Get());
        EXPECT_EQ("abc", std::string(high->Read().GetValue().c_str()));
    });
    close(client);
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(TcpSocketTest, ListenAcceptAndExchange) {
    unsigned short port = 0;
    RunOn(a, [&] {
        socket = TcpSocket::Create(String("127.0.0.1"), 0);
        ASSERT_FALSE(socket.IsNull());
        recorder->Watch(socket);
        port = socket->GetName().GetPortNumber();
    });
    ASSERT_NE(0, port);
    int client = RawConnect(port);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(recorder->lock);
        return !recorder->acceptedSockets.empty();
    }));
    ASSERT_EQ(5, write(client, "hello", 5));
    ASSERT_TRUE(WaitUntil([&] { return recorder->ChunkCount() == 1; }));
    RunOn(a, [&] {
        EXPECT_EQ(0u, recorder->acceptedSockets[0]->Send(String("world")).GetError());
        recorder->acceptedSockets.clear();
    });
    char reply[5];
    ASSERT_EQ(5, read(client, reply, 5));
    EXPECT_EQ("world", std::string(reply, 5));
    EXPECT_EQ("hello", recorder->bytes);
    close(client);
}

TEST_F(TcpSocketTest, ConnectToAFullBacklogEndsAtTheTimeOut) {
    RawListener peer(0);
    TcpSocket::SetConnectTimeout(TimeSpan::FromMilliseconds(300));
    uint32_t error = 0;
    std::chrono::steady_clock::duration took{};
    RunOn(a, [&] {
        std::vector<SmartPtr<TcpSocket>> held;
        for (int i = 0; i < 8 && error == 0; ++i) {
            SmartPtr<TcpSocket> s = TcpSocket::Create(true);
            auto start = std::chrono::steady_clock::now();
            error = s->Connect(TcpEndpoint("127.0.0.1", peer.port)).GetError();
            took = std::chrono::steady_clock::now() - start;
            held.push_back(s);
        }
    });
    EXPECT_EQ(uint32_t(ETIMEDOUT), error);
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(TcpEndpointTest, ValuesAndByteOrder) {
    struct Case {
        TcpEndpoint a, b;
        bool equal, aValid;
    } cases[] = {
        {TcpEndpoint("host", 80), TcpEndpoint("host", 80), true, true},
        {TcpEndpoint("Host", 80), TcpEndpoint("host", 80), false, true},
        {TcpEndpoint("host", 80), TcpEndpoint("host", 81), false, true},
        {TcpEndpoint("host", 0), TcpEndpoint("host", 0), true, false},
        {TcpEndpoint("", 80), TcpEndpoint(), false, false},
        {TcpEndpoint(), TcpEndpoint(), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a.GetHost().c_str()) + ":" + std::to_string(c.a.GetPortNumber()));
        EXPECT_EQ(c.equal, c.a == c.b);
        EXPECT_EQ(!c.equal, c.a != c.b);
        EXPECT_EQ(c.aValid, c.a.IsValid());
    }
    EXPECT_TRUE(TcpEndpoint::IsValid(String("localhost")));
    EXPECT_TRUE(TcpEndpoint::IsValid(String("127.0.0.1")));
    EXPECT_FALSE(TcpEndpoint::IsValid(String("no-such-host.invalid")));
    EXPECT_EQ(0x78563412u, HostToNetworkUInt32(0x12345678u));
    EXPECT_EQ(0x3412u, HostToNetworkUInt16(0x1234u));
    EXPECT_EQ(int16_t(-2), NetworkToHostInt16(int16_t(0xfeff)));
    EXPECT_EQ(int32_t(-2), NetworkToHostInt32(int32_t(0xfeffffff)));
    EXPECT_EQ(0x12345678u, NetworkToHostUInt32(HostToNetworkUInt32(0x12345678u)));
}
