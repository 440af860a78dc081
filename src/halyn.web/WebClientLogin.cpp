// Sign-in and sign-out.
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.web/WebClient.h"

using namespace HalynSystem;

namespace HalynWeb {

namespace {

// Tells a missing element from an empty one: no reply carries this text.
const char kMissing[] = "[missing element: the reply did not carry it..]";
static_assert(sizeof kMissing - 1 == 47, "the marker is 47 characters");

// Entry traces show whether a secret was given, never its value.
String Secret(const String &value) { return value.empty() ? String() : String("***"); }

}  // namespace

AutoPtr<HttpRequest> WebClient::GetLoginRequest(const String &userName, const String &password, const String &authToken,
                                                const String &displayName, const String &userApp,
                                                const String &appToken, const String &accessToken) const {
    HttpUrl url = GetScriptUrl("hln_signin.php");
    if (!authToken.empty()) {
        url.SetParameterValue("auth_token", authToken, true);
    } else {
        url.SetParameterValue("userid", userName, true);
        url.SetParameterValue("pwd", password, true);
    }
    url.SetParameterValue("send_sip_creds", "1");
    if (!displayName.empty()) url.SetParameterValue("displayname", displayName, false);
    if (!userApp.empty()) url.SetParameterValue("user_app", userApp, false);
    url.SetParameterValue("user_puid", get_network_address(), false);
    if (!appToken.empty()) url.SetParameterValue("app_token", appToken, true);
    if (!accessToken.empty()) url.SetParameterValue("access_token", accessToken, true);
    AutoPtr<HttpRequest> request(new HttpRequest(url, HttpRequestTypePost));
    request->SetMaxResponseBytes(kMaxSignInReplyBytes);
    return request;
}

AsyncResultPtr WebClient::BeginLogin(const String &userName, const String &password, const String &authToken,
                                     const String &displayName, const String &userApp, const String &appToken,
                                     const String &accessToken, const AsyncCallbackPtr &callback,
                                     const SharedStaObjectPtr &state) {
    // The user id is masked as in the request's own trace.
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("userName", Secret(userName)), HN_NAMED_ARG("password", Secret(password)),
             HN_NAMED_ARG("authToken", Secret(authToken)), HN_ARG(displayName), HN_ARG(userApp),
             HN_NAMED_ARG("tokens", Secret(appToken) + "," + Secret(accessToken)));
    AutoPtr<HttpRequest> request =
        GetLoginRequest(userName, password, authToken, displayName, userApp, appToken, accessToken);
    return Enqueue(*request, callback, state, ClientRequestStateFinalRequest, true);
}

MethodResult<LoginConfigurationPtr> WebClient::EndLogin(const AsyncResultPtr &ar) {
    MethodResult<ClientRequestAsyncResult *> request = EndRequest(ar);
    if (request.Failed()) return MethodResult<LoginConfigurationPtr>::FromError(request.GetError());
    const XmlDocument &document = request.GetValue()->GetReplyDocument();
    XmlElement root = document.RootElement();

    LoginConfigurationPtr config = LoginConfiguration::Create();
    config->SetDisplayName(root.XPathGetStringDefault("//displayname/text()", String()));
    config->SetSampleName(root.XPathGetStringDefault("//sample_name/text()", String()));
    config->SetSampleInterval(TimeSpan::FromSeconds(root.XPathGetUint32Default("//sample_freq/text()", 0)));
    config->SetAccountId(root.XPathGetUint32Default("//account_id/text()", 0));
    config->SetUri(m_uri);

    SipProxyList proxies;
    MethodResult<XmlNodeSet> nodes = root.XPathGetNodeSet("//sip_proxy/level3");
    if (nodes.Failed()) return MethodResult<LoginConfigurationPtr>::FromError(nodes.GetError());
    for (unsigned int i = 0; i < nodes.GetValue().u_get_nb_node_in_set(); ++i) {
        String text;
        VoidMethodResult read = nodes.GetValue().XNp_get_node_in_set(i).ToElement().XPathGetValue("//text()", text);
        if (read.Failed()) return MethodResult<LoginConfigurationPtr>::FromError(read.GetError());
        proxies.push_back(HalynSip::SipProxy(String("sip:") + text));
    }
    config->SetProxies(proxies);

    String sipUri = root.XPathGetStringDefault("//sip_uri/text()", String());
    if (!sipUri.empty()) {
        MethodResult<HalynCore::SipUri> parsed = HalynCore::SipUri::Parse(sipUri);
        if (parsed.Succeeded()) m_uri = parsed.GetValue();
    }
    config->SetUri(m_uri);

    String ha1 = root.XPathGetStringDefault("//sip_ha1/text()", kMissing);
    if (ha1 != kMissing) config->SetSipHA1(Nullable<String>(ha1));
    String sipPassword = root.XPathGetStringDefault("//sip_password/text()", kMissing);
    if (sipPassword != kMissing) config->SetSipPassword(Nullable<String>(sipPassword));

    config->SetQValue(root.XPathGetStringDefault("//sip_qval/text()", "1"));
    config->SetEnableSRTP(root.XPathGetBoolDefault("//enableSRTP/text()", false));
    config->SetEnableDeflate(root.XPathGetBoolDefault("//enableDeflate/text()", false));
    config->SetEnableCompactHeaders(root.XPathGetBoolDefault("//enableCompactHeaders/text()", false));
    config->SetBuddyListUri(root.XPathGetStringDefault("//buddylist_uri/text()", String()));
    config->SetEnableAGC(root.XPathGetBoolDefault("//enableAGC/text()", true));
    config->SetEnableAEC(root.XPathGetBoolDefault("//enableAEC/text()", true));

    // The thresholds may stand at any depth below AECParams.
    MethodResult<XmlNode> aec = root.XPathGetNode("//AECParams");
    XmlElement aecParams = aec.Succeeded() ? aec.GetValue().ToElement() : XmlElement();
    double pcc = aec.Succeeded() ? aecParams.XPathGetDoubleDefault("//PCCThreshold/text()", 0.7) : 0.7;
    if (pcc > 1.0 || pcc <= -1.0) pcc = 0.7;
    config->SetAEC_PCCThreshold(pcc);
    double mer = aec.Succeeded() ? aecParams.XPathGetDoubleDefault("//MERThreshold/text()", 0.5) : 0.5;
    if (mer < 0.0 || mer >= 1.0) mer = 0.5;
    config->SetAEC_MERThreshold(mer);

    MethodResult<VoiceFontMapPtr> fonts = ExtractVoiceFonts(document, "//response/level0/body/fonts");
    if (fonts.Succeeded()) config->SetVoiceFonts(fonts.GetValue());

    uint32_t jitter = root.XPathGetUint32Default("//JitterCompensation/text()", 0);
    if (jitter != 0) config->SetJitterCompensation(Nullable<uint32_t>(jitter));

    int crashFlags = root.XPathGetInt32Default("//forceCrashPosting/text()", -1);
    if (crashFlags >= 0) {
        config->SetCrashFlags(Nullable<int32_t>(crashFlags));
        config->SetForceCrashPosting(true);
    }

    ArchiveTransferRule rule;
    rule.SetMaxTransfers(
        root.XPathGetUint32Default("//CrashDumpTransferRule/MaxTransfers/text()", rule.GetMaxTransfers()));
    String maxSize = root.XPathGetStringDefault("//CrashDumpTransferRule/MaxSize/text()", kMissing);
    if (maxSize != kMissing)
        rule.SetMaxSize(uint64_t(root.XPathGetUint32Default("//CrashDumpTransferRule/MaxSize/text()", 0)) * 1024u);
    rule.SetMaxAge(TimeSpan::FromSeconds(root.XPathGetUint32Default("//CrashDumpTransferRule/MaxAgeSeconds/text()",
                                                                    uint32_t(rule.GetMaxAge().GetTotalSeconds()))));
    rule.SetUploadSpeed(
        root.XPathGetUint32Default("//CrashDumpTransferRule/UploadSpeed/text()", rule.GetUploadSpeed()));
    config->SetCrashDumpTransferRule(rule);
    request.GetValue()->ReleaseReply();
    return MethodResult<LoginConfigurationPtr>(config);
}

AsyncResultPtr WebClient::BeginLogout(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("server", m_server));
    return Execute(GetScriptUrl("hln_signout.php"), callback, state);
}

VoidMethodResult WebClient::EndLogout(const AsyncResultPtr &ar) { return VoidMethodResult(EndRequest(ar).GetError()); }

}  // namespace HalynWeb
