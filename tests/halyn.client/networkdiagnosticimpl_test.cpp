// ctest-labels: tsan asan
// The connectivity test sequence against the echo-server stand-in and the
// scripted STUN responder on 127.0.0.1: the knob-to-code table, full runs,
// the order of the echoes, the early ends, and sockets closed on every path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "diagnostic_test_support.h"
#include "halyn.client/EchoProtocol.h"
#include "support/Net.h"

namespace {

using namespace HalynClientTest;
using HalynTest::EchoServerPeer;

ND_ERROR Code(const NetworkDiagnosticResult &r, ND_TEST_TYPE type) {
    auto found = r.GetTestResults().find(type);
    return found == r.GetTestResults().end() ? static_cast<ND_ERROR>(999) : found->second.GetErrorCode();
}

std::string Info(const NetworkDiagnosticResult &r, ND_TEST_TYPE type) {
    return Std(r.GetTestResults().find(type)->second.GetAdditionalInfo());
}

class Sequence : public DiagnosticSeams {
protected:
    NetworkDiagnosticResult RunAgainst(const EchoServerPeer &echo, unsigned long timeoutMs,
                                       const char *echoServer = "127.0.0.1") {
        NetworkDiagnosticImpl impl;
        return impl.Run("192.0.2.1", "127.0.0.1", echoServer, static_cast<unsigned short>(echo.TcpPort()), timeoutMs);
    }
};

TEST_F(Sequence, FullRunGivesSixteenEntriesSixDatagramsAndTheFourPorts) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start()) << echo.Log();
    NetworkDiagnosticResult r = RunAgainst(echo, 2000);

    EXPECT_EQ(16u, r.GetTestResults().size());
    for (ND_TEST_TYPE passed :
         {ND_TEST_LOCATE_INTERFACE, ND_TEST_DNS, ND_TEST_STUN, ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_REQUEST,
          ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_RESPONSE, ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST,
          ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_RESPONSE, ND_TEST_ECHO_MEDIA_LARGE_PACKET}) {
        EXPECT_EQ(ND_E_NO_ERROR, Code(r, passed)) << passed;
    }
    for (ND_TEST_TYPE untouched :
         {ND_TEST_PING_GATEWAY, ND_TEST_ECHO_SIP_FIRST_PORT, ND_TEST_ECHO_SIP_SECOND_PORT,
          ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_REQUEST, ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE,
          ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST, ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_RESPONSE,
          ND_TEST_ECHO_MEDIA}) {
        EXPECT_EQ(ND_E_TEST_NOT_RUN, Code(r, untouched)) << untouched;
    }
    EXPECT_EQ(ND_TEST_ECHO_MEDIA_LARGE_PACKET, r.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_NO_ERROR, r.GetLastTestResult().GetErrorCode());
    EXPECT_EQ(static_cast<uint32_t>(echo.SipPort()), r.m_sipPort);
    EXPECT_EQ(static_cast<uint32_t>(echo.SipPort2()), r.m_sipPort2);
    EXPECT_EQ(static_cast<uint32_t>(echo.RtpPort()), r.m_audioRtpPort);
    EXPECT_EQ(static_cast<uint32_t>(echo.RtcpPort()), r.m_audioRtcpPort);
    // The media echo's text: (local:port,server:RTCP port).
    const std::string info = Info(r, ND_TEST_ECHO_MEDIA_LARGE_PACKET);
    EXPECT_EQ(0u, info.find("(127.0.0.1:"));
    EXPECT_NE(std::string::npos, info.find(",127.0.0.1:" + std::to_string(echo.RtcpPort()) + ")"));

    const std::vector<EchoServerPeer::Datagram> got = echo.Datagrams();
    ASSERT_EQ(6u, got.size()) << echo.Log();
    const char *samples[] = {kSipSampleRegister, kSipSampleRegisterOk, kSipSampleInvite, kSipSampleInviteOk};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ("sip", got[i].port);
        EXPECT_EQ(Std(Replace(samples[i], "abc123", nullptr)), got[i].bytes);
    }
    EXPECT_EQ("rtp", got[4].port);
    EXPECT_EQ("rtcp", got[5].port);
    // The media datagram, byte by byte.
    ASSERT_EQ(1398u, got[4].bytes.size());
    const std::string head = "Call-ID: abc123\r\n";
    EXPECT_EQ(head, got[4].bytes.substr(0, head.size()));
    for (size_t k = head.size(); k < 1398; ++k)
        ASSERT_EQ(static_cast<unsigned char>((k & 0xFF) | 1), static_cast<unsigned char>(got[4].bytes[k])) << k;
    EXPECT_EQ(got[4].bytes, got[5].bytes);
    EXPECT_EQ(1, echo.Logins());
}

TEST_F(Sequence, LeadingBlankOfTheSessionIdIsCarried) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start("blank-session-id")) << echo.Log();
    NetworkDiagnosticResult r = RunAgainst(echo, 2000);
    EXPECT_EQ(ND_E_NO_ERROR, r.GetLastTestResult().GetErrorCode());
    const std::vector<EchoServerPeer::Datagram> got = echo.Datagrams();
    ASSERT_EQ(6u, got.size());
    EXPECT_NE(std::string::npos, got[0].bytes.find("\r\nCall-ID:  abc123\r\n"));
    EXPECT_EQ(0u, got[4].bytes.find("Call-ID:  abc123\r\n"));
}

TEST_F(Sequence, NoInterfaceEndsAtTheFirstTest) {
    m_localAddress.clear();
    NetworkDiagnosticImpl impl;
    NetworkDiagnosticResult r = impl.Run("192.0.2.1", "127.0.0.1", "127.0.0.1", 1, 1000);
    EXPECT_EQ(ND_E_NO_INTERFACE_WITH_GATEWAY, Code(r, ND_TEST_LOCATE_INTERFACE));
    EXPECT_EQ(ND_TEST_LOCATE_INTERFACE, r.GetLastTestResult().GetTestType());
    for (const auto &entry : r.GetTestResults()) {
        if (entry.first != ND_TEST_LOCATE_INTERFACE) {
            EXPECT_EQ(ND_E_TEST_NOT_RUN, entry.second.GetErrorCode());
        }
    }
}

TEST_F(Sequence, ProbeSeamTellsAMissingNameFromAFailingResolver) {
    struct Case {
        const char *probe;
        ND_ERROR code;
    } cases[] = {{"localhost", ND_E_CANT_RESOLVE_HALYN_UDP_SERVER},
                 {"probe.nowhere.test", ND_E_CANT_RESOLVE_ROOT_DNS_SERVER}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.probe);
        NetworkDiagnosticSettings settings = NetworkDiagnosticImpl::GetSettings();
        settings.probeName = c.probe;
        NetworkDiagnosticImpl::SetSettings(settings);
        NetworkDiagnosticImpl impl;
        NetworkDiagnosticResult r = impl.Run("192.0.2.1", "stun.nowhere.test", "127.0.0.1", 1, 1000);
        EXPECT_EQ(ND_E_NO_ERROR, Code(r, ND_TEST_LOCATE_INTERFACE));
        EXPECT_EQ(c.code, Code(r, ND_TEST_DNS));
        EXPECT_EQ(std::string("(stun.nowhere.test, ") + c.probe + ")", Info(r, ND_TEST_DNS));
        EXPECT_EQ(ND_TEST_DNS, r.GetLastTestResult().GetTestType());
        EXPECT_EQ(ND_E_TEST_NOT_RUN, Code(r, ND_TEST_STUN));
        EXPECT_EQ(0u, r.m_sipPort);
    }
}

TEST_F(Sequence, StunStepFailures) {
    {
        SCOPED_TRACE("local address not dotted");
        m_localAddress = "not-an-address";
        NetworkDiagnosticImpl impl;
        NetworkDiagnosticResult r = impl.Run("", "127.0.0.1", "127.0.0.1", 1, 1000);
        EXPECT_EQ(ND_E_CANT_CONVERT_LOCAL_IP_ADDRESS, Code(r, ND_TEST_STUN));
        EXPECT_EQ("not-an-address", Info(r, ND_TEST_STUN));
        m_localAddress = "127.0.0.1";
    }
    {
        SCOPED_TRACE("no STUN answer");
        HalynTest::StunResponder silent([](const HalynTest::StunRequest &) { return HalynTest::StunDropped(); });
        StunSettings s = STUN_GetSettings();
        s.serverPort = silent.Port();
        STUN_SetSettings(s);
        NetworkDiagnosticImpl impl;
        NetworkDiagnosticResult r = impl.Run("", "127.0.0.1", "127.0.0.1", 1, 1000);
        EXPECT_EQ(ND_E_CANT_CONTACT_STUN_SERVER_ON_UDP_PORT_3478, Code(r, ND_TEST_STUN));
        EXPECT_EQ("127.0.0.1:" + std::to_string(silent.Port()), Info(r, ND_TEST_STUN));
        EXPECT_EQ(ND_TEST_STUN, r.GetLastTestResult().GetTestType());
    }
}

TEST_F(Sequence, TimeOutZeroMakesTheLoginASinglePoll) {
    EchoServerPeer echo;
    ASSERT_TRUE(echo.Start("silent")) << echo.Log();
    auto start = std::chrono::steady_clock::now();
    NetworkDiagnosticResult r = RunAgainst(echo, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT, Code(r, ND_TEST_ECHO));
    EXPECT_EQ(17u, r.GetTestResults().size());
}

// One row per knob of the stand-in.
struct KnobRow {
    const char *knob;
    ND_TEST_TYPE type;  // where the code shows
    ND_ERROR code;
    ND_TEST_TYPE last;  // the run's last test
    int datagrams;      // how many reached the server
};

void PrintTo(const KnobRow &row, std::ostream *os) { *os << row.knob; }

class Knobs : public Sequence, public ::testing::WithParamInterface<KnobRow> {};

TEST_P(Knobs, GiveTheirCode) {
    const KnobRow &row = GetParam();
    const std::string knob = row.knob;
    EchoServerPeer echo;
    NetworkDiagnosticResult r;
    int closedPort = 0;
    if (knob == "refused") {
        closedPort = HalynTest::ClosedPort();
        NetworkDiagnosticImpl impl;
        r = impl.Run("", "127.0.0.1", "127.0.0.1", static_cast<unsigned short>(closedPort), 200);
    } else if (knob == "unresolvable") {
        NetworkDiagnosticImpl impl;
        r = impl.Run("", "127.0.0.1", "echo.nowhere.test", 1, 200);
    } else {
        ASSERT_TRUE(echo.Start(knob)) << echo.Log();
        r = RunAgainst(echo, 200);
    }
    EXPECT_EQ(row.code, Code(r, row.type)) << echo.Log();
    EXPECT_EQ(row.last, r.GetLastTestResult().GetTestType());
    if (row.type == ND_TEST_ECHO) {
        EXPECT_EQ(17u, r.GetTestResults().size());
        EXPECT_EQ(0u, r.m_sipPort + r.m_sipPort2 + r.m_audioRtpPort + r.m_audioRtcpPort);
        if (knob == "refused") {
            EXPECT_EQ("(127.0.0.1:" + std::to_string(closedPort) + ")", Info(r, ND_TEST_ECHO));
        }
        if (knob == "unresolvable") {
            EXPECT_EQ("echo.nowhere.test", Info(r, ND_TEST_ECHO));
        }
    } else {
        EXPECT_EQ(16u, r.GetTestResults().size());
    }
    if (row.last == ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE) {
        // A first-port failure: the second port ran all four, no media.
        EXPECT_EQ(ND_E_TEST_NOT_RUN, Code(r, ND_TEST_ECHO_MEDIA_LARGE_PACKET));
        EXPECT_NE(ND_E_TEST_NOT_RUN, Code(r, ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST));
    }
    if (knob != "refused" && knob != "unresolvable") {
        EXPECT_EQ(row.datagrams, static_cast<int>(echo.Datagrams().size())) << echo.Log();
    }
}

const ND_TEST_TYPE kLogin = ND_TEST_ECHO;
const ND_TEST_TYPE kRegister = ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST;
const ND_TEST_TYPE kLastSip = ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE;
const ND_TEST_TYPE kMedia = ND_TEST_ECHO_MEDIA_LARGE_PACKET;

INSTANTIATE_TEST_SUITE_P(
    EchoServer, Knobs,
    ::testing::Values(KnobRow{"refused", kLogin, ND_E_CANT_CONNECT_TO_ECHO_SERVER, kLogin, 0},
                      KnobRow{"unresolvable", kLogin, ND_E_ECHO_SERVER_CANT_RESOLVE_NAME, kLogin, 0},
                      KnobRow{"silent", kLogin, ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT, kLogin, 0},
                      KnobRow{"close", kLogin, ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT, kLogin, 0},
                      KnobRow{"reset", kLogin, ND_E_ECHO_SERVER_LOGIN_RECV_FAILED, kLogin, 0},
                      KnobRow{"no-status", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS, kLogin, 0},
                      KnobRow{"status-404", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS, kLogin, 0},
                      KnobRow{"no-session-id", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID, kLogin, 0},
                      KnobRow{"long-session-id", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID, kLogin, 0},
                      KnobRow{"no-sip-port", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT, kLogin, 0},
                      KnobRow{"no-sip-port-2", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT, kLogin, 0},
                      KnobRow{"no-audio-rtp", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTP, kLogin, 0},
                      KnobRow{"no-audio-rtcp", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTCP, kLogin, 0},
                      KnobRow{"no-video-rtp", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTP, kLogin, 0},
                      KnobRow{"no-video-rtcp", kLogin, ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTCP, kLogin, 0},
                      KnobRow{"no-echo-no-report", kRegister, ND_E_ECHO_SERVER_SIP_NO_UDP_OR_TCP, kLastSip, 8},
                      KnobRow{"echo-only", kRegister, ND_E_ECHO_SERVER_SIP_NO_TCP, kLastSip, 8},
                      KnobRow{"report-only", kRegister, ND_E_ECHO_SERVER_SIP_NO_UDP, kLastSip, 8},
                      KnobRow{"no-content-length", kRegister, ND_E_ECHO_SERVER_SIP_MALFORMED_TCP_PACKET, kLastSip, 8},
                      KnobRow{"no-blank-line", kRegister, ND_E_ECHO_SERVER_SIP_MALFORMED_TCP_PACKET, kLastSip, 8},
                      KnobRow{"other-count", kRegister, ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE, kLastSip, 8},
                      KnobRow{"extra-bytes", kRegister, ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE, kLastSip, 8},
                      KnobRow{"short-body", kRegister, ND_E_ECHO_SERVER_SIP_TCP_RECV_FAILED, kLastSip, 8},
                      KnobRow{"altered-body", kRegister, ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT, kLastSip, 8},
                      KnobRow{"truncated-echo", kRegister, ND_E_ECHO_SERVER_SIP_UDP_DIFFERENT_LENGTH, kLastSip, 8},
                      KnobRow{"altered-echo", kRegister, ND_E_ECHO_SERVER_SIP_UDP_DATA_DIFFERENT, kLastSip, 8},
                      KnobRow{"first-port-fail", kRegister, ND_E_ECHO_SERVER_SIP_NO_UDP, kLastSip, 8},
                      KnobRow{"rtp-fail", kMedia, ND_E_ECHO_SERVER_SIP_NO_UDP, kMedia, 5},
                      KnobRow{"split-report", kMedia, ND_E_NO_ERROR, kMedia, 6}),
    [](const ::testing::TestParamInfo<KnobRow> &info) {
        std::string name = info.param.knob;
        for (char &c : name)
            if (c == '-') c = '_';
        return name;
    });

TEST_F(Sequence, EverySocketIsClosedOnEveryPath) {
    const char *knobs[] = {"none", "first-port-fail", "rtp-fail", "status-404", "silent", "reset"};
    for (const char *knob : knobs) {
        SCOPED_TRACE(knob);
        EchoServerPeer echo;
        ASSERT_TRUE(echo.Start(knob)) << echo.Log();
        const int before = OpenDescriptors();
        NetworkDiagnosticResult r = RunAgainst(echo, 200);
        EXPECT_EQ(before, OpenDescriptors());
    }
    const int before = OpenDescriptors();
    NetworkDiagnosticImpl impl;
    impl.Run("", "127.0.0.1", "127.0.0.1", static_cast<unsigned short>(HalynTest::ClosedPort()), 200);
    impl.Run("", "127.0.0.1", "echo.nowhere.test", 1, 200);
    EXPECT_EQ(before, OpenDescriptors());
}

}  // namespace
