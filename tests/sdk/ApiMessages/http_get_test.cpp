// The application's synchronous GET against real loopback servers.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/http/LoopbackHttpServer.h"
#include "fixtures/http/TlsTestServer.h"
#include "halyn.system/HttpConnection.h"
#include "halyn/hn_api_http.h"

using HalynTest::HttpTestReply;
using HalynTest::LoopbackHttpServer;

namespace {

struct Fetch {
    int result = -1;
    unsigned int status = 7;
    char *content = reinterpret_cast<char *>(1);
    unsigned long length = 9;
    char *type = reinterpret_cast<char *>(1);
    unsigned long typeLength = 9;

    explicit Fetch(const std::string &url) {
        result = hn_get_http(url.c_str(), &status, &content, &length, &type, &typeLength);
    }
    ~Fetch() { hn_free_http(&content, &type); }
    std::string Body() const { return std::string(content, length); }
};

class HttpGet : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = HalynSystem::HttpConnection::GetTransferSettings();
        HalynSystem::HttpTransferSettings quick = saved_;
        quick.connectTimeoutSeconds = 5;
        quick.lowSpeedTimeSeconds = 1;
        HalynSystem::HttpConnection::SetTransferSettings(quick);
    }
    void TearDown() override {
        HalynSystem::HttpConnection::SetTransferSettings(saved_);
        HalynSystem::HttpConnection::SetCaBundleForTesting(nullptr);
    }
    HalynSystem::HttpTransferSettings saved_;
    LoopbackHttpServer server_;
};

TEST_F(HttpGet, StatusBodyAndContentType) {
    ASSERT_TRUE(server_.IsRunning());
    std::string withNul("a\0b\0c", 5);
    server_.On("/page", HttpTestReply::Ok("<p>hi</p>", "text/html; charset=utf-8"));
    server_.On("/missing", HttpTestReply::Status(404, "gone"));
    server_.On("/empty", HttpTestReply::Ok(""));
    server_.On("/nul", HttpTestReply::Ok(withNul, "application/octet-stream"));
    struct Case {
        const char *path;
        unsigned int status;
        std::string body;
        const char *type;  // NULL: not checked
    } cases[] = {
        {"/page", 200, "<p>hi</p>", "text/html; charset=utf-8"},
        {"/missing", 404, "gone", nullptr},
        {"/empty", 200, "", nullptr},
        {"/nul", 200, withNul, "application/octet-stream"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Fetch f(server_.Url(c.path));
        ASSERT_EQ(0, f.result);
        EXPECT_EQ(c.status, f.status);
        ASSERT_NE(nullptr, f.content);
        EXPECT_EQ(c.body.size(), f.length);
        EXPECT_EQ(c.body, f.Body());
        EXPECT_EQ('\0', f.content[f.length]);
        ASSERT_NE(nullptr, f.type);
        EXPECT_EQ(strlen(f.type), f.typeLength);
        if (c.type) {
            EXPECT_STREQ(c.type, f.type);
        }
    }
}

TEST_F(HttpGet, FailuresLeaveTextsNullAndOtherOutputsAlone) {
    HttpTestReply silent;
    silent.neverAnswer = true;
    server_.On("/silent", silent);
    HalynTest::TlsTestServer tls;
    struct Case {
        std::string url;
        int error;  // 0: any non-zero code
    } cases[] = {
        {server_.Url("/silent"), 10028},
        {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/", 10007},
        {tls.IsReady() ? tls.Url("/") : std::string(), 10077},
        {"file:///etc/passwd", 0},
        {"ftp://127.0.0.1/x", 0},
        {"not a url", 0},
    };
    for (const Case &c : cases) {
        if (c.url.empty()) continue;  // no openssl server on this machine
        SCOPED_TRACE(c.url);
        Fetch f(c.url);
        if (c.error)
            EXPECT_EQ(c.error, f.result);
        else
            EXPECT_NE(0, f.result);
        EXPECT_EQ(nullptr, f.content);
        EXPECT_EQ(nullptr, f.type);
        EXPECT_EQ(7u, f.status);
        EXPECT_EQ(9u, f.length);
        EXPECT_EQ(9u, f.typeLength);
    }
}

TEST_F(HttpGet, NoCookieSurvivesACall) {
    server_.On("/set", HttpTestReply::Ok("x").Header("Set-Cookie", "session=abc; Path=/"));
    server_.On("/next", HttpTestReply::Ok("y"));
    {
        Fetch first(server_.Url("/set"));
        ASSERT_EQ(0, first.result);
    }
    {
        Fetch second(server_.Url("/next"));
        ASSERT_EQ(0, second.result);
    }
    auto requests = server_.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_FALSE(requests[1].HasHeader("Cookie"));
}

TEST_F(HttpGet, ReleaseTwiceIsHarmless) {
    server_.On("/", HttpTestReply::Ok("z"));
    Fetch f(server_.Url("/"));
    ASSERT_EQ(0, f.result);
    hn_free_http(&f.content, &f.type);
    EXPECT_EQ(nullptr, f.content);
    hn_free_http(&f.content, &f.type);
    hn_free_http(nullptr, nullptr);
    EXPECT_EQ(nullptr, f.type);
}

}  // namespace
