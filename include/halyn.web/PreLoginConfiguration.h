// What the service tells a client before any account signs in: default SIP
// proxies and realm, permitted codecs, STUN and connectivity-test settings,
// the RTP key and the reporting services. Filled by WebClient::EndPrelogin
// on the web client's apartment; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/HttpUrl.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.web/LoginConfiguration.h"

namespace HalynWeb {

class PreLoginConfiguration;
typedef HalynSystem::SmartPtr<PreLoginConfiguration> PreLoginConfigurationPtr;

class PreLoginConfiguration : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(PreLoginConfiguration, HalynSystem::SharedStaObject)

public:
    static PreLoginConfigurationPtr Create();

    // The reporting address used when the document names none. Process-wide,
    // set before clients run. Default: "uri:none" (reporting off).
    static void SetDefaultServiceEndpoint(const HalynSystem::String &url);
    static HalynSystem::String GetDefaultServiceEndpoint();

#define HN_WEB_FIELD(Type, Name, member)             \
    const Type &Get##Name() const { return member; } \
    void Set##Name(const Type &value) { member = value; }
    HN_WEB_FIELD(SipProxyList, Proxies, m_proxies)
    HN_WEB_FIELD(HalynSystem::String, DefaultRealm, m_defaultRealm)
    HN_WEB_FIELD(uint32_t, PermittedCodecs, m_permittedCodecs)
    HN_WEB_FIELD(HalynSystem::String, StunServer, m_stunServer)
    HN_WEB_FIELD(HalynSystem::TimeSpan, StunTimeout, m_stunTimeout)
    HN_WEB_FIELD(HalynSystem::String, WellKnownIp, m_wellKnownIp)
    HN_WEB_FIELD(HalynSystem::String, EchoServer, m_echoServer)
    HN_WEB_FIELD(uint16_t, EchoPort, m_echoPort)
    HN_WEB_FIELD(HalynSystem::TimeSpan, EchoTimeout, m_echoTimeout)
    HN_WEB_FIELD(HalynSystem::TimeSpan, SubscribeRetry, m_subscribeRetry)
    HN_WEB_FIELD(bool, ReportConfiguration, m_reportConfiguration)
    HN_WEB_FIELD(HalynSystem::String, RTPPublicKey, m_rtpPublicKey)
#undef HN_WEB_FIELD
    const HalynSystem::Nullable<bool> &GetUseStun() const { return m_useStun; }
    void SetUseStun(const HalynSystem::Nullable<bool> &v) { m_useStun = v; }
    const HalynSystem::Nullable<bool> &GetServerPresenceEnabled() const { return m_serverPresenceEnabled; }
    void SetServerPresenceEnabled(const HalynSystem::Nullable<bool> &v) { m_serverPresenceEnabled = v; }

    // The settings above; not the service addresses, rates or the RTP key.
    HalynSystem::String ToString() const override;

    // Read directly by their users.
    HalynSystem::HttpUrl m_brevikUrl;
    HalynSystem::HttpUrl m_tamselUrl;
    HalynSystem::HttpUrl m_oskarnUrl;
    double m_tamselSampleRate;         // Default: 1.0
    uint32_t m_brevikSampleRate;       // Default: 1
    uint32_t m_oskarnSampleRate;       // Default: 0
    uint32_t m_disabledVadSampleRate;  // Default: 0
    bool m_tamselPersistentEventLogs;  // Default: true

private:
    PreLoginConfiguration();

    SipProxyList m_proxies;
    HalynSystem::String m_defaultRealm;
    uint32_t m_permittedCodecs;  // Default: 65535
    HalynSystem::String m_stunServer;
    HalynSystem::Nullable<bool> m_useStun;
    HalynSystem::TimeSpan m_stunTimeout;
    HalynSystem::String m_wellKnownIp;
    HalynSystem::String m_echoServer;
    uint16_t m_echoPort;
    HalynSystem::TimeSpan m_echoTimeout;
    HalynSystem::TimeSpan m_subscribeRetry;  // Default: 300 s
    HalynSystem::Nullable<bool> m_serverPresenceEnabled;
    bool m_reportConfiguration;
    HalynSystem::String m_rtpPublicKey;
};

}  // namespace HalynWeb
