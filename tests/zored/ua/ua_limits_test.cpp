// What strangers cannot do to the agent: hold its TCP connections, fill its
// memory with datagrams, stall it behind a slow resolver; and an event wait
// that survives a quit on another thread.
// ctest-labels: asan tsan
#include "ua_test_support.h"

#include "support/LogCapture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <netinet/tcp.h>

#include <atomic>
#include <memory>
#include <random>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

long RssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

class TcpClient {
public:
    explicit TcpClient(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        m_ok = connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~TcpClient() { close(m_fd); }
    bool Ok() const { return m_ok; }
    void Write(const std::string &s) { (void)!send(m_fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // True when the agent hung up within timeoutMs.
    bool ClosedWithin(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                    .count());
            if (poll(&p, 1, std::max(left, 1)) <= 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                return true;
            }
        }
        return false;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

std::string Options(int port, const std::string &branch, const std::string &transport = "UDP", bool length = true) {
    std::string p = std::to_string(port);
    return "OPTIONS sip:ua@127.0.0.1:" + p + " SIP/2.0\r\nVia: SIP/2.0/" + transport +
           " 127.0.0.1:5999;branch=z9hG4bK" + branch +
           "\r\nFrom: <sip:stranger@elsewhere.test>;tag=s\r\nTo: <sip:ua@127.0.0.1>\r\nCall-ID: " + branch +
           "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n" + (length ? "Content-Length: 0\r\n" : "") + "\r\n";
}

int SendMessageTo(const std::string &to) {
    Locked l;
    osip_message_t *m = nullptr;
    if (eXosip_message_build_request(&m, "MESSAGE", to.c_str(), "<sip:alice@halyn.test>", nullptr) != 0) {
        return -1;
    }
    return eXosip_message_send_request(m);
}

class UaLimits : public ::testing::Test {
protected:
    void TearDown() override {
        Core::s_trustAllSenders = false;
        Core::s_resolver = &ResolveWithSystem;
        TransportLayer::s_idleTimeoutMs = kTcpIdleTimeoutMs;
        TransportLayer::s_partialTimeoutMs = kTcpPartialTimeoutMs;
        halyn_ua_set_log_hook(nullptr, nullptr);
    }
};

TEST_F(UaLimits, IdleStrangersOnTcpLeaveRoomForOurOwnConnection) {
    Agent agent;
    ASSERT_TRUE(agent.Ok());
    std::vector<std::unique_ptr<TcpClient>> idle;
    for (size_t i = 0; i < kMaxTcpInbound; ++i) {
        idle.push_back(std::make_unique<TcpClient>(agent.TcpPort()));
        ASSERT_TRUE(idle.back()->Ok());
    }
    ASSERT_TRUE(HalynTest::WaitUntil([] {
        Locked l;
        return GetCore()->transport.inboundCount == kMaxTcpInbound;
    }));
    TcpClient oneTooMany(agent.TcpPort());
    EXPECT_TRUE(oneTooMany.ClosedWithin(2000));

    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "message_uas.xml", port, true, "", "limits_tcp"));
    ASSERT_TRUE(WaitListening(port, true));
    ASSERT_GT(SendMessageTo("<sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp>"), 0);
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE}, 10000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, EXOSIP_MESSAGE_ANSWERED) << e->textinfo;
    eXosip_event_free(e);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaLimits, TcpConnectionsThatStallOrFrameBadlyAreClosed) {
    TransportLayer::s_partialTimeoutMs = 300;
    TransportLayer::s_idleTimeoutMs = 1500;
    Agent agent;
    ASSERT_TRUE(agent.Ok());
    std::string whole = Options(agent.TcpPort(), "tcp-nolength", "TCP", false);
    struct Case {
        const char *name;
        std::string data;
        int notBeforeMs;  // still open then
        int byMs;         // closed by then
    } cases[] = {
        {"half a header section", whole.substr(0, 60), 150, 1200},
        {"nothing at all", "", 1000, 3000},
        {"no Content-Length on a stream", whole, 0, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TcpClient client(agent.TcpPort());
        ASSERT_TRUE(client.Ok());
        client.Write(c.data);
        if (c.notBeforeMs > 0) {
            EXPECT_FALSE(client.ClosedWithin(c.notBeforeMs));
        }
        EXPECT_TRUE(client.ClosedWithin(c.byMs - c.notBeforeMs));
    }
    EXPECT_EQ(eXosip_event_wait(0, 0), nullptr);
}

TEST_F(UaLimits, HostileDatagramsLeaveBoundedStateAndGoodTrafficFlows) {
    // At most kMaxServerTransactions unanswered OPTIONS (about 21 KB each
    // with the event that carries a copy) stay behind for 32 s; everything
    // else is answered without state. Before, every datagram left about 2 KB
    // for 32 s: 40 MB for this flood.
    constexpr long kBoundKb = 16 * 1024;
    std::atomic<int> logLines{0};
    halyn_ua_set_log_hook([](void *arg, int, const char *) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); },
                          &logLines);
    Agent agent(true, false);
    ASSERT_TRUE(agent.Ok());
    RawUdpPeer stranger;
    long before = RssKb();
    int answers503 = 0;
    auto drain = [&stranger, &answers503] {
        for (std::string d; !(d = stranger.Recv(0)).empty();) {
            answers503 += d.compare(0, 12, "SIP/2.0 503 ") == 0;
        }
    };
    const int port = agent.UdpPort();
    for (int i = 0; i < 20000; ++i) {
        std::string id = "flood" + std::to_string(i);
        std::string d;
        switch (i % 3) {
        case 0:  // a MESSAGE from someone we do not trust: 403
            d = Options(port, id);
            d.replace(0, 7, "MESSAGE");
            d.replace(d.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 MESSAGE");
            break;
        case 1:  // an answer to nothing of ours
            d = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bK" + id +
                "\r\nFrom: <sip:ua@127.0.0.1>;tag=a\r\nTo: <sip:x@y>;tag=b\r\nCall-ID: " + id +
                "\r\nCSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n";
            break;
        default:  // OPTIONS from a stranger, never answered by the application
            d = Options(port, id);
            break;
        }
        stranger.SendTo(port, d);
        if (i % 32 == 31) {
            drain();
            std::this_thread::sleep_for(std::chrono::microseconds(kSanitized ? 4000 : 1000));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drain();
    long growthKb = RssKb() - before;
    {
        Locked l;
        EXPECT_LE(GetCore()->tx.serverCount, kMaxServerTransactions);
        EXPECT_LE(GetCore()->Events()->Size(), kMaxQueuedEvents);
    }
    EXPECT_GT(answers503, 0);  // past the cap the agent says it is busy
    if (!kSanitized) {
        EXPECT_LT(growthKb, kBoundKb);
    }
    EXPECT_LT(logLines.load(), 100);  // one line a second of each kind
    RecordProperty("rss_growth_kb", static_cast<int>(growthKb));

    // The application catches up, then a MESSAGE of ours is answered at once.
    while (eXosip_event_t *e = eXosip_event_wait(0, 0)) {
        eXosip_event_free(e);
    }
    RawUdpPeer friendPeer;
    ASSERT_GT(SendMessageTo("<sip:bob@127.0.0.1:" + std::to_string(friendPeer.Port()) + ">"), 0);
    std::string req = friendPeer.Recv(2000);
    ASSERT_FALSE(req.empty());
    friendPeer.Reply(req, 200, "OK");
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED}, 2000);
    EXPECT_NE(e, nullptr);
    eXosip_event_free(e);
}

// Bytes the heap holds now (the allocator's own count, not the RSS).
size_t HeapInUse() { return mallinfo2().uordblks; }

// A MESSAGE from a stranger whose multipart body has a broken part header:
// refused 403 like any stranger's, and nothing of it stays behind.
TEST_F(UaLimits, BrokenMultipartBodiesFromStrangersLeaveNothingBehind) {
    const char *parts[] = {
        // libosip2 loses what it parsed of a part with a second Content-Type.
        "--b1\r\nContent-Type: text/plain;charset=utf-8\r\nContent-Type: "
        "application/vnd.halyn-broken+xml;a=bbbbbbbb\r\n"
        "\r\nhello\r\n--b1--\r\n",
        ("--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1\r\nContent-Type: application/sdp\r\n"
         "content-type: application/vnd.halyn-broken+xml;a=bbbbbbbbbbbb\r\n\r\nw\r\n--b1--\r\n"),
        "--b1\r\nContent-Type: application/vnd.halyn-broken-first+xml\r\nContent-Type: c\r\n\r\nhello\r\n--b1--\r\n",
        // Broken in other ways.
        "--b1\r\nContent-Type\r\n\r\nhello\r\n--b1--\r\n",
        "--b1\r\n: x\r\n\r\nhello\r\n--b1--\r\n",
        "--b1\r\nContent-Type: text/plain\r\nhello\r\n--b1--\r\n",
        "--b1\r\nContent-Type: a/b\r\nContent-Length: zz\r\n\r\nhello\r\n--b1--\r\n",
        "--b1\r\nX: \x01\r\n\r\nhello\r\n--b1--\r\n",
    };
    Agent agent(true, false);
    ASSERT_TRUE(agent.Ok());
    RawUdpPeer stranger;
    const int port = agent.UdpPort();
    int refused = 0;
    auto drain = [&stranger, &refused] {
        for (std::string d; !(d = stranger.Recv(0)).empty();) {
            refused += d.compare(0, 12, "SIP/2.0 403 ") == 0;
        }
    };
    auto flood = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            std::string body = parts[i % (sizeof parts / sizeof parts[0])];
            std::string d = Options(port, "mp" + std::to_string(i));
            d.replace(0, 7, "MESSAGE");
            d.replace(d.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 MESSAGE");
            d.replace(d.find("Content-Length: 0"), 17,
                      "Content-Type: multipart/mixed;boundary=b1\r\nContent-Length: " + std::to_string(body.size()));
            stranger.SendTo(port, d + body);
            if (i % 32 == 31) {
                drain();
                std::this_thread::sleep_for(std::chrono::microseconds(kSanitized ? 4000 : 1000));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        drain();
    };
    const int warm = 600, count = 6000;
    flood(0, warm);
    size_t before = HeapInUse();
    flood(warm, warm + count);
    long growth = static_cast<long>(HeapInUse()) - static_cast<long>(before);
    EXPECT_GT(refused, 0);
    if (!kSanitized) {
        // About 128 bytes a datagram stayed before: 750 KB here.
        EXPECT_LT(growth, 128 * 1024);
    }
    RecordProperty("heap_growth_bytes", static_cast<int>(growth));

    RawUdpPeer friendPeer;
    ASSERT_GT(SendMessageTo("<sip:bob@127.0.0.1:" + std::to_string(friendPeer.Port()) + ">"), 0);
    std::string req = friendPeer.Recv(2000);
    ASSERT_FALSE(req.empty());
    friendPeer.Reply(req, 200, "OK");
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED}, 2000);
    EXPECT_NE(e, nullptr);
    eXosip_event_free(e);
}

// A stranger's multipart MESSAGE, one shape of broken part header at a
// time and then mutated at random: every one is answered 403 from its
// header section, and the heap does not grow with them.
TEST_F(UaLimits, StrangersMultipartBodiesOfEveryShapeLeaveNothingBehind) {
    const std::string good =
        "--b1\r\nContent-Type: text/plain\r\nContent-ID: <a@b>\r\n\r\nhello\r\n--b1\r\n"
        "Content-Type: application/sdp\r\n\r\nv=0\r\n--b1--\r\n";
    struct Case {
        const char *name;
        std::string part;
    } cases[] = {
        {"Content-Type with =", "--b1\r\nContent-Type=text/plain\r\n\r\nhello\r\n--b1--\r\n"},
        {"two Content-Types", "--b1\r\nContent-Type: a/b\r\nContent-Type: c/d;x=yyyyyyyy\r\n\r\nhi\r\n--b1--\r\n"},
        {"no colon", "--b1\r\nContent-Type text/plain\r\nX\r\n\r\nhello\r\n--b1--\r\n"},
        {"empty name", "--b1\r\n: x\r\nContent-Type: a/b\r\n\r\nhello\r\n--b1--\r\n"},
        {"no blank line", "--b1\r\nContent-Type: text/plain\r\nhello\r\n--b1--\r\n"},
        {"bad parameters", "--b1\r\nContent-Type: a/b;;=;c=\"\r\n\r\nhello\r\n--b1--\r\n"},
        {"well formed", good},
    };
    Agent agent(true, false);
    ASSERT_TRUE(agent.Ok());
    RawUdpPeer stranger;
    const int port = agent.UdpPort();
    int refused = 0, sent = 0;
    auto drain = [&stranger, &refused] {
        for (std::string d; !(d = stranger.Recv(0)).empty();) refused += d.compare(0, 12, "SIP/2.0 403 ") == 0;
    };
    auto send = [&](const std::string &body) {
        std::string d = Options(port, "mp" + std::to_string(sent++));
        d.replace(0, 7, "MESSAGE");
        d.replace(d.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 MESSAGE");
        d.replace(d.find("Content-Length: 0"), 17,
                  "Content-Type: multipart/mixed;boundary=b1\r\nContent-Length: " + std::to_string(body.size()));
        stranger.SendTo(port, d + body);
        if (sent % 32 == 0) {
            drain();
            std::this_thread::sleep_for(std::chrono::microseconds(kSanitized ? 4000 : 1000));
        }
    };
    auto settle = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        drain();
    };
    const int each = kSanitized ? 500 : 60000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 300; ++i) send(c.part);
        settle();
        const size_t before = HeapInUse();
        const int refusedBefore = refused;
        for (int i = 0; i < each; ++i) send(c.part);
        settle();
        const long growth = static_cast<long>(HeapInUse()) - static_cast<long>(before);
        // Loopback under load may drop a few.
        EXPECT_GT(refused - refusedBefore, each / 2);
        if (!kSanitized) {
            EXPECT_LT(growth, 64 * 1024) << "bytes kept after " << each;
        }
    }
    // Mutations of a well-formed body: bytes changed, inserted, removed.
    std::mt19937 random(68);
    const char alphabet[] = "=:;\r\n -\"<>\t/a\x01";
    for (int i = 0; i < (kSanitized ? 1500 : 4000); ++i) {
        std::string body = good;
        for (int edits = 1 + int(random() % 6); edits > 0; --edits) {
            const size_t at = random() % body.size();
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0:
                body[at] = c;
                break;
            case 1:
                body.insert(at, 1, c);
                break;
            default:
                if (body.size() > 1) body.erase(at, 1);
            }
        }
        send(body);
    }
    settle();
    EXPECT_GT(refused, 0);
}

// One flow's requests left unanswered fill at most three quarters of the
// room for them: another flow's request is still taken and answered.
TEST_F(UaLimits, OneFlowLeavesRoomForAnothersRequests) {
    Agent agent(true, false);
    ASSERT_TRUE(agent.Ok());
    RawUdpPeer hog, other;
    const int port = agent.UdpPort();
    int busy = 0;
    // Twice the room: a loaded loopback may drop some, and still the cap is met.
    for (int i = 0; i < 2 * static_cast<int>(kMaxServerTransactions); ++i) {
        hog.SendTo(port, Options(port, "hog" + std::to_string(i)));
        if (i % 32 == 31) {
            for (std::string d; !(d = hog.Recv(0)).empty();) {
                busy += d.compare(0, 12, "SIP/2.0 503 ") == 0;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(kSanitized ? 4000 : 1000));
        }
    }
    for (std::string d; !(d = hog.Recv(300)).empty();) {
        busy += d.compare(0, 12, "SIP/2.0 503 ") == 0;
    }
    EXPECT_GT(busy, 0);
    {
        Locked l;
        EXPECT_EQ(GetCore()->tx.serverCount, kMaxServerTransactionsPerFlow);
    }
    while (eXosip_event_t *e = eXosip_event_wait(0, 0)) {
        eXosip_event_free(e);
    }
    std::string request = Options(port, "other-flow");
    request.replace(request.find("127.0.0.1:5999"), 14, "127.0.0.1:" + std::to_string(other.Port()));
    other.SendTo(port, request);
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_NEW}, 2000);
    ASSERT_NE(e, nullptr);
    {
        Locked l;
        EXPECT_EQ(eXosip_options_send_answer(e->tid, 200, nullptr), 0);
    }
    eXosip_event_free(e);
    EXPECT_EQ(other.Recv(2000).compare(0, 12, "SIP/2.0 200 "), 0);
}

TEST_F(UaLimits, RefusalsReachTheLibraryLogWithoutAHook) {
    HalynTest::LogCapture log;
    UaLogResetForTest();
    uint32_t mask = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(mask | HalynSystem::LogInfo);
    {
        Agent agent(true, false);
        ASSERT_TRUE(agent.Ok());
        RawUdpPeer stranger;
        std::string d = Options(agent.UdpPort(), "log-refused");
        d.replace(0, 7, "MESSAGE");
        d.replace(d.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 MESSAGE");
        stranger.SendTo(agent.UdpPort(), d);
        EXPECT_EQ(stranger.Recv(2000).compare(0, 12, "SIP/2.0 403 "), 0);
    }
    HalynSystem::SetLogMask(mask);
    EXPECT_TRUE(log.Contains("SIP: MESSAGE answered 403")) << log.Text();
}

TEST_F(UaLimits, EventsBeyondTheBoundAreDroppedAndCounted) {
    ASSERT_EQ(eXosip_init(), 0);
    Core *core = GetCore();
    for (size_t i = 0; i < kMaxQueuedEvents + 10; ++i) {
        core->PushEvent(Core::NewEvent(EXOSIP_MESSAGE_NEW, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(core->Events()->Size(), kMaxQueuedEvents);
    EXPECT_EQ(core->Events()->Dropped(), 10u);
    eXosip_quit();
}

std::atomic<bool> g_inResolver{false};
std::atomic<bool> g_releaseResolver{false};

bool BlockingResolver(const char *, int, sockaddr_in &) {
    g_inResolver = true;
    HalynTest::WaitUntil([] { return g_releaseResolver.load(); }, 10000);
    return false;
}

TEST_F(UaLimits, ASlowResolverDoesNotDelayTrafficToLiteralAddresses) {
    g_inResolver = false;
    g_releaseResolver = false;
    Core::s_resolver = &BlockingResolver;
    Agent agent(true, false);
    ASSERT_TRUE(agent.Ok());
    std::atomic<int> slowResult{1};
    std::thread slow([&slowResult] { slowResult = SendMessageTo("<sip:bob@slow.invalid>"); });
    ASSERT_TRUE(HalynTest::WaitUntil([] { return g_inResolver.load(); }));

    auto start = std::chrono::steady_clock::now();
    RawUdpPeer peer;
    EXPECT_GT(SendMessageTo("<sip:bob@127.0.0.1:" + std::to_string(peer.Port()) + ">"), 0);
    std::string req = peer.Recv(2000);
    ASSERT_FALSE(req.empty());
    peer.Reply(req, 200, "OK");
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED}, 2000);
    EXPECT_NE(e, nullptr);
    eXosip_event_free(e);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(slowResult.load(), 1);  // still resolving

    g_releaseResolver = true;
    slow.join();
    EXPECT_EQ(slowResult.load(), OSIP_UNKNOWN_HOST);
}

TEST_F(UaLimits, QuitOnOneThreadEndsAWaitOnAnother) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(eXosip_init(), 0);
        std::atomic<bool> waiting{false};
        std::atomic<long> waitedMs{-1};
        std::thread waiter([&] {
            waiting = true;
            auto t0 = std::chrono::steady_clock::now();
            eXosip_event_free(eXosip_event_wait(10, 0));
            waitedMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        });
        HalynTest::WaitUntil([&] { return waiting.load(); });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 10)));
        eXosip_quit();
        waiter.join();
        EXPECT_GE(waitedMs.load(), 0);
        EXPECT_LT(waitedMs.load(), 3000);
    }
    EXPECT_EQ(eXosip_event_wait(0, 10), nullptr);  // no agent: no wait
}

}  // namespace
