// Transfers against the loopback server and openssl s_server; every peer is on
// 127.0.0.1 and every wait is bounded.
// ctest-labels: tsan asan
#include "halyn.system/HttpConnection.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/http/LoopbackHttpServer.h"
#include "fixtures/http/TlsTestServer.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"
#include "support/LogCapture.h"
#include "support/Printers.h"

using namespace HalynSystem;
using HalynTest::HttpTestReply;
using HalynTest::HttpTestRequest;
using HalynTest::LoopbackHttpServer;

namespace {

// Errors are uint32_t, so a negative number wraps modulo 2^32: Negative(1005) is 4294966291.
// Subtracting from 0u keeps the arithmetic unsigned and well defined, and the result can be
// compared directly with GetError().
constexpr uint32_t Negative(uint32_t code) { return 0u - code; }

// GoogleTest calls SetUp before the first test and TearDown after the last. Tests share this one
// initialization, so a test that calls Shutdown has to call Initialize again before it ends, or
// the transfers of later tests fail with 3003.
class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Loopback peers only: no proxy from the environment may step in.
        setenv("no_proxy", "*", 1);
        ASSERT_EQ(0u, HttpConnection::Initialize().GetError());
    }
    void TearDown() override { HttpConnection::Shutdown(reinterpret_cast<void *>(1)); }
};

// Registration happens during static initialization, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here may delete it.
const ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment());

// EXPECT is used because an ASSERT macro cannot return from a function with a result. Texts passed
// here have to parse without error, even the malformed ones of the failure test, whose 10003 is
// therefore expected from the transfer and not from Parse.
HttpUrl Url(const std::string &text) {
    MethodResult<HttpUrl> parsed = HttpUrl::Parse(String(text.c_str()));
    EXPECT_EQ(0u, parsed.GetError()) << text;
    return parsed.GetValue();
}

// Calls Create for the connection and for the cookie manager on every call and hands neither back
// to the test. Whatever carries over between two downloads, such as a cookie, therefore lives
// outside what the tests hold. The connection stays referenced until DownloadData has returned.
MethodResult<HttpResponsePtr> Download(const HttpRequest &request) {
    HttpConnectionPtr connection = HttpConnection::Create(MessageHandlerId::GetNextId());
    return connection->DownloadData(request, HttpCookieManager::Create());
}

// Copies by length instead of stopping at a terminator, so a zero byte inside the content survives
// the conversion.
std::string Text(const String &s) { return std::string(s.data(), s.length()); }

// Restores the transfer settings a test changed.
struct SettingsScope {
    // The copy is taken when the scope is constructed, so the scope must be declared before the
    // test changes any setting.
    HttpTransferSettings saved = HttpConnection::GetTransferSettings();
    // Being a destructor, this also runs when an ASSERT leaves the test early. It resets the CA
    // bundle too, which would otherwise stay in force for later tests.
    ~SettingsScope() {
        HttpConnection::SetTransferSettings(saved);
        HttpConnection::SetCaBundleForTesting(nullptr);
    }
};

}  // namespace

TEST(HttpConnection, SendsExactlyTheRequestItIsGiven) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.IsRunning());
    server.SetHandler([](const HttpTestRequest &) { return HttpTestReply::Ok("ok"); });
    std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // Nine bytes are the eight written ones, with the two-byte é counted as two, plus the
    // literal's closing NUL. The body thus holds a zero in the middle and another at its end, and
    // without the explicit length it would stop after the first letter.
    std::string nulUtf8("a\0b=\xC3\xA9&c", 9);
    std::string large(2048, 'x');

    struct Case {
        const char *name;
        HttpRequest request;
        const char *method;
        std::string target;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The parameters arrive as b, a, c and are expected on the wire as a, b, c. In the value of c
    // the space becomes %20, the slash %2F and the two bytes of é become %C3%A9.
    HttpUrl withQuery = Url(server.Url("/p?b=2&a=1"));
    withQuery.SetParameterValue("c", "x y/\xC3\xA9");
    // Header lists are compared as whole vectors, so order counts and an additional header, Expect
    // for example, fails the case.
    std::vector<std::pair<std::string, std::string>> getHeaders = {
        {"Host", host}, {"Accept", "*/*"}, {"Accept-Encoding", "identity"}};
    // The length argument feeds Content-Length: 3 for "a=1", 7 for "a=1&b=2", and an explicit 0
    // for an empty POST. The host is captured by reference and must outlive the lambda.
    auto postHeaders = [&](size_t length) {
        return std::vector<std::pair<std::string, std::string>>{{"Host", host},
                                                                {"Accept", "*/*"},
                                                                {"Accept-Encoding", "identity"},
                                                                {"Content-Length", std::to_string(length)},
                                                                {"Content-Type", "application/x-www-form-urlencoded"}};
    };
    // The POST cases fix how URL parameters and post data combine. Explicit post data wins: x=2
    // appears neither in the target nor in the body. With an empty post data string the sorted
    // parameter list becomes the body instead, and again the target loses its query.
    Case cases[] = {
        {"GET with the sorted, encoded query", HttpRequest(HttpRequestTypeGet, withQuery), "GET",
         "/p?a=1&b=2&c=x%20y%2F%C3%A9", "", getHeaders},
        {"POST of post data", HttpRequest(Url(server.Url("/p?x=2")), String("a=1")), "POST", "/p", "a=1",
         postHeaders(3)},
        {"POST of the parameter list", HttpRequest(Url(server.Url("/p?b=2&a=1")), String()), "POST", "/p", "a=1&b=2",
         postHeaders(7)},
        {"POST of nothing", HttpRequest(Url(server.Url("/p")), HttpRequestTypePost), "POST", "/p", "", postHeaders(0)},
        {"POST with NUL and UTF-8 bytes", HttpRequest(Url(server.Url("/p")), String(nulUtf8.data(), nulUtf8.size())),
         "POST", "/p", nulUtf8, postHeaders(nulUtf8.size())},
        {"POST of 2 KiB without Expect", HttpRequest(Url(server.Url("/p")), String(large.c_str())), "POST", "/p", large,
         postHeaders(large.size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's request, so that the count of one and index 0 below refer to
        // the current case.
        server.ClearRequests();
        MethodResult<HttpResponsePtr> result = Download(c.request);
        ASSERT_EQ(0u, result.GetError());
        ASSERT_EQ(1u, server.RequestCount());
        HttpTestRequest seen = server.Requests()[0];
        EXPECT_EQ(c.method, seen.method);
        EXPECT_EQ(c.target, seen.target);
        EXPECT_EQ(c.body, seen.body);
        EXPECT_EQ(c.headers, seen.headers);
    }
}

TEST(HttpConnection, StatusesAreResponsesNotErrors) {
    LoopbackHttpServer server;
    server.On("/ok", HttpTestReply::Ok("<a/>", "text/xml; charset=utf-8"));
    server.On("/empty", HttpTestReply::Status(204));
    server.On("/missing", HttpTestReply::Status(404, "no such page"));
    server.On("/broken", HttpTestReply::Status(500, "oops"));
    server.On("/moved", HttpTestReply::Status(302).Header("Location", "/ok"));
    // GetError stays 0 whenever a complete reply arrived, and callers have to read the status from
    // the response. For /moved the expected values are those of /ok, because the result describes
    // the last reply of the redirect chain and not the 302.
    struct Case {
        const char *path;
        unsigned int status;
        const char *contentType;
        const char *content;
    } cases[] = {
        {"/ok", 200, "text/xml; charset=utf-8", "<a/>"},
        {"/empty", 204, "", ""},
        {"/missing", 404, "", "no such page"},
        {"/broken", 500, "", "oops"},
        {"/moved", 200, "text/xml; charset=utf-8", "<a/>"},  // redirects are followed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        MethodResult<HttpResponsePtr> result = Download(HttpRequest(HttpRequestTypeGet, Url(server.Url(c.path))));
        ASSERT_EQ(0u, result.GetError());
        const HttpResponsePtr &response = result.GetValue();
        ASSERT_TRUE(response);
        EXPECT_EQ(c.status, response->GetResponseCode());
        EXPECT_STREQ(c.contentType, response->GetContentType().GetTypeAndEncoding().c_str());
        EXPECT_STREQ(c.content, response->GetContent().c_str());
    }
    // GetTypeAndEncoding gives the whole header value, while GetType stops before the parameters:
    // "text/xml; charset=utf-8" yields "text/xml".
    EXPECT_EQ("text/xml",
              Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/ok")))).GetValue()->GetContentType().GetType());
}

TEST(HttpConnection, CookiesSetByOneTransferAreSentByTheNext) {
    LoopbackHttpServer server;
    // Path=/ makes the cookie valid for the whole host. Without it, the default path would be
    // derived from the request's own path.
    server.On("/set", HttpTestReply::Ok("set").Header("Set-Cookie", "sid=abc123; Path=/"));
    server.On("/use", HttpTestReply::Ok("used"));
    ASSERT_EQ(0u, Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/set")))).GetError());
    ASSERT_EQ(0u, Download(HttpRequest(Url(server.Url("/use")), String("x=1"))).GetError());
    std::vector<HttpTestRequest> seen = server.Requests();
    ASSERT_EQ(2u, seen.size());
    // The first request must go out without a cookie, so this check would also notice one left in
    // a shared store by an earlier test. The second must carry the name and value without the Path
    // attribute.
    EXPECT_FALSE(seen[0].HasHeader("Cookie"));
    EXPECT_EQ("sid=abc123", seen[1].Header("Cookie"));
}

// Sixteen transfers at a time, in rounds: every connection goes back to the
// shared cache and the next round finds it there. The cache once kept only
// four, so each round opened twelve new ones.
TEST(HttpConnection, ConcurrentTransfersKeepTheirConnectionsAcrossRounds) {
    // The mode is raised to the number of callers before the server and the connections exist. No
    // ASSERT stands between here and the line that restores it, so the global cannot stay changed
    // for later tests.
    const uint32_t savedMode = g_hn_sdk_config.processing_mode;
    g_hn_sdk_config.processing_mode = 16;
    LoopbackHttpServer server;
    HttpTestReply slow = HttpTestReply::Ok("pong");
    slow.delayMs = 30;  // so the sixteen overlap
    server.On("/ping", slow);
    const HttpRequest request(HttpRequestTypeGet, Url(server.Url("/ping")));
    const int kCallers = 16, kRounds = 4;
    // Made here: the library's singletons are first used on one thread.
    std::vector<HttpConnectionPtr> connections;
    for (int i = 0; i < kCallers; ++i) connections.push_back(HttpConnection::Create(MessageHandlerId::GetNextId()));
    HttpCookieManagerPtr cookies = HttpCookieManager::Create();
    std::atomic<int> failures{0};
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> callers;
        // The index is captured by value because the loop variable moves on while the threads
        // start. The rest is captured by reference, which is sound as the threads are joined
        // within the same round.
        for (int i = 0; i < kCallers; ++i)
            callers.emplace_back([&, i] {
                if (connections[size_t(i)]->DownloadData(request, cookies).Failed()) ++failures;
            });
        // Joining here separates the rounds: all sixteen transfers have ended before the next
        // sixteen start, so their connections can be found idle.
        for (std::thread &t : callers) t.join();
    }
    g_hn_sdk_config.processing_mode = savedMode;
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(size_t(kCallers * kRounds), server.Requests().size());
    // 64 requests may use at most 16 connections. If four were kept between rounds, the total
    // would be 16 + 3 * 12 = 52, well above the limit.
    EXPECT_LE(server.ConnectionCount(), kCallers);
}

TEST(HttpConnection, FailuresGiveTheirErrorNumbersAndNoResponse) {
    SettingsScope scope;
    HttpTransferSettings settings = scope.saved;
    // One second of silence is enough to give up, which lets the silent server's case end with
    // 10028 inside the ten seconds allowed below.
    settings.lowSpeedTimeSeconds = 1;
    settings.maxResponseBodyBytes = 1000;
    HttpConnection::SetTransferSettings(settings);

    LoopbackHttpServer server;
    HttpTestReply silent;
    silent.neverAnswer = true;
    server.On("/silent", silent);
    // The body is longer than the cap of 1000, but the server closes after 100 bytes. The cap is
    // not reached, and the expected number is the one for a lost connection instead of 1103.
    HttpTestReply cut = HttpTestReply::Ok(std::string(4000, 'c'));
    cut.cutAfterBodyBytes = 100;
    server.On("/cut", cut);
    server.On("/big", HttpTestReply::Ok(std::string(5000, 'b')));
    server.On("/capped", HttpTestReply::Ok(std::string(1000, 'k')));
    server.On("/ftp", HttpTestReply::Status(302).Header("Location", "ftp://127.0.0.1/x"));
    server.On("/loop", HttpTestReply::Status(302).Header("Location", "/loop"));

    std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/";
    // The user info case points at /capped, which answers normally, so its failure can come from
    // nothing but the "a:b@" part. Names under .invalid are reserved and do not resolve, which
    // makes the unknown host independent of the machine's DNS.
    struct Case {
        const char *name;
        std::string url;
        uint32_t error;
    } cases[] = {
        {"unknown host", "http://nohost.invalid/", 10006},
        {"refused connection", closed, 10007},
        {"silent server", server.Url("/silent"), 10028},
        {"closed in mid-body", server.Url("/cut"), Negative(1005)},
        {"body over the cap", server.Url("/big"), Negative(1103)},
        {"scheme other than http", "ftp://127.0.0.1/", Negative(1002)},
        {"redirect to another scheme", server.Url("/ftp"), Negative(1002)},
        {"endless redirects", server.Url("/loop"), Negative(1007)},
        {"malformed URL", "http://", 10003},
        {"user info in the URL", "http://a:b@127.0.0.1:" + std::to_string(server.Port()) + "/capped", 10003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        MethodResult<HttpResponsePtr> result = Download(HttpRequest(HttpRequestTypeGet, Url(c.url)));
        EXPECT_EQ(c.error, result.GetError());
        // A failure must not hand out a partial response, even where some of the body had arrived,
        // as with /cut and /big.
        EXPECT_FALSE(result.GetValue());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    // A body exactly at the cap is kept.
    MethodResult<HttpResponsePtr> atCap = Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/capped"))));
    ASSERT_EQ(0u, atCap.GetError());
    EXPECT_EQ(1000u, atCap.GetValue()->GetContent().length());
}

TEST(HttpConnection, BrokenOrCutRepliesAreFailuresWithTheirNumbers) {
    LoopbackHttpServer server;
    // These replies are sent as raw text. Where only the status is wrong, the length of 2 matches
    // the body "ok", so the status itself has to cause the failure. The last three cases end
    // before the blank line that closes a reply's head. 2 << 20 makes a header value of 2097152
    // bytes.
    struct Case {
        const char *name;
        std::string raw;
    } cases[] = {
        {"HTTP/0.9 reply", "hello world\n"},
        {"status 000", "HTTP/1.1 000 Zero\r\nContent-Length: 2\r\n\r\nok"},
        {"oversized status", "HTTP/1.1 99999 Big\r\nContent-Length: 2\r\n\r\nok"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok"},
        {"2 MB header line",
         "HTTP/1.1 200 OK\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\nok"},
        {"closed inside a header", "HTTP/1.1 200 OK\r\nContent-Type: text/pl"},
        {"closed after the status line", "HTTP/1.1 200 OK\r\n"},
        {"closed before the blank line", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestReply reply;
        reply.raw = c.raw;
        // A queued reply serves the next request instead of a path. One request is made for one
        // queued reply, which keeps the cases in step.
        server.Enqueue(reply);
        MethodResult<HttpResponsePtr> result = Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/"))));
        EXPECT_EQ(Negative(1005), result.GetError());
        EXPECT_FALSE(result.GetValue());
    }
}

TEST(HttpConnection, ADrippingReplyEndsAtTheTotalTimeOut) {
    SettingsScope scope;
    HttpTransferSettings settings = scope.saved;
    // Pins the default of 300 seconds. It holds here because tests that change the settings put
    // them back through SettingsScope.
    EXPECT_EQ(300, settings.totalTimeoutSeconds);
    settings.totalTimeoutSeconds = 2;
    HttpConnection::SetTransferSettings(settings);

    LoopbackHttpServer server;
    // Both bodies would drip far beyond the limit: 100 bytes take about 90 s and 50 take 45 s. In
    // the chunked case "d" is a hexadecimal digit, so the client is still reading an unfinished
    // chunk size line when the time runs out.
    struct Case {
        const char *name;
        std::string raw;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'd')},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(50, 'd')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestReply drip;
        drip.raw = c.raw;  // the head at once, then the body byte by byte
        drip.dripBytes = 1;
        // One byte in 0.9 s is about 1.1 bytes/s, just fast enough not to trip the low-speed rule.
        // The 10028 therefore has to come from the total time limit of 2 s, after two or so bytes.
        drip.dripIntervalMs = 900;  // above the low-speed limit of 1 byte/s
        server.Enqueue(drip);
        auto started = std::chrono::steady_clock::now();
        MethodResult<HttpResponsePtr> result = Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/"))));
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(10028u, result.GetError());
        EXPECT_FALSE(result.GetValue());
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

TEST(HttpConnection, ShutdownCancelsTransfersInFlight) {
    LoopbackHttpServer server;
    HttpTestReply drip = HttpTestReply::Ok(std::string(100, 'd'));
    drip.dripBytes = 1;
    drip.dripIntervalMs = 900;
    server.On("/drip", drip);
    std::atomic<uint32_t> error{0};
    std::thread caller([&] { error = Download(HttpRequest(HttpRequestTypeGet, Url(server.Url("/drip")))).GetError(); });
    // The transfer has to be under way before Shutdown. If Shutdown came first, Download would
    // find no registry and give 3003 in place of the 3005 for a cancelled transfer.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    auto started = std::chrono::steady_clock::now();
    HttpConnection::Shutdown(reinterpret_cast<void *>(1));
    caller.join();
    // The drip would last about 90 s, so returning within three seconds shows that the transfer
    // was cut short and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(3005u, error.load());
    ASSERT_EQ(0u, HttpConnection::Initialize().GetError());  // for the tests after this one
}

TEST(HttpConnection, RedirectsNeverCarryTheBodyAwayOrDropToPlainHttp) {
    LoopbackHttpServer server, other;
    other.On("/", HttpTestReply::Ok("other"));
    server.On("/307", HttpTestReply::Status(307).Header("Location", other.Url("/")));
    server.On("/308", HttpTestReply::Status(308).Header("Location", "/same"));
    server.On("/same", HttpTestReply::Ok("same"));
    server.On("/302", HttpTestReply::Status(302).Header("Location", other.Url("/")));
    const std::string secret = "password=secret";

    // 307 and 308 repeat the method and body, so a 307 to the other origin would deliver the
    // password there and is refused before any request. The 308 stays on its origin and may repeat
    // the body. A 302 turns the POST into a GET without a body, so it may cross to the other port.
    struct Case {
        const char *name;
        std::string path;
        uint32_t error;
        const char *body;      // of the response, when error is 0
        size_t otherRequests;  // that reached the other origin
    } cases[] = {
        {"307 to another port", "/307", Negative(1002), "", 0},
        {"308 on the same origin", "/308", 0, "same", 0},
        {"302 to another port turns into a GET", "/302", 0, "other", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The other server's list is cleared so that otherRequests counts one case. The first
        // server's list is left to grow, since it is searched for the repeated body after the
        // loop.
        other.ClearRequests();
        HttpRequest post(Url(server.Url(c.path)), String(secret.c_str()));
        MethodResult<HttpResponsePtr> result = Download(post);
        EXPECT_EQ(c.error, result.GetError());
        if (c.error == 0 && result.GetValue()) {
            EXPECT_EQ(c.body, Text(result.GetValue()->GetContent()));
        }
        EXPECT_EQ(c.otherRequests, other.RequestCount());
        for (const HttpTestRequest &r : other.Requests()) {
            EXPECT_EQ("GET", r.method);
            EXPECT_EQ("", r.body);
        }
    }
    // The 308 re-sent the body to its own origin.
    std::vector<HttpTestRequest> seen = server.Requests();
    bool resent = false;
    // && binds tighter than |=, so one request has to match in both path and body. A single match
    // anywhere in the list is enough.
    for (const HttpTestRequest &r : seen) resent |= r.path == "/same" && r.body == secret;
    EXPECT_TRUE(resent);

    // From a trusted https server down to http: refused, for a POST and a GET.
    SettingsScope scope;
    other.ClearRequests();
    HalynTest::TlsTestServer tls(120, other.Url("/"));
    ASSERT_TRUE(tls.IsReady()) << "the TLS redirector did not start";
    // Trusting the server's own certificate lets the TLS handshake succeed. Otherwise the transfer
    // would stop with 10077 and the redirect to plain http would not be exercised.
    HttpConnection::SetCaBundleForTesting(tls.CertificateFile().c_str());
    HttpRequest post(Url(tls.Url("/")), String(secret.c_str()));
    EXPECT_EQ(Negative(1002), Download(post).GetError());
    EXPECT_EQ(Negative(1002), Download(HttpRequest(HttpRequestTypeGet, Url(tls.Url("/")))).GetError());
    EXPECT_EQ(0u, other.RequestCount());
}

TEST(HttpConnection, OnlyGetAndPostAreSent) {
    LoopbackHttpServer server;
    HttpRequest request(HttpRequestTypeGet, Url(server.Url("/x")));
    // The cast forces a value that is neither GET nor POST. Such a request has to be rejected
    // before a connection is used, which the request count of zero confirms.
    request.SetRequestType(static_cast<HttpRequestType>(7));
    MethodResult<HttpResponsePtr> result = Download(request);
    EXPECT_EQ(3007u, result.GetError());
    EXPECT_FALSE(result.GetValue());
    EXPECT_EQ(0u, server.RequestCount());
}

TEST(HttpConnection, CertificatesAreAlwaysVerified) {
    SettingsScope scope;
    HalynTest::TlsTestServer tls;
    ASSERT_TRUE(tls.IsReady()) << "openssl s_server did not start";
    HttpRequest request(HttpRequestTypeGet, Url(tls.Url("/")));

    // This runs before the test's certificate is installed. The same request is sent again
    // afterwards, so the change from 10077 to success comes from the trust store alone.
    MethodResult<HttpResponsePtr> untrusted = Download(request);
    EXPECT_EQ(10077u, untrusted.GetError());
    EXPECT_FALSE(untrusted.GetValue());

    HttpConnection::SetCaBundleForTesting(tls.CertificateFile().c_str());
    MethodResult<HttpResponsePtr> trusted = Download(request);
    ASSERT_EQ(0u, trusted.GetError());
    EXPECT_EQ(200u, trusted.GetValue()->GetResponseCode());

    // Trusted, but the name does not match the certificate.
    HttpRequest wrongName(HttpRequestTypeGet, Url("https://localhost:" + std::to_string(tls.Port()) + "/"));
    EXPECT_EQ(10077u, Download(wrongName).GetError());

    // No trust store to read (a machine without CA certificates) is no trust.
    HttpConnection::SetCaBundleForTesting("/nonexistent/ca-certificates.crt");
    // Repeats the request that succeeded above, so neither a connection kept open nor trust
    // granted earlier may carry over once the bundle has changed.
    EXPECT_EQ(10077u, Download(request).GetError());
}

TEST(HttpConnection, CancelAllStopsTransfersAndWaitsForTheirWorkers) {
    LoopbackHttpServer server;
    HttpTestReply drip = HttpTestReply::Ok(std::string(200, 'd'));
    drip.dripBytes = 2;
    drip.dripIntervalMs = 100;  // 10 s in all, far longer than the test waits
    server.On("/drip", drip);
    server.On("/quick", HttpTestReply::Ok("quick"));

    HttpConnectionPtr first = HttpConnection::Create(MessageHandlerId::GetNextId());
    HttpConnectionPtr second = HttpConnection::Create(MessageHandlerId::GetNextId());
    HttpConnectionPtr idle = HttpConnection::Create(MessageHandlerId::GetNextId());
    HttpRequest dripRequest(HttpRequestTypeGet, Url(server.Url("/drip")));
    // The start values are the opposite of what is expected, no error and a response present, so a
    // caller that failed to store its result would be noticed.
    std::atomic<uint32_t> errors[2] = {{0}, {0}};
    std::atomic<bool> haveResponse[2] = {{true}, {true}};
    // Raw pointers are enough for the threads, because first and second hold the connections until
    // after the join.
    HttpConnection *connections[2] = {first.Get(), second.Get()};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&, i] {
            MethodResult<HttpResponsePtr> r = connections[i]->DownloadData(dripRequest, HttpCookieManager::Create());
            errors[i] = r.GetError();
            haveResponse[i] = bool(r.GetValue());
        });
    }
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // bodies under way
    // A transfer in flight has one worker thread, and the idle connection has none.
    EXPECT_EQ(2, HalynTest::CountThreadsNamed("HttpConnection"));

    auto started = std::chrono::steady_clock::now();
    HttpConnection::CancelAll();
    // Counted before the callers are joined, so the workers' end is owed to CancelAll and not to
    // DownloadData returning.
    EXPECT_EQ(0, HalynTest::CountThreadsNamedSettled("HttpConnection", 0));  // the workers ended before it returned
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    for (auto &t : callers) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(3005u, errors[i].load());
        EXPECT_FALSE(haveResponse[i].load());
    }

    // Cancelled for good: nothing more reaches the server.
    size_t before = server.RequestCount();
    HttpRequest quick(HttpRequestTypeGet, Url(server.Url("/quick")));
    MethodResult<HttpResponsePtr> again = first->DownloadData(quick, HttpCookieManager::Create());
    EXPECT_EQ(3005u, again.GetError());
    EXPECT_EQ(before, server.RequestCount());

    // A connection that was idle during CancelAll is untouched.
    MethodResult<HttpResponsePtr> fine = idle->DownloadData(quick, HttpCookieManager::Create());
    ASSERT_EQ(0u, fine.GetError());
    EXPECT_EQ("quick", Text(fine.GetValue()->GetContent()));
    HttpConnection::CancelAll();  // nothing in flight: returns at once
}

TEST(HttpConnection, CancelFromAnotherThreadWhileTheTransferEnds) {
    // A watchdog's Cancel waits for the worker beside DownloadData, which lets
    // the worker go as soon as its own wait returns.
    LoopbackHttpServer server;
    HttpTestReply drip = HttpTestReply::Ok(std::string(200, 'd'));
    drip.dripBytes = 2;
    drip.dripIntervalMs = 100;
    server.On("/drip", drip);
    server.On("/quick", HttpTestReply::Ok("quick"));
    HttpRequest slow(HttpRequestTypeGet, Url(server.Url("/drip")));
    HttpRequest quick(HttpRequestTypeGet, Url(server.Url("/quick")));
    // The overlap of Cancel with the end of DownloadData depends on thread timing, so it is tried
    // twenty times, with a new connection in each round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        HttpConnectionPtr connection = HttpConnection::Create(MessageHandlerId::GetNextId());
        std::thread caller(
            [&] { EXPECT_EQ(3005u, connection->DownloadData(slow, HttpCookieManager::Create()).GetError()); });
        // The server's count runs on across rounds: round 0 waits for 1 request and round 19 for
        // 20. This works because the quick request below does not reach the server; if it did, the
        // wait would be satisfied too early.
        ASSERT_TRUE(server.WaitForRequests(static_cast<size_t>(round + 1), 5000));
        connection->Cancel();
        caller.join();
        EXPECT_EQ(3005u, connection->DownloadData(quick, HttpCookieManager::Create()).GetError());
    }
}

TEST(HttpConnection, WithoutRegistryOrWorkerNothingIsSentAndAnErrorReturned) {
    LoopbackHttpServer server;
    server.On("/x", HttpTestReply::Ok("x"));
    HttpRequest request(HttpRequestTypeGet, Url(server.Url("/x")));

    HttpConnection::Shutdown(reinterpret_cast<void *>(1));
    HttpConnection::CancelAll();  // no registry: nothing to do
    // Creating a connection without the registry is allowed; the failure shows up as 3003 from the
    // download.
    EXPECT_EQ(3003u, Download(request).GetError());
    ASSERT_EQ(0u, HttpConnection::Initialize().GetError());

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A worker that cannot start (no address space left for its stack).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the statement in a re-executed child, so the lowered limit cannot
    // hurt this process. The connection and cookies are created first, while memory is available.
    // statm starts with the total size in pages; with 50000 pages of 4096 bytes the limit is
    // 204800000 + 1048576, leaving 1 MiB, too little for a usual thread stack. Sanitizer builds
    // skip this because they reserve huge address ranges. _exit reports the result without running
    // destructors.
    EXPECT_EXIT(
        {
            HttpConnectionPtr connection = HttpConnection::Create(MessageHandlerId::GetNextId());
            HttpCookieManagerPtr cookies = HttpCookieManager::Create();
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (1 << 20);
            setrlimit(RLIMIT_AS, &limit);
            MethodResult<HttpResponsePtr> r = connection->DownloadData(request, cookies);
            _exit(r.GetError() == 3003 && !r.GetValue() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
    EXPECT_EQ(0u, server.RequestCount());
}

TEST(HttpConnection, UserAgentText) {
    // The tag is a fixed array of three bytes with no room for a terminator when full, hence
    // memcpy and not a string copy.
    char saved[3];
    memcpy(saved, g_hn_sdk_config.user_agent_tag, 3);
    // The tag is added when all three bytes are set: "ab" followed by a zero adds nothing, not
    // even the dash. A non-empty appendix takes the tag's place, so "abc" with "x" ends in "-x".
    struct Case {
        const char tag[3];
        const char *appendix;
        const char *agent;
    } cases[] = {
        {{'a', 'b', 'c'}, "", "Halyn-SDK-4.9.0002.30313M-abc"},
        {{'a', 'b', 0}, "", "Halyn-SDK-4.9.0002.30313M"},
        {{0, 0, 0}, "", "Halyn-SDK-4.9.0002.30313M"},
        {{'a', 'b', 'c'}, "x", "Halyn-SDK-4.9.0002.30313M-x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agent);
        memcpy(g_hn_sdk_config.user_agent_tag, c.tag, 3);
        EXPECT_STREQ(c.agent, HttpConnection::GetUserAgent(c.appendix).c_str());
    }
    memcpy(g_hn_sdk_config.user_agent_tag, saved, 3);
    EXPECT_EQ("4.9.0002.30313M", HttpConnection::GetUserAgentSDKVersion());
}

// A failed transfer's warning names the URL without its query and gives the
// body's length only: form bodies carry messages, addresses and documents.
TEST(HttpConnection, AFailedTransferLogsNeitherQueryNorBody) {
    LoopbackHttpServer server;
    HttpTestReply cut = HttpTestReply::Ok(std::string(100, 'c'));
    // Cutting after 10 of 100 bytes makes the transfer fail after the request has been sent, which
    // is when the warning is written.
    cut.cutAfterBodyBytes = 10;
    server.On("/cut", cut);
    HttpUrl url = Url(server.Url("/cut"));
    url.SetParameterValue("sms_message", "PrivateSmsText");
    url.SetParameterValue("sms_to", "sip:someone@example.test");

    HalynTest::LogCapture capture;
    EXPECT_NE(0u, Download(HttpRequest(url, HttpRequestTypePost)).GetError());
    EXPECT_NE(0u, Download(HttpRequest(HttpRequestTypeGet, url)).GetError());
    capture.Stop();
    int warnings = 0;
    for (const HalynTest::LogCapture::Entry &e : capture.Entries()) {
        // Picks out the transfer warnings by a fixed part of their text. Changing that wording in
        // the library makes the count of two below fail.
        if (e.message.find("transfer of") == std::string::npos) continue;
        ++warnings;
        EXPECT_EQ(std::string::npos, e.message.find("PrivateSmsText")) << e.message;
        EXPECT_EQ(std::string::npos, e.message.find("someone")) << e.message;
        // The path must be followed directly by " (", which leaves no room for a query string
        // between the URL and the length.
        EXPECT_NE(std::string::npos, e.message.find(server.Url("/cut") + " (")) << e.message;
    }
    EXPECT_EQ(2, warnings);
    // A POST without data of its own sends the URL's parameter list, so encoding the list again
    // gives the length the warning should name.
    std::string posted = Text(url.GetUrlEncodedParameterList(true).GetValue());
    bool sawLength = false;
    for (const HalynTest::LogCapture::Entry &e : capture.Entries())
        if (e.message.find("(" + std::to_string(posted.size()) + " body bytes)") != std::string::npos) sawLength = true;
    EXPECT_TRUE(sawLength);
}

TEST(HttpConnection, NoSecretReachesTheLog) {
    LoopbackHttpServer server;
    server.On("/login", HttpTestReply::Ok("<token>TokTokToken</token>"));  // bodies are never traced
    HttpTestReply cut = HttpTestReply::Ok(std::string(100, 'c'));
    cut.cutAfterBodyBytes = 10;
    server.On("/cut", cut);
    // The first value travels in the query, the second in the query and in the reply body of
    // /login, and the third in a posted body, so the log is searched for leaks from all three
    // places.
    const char *secrets[] = {"Hunter2Secret", "TokTokToken", "PostedPassword"};

    HalynTest::LogCapture capture;
    uint32_t savedMask = GetLogMask();
    // Sets the nine lowest bits of the mask so that traces are captured along with warnings. The
    // old mask is put back before the capture stops.
    SetLogMask(0x1FF);

    HttpUrl login = Url(server.Url("/login"));
    login.SetParameterValue("pwd", String(secrets[0]), true);
    login.SetParameterValue("auth_token", secrets[1]);
    HttpUrl failing = Url(server.Url("/cut"));
    failing.SetParameterValue("auth_token", secrets[1]);
    failing.SetParameterValue("pwd", String(secrets[0]), true);
    HttpUrl nowhere = Url("http://nohost.invalid/");
    nowhere.SetParameterValue("auth_token", secrets[1]);
    // Three transfers succeed and three fail. The last one fails at name lookup, so the server
    // sees five requests while the log holds three warnings.
    EXPECT_EQ(0u, Download(HttpRequest(HttpRequestTypeGet, login)).GetError());
    EXPECT_EQ(0u, Download(HttpRequest(login, HttpRequestTypePost)).GetError());
    EXPECT_EQ(0u, Download(HttpRequest(login, String("password=PostedPassword"))).GetError());
    EXPECT_NE(0u, Download(HttpRequest(HttpRequestTypeGet, failing)).GetError());
    EXPECT_NE(0u, Download(HttpRequest(failing, String("password=PostedPassword"))).GetError());
    EXPECT_NE(0u, Download(HttpRequest(HttpRequestTypeGet, nowhere)).GetError());

    SetLogMask(savedMask);
    capture.Stop();
    std::vector<std::string> lines;
    // The function text is searched together with the message, since a secret in either would end
    // up in the log.
    for (const HalynTest::LogCapture::Entry &e : capture.Entries()) lines.push_back(e.function + " " + e.message);
    // Without a minimum number of lines the search below would pass on an empty log.
    EXPECT_GT(lines.size(), 10u);  // the traces and warnings did run
    int failures = 0;              // the warnings of the three failed transfers ran too
    for (const std::string &line : lines) {
        for (const char *secret : secrets) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        if (line.find("transfer of") != std::string::npos) ++failures;
    }
    EXPECT_EQ(3, failures);
    EXPECT_EQ(5u, server.RequestCount());  // the unknown host got nothing
}
