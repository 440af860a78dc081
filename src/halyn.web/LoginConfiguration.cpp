#include "halyn.web/LoginConfiguration.h"

#include "halyn.system/StringStream.h"

using namespace HalynSystem;

namespace HalynWeb {

ArchiveTransferRule::ArchiveTransferRule()
    : m_maxSize(65536), m_maxTransfers(5), m_maxAge(TimeSpan::FromHours(36)), m_uploadSpeed(2147483647u) {}

LoginConfiguration::LoginConfiguration()
    : m_accountId(0),
      m_aecPccThreshold(0.7),
      m_aecMerThreshold(0.5),
      m_enableSrtp(false),
      m_enableDeflate(false),
      m_enableCompactHeaders(false),
      m_enableAgc(false),
      m_enableAec(false),
      m_forceCrashPosting(false) {}

LoginConfigurationPtr LoginConfiguration::Create() { return LoginConfigurationPtr::FromNew(new LoginConfiguration()); }

String LoginConfiguration::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_displayName=" << m_displayName << " m_sampleName=" << m_sampleName
         << " m_sampleInterval=" << m_sampleInterval.GetTotalMilliseconds() << " m_accountId=" << m_accountId
         << " m_enableSRTP=" << m_enableSrtp << " m_enableDeflate=" << m_enableDeflate << " m_enableAGC=" << m_enableAgc
         << " m_forceCrashPosting=" << m_forceCrashPosting << " m_enabledMediaProbes=" << m_enabledMediaProbes
         << " m_enableAEC=" << m_enableAec;
    return text.str();
}

}  // namespace HalynWeb
