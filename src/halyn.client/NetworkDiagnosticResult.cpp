#include "halyn.client/NetworkDiagnosticResult.h"

using HalynSystem::String;

namespace HalynClient {

NetworkDiagnosticResult::NetworkDiagnosticResult()
    : m_lastTestResult(ND_TEST_LOCATE_INTERFACE, ND_E_TEST_NOT_RUN, String()),
      m_echoPort(0),
      m_sipPort(0),
      m_sipPort2(0),
      m_audioRtpPort(0),
      m_audioRtcpPort(0) {
    // The echo login (4) is listed only once it fails.
    static const ND_TEST_TYPE kListed[] = {
        ND_TEST_LOCATE_INTERFACE,
        ND_TEST_DNS,
        ND_TEST_STUN,
        ND_TEST_PING_GATEWAY,
        ND_TEST_ECHO_SIP_FIRST_PORT,
        ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_REQUEST,
        ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_RESPONSE,
        ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST,
        ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_RESPONSE,
        ND_TEST_ECHO_SIP_SECOND_PORT,
        ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_REQUEST,
        ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE,
        ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST,
        ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_RESPONSE,
        ND_TEST_ECHO_MEDIA,
        ND_TEST_ECHO_MEDIA_LARGE_PACKET,
    };
    for (ND_TEST_TYPE type : kListed)
        m_testResults.insert(type, NetworkDiagnosticTestResult(type, ND_E_TEST_NOT_RUN, String()));
}

void NetworkDiagnosticResult::UpdateLastResults(ND_TEST_TYPE type, ND_ERROR error, const String &information) {
    NetworkDiagnosticTestResult outcome(type, error, information);
    m_lastTestResult = outcome;
    m_testResults[type] = outcome;
}

}  // namespace HalynClient
