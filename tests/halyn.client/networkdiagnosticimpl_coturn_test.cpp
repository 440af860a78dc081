// ctest-labels: slow
// The connectivity sequence with coturn as its STUN server, reached through
// the STUN port seam: a full run, and the real schedule's 4.7 s error 10
// against a coturn that answers no classic requests.
#include <gtest/gtest.h>

#include <chrono>

#include "diagnostic_test_support.h"

namespace {

using namespace HalynClientTest;
using HalynTest::CoturnServer;
using HalynTest::EchoServerPeer;

class SequenceCoturn : public DiagnosticSeams {
protected:
    void SetUp() override {
        if (!CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
        DiagnosticSeams::SetUp();
    }
    void UseCoturn(bool realSchedule) {
        StunSettings s;
        s.serverPort = static_cast<unsigned short>(coturn.Port());
        if (!realSchedule) s.bindingWaitsMs = {200, 200, 200};
        STUN_SetSettings(s);
    }
    CoturnServer coturn;
};

TEST_F(SequenceCoturn, FullRun) {
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    UseCoturn(false);
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    NetworkDiagnosticImpl impl;
    NetworkDiagnosticResult r =
        impl.Run("192.0.2.1", "127.0.0.1", "127.0.0.1", static_cast<unsigned short>(echo.TcpPort()), 2000);
    EXPECT_EQ(ND_E_NO_ERROR, r.GetTestResults().find(ND_TEST_STUN)->second.GetErrorCode());
    EXPECT_EQ(ND_TEST_ECHO_MEDIA_LARGE_PACKET, r.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_NO_ERROR, r.GetLastTestResult().GetErrorCode());
}

TEST_F(SequenceCoturn, NoClassicAnswerGivesError10AfterTheRealSchedule) {
    ASSERT_TRUE(coturn.Start({"--no-stun-backward-compatibility"})) << coturn.Log();
    UseCoturn(true);
    NetworkDiagnosticImpl impl;
    auto start = std::chrono::steady_clock::now();
    NetworkDiagnosticResult r = impl.Run("192.0.2.1", "127.0.0.1", "127.0.0.1", 1, 2000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ND_TEST_STUN, r.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_CANT_CONTACT_STUN_SERVER_ON_UDP_PORT_3478, r.GetLastTestResult().GetErrorCode());
    EXPECT_EQ("127.0.0.1:" + std::to_string(coturn.Port()), Std(r.GetLastTestResult().GetAdditionalInfo()));
    EXPECT_GE(ms, 4650);
    EXPECT_LT(ms, 6500);
}

}  // namespace
