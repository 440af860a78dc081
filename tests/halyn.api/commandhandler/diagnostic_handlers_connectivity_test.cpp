// ctest-labels: asan
// The connectivity request through the exported functions, with no
// connector: the prelogin document of the account-service fixture names
// coturn and the echo-server fixture, and the response lists every test's
// outcome with the values the diagnostic used.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/diagnostic_test_support.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"

namespace {

using HalynTest::AccountServiceFixture;
using HalynTest::CoturnServer;
using HalynTest::EchoServerPeer;

hn_req_base *Connectivity(const std::string &server) {
    hn_req_aux_connectivity_info *r = nullptr;
    hn_req_aux_connectivity_info_create(&r);
    HalynTest::SetText(r->acct_mgmt_server, server.c_str());
    // Carried, never used: the prelogin's values are.
    r->echo_port = 1;
    r->timeout = 5;
    return &r->base;
}

std::string Text(const char *text) { return text ? text : "<null>"; }

class ConnectivityRequest : public HalynClientTest::DiagnosticSeams {
protected:
    void SetUp() override {
        DiagnosticSeams::SetUp();
        ASSERT_EQ(0, hn_initialize());
    }
    void TearDown() override {
        hn_uninitialize();
        DiagnosticSeams::TearDown();
    }
};

}  // namespace

TEST_F(ConnectivityRequest, ListsEveryTestInOrderWithThePreloginsValues) {
    if (!CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
    CoturnServer coturn;
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    StunSettings toCoturn;
    toCoturn.serverPort = static_cast<unsigned short>(coturn.Port());
    toCoturn.bindingWaitsMs = {200, 200, 200};
    STUN_SetSettings(toCoturn);
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    AccountServiceFixture service;
    service.SetConnectivityFields("127.0.0.1", "192.0.2.1", "127.0.0.1", std::to_string(echo.TcpPort()), "2000");

    hn_resp_base *base = HalynTest::AnswerOf(Connectivity(service.BaseUrl()));
    ASSERT_NE(nullptr, base);
    auto *r = reinterpret_cast<hn_resp_aux_connectivity_info *>(base);
    EXPECT_EQ(0, base->return_code) << Text(base->status_string);
    EXPECT_EQ("192.0.2.1", Text(r->well_known_ip));
    EXPECT_EQ("127.0.0.1", Text(r->stun_server));
    EXPECT_EQ("127.0.0.1", Text(r->echo_server));
    EXPECT_EQ(echo.TcpPort(), r->echo_port);
    EXPECT_EQ(2000, r->timeout);
    EXPECT_EQ((std::vector<int>{echo.SipPort(), echo.SipPort2(), echo.RtpPort(), echo.RtcpPort()}),
              (std::vector<int>{r->first_sip_port, r->second_sip_port, r->rtp_port, r->rtcp_port}));
    ASSERT_TRUE(r->test_result_count == 16 || r->test_result_count == 17) << r->test_result_count;
    int previous = -1;
    for (int i = 0; i < r->test_result_count; ++i) {
        const hn_connectivity_test_result *t = r->test_results[i];
        ASSERT_NE(nullptr, t);
        EXPECT_LT(previous, int(t->test_type));
        previous = int(t->test_type);
        if (t->test_type == ND_TEST_STUN) {
            EXPECT_EQ(ND_E_NO_ERROR, t->error_code);
        }
    }
    hn_destroy_message(&base->message);
}

TEST_F(ConnectivityRequest, AFailedRunCarriesNoResultsAndEmptyValues) {
    // Nothing listens on the discard port: the prelogin cannot be fetched.
    hn_resp_base *base = HalynTest::AnswerOf(Connectivity("http://127.0.0.1:9/api"));
    ASSERT_NE(nullptr, base);
    auto *r = reinterpret_cast<hn_resp_aux_connectivity_info *>(base);
    EXPECT_EQ(1, base->return_code);
    EXPECT_NE(0, base->status_code);
    EXPECT_EQ(0, r->test_result_count);
    EXPECT_EQ(nullptr, r->test_results);
    EXPECT_EQ("", Text(r->well_known_ip));
    EXPECT_EQ("", Text(r->stun_server));
    EXPECT_EQ("", Text(r->echo_server));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0}), (std::vector<int>{r->echo_port, r->timeout, r->first_sip_port,
                                                                      r->second_sip_port, r->rtp_port, r->rtcp_port}));
    hn_destroy_message(&base->message);
}
