// What a sign-in gives an account: its SIP identity and credentials, proxies,
// voice fonts and media and crash-report settings. Filled by
// WebClient::EndLogin on the web client's apartment and not changed by the
// client afterwards; no lock.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"
#include "halyn.web/VoiceFont.h"

namespace HalynWeb {

typedef HalynSystem::Vector<HalynSip::SipProxy, HalynSystem::LessThan<HalynSip::SipProxy>, 3> SipProxyList;

// Limits of the crash-dump uploads.
class ArchiveTransferRule {
public:
    ArchiveTransferRule();

    uint64_t GetMaxSize() const { return m_maxSize; }
    void SetMaxSize(uint64_t bytes) { m_maxSize = bytes; }
    uint32_t GetMaxTransfers() const { return m_maxTransfers; }
    void SetMaxTransfers(uint32_t count) { m_maxTransfers = count; }
    HalynSystem::TimeSpan GetMaxAge() const { return m_maxAge; }
    void SetMaxAge(const HalynSystem::TimeSpan &age) { m_maxAge = age; }
    uint32_t GetUploadSpeed() const { return m_uploadSpeed; }
    void SetUploadSpeed(uint32_t speed) { m_uploadSpeed = speed; }

private:
    uint64_t m_maxSize;              // bytes. Default: 65536
    uint32_t m_maxTransfers;         // Default: 5
    HalynSystem::TimeSpan m_maxAge;  // Default: 36 hours
    uint32_t m_uploadSpeed;          // Default: 2147483647
};

class LoginConfiguration;
typedef HalynSystem::SmartPtr<LoginConfiguration> LoginConfigurationPtr;

class LoginConfiguration : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(LoginConfiguration, HalynSystem::SharedStaObject)

public:
    static LoginConfigurationPtr Create();

#define HN_WEB_FIELD(Type, Name, member)             \
    const Type &Get##Name() const { return member; } \
    void Set##Name(const Type &value) { member = value; }
    HN_WEB_FIELD(HalynSystem::String, DisplayName, m_displayName)
    HN_WEB_FIELD(HalynSystem::String, SampleName, m_sampleName)
    HN_WEB_FIELD(uint32_t, AccountId, m_accountId)
    HN_WEB_FIELD(HalynSystem::TimeSpan, SampleInterval, m_sampleInterval)
    HN_WEB_FIELD(HalynCore::SipUri, Uri, m_uri)
    HN_WEB_FIELD(SipProxyList, Proxies, m_proxies)
    HN_WEB_FIELD(HalynSystem::String, QValue, m_qValue)
    HN_WEB_FIELD(double, AEC_PCCThreshold, m_aecPccThreshold)
    HN_WEB_FIELD(double, AEC_MERThreshold, m_aecMerThreshold)
    HN_WEB_FIELD(bool, EnableSRTP, m_enableSrtp)
    HN_WEB_FIELD(bool, EnableDeflate, m_enableDeflate)
    HN_WEB_FIELD(bool, EnableCompactHeaders, m_enableCompactHeaders)
    HN_WEB_FIELD(bool, EnableAGC, m_enableAgc)
    HN_WEB_FIELD(bool, EnableAEC, m_enableAec)
    HN_WEB_FIELD(bool, ForceCrashPosting, m_forceCrashPosting)
    HN_WEB_FIELD(ArchiveTransferRule, CrashDumpTransferRule, m_crashDumpTransferRule)
    HN_WEB_FIELD(HalynSystem::String, BuddyListUri, m_buddyListUri)
#undef HN_WEB_FIELD

    // The Nullable setters copy the value only when it is set.
    const HalynSystem::Nullable<HalynSystem::String> &GetSipHA1() const { return m_sipHa1; }
    void SetSipHA1(const HalynSystem::Nullable<HalynSystem::String> &v) { m_sipHa1 = v; }
    const HalynSystem::Nullable<HalynSystem::String> &GetSipPassword() const { return m_sipPassword; }
    void SetSipPassword(const HalynSystem::Nullable<HalynSystem::String> &v) { m_sipPassword = v; }
    const HalynSystem::Nullable<uint32_t> &GetJitterCompensation() const { return m_jitterCompensation; }
    void SetJitterCompensation(const HalynSystem::Nullable<uint32_t> &v) { m_jitterCompensation = v; }
    const HalynSystem::Nullable<int32_t> &GetCrashFlags() const { return m_crashFlags; }
    void SetCrashFlags(const HalynSystem::Nullable<int32_t> &v) { m_crashFlags = v; }
    // Null when the reply's font list could not be read.
    const VoiceFontMapPtr &GetVoiceFonts() const { return m_voiceFonts; }
    void SetVoiceFonts(const VoiceFontMapPtr &fonts) { m_voiceFonts = fonts; }

    // Labelled fields after the base text; never the SIP password or HA1.
    HalynSystem::String ToString() const override;

private:
    LoginConfiguration();

    HalynSystem::String m_displayName;
    HalynSystem::String m_sampleName;
    uint32_t m_accountId;
    HalynSystem::TimeSpan m_sampleInterval;
    HalynCore::SipUri m_uri;
    SipProxyList m_proxies;
    HalynSystem::Nullable<HalynSystem::String> m_sipHa1;
    HalynSystem::Nullable<HalynSystem::String> m_sipPassword;
    HalynSystem::String m_qValue;
    VoiceFontMapPtr m_voiceFonts;
    double m_aecPccThreshold;  // Default: 0.7
    double m_aecMerThreshold;  // Default: 0.5
    bool m_enableSrtp;
    bool m_enableDeflate;
    bool m_enableCompactHeaders;
    bool m_enableAgc;
    bool m_enableAec;
    bool m_forceCrashPosting;
    HalynSystem::Nullable<uint32_t> m_jitterCompensation;
    HalynSystem::Nullable<int32_t> m_crashFlags;
    ArchiveTransferRule m_crashDumpTransferRule;
    HalynSystem::String m_buddyListUri;
    HalynSystem::String m_enabledMediaProbes;  // nothing fills it
};

}  // namespace HalynWeb
