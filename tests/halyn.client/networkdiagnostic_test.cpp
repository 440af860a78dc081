// ctest-labels: tsan
// The connectivity diagnostic from the caller's apartment: the prelogin
// from the account-service fixture, the sequence on the diagnostic's own
// thread against the echo-server stand-in and the STUN responder, and
// back-to-back runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostic_test_support.h"
#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/NetworkDiagnostic.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/MessageRouter.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/Wait.h"

namespace {

using namespace HalynClientTest;
using namespace HalynSystem;
using HalynTest::AccountServiceFixture;
using HalynTest::EchoServerPeer;
using HalynTest::ServiceReply;

// Thread names of this process.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

class Diagnostic : public DiagnosticSeams {
protected:
    void SetUp() override {
        DiagnosticSeams::SetUp();
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HttpConnection::Initialize().GetError());
        m_caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("diagnostic test caller", false, 0, -1);
        ASSERT_TRUE(m_caller.IsValid());
        HalynTest::RunOn(m_caller, [this] {
            m_pool = HttpConnectionPool::Create(1, 1);
            m_proxy =
                NetworkDiagnosticProxy::Create(HttpUrl::Parse(String(service.BaseUrl().c_str())).GetValue(), m_pool);
        });
    }
    void TearDown() override {
        HalynTest::RunOn(m_caller, [this] {
            m_proxy = NetworkDiagnosticProxyPtr();
            if (m_pool) m_pool->Close();
            m_pool = HttpConnectionPoolPtr();
        });
        HalynTest::ApartmentsFixture::ShutDown();
        HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
        DiagnosticSeams::TearDown();
    }

    struct Outcome {
        uint32_t error = 0xFFFFFFFFu;
        NetworkDiagnosticResult result;
    };

    // Begins count runs at once and waits for all of them.
    std::vector<Outcome> Run(int count = 1) {
        std::vector<Outcome> outcomes(count);
        std::atomic<int> done{0};
        HalynTest::RunOn(m_caller, [&] {
            for (int i = 0; i < count; ++i) {
                m_proxy->BeginRun(HalynTest::FunctionCallback::Create([&, i](const AsyncResultPtr &ar) {
                                      MethodResult<NetworkDiagnosticResult> end = m_proxy->EndRun(ar);
                                      outcomes[i].error = end.GetError();
                                      outcomes[i].result = end.GetValue();
                                      ++done;
                                  }),
                                  SharedStaObjectPtr());
            }
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return done.load() == count; }, 30000));
        return outcomes;
    }

    void ServeConnectivity(const std::string &stun, const EchoServerPeer &echo, const std::string &timeoutMs,
                           const std::string &echoName = "127.0.0.1") {
        service.Queue("hln_get_prelogin.php",
                      ServiceReply::RawBody(AccountServiceFixture::ConnectivityPrelogin(
                          stun, "192.0.2.1", echoName, std::to_string(echo.TcpPort()), timeoutMs)));
    }

    AccountServiceFixture service;
    ApartmentId m_caller;
    HttpConnectionPoolPtr m_pool;
    NetworkDiagnosticProxyPtr m_proxy;
};

TEST_F(Diagnostic, FailedPreloginGivesItsErrorAndNoTestRuns) {
    service.Reply("hln_get_prelogin.php", ServiceReply::HttpStatus(500, "<fault/>"));
    std::vector<Outcome> out = Run();
    EXPECT_EQ(500u, out[0].error);
    EXPECT_EQ(16u, out[0].result.GetTestResults().size());
    for (const auto &entry : out[0].result.GetTestResults()) EXPECT_EQ(ND_E_TEST_NOT_RUN, entry.second.GetErrorCode());
    EXPECT_TRUE(Resolved().empty());  // the sequence never started
    EXPECT_TRUE(out[0].result.m_stunServer.empty());
}

TEST_F(Diagnostic, DnsFailureKeepsThePreloginFields) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    ServeConnectivity("stun.nowhere.test", echo, "1500");
    std::vector<Outcome> out = Run();
    ASSERT_EQ(0u, out[0].error);
    const NetworkDiagnosticResult &r = out[0].result;
    EXPECT_EQ(ND_TEST_DNS, r.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_CANT_RESOLVE_HALYN_UDP_SERVER, r.GetLastTestResult().GetErrorCode());
    EXPECT_EQ("stun.nowhere.test", Std(r.m_stunServer));
    EXPECT_EQ("127.0.0.1", Std(r.m_echoServer));
    EXPECT_EQ(static_cast<uint32_t>(echo.TcpPort()), r.m_echoPort);
    EXPECT_EQ("192.0.2.1", Std(r.m_wellKnownIp));
    EXPECT_EQ(1500, r.m_echoTimeout.GetTotalMilliseconds());
    EXPECT_EQ(0u, r.m_sipPort + r.m_sipPort2 + r.m_audioRtpPort + r.m_audioRtcpPort);
    EXPECT_EQ(0, echo.Logins());
}

TEST_F(Diagnostic, FullRunOnTheDiagnosticThread) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    ServeConnectivity("127.0.0.1", echo, "2000");
    std::vector<Outcome> out = Run();
    ASSERT_EQ(0u, out[0].error);
    const NetworkDiagnosticResult &r = out[0].result;
    EXPECT_EQ(16u, r.GetTestResults().size());
    EXPECT_EQ(ND_TEST_ECHO_MEDIA_LARGE_PACKET, r.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_NO_ERROR, r.GetLastTestResult().GetErrorCode());
    EXPECT_EQ(static_cast<uint32_t>(echo.SipPort()), r.m_sipPort);
    EXPECT_EQ(static_cast<uint32_t>(echo.RtcpPort()), r.m_audioRtcpPort);
    EXPECT_EQ("127.0.0.1", Std(r.m_stunServer));
    EXPECT_EQ(6u, echo.Datagrams().size());
    // The thread name, cut to what the system keeps.
    std::vector<std::string> names = ThreadNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Halyn Network D"));
}

TEST_F(Diagnostic, BackToBackRunsRunOneAfterTheOtherWithTheirOwnResults) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    ServeConnectivity("127.0.0.1", echo, "2000", "localhost");
    ServeConnectivity("127.0.0.1", echo, "3000", "localhost");
    std::vector<Outcome> out = Run(2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0u, out[i].error);
        EXPECT_EQ(ND_E_NO_ERROR, out[i].result.GetLastTestResult().GetErrorCode());
        EXPECT_EQ(ND_TEST_ECHO_MEDIA_LARGE_PACKET, out[i].result.GetLastTestResult().GetTestType());
    }
    EXPECT_EQ(2000, out[0].result.m_echoTimeout.GetTotalMilliseconds());
    EXPECT_EQ(3000, out[1].result.m_echoTimeout.GetTotalMilliseconds());
    // Each run's steps, the second's only after the first's.
    const std::vector<std::string> expected = {"<local>", "127.0.0.1", "localhost",
                                               "<local>", "127.0.0.1", "localhost"};
    EXPECT_EQ(expected, Resolved());
    EXPECT_EQ(2, echo.Logins());
    EXPECT_EQ(12u, echo.Datagrams().size());
}

}  // namespace
