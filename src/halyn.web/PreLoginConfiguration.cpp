#include "halyn.web/PreLoginConfiguration.h"

#include <cstdlib>

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/WebClient.h"

using namespace HalynSystem;

namespace HalynWeb {

namespace {

// The service's "off" value: no report is sent unless the document names a
// reporting host.
String &DefaultServiceEndpoint() {
    static String endpoint("uri:none");
    return endpoint;
}

constexpr uint32_t kAllCodecs = 65535;

// "0x" hexadecimal, a leading "0" octal, else decimal; the whole text must be
// a number whose low 32 bits are not 0.
uint32_t ParseCodecMask(const String &text) {
    char *end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    uint32_t low = static_cast<uint32_t>(value);
    if (end == nullptr || *end != '\0' || low == 0) return kAllCodecs;
    return low;
}

}  // namespace

void PreLoginConfiguration::SetDefaultServiceEndpoint(const String &url) { DefaultServiceEndpoint() = url; }

String PreLoginConfiguration::GetDefaultServiceEndpoint() { return DefaultServiceEndpoint(); }

PreLoginConfiguration::PreLoginConfiguration()
    : m_tamselSampleRate(1.0),
      m_brevikSampleRate(1),
      m_oskarnSampleRate(0),
      m_disabledVadSampleRate(0),
      m_tamselPersistentEventLogs(true),
      m_permittedCodecs(kAllCodecs),
      m_echoPort(0),
      m_subscribeRetry(TimeSpan::FromSeconds(300)),
      m_reportConfiguration(false) {}

PreLoginConfigurationPtr PreLoginConfiguration::Create() {
    return PreLoginConfigurationPtr::FromNew(new PreLoginConfiguration());
}

String PreLoginConfiguration::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString();
    for (size_t i = 0; i < m_proxies.size(); ++i) text << " m_proxy=" << m_proxies.at(i).GetProxyName();
    text << " m_defaultRealm=" << m_defaultRealm << " m_PermittedCodecs=" << m_permittedCodecs
         << " m_stunServer=" << m_stunServer << " m_useStun=" << m_useStun
         << " m_stunTimeout=" << m_stunTimeout.GetTotalMilliseconds() << " m_wellKnownIp=" << m_wellKnownIp
         << " m_echoServer=" << m_echoServer << " m_echoPort=" << static_cast<unsigned int>(m_echoPort)
         << " m_echoTimeout=" << m_echoTimeout.GetTotalMilliseconds()
         << " m_subscribeRetry=" << m_subscribeRetry.GetTotalMilliseconds()
         << " m_serverPresenceEnabled=" << m_serverPresenceEnabled;
    return text.str();
}

AsyncResultPtr WebClient::BeginPrelogin(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("server", m_server));
    HttpRequest request(GetScriptUrl("hln_get_prelogin.php"), m_httpProxyServer,
                        static_cast<unsigned int>(m_httpProxyPort));
    request.SetMaxResponseBytes(kMaxPreloginReplyBytes);
    return Enqueue(request, callback, state, ClientRequestStateFinalRequest, false);
}

MethodResult<PreLoginConfigurationPtr> WebClient::EndPrelogin(const AsyncResultPtr &ar) {
    MethodResult<ClientRequestAsyncResult *> request = EndRequest(ar);
    if (request.Failed()) return MethodResult<PreLoginConfigurationPtr>::FromError(request.GetError());
    PreLoginConfigurationPtr config = PreLoginConfiguration::Create();
    XmlElement root = request.GetValue()->GetReplyDocument().RootElement();

    SipProxyList proxies;
    MethodResult<XmlNodeSet> nodes = root.XPathGetNodeSet("//VCConfiguration/DefaultSIPProxy");
    if (nodes.Failed()) return MethodResult<PreLoginConfigurationPtr>::FromError(nodes.GetError());
    for (unsigned int i = 0; i < nodes.GetValue().u_get_nb_node_in_set(); ++i) {
        String text;
        VoidMethodResult read = nodes.GetValue().XNp_get_node_in_set(i).ToElement().XPathGetValue("//text()", text);
        if (read.Failed()) return MethodResult<PreLoginConfigurationPtr>::FromError(read.GetError());
        proxies.push_back(HalynSip::SipProxy(String("sip:") + text));
    }
    config->SetProxies(proxies);

    auto text = [&root](const char *key, const String &fallback) {
        return root.XPathGetStringDefault(String("//VCConfiguration/") + key + "/text()", fallback);
    };
    auto number = [&root](const char *key, int fallback) {
        return root.XPathGetInt32Default(String("//VCConfiguration/") + key + "/text()", fallback);
    };
    auto unsignedNumber = [&root](const char *key, unsigned int fallback) {
        return root.XPathGetUint32Default(String("//VCConfiguration/") + key + "/text()", fallback);
    };
    auto boolean = [&root](const char *key, bool fallback) {
        return root.XPathGetBoolDefault(String("//VCConfiguration/") + key + "/text()", fallback);
    };
    auto address = [&text](const char *key, HttpUrl &field) {
        MethodResult<HttpUrl> parsed = HttpUrl::Parse(text(key, PreLoginConfiguration::GetDefaultServiceEndpoint()));
        if (parsed.Succeeded()) field = parsed.GetValue();
    };

    config->SetPermittedCodecs(ParseCodecMask(text("PermittedCodecs", "0xffff")));
    config->SetStunServer(text("DefaultSTUNServer", String()));
    String useStun = text("DefaultAttemptUseSTUN", String());
    if (useStun == "true") config->SetUseStun(Nullable<bool>(true));
    if (useStun == "false") config->SetUseStun(Nullable<bool>(false));
    int stunTimeout = number("DefaultSTUNTimeout", 0);
    if (stunTimeout > 0) config->SetStunTimeout(TimeSpan::FromMilliseconds(stunTimeout));
    String publicKey = text("DefaultPublicKey", String());
    if (!publicKey.empty()) config->SetRTPPublicKey(publicKey);
    config->SetServerPresenceEnabled(Nullable<bool>(text("ServerPresenceEnabled", String()) == "true"));
    config->SetDefaultRealm(text("DefaultRealm", String()));
    address("DefaultBrevik", config->m_brevikUrl);
    address("DefaultTamsel", config->m_tamselUrl);
    address("DefaultOskarn", config->m_oskarnUrl);
    config->m_tamselSampleRate = root.XPathGetDoubleDefault("//VCConfiguration/TamselSampleRate/text()", 1.0);
    config->m_brevikSampleRate = unsignedNumber("BrevikSampleRate", 1);
    config->m_oskarnSampleRate = unsignedNumber("OskarnSampleRate", 0);
    config->m_tamselPersistentEventLogs = boolean("TamselPersistentEventLogs", true);
    config->m_disabledVadSampleRate = unsignedNumber("DisabledVadSampleRate", 0);
    int subscribeRetry = number("SubscribeRetry", 0);
    if (subscribeRetry > 0) config->SetSubscribeRetry(TimeSpan::FromSeconds(subscribeRetry));
    config->SetWellKnownIp(text("DefaultWellKnownIP", String()));
    config->SetEchoServer(text("DefaultEchoServer", String()));
    int echoPort = number("DefaultEchoPort", 0);
    if (echoPort > 0) config->SetEchoPort(static_cast<uint16_t>(echoPort & 0xFFFF));
    int echoTimeout = number("DefaultTimeout", 0);
    if (echoTimeout > 0) config->SetEchoTimeout(TimeSpan::FromMilliseconds(echoTimeout));
    config->SetReportConfiguration(boolean("ReportConfig", false));
    request.GetValue()->ReleaseReply();
    return MethodResult<PreLoginConfigurationPtr>(config);
}

}  // namespace HalynWeb
