// A hostile account service answering the prelogin or the sign-in with
// 16 MiB of small elements: the transfer stops at the answer's own bound
// with 2^32 - 1103 and the client's peak memory grows by at most four times
// the largest answer it takes; an answer just under the bound still reads.
// Each case runs its client in a child process, so that the child's own
// peak (VmHWM) measures nothing but the client.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.web/WebClient.h"
#include "support/Delegates.h"

using namespace HalynSystem;
using namespace HalynWeb;

namespace {

constexpr uint32_t kBodyOverBound = 0u - 1103u;
constexpr size_t kHostileBytes = 16u * 1024 * 1024;

// The peak resident size of this process, in bytes.
uint64_t PeakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// n bytes of text made of element repeated, inside open and close.
std::string Filled(const std::string &open, const std::string &element, const std::string &close, size_t n) {
    std::string text = open;
    text.reserve(n + element.size());
    while (text.size() + element.size() + close.size() <= n) text += element;
    return text + close;
}

std::string SignInReply(const std::string &inner) {
    return "<response><level0><status>OK</status><auth_token>T9</auth_token><body>"
           "<displayname>Ann</displayname><sip_uri>sip:ann@service.test</sip_uri>" +
           inner + "</body></level0></response>";
}

struct Outcome {
    uint32_t warmError = 1;
    uint32_t hostileError = 1;
    uint32_t nearBoundError = 1;
    uint64_t growth = ~0ull;
};

typedef std::function<AsyncResultPtr(const WebClientPtr &, const AsyncCallbackPtr &)> Begin;
typedef std::function<uint32_t(const WebClientPtr &, const AsyncResultPtr &)> End;

// In the child: a web client on an apartment of its own runs the operation
// three times (a small answer, the hostile one, one just under the bound).
Outcome RunClient(const std::string &baseUrl, const Begin &begin, const End &end) {
    Outcome o;
    setenv("no_proxy", "*", 1);
    if (HttpConnection::Initialize().Failed()) return o;
    ApartmentId caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("bounds caller", false, 0, -1);
    auto onCaller = [&](const std::function<void()> &f) {
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        MessageRouter::Get()->GetApartment(caller)->InvokeLater(HalynTest::FunctionDelegate([f, finished] {
                                                                    f();
                                                                    finished->set_value();
                                                                }),
                                                                TimeSpan());
        return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    WebClientPtr client;
    HttpConnectionPoolPtr pool;
    onCaller([&] {
        pool = HttpConnectionPool::Create(1, 1);
        client = WebClient::Create(HttpUrl::Parse(String(baseUrl.c_str())).GetValue(), pool,
                                   HttpCookieManager::Create(), String(), 0);
    });
    auto once = [&]() -> uint32_t {
        auto result = std::make_shared<std::promise<uint32_t>>();
        std::future<uint32_t> answer = result->get_future();
        onCaller([&] {
            begin(client, HalynTest::FunctionCallback::Create(
                              [&, result](const AsyncResultPtr &ar) { result->set_value(end(client, ar)); }));
        });
        return answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? answer.get() : 2;
    };
    o.warmError = once();
    const uint64_t before = PeakRss();
    o.hostileError = once();
    o.growth = PeakRss() - before;
    o.nearBoundError = once();
    return o;
}

// RunClient in a child process; its outcome comes back through a pipe.
Outcome InChild(const std::function<Outcome()> &run) {
    Outcome o;
    int fds[2];
    if (pipe(fds) != 0) return o;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Outcome child = run();
        ssize_t written = write(fds[1], &child, sizeof child);
        _exit(written == ssize_t(sizeof child) ? 0 : 1);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    if (pid > 0 && poll(&p, 1, 120000) == 1 && read(fds[0], &o, sizeof o) != ssize_t(sizeof o)) o = Outcome();
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return o;
}

TEST(ReplyBounds, HostileFixedFormAnswersFailBeforeTheyInflate) {
    struct Case {
        const char *name;
        const char *script;
        uint64_t bound;
        std::string small, hostile, nearBound;
        Begin begin;
        End end;
    } cases[] = {
        {"prelogin", "hln_get_prelogin.php", WebClient::kMaxPreloginReplyBytes,
         "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy></VCConfiguration>",
         Filled("<VCConfiguration>", "<DefaultSIPProxy>x</DefaultSIPProxy>", "</VCConfiguration>", kHostileBytes),
         Filled("<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><Pad>", "x", "</Pad></VCConfiguration>",
                WebClient::kMaxPreloginReplyBytes - 16),
         [](const WebClientPtr &c, const AsyncCallbackPtr &cb) { return c->BeginPrelogin(cb, SharedStaObjectPtr()); },
         [](const WebClientPtr &c, const AsyncResultPtr &ar) { return c->EndPrelogin(ar).GetError(); }},
        {"sign-in", "hln_signin.php", WebClient::kMaxSignInReplyBytes,
         SignInReply("<sip_proxy><level3>proxy.service.test</level3></sip_proxy>"),
         SignInReply(Filled("<sip_proxy>", "<level3>x</level3>", "</sip_proxy>", kHostileBytes)),
         SignInReply(Filled("<sip_proxy><level3>proxy.service.test</level3></sip_proxy><Pad>", "x", "</Pad>",
                            WebClient::kMaxSignInReplyBytes - 256)),
         [](const WebClientPtr &c, const AsyncCallbackPtr &cb) {
             return c->BeginLogin("ann", "pa55", "", "", "", "", "", cb, SharedStaObjectPtr());
         },
         [](const WebClientPtr &c, const AsyncResultPtr &ar) { return c->EndLogin(ar).GetError(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.nearBound.size(), c.bound);
        HalynTest::AccountServiceFixture service;
        ASSERT_TRUE(service.IsRunning());
        auto served = std::make_shared<int>(0);
        const std::string small = c.small, hostile = c.hostile, nearBound = c.nearBound;
        service.SetScriptHandler(c.script, [served, small, hostile, nearBound](const HalynTest::AccountServiceRequest &) {
            const int n = (*served)++;
            return HalynTest::ServiceReply::RawBody(n == 0 ? small : n == 1 ? hostile : nearBound);
        });
        Outcome o = InChild([&] { return RunClient(service.BaseUrl(), c.begin, c.end); });
        service.Stop();
        EXPECT_EQ(0u, o.warmError);
        EXPECT_EQ(kBodyOverBound, o.hostileError);
        EXPECT_EQ(0u, o.nearBoundError);
        EXPECT_LE(o.growth, 4 * c.bound) << "peak growth " << o.growth << " bytes";
    }
}

}  // namespace
