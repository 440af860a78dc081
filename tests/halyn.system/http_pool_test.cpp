// The connection pool on a caller apartment of its own, against the loopback
// server. Every wait is bounded; each test ends the apartments it started.
// ctest-labels: tsan asan
#include "halyn.system/HttpConnectionPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/http/LoopbackHttpServer.h"
#include "support/LogCapture.h"
#include "support/Delegates.h"
#include "support/Wait.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SystemStats.h"
#include "halyn.system/SdkConfig.h"

using namespace HalynSystem;
using HalynTest::HttpTestReply;
using HalynTest::HttpTestRequest;
using HalynTest::LoopbackHttpServer;

namespace {

// What one request's callback saw, written on the caller apartment.
struct Outcome {
    // Set last by the callback. A thread that sees it true may then read the plain members,
    // because the atomic store and load order those writes before the reads.
    std::atomic<bool> done{false};
    uint32_t error = 0;
    unsigned int status = 0;
    std::string content;
    // Starts as true so that a callback that did not run cannot pass the checks that expect false.
    bool secondEndHadResponse = true;
};

// Counts requests the server is answering at once.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    // Raises the peak with a compare-and-exchange loop. When another thread has changed most, the
    // failed exchange reloads seen and the test repeats: with n = 2 and a peak that has just
    // become 3, the loop ends and leaves 3. The sleep keeps the request counted long enough for
    // others to overlap, and echoing the path lets a reply be matched to its request.
    HttpTestReply Answer(const HttpTestRequest &request, int delayMs) {
        int n = ++now;
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        --now;
        return HttpTestReply::Ok(request.path);
    }
};

constexpr uint32_t Negative1005() { return 0u - 1005u; }  // connection lost

// Pool transfers run on real sockets and threads: allow a loaded machine.
constexpr int kPoolWaitMs = 10000;

// Gives a test its own HttpConnection registry and a caller apartment on which pools are used.
// Test bodies run on the GoogleTest thread and reach the pools through RunOnCaller, apart from
// SetCancelAllRequests, which they also call directly.
class HttpPool : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_EQ(0u, HttpConnection::Initialize().GetError());
        m_caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("pool test caller", false, 0, -1);
        ASSERT_TRUE(m_caller.IsValid());
    }

    // Order matters. The shared pools are released on the caller apartment while it still runs,
    // then the router's apartments are told to quit and are joined. The registry is shut down
    // last, when no apartment can be using it. The caller must therefore still be usable at this
    // point.
    void TearDown() override {
        RunOnCaller([] {
            HttpConnectionPool::FreeDefaultInstance();
            HttpConnectionPool::FreeBackgroundTransferInstance();
        });
        // The flag is process-wide and would make the next test's requests fail with 3005 if a
        // test ended with it set.
        HttpConnectionPool::SetCancelAllRequests(false);
        MessageRouter::Get()->QuitAll();
        MessageRouter::Get()->WaitAll();
        MessageRouter::DestroyInstance();
        HttpConnection::Shutdown(reinterpret_cast<void *>(1));
    }

    // Runs f on the caller apartment and waits for it.
    void RunOnCaller(const std::function<void()> &f) {
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        MessageRouter::Get()->GetApartment(m_caller)->InvokeLater(HalynTest::FunctionDelegate([f, finished] {
                                                                      f();
                                                                      finished->set_value();
                                                                  }),
                                                                  TimeSpan());
        // ASSERT leaves this helper and not the test that called it, so after a time-out the test
        // carries on with a recorded failure.
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(20)));
    }

    // Begins a GET on the caller apartment; the callback fills outcome.
    AsyncResultPtr Begin(const HttpConnectionPoolPtr &pool, const std::string &url, Outcome &outcome,
                         std::vector<std::string> *order = nullptr) {
        HttpRequest request(HttpRequestTypeGet, HttpUrl::Parse(String(url.c_str())).GetValue());
        AsyncCallbackPtr callback =
            HalynTest::FunctionCallback::Create([pool, &outcome, order, url](const AsyncResultPtr &r) {
                MethodResult<HttpResponsePtr> end = pool->EndDownload(r);
                outcome.error = end.GetError();
                if (end.GetValue()) {
                    outcome.status = end.GetValue()->GetResponseCode();
                    const String &content = end.GetValue()->GetContent();
                    outcome.content.assign(content.data(), content.length());
                }
                // Ends the same result a second time. The response is handed over once, so this
                // call is expected to bring none.
                outcome.secondEndHadResponse = bool(pool->EndDownload(r).GetValue());
                // The vector needs no lock because the callbacks run one after another on the
                // caller apartment.
                if (order) order->push_back(url);
                outcome.done = true;
            });
        return pool->BeginDownload(request, HttpCookieManager::Create(), callback, SharedStaObjectPtr());
    }

    ApartmentId m_caller;
};

// 100 bytes at one byte per 100 ms: a transfer still running when the test acts.
HttpTestReply SlowBody() {
    // The whole body would take 100 * 100 ms = 10 s, so a test has ample time to cancel while it
    // is still arriving.
    HttpTestReply drip = HttpTestReply::Ok(std::string(100, 'd'));
    drip.dripBytes = 1;
    drip.dripIntervalMs = 100;
    return drip;
}

// Every log line's message (with its function, when asked), in order.
struct LineCapture : ILogProvider {
    std::mutex lock;
    std::vector<std::string> lines;
    bool withFunction = false;
    void WriteLine(const String &, uint32_t, uint32_t, const char *, int, const char *function,
                   const String &message) override {
        std::lock_guard<std::mutex> guard(lock);
        std::string line(message.data(), message.length());
        // The function name may be null, and building a std::string from a null pointer is
        // undefined.
        if (withFunction) line = std::string(function ? function : "") + " " + line;
        lines.push_back(line);
    }
};

}  // namespace

TEST_F(HttpPool, SizesAreRaisedAndNoConnectionIsMadeAhead) {
    LineCapture capture;
    std::vector<std::string> &lines = capture.lines;
    Log::RegisterLogProvider(&capture);
    RunOnCaller([] {
        // The minimum of 3 exceeds the maximum of 1, so the maximum is raised to 3 and the one
        // expected assertion is logged. A size of 0, 0 is raised to 1 without an assertion. The
        // third pool shows that a minimum of 4 creates nothing until a request arrives.
        EXPECT_EQ(3u, HttpConnectionPool::Create(3, 1)->GetMaxConnections());
        EXPECT_EQ(1u, HttpConnectionPool::Create(0, 0)->GetMaxConnections());
        HttpConnectionPoolPtr four = HttpConnectionPool::Create(4, 4);
        EXPECT_EQ(4u, four->GetMaxConnections());
        EXPECT_EQ(0u, four->GetConnectionCount());
    });
    Log::UnregisterLogProvider(&capture);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Assertion Failure - 'm_maxConnections >= m_minConnections'", lines[0]);
}

TEST_F(HttpPool, ItemCountsNeverGoBelowZeroAndTextsNameTheSizes) {
    LineCapture capture;
    std::vector<std::string> &lines = capture.lines;
    Log::RegisterLogProvider(&capture);
    RunOnCaller([] {
        // An empty proxy is enough, since nothing but the counter is exercised. It goes 0, 1, 0
        // and then stays at 0, where an unchecked unsigned decrement would wrap to a huge number.
        HttpConnectionPoolItemPtr item = HttpConnectionPoolItem::Create(ObjectProxyPtr());
        item->AddRequest();
        item->RemoveRequest();
        item->RemoveRequest();  // as after Close
        EXPECT_EQ(0u, item->GetOutstandingRequestCount());
        std::string itemText = item->ToString().c_str();
        EXPECT_NE(std::string::npos, itemText.find(" m_outstandingRequestCount=0")) << itemText;

        std::string poolText = HttpConnectionPool::Create(2, 5)->ToString().c_str();
        const std::string tail =
            " m_minConnections=2 m_maxConnections=5 m_connections.size()=0 m_queuedRequests.size()=0";
        // substr below starts at the difference of the two sizes. Were the text shorter than the
        // tail, that unsigned difference would wrap and substr would throw.
        ASSERT_GE(poolText.size(), tail.size());
        EXPECT_EQ(tail, poolText.substr(poolText.size() - tail.size()));
    });
    Log::UnregisterLogProvider(&capture);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Assertion Failure - 'm_outstandingRequestCount > 0'", lines[0]);
}

TEST_F(HttpPool, OneConnectionRunsRequestsInTurn) {
    LoopbackHttpServer server;
    Concurrency concurrency;
    server.SetHandler([&](const HttpTestRequest &r) { return concurrency.Answer(r, 100); });
    Outcome outcomes[3];
    std::vector<std::string> order;
    // -1 cannot be a count, so a sample that was not taken stands out.
    double samples[3] = {-1, -1, -1};
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        for (int i = 0; i < 3; ++i) {
            Begin(pool, server.Url("/" + std::to_string(i + 1)), outcomes[i], &order);
            // Read in the same turn as Begin, before any completion can run on this apartment. The
            // samples are therefore 0, 1 and 1: the third is not 2 because the second request is
            // waiting in the queue and does not count as outstanding.
            samples[i] = GetStat<double>(g_stats, StatOutstandingHttpRequestsOnEnqueue + 7);  // last
        }
    });
    EXPECT_EQ(0, samples[0]);
    EXPECT_EQ(1, samples[1]);  // the one connection was busy
    EXPECT_EQ(1, samples[2]);
    // Waiting for the last request suffices, because a single connection completes them in the
    // order they were begun.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return outcomes[2].done.load(); }, kPoolWaitMs));
    RunOnCaller([&] {
        EXPECT_EQ(1u, pool->GetConnectionCount());
        pool = nullptr;
    });
    EXPECT_EQ(1, concurrency.most.load());
    std::vector<HttpTestRequest> seen = server.Requests();
    ASSERT_EQ(3u, seen.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("/" + std::to_string(i + 1), seen[i].path);
        EXPECT_EQ(server.Url("/" + std::to_string(i + 1)), order[i]);
        EXPECT_EQ(0u, outcomes[i].error);
        EXPECT_EQ(200u, outcomes[i].status);
        EXPECT_FALSE(outcomes[i].secondEndHadResponse);
    }
}

TEST_F(HttpPool, TwoConnectionsRunTwoAtOnceAndNoThird) {
    LoopbackHttpServer server;
    Concurrency concurrency;
    // The delays decide the order. The fast request ends at about 150 ms and frees its connection,
    // the third runs there until about 300 ms, and the slow one is still busy until 600 ms.
    server.SetHandler([&](const HttpTestRequest &r) { return concurrency.Answer(r, r.path == "/slow" ? 600 : 150); });
    Outcome slow, fast, third;
    std::vector<std::string> order;
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(2, 2);
        Begin(pool, server.Url("/slow"), slow, &order);
        Begin(pool, server.Url("/fast"), fast, &order);
        Begin(pool, server.Url("/third"), third, &order);
        // Nothing can complete during this turn, so the first two requests hold both connections
        // and the third is in the queue.
        EXPECT_EQ(2u, pool->GetConnectionCount());
        EXPECT_EQ(1u, pool->GetQueuedRequestCount());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return slow.done && fast.done && third.done; }, kPoolWaitMs));
    // The third ran on the connection the fast one freed, while the slow one
    // was still under way.
    EXPECT_EQ((std::vector<std::string>{server.Url("/fast"), server.Url("/third"), server.Url("/slow")}), order);
    EXPECT_EQ(2, concurrency.most.load());
    RunOnCaller([&] {
        // The third request reused a connection, so the number stays at two. The pool reference is
        // then dropped on the apartment that created it.
        EXPECT_EQ(2u, pool->GetConnectionCount());
        pool = nullptr;
    });
}

TEST_F(HttpPool, StatusesPassAndClosedOrCancelledPoolsFailAtOnce) {
    LoopbackHttpServer server;
    server.On("/broken", HttpTestReply::Status(500, "oops"));
    server.On("/ok", HttpTestReply::Ok("fine"));
    Outcome broken;
    RunOnCaller([&] { Begin(HttpConnectionPool::GetDefaultInstance(), server.Url("/broken"), broken); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return broken.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(0u, broken.error);
    EXPECT_EQ(500u, broken.status);
    EXPECT_EQ("oops", broken.content);

    RunOnCaller([&] {
        HttpConnectionPoolPtr closed = HttpConnectionPool::Create(1, 1);
        closed->Close();
        // Outcome may live inside this lambda because the callback finishes before BeginDownload
        // returns. For a request that is really started it would be gone too early.
        Outcome refused;
        Begin(closed, server.Url("/ok"), refused);
        EXPECT_TRUE(refused.done);  // before BeginDownload returned
        EXPECT_EQ(3005u, refused.error);
        EXPECT_EQ(0u, refused.status);

        // The flag applies to both process-wide pools and to a pool created while it is set. The
        // requests fail at once and do not reach the server, whose count stays at the one request
        // for /broken.
        HttpConnectionPool::SetCancelAllRequests(true);
        for (HttpConnectionPoolPtr pool :
             {HttpConnectionPool::GetDefaultInstance(), HttpConnectionPool::GetBackgroundTransferInstance(),
              HttpConnectionPool::Create(1, 1)}) {
            Outcome cancelled;
            Begin(pool, server.Url("/ok"), cancelled);
            EXPECT_TRUE(cancelled.done);
            EXPECT_EQ(3005u, cancelled.error);
        }
        HttpConnectionPool::SetCancelAllRequests(false);
    });
    EXPECT_EQ(1u, server.RequestCount());

    // The default pool works again once the flag is cleared. Its connection was idle during the
    // cancellation, unlike one with a transfer in flight, which stays cancelled.
    Outcome again;
    RunOnCaller([&] { Begin(HttpConnectionPool::GetDefaultInstance(), server.Url("/ok"), again); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return again.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(0u, again.error);
    EXPECT_EQ("fine", again.content);
}

TEST_F(HttpPool, ProcessWidePoolsAreMadeOnceUntilFreed) {
    uint32_t savedMode = g_hn_sdk_config.processing_mode;
    // Set before the pool is first requested, as both of its sizes are taken from the mode.
    g_hn_sdk_config.processing_mode = 3;
    RunOnCaller([] {
        HttpConnectionPoolPtr first = HttpConnectionPool::GetDefaultInstance();
        EXPECT_EQ(first, HttpConnectionPool::GetDefaultInstance());
        EXPECT_EQ(3u, first->GetMaxConnections());
        EXPECT_EQ(3u, first->GetMinConnections());
        HttpConnectionPoolPtr background = HttpConnectionPool::GetBackgroundTransferInstance();
        EXPECT_NE(first, background);
        HttpConnectionPool::FreeDefaultInstance();
        // first still holds the freed pool, so its memory cannot be reused and a different address
        // really means a new pool.
        EXPECT_NE(first, HttpConnectionPool::GetDefaultInstance());
        EXPECT_EQ(background, HttpConnectionPool::GetBackgroundTransferInstance());
    });
    g_hn_sdk_config.processing_mode = savedMode;
}

TEST_F(HttpPool, CloseDropsQueuedRequestsAndCancelsTransfers) {
    LoopbackHttpServer server;
    server.On("/drip", SlowBody());
    Outcome running, queued1, queued2;
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        Begin(pool, server.Url("/drip"), running);
        Begin(pool, server.Url("/drip"), queued1);
        Begin(pool, server.Url("/drip"), queued2);
    });
    // Makes sure that one transfer is running when Close is called; the other two are then known
    // to be in the queue.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    auto started = std::chrono::steady_clock::now();
    RunOnCaller([&] {
        pool->Close();
        EXPECT_EQ(0u, pool->GetQueuedRequestCount());
        EXPECT_EQ(0, HalynTest::CountThreadsNamedSettled("HttpConnection", 0));  // the worker has ended
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Gives a callback or request that should not happen some time to show up before the checks
    // that nothing came.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(queued1.done.load());
    EXPECT_FALSE(queued2.done.load());
    EXPECT_EQ(1u, server.RequestCount());
    // The transfer in flight was cancelled; its connection's proxy went with
    // Close, so its result is not completed either (shutdown needs no callback).
    RunOnCaller([&] { pool = nullptr; });
}

TEST_F(HttpPool, CancelledConnectionsStayCancelled) {
    LoopbackHttpServer server;
    server.On("/drip", SlowBody());
    server.On("/ok", HttpTestReply::Ok("fine"));
    Outcome running, later;
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        Begin(pool, server.Url("/drip"), running);
    });
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    HttpConnectionPool::SetCancelAllRequests(true);  // from another thread, as shutdown does
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return running.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(3005u, running.error);
    // With the flag cleared, the 3005 of the next request can come from the cancelled connection
    // alone and not from the flag.
    HttpConnectionPool::SetCancelAllRequests(false);
    // The pool's one connection was cancelled for good.
    RunOnCaller([&] { Begin(pool, server.Url("/ok"), later); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return later.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(3005u, later.error);
    EXPECT_EQ(1u, server.RequestCount());
    RunOnCaller([&] { pool = nullptr; });
}

namespace {

// Stands in for the router's thread starter and returns an empty pointer, which means that no
// thread could be started.
SmartPtr<Thread> NoThread(void (*)(Object *), Object *, const char *, unsigned long, int) { return SmartPtr<Thread>(); }

}  // namespace

TEST_F(HttpPool, AConnectionWithoutThreadFailsItsRequest) {
    LoopbackHttpServer server;
    Outcome failed;
    RunOnCaller([&] {
        // The pool makes no connection ahead, so the starter has to stay replaced until Begin has
        // tried to create one. It is put back in the same turn, before other work on this
        // apartment could need a thread.
        MessageRouter::SetThreadStarterForTesting(NoThread);
        HttpConnectionPoolPtr pool = HttpConnectionPool::Create(1, 1);
        Begin(pool, server.Url("/x"), failed);
        MessageRouter::SetThreadStarterForTesting(nullptr);
        EXPECT_FALSE(failed.done);  // completed in a later turn
        // The connection that failed to start is not kept in the pool, and its request is
        // completed with 3003 instead of waiting for another.
        EXPECT_EQ(0u, pool->GetConnectionCount());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return failed.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(3003u, failed.error);
    EXPECT_EQ(0u, server.RequestCount());
}

TEST_F(HttpPool, QueuedRequestsStayQueuedAndFailOnTheCancelledConnection) {
    LoopbackHttpServer server;
    server.On("/drip", SlowBody());
    server.On("/ok", HttpTestReply::Ok("fine"));
    Outcome running, queued;
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        Begin(pool, server.Url("/drip"), running);
        Begin(pool, server.Url("/ok"), queued);
        EXPECT_EQ(1u, pool->GetQueuedRequestCount());
    });
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    HttpConnectionPool::SetCancelAllRequests(true);
    // Checked straight after the flag was set, which shows that the call itself waits for the
    // worker's end.
    EXPECT_EQ(0, HalynTest::CountThreadsNamedSettled("HttpConnection", 0));  // returned after the worker ended
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return running.done && queued.done; }, kPoolWaitMs));
    EXPECT_EQ(3005u, running.error);
    // The queued request was not dropped: it started once the connection was
    // free, and that connection stays cancelled.
    EXPECT_EQ(3005u, queued.error);
    // The one request is the drip. /ok was started on the cancelled connection and failed there
    // without being sent.
    EXPECT_EQ(1u, server.RequestCount());
    HttpConnectionPool::SetCancelAllRequests(false);

    // A fresh pool works again.
    Outcome fresh;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        Begin(pool, server.Url("/ok"), fresh);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return fresh.done.load(); }, kPoolWaitMs));
    EXPECT_EQ(0u, fresh.error);
    EXPECT_EQ("fine", fresh.content);
    RunOnCaller([&] { pool = nullptr; });
}

TEST_F(HttpPool, NoSecretReachesTheLogThroughThePool) {
    LoopbackHttpServer server;
    server.On("/login", HttpTestReply::Ok("<token>TokTokToken</token>"));  // bodies are never traced
    HttpTestReply cut = HttpTestReply::Ok(std::string(100, 'c'));
    cut.cutAfterBodyBytes = 10;
    server.On("/cut", cut);
    const char *secrets[] = {"Hunter2Secret", "TokTokToken", "PostedPassword"};

    LineCapture capture;
    capture.withFunction = true;
    Log::RegisterLogProvider(&capture);
    uint32_t savedMask = GetLogMask();
    SetLogMask(0x1FF);

    HttpUrl login = HttpUrl::Parse(String(server.Url("/login").c_str())).GetValue();
    login.SetParameterValue("pwd", String(secrets[0]), true);
    login.SetParameterValue("auth_token", secrets[1]);
    HttpUrl failing = HttpUrl::Parse(String(server.Url("/cut").c_str())).GetValue();
    failing.SetParameterValue("auth_token", secrets[1]);
    // Indexes 0 to 2 go to /login and succeed, while 3 and 4 go to /cut and lose their connection.
    // The error check below relies on this order.
    HttpRequest requests[] = {
        HttpRequest(HttpRequestTypeGet, login),
        HttpRequest(login, HttpRequestTypePost),
        HttpRequest(login, String("password=PostedPassword")),
        HttpRequest(HttpRequestTypeGet, failing),
        HttpRequest(failing, String("password=PostedPassword")),
    };
    const size_t count = sizeof requests / sizeof requests[0];
    Outcome outcomes[count];
    HttpConnectionPoolPtr pool;
    RunOnCaller([&] {
        pool = HttpConnectionPool::Create(2, 2);
        for (size_t i = 0; i < count; ++i) {
            Outcome *outcome = &outcomes[i];
            HttpConnectionPoolPtr p = pool;
            // Begin builds plain GET requests from a URL, so these prepared requests, some of them
            // POSTs, need a callback of their own.
            AsyncCallbackPtr callback = HalynTest::FunctionCallback::Create([p, outcome](const AsyncResultPtr &r) {
                outcome->error = p->EndDownload(r).GetError();
                outcome->done = true;
            });
            pool->BeginDownload(requests[i], HttpCookieManager::Create(), callback, SharedStaObjectPtr());
        }
    });
    // The result is kept and asserted later. An ASSERT here would return with the log mask changed
    // and the provider, which lives on this stack, still registered.
    bool finished = HalynTest::WaitUntil(
        [&] {
            for (const Outcome &o : outcomes)
                if (!o.done) return false;
            return true;
        },
        kPoolWaitMs);
    RunOnCaller([&] { pool = nullptr; });
    SetLogMask(savedMask);
    Log::UnregisterLogProvider(&capture);
    ASSERT_TRUE(finished);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(i < 3 ? 0u : Negative1005(), outcomes[i].error) << i;

    std::lock_guard<std::mutex> guard(capture.lock);
    EXPECT_GT(capture.lines.size(), 20u);  // the pool, proxy and transfer traces did run
    // The parameter has to appear with its value masked. This proves that URLs with the token were
    // logged, so the absence of the secrets is not due to missing lines.
    bool sawMasked = false;
    for (const std::string &line : capture.lines) {
        for (const char *secret : secrets) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        if (line.find("auth_token=***") != std::string::npos) sawMasked = true;
    }
    EXPECT_TRUE(sawMasked);
}

// The library going down while its pool's requests are in flight: the
// transfers end, every apartment is joined, and no connection, call or
// result is left behind, though no callback ran.
TEST_F(HttpPool, ShutdownWithRequestsInFlightEndsThemAndLeavesNothing) {
    LoopbackHttpServer server;
    // 1000 bytes at 0.9 s each would take about 900 s, so the transfers can end in time only by
    // being cancelled.
    HttpTestReply drip = HttpTestReply::Ok(std::string(1000, 'd'));
    drip.dripBytes = 1;
    drip.dripIntervalMs = 900;  // ends long after the test
    server.On("/drip", drip);
    HalynTest::LogCapture log;
    const uint32_t mask = GetLogMask();
    // Adds the life-cycle traces to the current mask. The constructor and destructor entries
    // counted below depend on them.
    SetLogMask(mask | LogTrcLife);
    Outcome outcomes[4];
    RunOnCaller([&] {
        // Held by its calls in flight only.
        HttpConnectionPoolPtr pool = HttpConnectionPool::Create(4, 4);
        for (Outcome &o : outcomes) Begin(pool, server.Url("/drip"), o);
    });
    ASSERT_TRUE(server.WaitForRequests(4, 5000));

    auto started = std::chrono::steady_clock::now();
    MessageRouter::Get()->QuitAll();
    MessageRouter::Get()->WaitAll();
    MessageRouter::DestroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    SetLogMask(mask);
    log.Stop();

    // Counts entries by part of the function name. The "::" and "(" keep the classes apart:
    // "HttpConnection::HttpConnection(" does not match inside
    // "HttpConnectionPool::HttpConnectionPool(".
    auto count = [&](const char *function) {
        size_t n = 0;
        for (const auto &e : log.Entries()) n += e.function.find(function) != std::string::npos;
        return n;
    };
    // Four requests on a pool of four need four connections, and as many destructors must have
    // run. For the pool the two counts just have to agree.
    EXPECT_EQ(4u, count("HttpConnection::HttpConnection("));
    EXPECT_EQ(4u, count("HttpConnection::~HttpConnection("));
    EXPECT_EQ(count("HttpConnectionPool::HttpConnectionPool("), count("HttpConnectionPool::~HttpConnectionPool("));
    for (Outcome &o : outcomes) EXPECT_FALSE(o.done.load());
    // For TearDown.
    m_caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("pool test caller", false, 0, -1);
}
