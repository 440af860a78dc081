// The outcome of one connectivity test: which test, its error code and a
// free text (addresses, ports, the names tried). A plain value; no lock.
#pragma once

#include "halyn.system/String.h"
#include "halyn/hn_api_entities.h"

namespace HalynClient {

class NetworkDiagnosticTestResult {
public:
    // Error 1 (not run), type 0, empty text.
    NetworkDiagnosticTestResult();
    NetworkDiagnosticTestResult(ND_TEST_TYPE type, ND_ERROR error, const HalynSystem::String &information);

    ND_ERROR GetErrorCode() const { return m_errorCode; }
    ND_TEST_TYPE GetTestType() const { return m_testType; }
    const HalynSystem::String &GetAdditionalInfo() const { return m_additionalInfo; }

    // The display text of a code; a code without one gives its decimal digits.
    static HalynSystem::String GetErrorText(ND_ERROR error);
    // The display text of a test type; a type above 16 gives its digits.
    static HalynSystem::String GetTestTypeText(ND_TEST_TYPE type);

private:
    ND_ERROR m_errorCode;
    ND_TEST_TYPE m_testType;
    HalynSystem::String m_additionalInfo;
};

}  // namespace HalynClient
