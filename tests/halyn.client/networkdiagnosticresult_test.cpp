// The connectivity results: a fresh result's entries, recording outcomes,
// the display texts and copies.
#include <gtest/gtest.h>

#include <string>

#include "halyn.client/NetworkDiagnosticResult.h"

namespace {

using namespace HalynClient;
using HalynSystem::String;

// Passing the length keeps any NUL inside the text, where c_str() alone would end the comparison
// early.
std::string Std(const String &s) { return std::string(s.c_str(), s.length()); }

TEST(NetworkDiagnosticResult, FreshResultListsSixteenTestsNotRun) {
    NetworkDiagnosticResult result;
    // Type 4 is the one number left out: a fresh result holds 0 to 3 and 5 to 16, which makes
    // sixteen. The next test shows the missing entry turning up once an outcome is recorded for
    // it.
    const unsigned int expected[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // This has to be an ASSERT, since the loop indexes expected[] by entry and a seventeenth entry
    // would read past its end.
    ASSERT_EQ(16u, result.GetTestResults().size());
    size_t i = 0;
    for (const auto &entry : result.GetTestResults()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], static_cast<unsigned int>(entry.first));
        // Each type is stored twice, as the key and inside the value, and the two have to agree.
        EXPECT_EQ(entry.first, entry.second.GetTestType());
        EXPECT_EQ(ND_E_TEST_NOT_RUN, entry.second.GetErrorCode());
        EXPECT_EQ("", Std(entry.second.GetAdditionalInfo()));
        ++i;
    }
    // Before any outcome is recorded there is still a last result to read: the interface test,
    // marked as not run.
    EXPECT_EQ(ND_TEST_LOCATE_INTERFACE, result.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_TEST_NOT_RUN, result.GetLastTestResult().GetErrorCode());
    // One sum covers the five ports: a single port left unset by the constructor would almost
    // surely make it nonzero.
    EXPECT_EQ(
        0u, result.m_echoPort + result.m_sipPort + result.m_sipPort2 + result.m_audioRtpPort + result.m_audioRtcpPort);
    EXPECT_EQ(0, result.m_echoTimeout.GetTotalMilliseconds());
    EXPECT_TRUE(result.m_stunServer.empty() && result.m_echoServer.empty() && result.m_wellKnownIp.empty());
}

TEST(NetworkDiagnosticResult, EchoLoginFailureAddsTheSeventeenthEntryInOrder) {
    NetworkDiagnosticResult result;
    // Recording an outcome for a type that has no entry yet inserts one, so the count goes from 16
    // to 17.
    result.UpdateLastResults(ND_TEST_ECHO, ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS, "x");
    ASSERT_EQ(17u, result.GetTestResults().size());
    // Entries stay sorted by type rather than by time of recording. The new one lands at position
    // 4, between the neighbours that were at 3 and 4 before, and not at the end.
    EXPECT_EQ(ND_TEST_STUN, result.GetTestResults().at(3).first);
    EXPECT_EQ(ND_TEST_ECHO, result.GetTestResults().at(4).first);
    EXPECT_EQ(ND_TEST_ECHO_SIP_FIRST_PORT, result.GetTestResults().at(5).first);
    EXPECT_EQ(ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS, result.GetTestResults().at(4).second.GetErrorCode());
    EXPECT_EQ(ND_TEST_ECHO, result.GetLastTestResult().GetTestType());
}

TEST(NetworkDiagnosticResult, SameTypeTwiceKeepsTheSecond) {
    NetworkDiagnosticResult result;
    result.UpdateLastResults(ND_TEST_DNS, ND_E_CANT_RESOLVE_HALYN_UDP_SERVER, "(a, b)");
    // The second outcome replaces the whole entry. Its empty text must also wipe "(a, b)", or a
    // success would keep the details of the earlier failure. DNS is among the sixteen initial
    // entries, so the count does not move.
    result.UpdateLastResults(ND_TEST_DNS, ND_E_NO_ERROR, "");
    EXPECT_EQ(16u, result.GetTestResults().size());
    const NetworkDiagnosticTestResult &dns = result.GetTestResults().find(ND_TEST_DNS)->second;
    EXPECT_EQ(ND_E_NO_ERROR, dns.GetErrorCode());
    EXPECT_EQ("", Std(dns.GetAdditionalInfo()));
    EXPECT_EQ(ND_TEST_DNS, result.GetLastTestResult().GetTestType());
    EXPECT_EQ(ND_E_NO_ERROR, result.GetLastTestResult().GetErrorCode());
}

TEST(NetworkDiagnosticTestResult, Texts) {
    struct Case {
        unsigned int error;
        // Codes without a sentence of their own come out as their decimal number, as 2, 9 and 17
        // do. 35 and 36 share one text, and so do 37 and 38. The last row is above 2147483647, so
        // it pins unsigned formatting: printed as a signed 32-bit number it would read -294967296.
        const char *text;
    } errors[] = {
        {0, "Success"},
        {1, "Test has not been run."},
        {2, "2"},
        {3, "The network interface with the best route to the internet does not have a gateway configured."},
        {7, "Could not resolve the UDP Port 3478 Server Name."},
        {8, "Could not resolve multiple server names."},
        {9, "9"},
        {10, "Could not contact the UDP Port 3478 Server."},
        {17, "17"},
        {25, "25"},
        {32, "No UDP reply received for Echo Server."},
        {34, "TCP echo reply received from was malformed."},
        {35, "UDP Data was changed on return from the Echo Server."},
        {36, "UDP Data was changed on return from the Echo Server."},
        {37, "UDP Data was changed en route to the Echo Server."},
        {38, "UDP Data was changed en route to the Echo Server."},
        {39, "Login to Echo Server timed out."},
        {41, "41"},
        {42, "Unable to resolve Echo Server name."},
        {43, "43"},
        {4000000000u, "4000000000"},
    };
    for (const auto &c : errors) {
        SCOPED_TRACE(c.error);
        // The cast lets the table hold plain numbers, including those meant to have no text.
        EXPECT_EQ(c.text, Std(NetworkDiagnosticTestResult::GetErrorText(static_cast<ND_ERROR>(c.error))));
    }
    struct TypeCase {
        unsigned int type;
        // Several types may share a text, as 5 and 10 do, so the text cannot serve as a key for
        // the type. 17 lies one past the highest type in a result and falls back to its number.
        const char *text;
    } types[] = {
        {0, "Interface Location Test"},
        {1, "Gateway Ping Test"},
        {3, "UDP Port 3478 Test"},
        {4, "Echo Test"},
        {5, "Echo Test/SIP"},
        {10, "Echo Test/SIP"},
        {12, "Echo Test/SIP Invite Response"},
        {15, "Echo Test/Media"},
        {16, "Echo Test/Large Packet"},
        {17, "17"},
    };
    for (const auto &c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.text, Std(NetworkDiagnosticTestResult::GetTestTypeText(static_cast<ND_TEST_TYPE>(c.type))));
    }
}

TEST(NetworkDiagnosticResult, CopyKeepsEveryField) {
    NetworkDiagnosticResult result;
    // Recording the echo outcome gives the source 17 entries, so a copy that merely built a fresh
    // list would show 16.
    result.UpdateLastResults(ND_TEST_ECHO, ND_E_CANT_CONNECT_TO_ECHO_SERVER, "(127.0.0.1:9)");
    result.m_stunServer = "stun.test";
    result.m_echoServer = "echo.test";
    result.m_wellKnownIp = "192.0.2.1";
    // The ports all differ, so two fields swapped in a copy would be noticed.
    result.m_echoPort = 7;
    result.m_sipPort = 1;
    result.m_sipPort2 = 2;
    result.m_audioRtpPort = 3;
    result.m_audioRtcpPort = 4;
    result.m_echoTimeout = HalynSystem::TimeSpan::FromMilliseconds(2500);
    NetworkDiagnosticResult copy(result);
    // The target of the assignment starts as a fresh result with 16 entries and empty fields, all
    // of which the assignment has to replace. Construction and assignment are separate paths, and
    // the loop below puts both through the same checks.
    NetworkDiagnosticResult assigned;
    assigned = result;
    for (const NetworkDiagnosticResult *r : {&copy, &assigned}) {
        EXPECT_EQ(17u, r->GetTestResults().size());
        EXPECT_EQ("(127.0.0.1:9)", Std(r->GetTestResults().find(ND_TEST_ECHO)->second.GetAdditionalInfo()));
        EXPECT_EQ(ND_E_CANT_CONNECT_TO_ECHO_SERVER, r->GetLastTestResult().GetErrorCode());
        EXPECT_EQ("stun.test", Std(r->m_stunServer));
        EXPECT_EQ("echo.test", Std(r->m_echoServer));
        EXPECT_EQ("192.0.2.1", Std(r->m_wellKnownIp));
        EXPECT_EQ(7u, r->m_echoPort);
        EXPECT_EQ(1u, r->m_sipPort);
        EXPECT_EQ(2u, r->m_sipPort2);
        EXPECT_EQ(3u, r->m_audioRtpPort);
        EXPECT_EQ(4u, r->m_audioRtcpPort);
        EXPECT_EQ(2500, r->m_echoTimeout.GetTotalMilliseconds());
    }
}

}  // namespace
