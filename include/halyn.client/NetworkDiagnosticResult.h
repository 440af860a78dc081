// The outcome of one connectivity run: one entry per test type, the last
// outcome recorded, and the prelogin and echo-server values the run used. A
// plain value, filled on the diagnostic's thread and copied to the caller's
// apartment; no lock.
#pragma once

#include <cstdint>

#include "halyn.client/NetworkDiagnosticTestResult.h"
#include "halyn.system/Map.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynClient {

class NetworkDiagnosticResult {
public:
    typedef HalynSystem::Map<ND_TEST_TYPE, NetworkDiagnosticTestResult> TestResults;

    // Every test but the echo login (type 4) listed as not run: 16 entries.
    NetworkDiagnosticResult();

    const NetworkDiagnosticTestResult &GetLastTestResult() const { return m_lastTestResult; }
    const TestResults &GetTestResults() const { return m_testResults; }

    // Records one outcome as the last one and as its type's entry; a later
    // outcome of a type replaces the earlier one.
    void UpdateLastResults(ND_TEST_TYPE type, ND_ERROR error, const HalynSystem::String &information);

    // The run writes these directly and the request handler reads them.
    NetworkDiagnosticTestResult m_lastTestResult;
    TestResults m_testResults;
    HalynSystem::String m_stunServer;
    HalynSystem::String m_echoServer;
    uint32_t m_echoPort;
    // The echo server's ports from its login reply, 0 until a login succeeds.
    uint32_t m_sipPort;
    uint32_t m_sipPort2;
    uint32_t m_audioRtpPort;
    uint32_t m_audioRtcpPort;
    HalynSystem::String m_wellKnownIp;
    HalynSystem::TimeSpan m_echoTimeout;
};

}  // namespace HalynClient
