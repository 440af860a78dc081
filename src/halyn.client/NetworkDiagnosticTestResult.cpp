#include "halyn.client/NetworkDiagnosticTestResult.h"

#include "halyn.system/StringStream.h"

using HalynSystem::String;

namespace HalynClient {

namespace {

// Texts as the service's tools show them, typos included: reports are
// compared against them.
const char *const kErrorTexts[] = {
    "Success",
    "Test has not been run.",
    nullptr,
    "The network interface with the best route to the internet does not have a gateway configured.",
    "This computer does not have a route to the Internet.",
    "The ping test timed out.",
    nullptr,
    "Could not resolve the UDP Port 3478 Server Name.",
    "Could not resolve multiple server names.",
    nullptr,
    "Could not contact the UDP Port 3478 Server.",
    nullptr,
    nullptr,
    nullptr,
    "Cannot connect to Echo Server.",
    "Error sending Echo Server login request.",
    "Error receiving Echo Server login reply.",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 17-24
    nullptr,
    nullptr,  // 25-26
    "UDP Send Failed.",
    "UDP Recv Failed.",
    "TCP Send Failed.",
    "TCP Recv Failed.",
    "No UDP or TCP reply received from Echo Server.",
    "No UDP reply received for Echo Server.",
    "No TCP reply received for Echo Server.",
    "TCP echo reply received from was malformed.",
    "UDP Data was changed on return from the Echo Server.",
    "UDP Data was changed on return from the Echo Server.",
    "UDP Data was changed en route to the Echo Server.",
    "UDP Data was changed en route to the Echo Server.",
    "Login to Echo Server timed out.",
    nullptr,
    nullptr,
    "Unable to resolve Echo Server name.",
};
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 43, "one slot per code 0-42");

const char *const kTestTypeTexts[] = {
    "Interface Location Test",
    "Gateway Ping Test",
    "DNS Test",
    "UDP Port 3478 Test",
    "Echo Test",
    "Echo Test/SIP",
    "Echo Test/SIP Invite Request",
    "Echo Test/SIP Invite Response",
    "Echo Test/SIP Register Request",
    "Echo Test/SIP Register Response",
    "Echo Test/SIP",
    "Echo Test/SIP Invite Request",
    "Echo Test/SIP Invite Response",
    "Echo Test/SIP Register Request",
    "Echo Test/SIP Register Response",
    "Echo Test/Media",
    "Echo Test/Large Packet",
};
static_assert(sizeof kTestTypeTexts / sizeof kTestTypeTexts[0] == 17, "one slot per type 0-16");

String Digits(unsigned int value) {
    HalynSystem::StringStream text;
    text << value;
    return text.str();
}

}  // namespace

NetworkDiagnosticTestResult::NetworkDiagnosticTestResult()
    : m_errorCode(ND_E_TEST_NOT_RUN), m_testType(ND_TEST_LOCATE_INTERFACE) {}

NetworkDiagnosticTestResult::NetworkDiagnosticTestResult(ND_TEST_TYPE type, ND_ERROR error, const String &information)
    : m_errorCode(error), m_testType(type), m_additionalInfo(information) {}

String NetworkDiagnosticTestResult::GetErrorText(ND_ERROR error) {
    const unsigned int code = static_cast<unsigned int>(error);
    if (code < sizeof kErrorTexts / sizeof kErrorTexts[0] && kErrorTexts[code] != nullptr) return kErrorTexts[code];
    return Digits(code);
}

String NetworkDiagnosticTestResult::GetTestTypeText(ND_TEST_TYPE type) {
    const unsigned int code = static_cast<unsigned int>(type);
    if (code < sizeof kTestTypeTexts / sizeof kTestTypeTexts[0]) return kTestTypeTexts[code];
    return Digits(code);
}

}  // namespace HalynClient
