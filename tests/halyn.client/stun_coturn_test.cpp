// ctest-labels: slow
// The diagnostic's STUN client against coturn on 127.0.0.1 and 127.0.0.2:
// a binding test, the NAT classification, and the real 4.7 s schedule
// against a server that does not answer classic requests.
#include <gtest/gtest.h>

#include <chrono>

#include "halyn.client/Stun.h"
#include "support/StunPeers.h"

namespace {

using namespace HalynTest;
using Clock = std::chrono::steady_clock;

class StunCoturn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
        STUN_SetSettings(StunSettings());
    }
    void TearDown() override { STUN_SetSettings(StunSettings()); }
    CoturnServer coturn;
};

TEST_F(StunCoturn, BindingTestAndClassification) {
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    const unsigned short port = static_cast<unsigned short>(coturn.Port());
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0, localPort = 0;
    ASSERT_TRUE(STUN_RunTest(kLoopback1, &localPort, kLoopback1, port, false, false, &reply, &from, &fromPort));
    EXPECT_EQ(STUN_BINDING_RESPONSE, reply.GetSTUNHeader().type);
    EXPECT_TRUE(reply.CheckMandatoryResponseAttributes());
    EXPECT_EQ(kLoopback1, reply.GetMappedAddressAttribute().address);
    EXPECT_EQ(localPort, reply.GetMappedAddressAttribute().port);
    EXPECT_EQ(kLoopback2, reply.GetChangedAddressAttribute().address);

    // coturn answers across its two addresses but ignores RESPONSE-ADDRESS;
    // the check's nine long waits would only wait for nothing.
    StunSettings quick;
    quick.openInternetWaitsMs = {100, 100, 100};
    STUN_SetSettings(quick);
    EXPECT_FALSE(STUN_IsOpenInternet(kLoopback1, kLoopback1, port, kLoopback1));
    STUN_RESULT_FOR_PRIVATE_IP record{kLoopback1, 99, 0};
    STUN_GetResult(kLoopback1, port, &record);
    EXPECT_EQ(2u, record.resultCode);
    EXPECT_EQ(kLoopback1, record.publicAddress);
}

TEST_F(StunCoturn, ClassicRequestsUnansweredTakeSixSendsAndAbout4700Ms) {
    ASSERT_TRUE(coturn.Start({"--no-stun-backward-compatibility"})) << coturn.Log();
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0;
    auto start = Clock::now();
    EXPECT_FALSE(STUN_RunTest(kLoopback1, nullptr, kLoopback1, static_cast<unsigned short>(coturn.Port()), false, false,
                              &reply, &from, &fromPort));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 4650);
    EXPECT_LT(ms, 6000);
}

}  // namespace

namespace {

TEST(StunRealSchedule, SilentServerGetsSixSendsInAbout4700Ms) {
    HalynTest::StunResponder server([](const HalynTest::StunRequest &) { return HalynTest::StunDropped(); });
    ASSERT_NE(0, server.Port());
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0, localPort = 0;
    auto start = Clock::now();
    EXPECT_FALSE(STUN_RunTest(HalynTest::kLoopback1, &localPort, HalynTest::kLoopback1, server.Port(), false, false,
                              &reply, &from, &fromPort));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 4650);
    EXPECT_LT(ms, 6000);
    EXPECT_EQ(6, server.RequestsFrom(localPort));
}

}  // namespace
