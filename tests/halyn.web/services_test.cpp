// The account administration endpoint, the usage reports with their off
// switches and bounds, the pass-through call's path rules, what full tracing
// never shows, and the network type on fake sysfs trees.
// ctest-labels: asan
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "halyn.system/Log.h"
#include "halyn.web/NetworkInfo.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "web_test_harness.h"

using namespace HalynWebTest;
using HalynCore::MediaCookie;
using HalynCore::SipUri;
using HalynTest::AccountServiceFixture;
using HalynTest::AccountServiceRequest;
using HalynTest::ServiceReply;

namespace {

const SharedStaObjectPtr kNoState;
const std::string kGrant =
    "<signedDoc><authDoc>&amp;x</authDoc><documentSignature>sig</documentSignature>"
    "<signingAuthority>a&amp;b</signingAuthority></signedDoc>";

std::string Between(const std::string &text, const std::string &open, const std::string &close) {
    size_t a = text.find(open);
    if (a == std::string::npos) return "(missing)";
    a += open.size();
    size_t b = text.find(close, a);
    return b == std::string::npos ? "(missing)" : text.substr(a, b - a);
}

class ServicesTest : public WebClientTest {
protected:
    // A SOAP operation's error: Begin's own, or End's.
    uint32_t Soap(const std::function<MethodResult<AsyncResultPtr>(const AsyncCallbackPtr &)> &begin,
                  const std::function<uint32_t(const AsyncResultPtr &)> &end) {
        uint32_t error = 0xFFFFFFFFu;
        int target = completed.load() + 1;
        bool queued = false;
        RunOnCaller([&] {
            MethodResult<AsyncResultPtr> r = begin(Then([&](const AsyncResultPtr &ar) { error = end(ar); }));
            queued = !r.Failed();
            if (!queued) error = r.GetError();
        });
        if (queued) {
            EXPECT_TRUE(WaitCompleted(target));
        }
        return error;
    }
    uint32_t Create(const std::string &name, const std::string &password, const std::string &grant,
                    const std::string &server) {
        AccountPtr account = Account::Create();
        account->SetAccountName(name.c_str());
        HttpUrl url = server.empty() ? HttpUrl() : Url(server);
        return Soap(
            [&](const AsyncCallbackPtr &cb) {
                return client->BeginCreateAccount(url, account, grant.c_str(), password.c_str(), cb, kNoState);
            },
            [&](const AsyncResultPtr &ar) { return client->EndCreateAccount(ar).GetError(); });
    }
};

TEST_F(ServicesTest, AccountEnvelopesAreEscapedAndFilledOnce) {
    ASSERT_EQ(0u, Create("a&b", "p<w", kGrant, service.BaseUrl()));
    std::vector<AccountServiceRequest> sent = service.Requests("server.php");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/api/ws/server.php", sent[0].path);
    const std::string &body = sent[0].body;
    EXPECT_EQ("a&amp;b", Between(body, "<strAccountName xsi:type=\"xsd:string\">", "</strAccountName>"));
    EXPECT_EQ("p&lt;w", Between(body, "<strPassword xsi:type=\"xsd:string\">", "</strPassword>"));
    EXPECT_EQ("&lt;authDoc&gt;&amp;amp;x&lt;/authDoc&gt;",
              Between(body, "<document xsi:type=\"xsd:string\">", "</document>"));
    EXPECT_EQ("sig", Between(body, "<documentSignature xsi:type=\"xsd:string\">", "</documentSignature>"));
    EXPECT_EQ("a&amp;b", Between(body, "<signingAuthority xsi:type=\"xsd:string\">", "</signingAuthority>"));
    EXPECT_NE(std::string::npos, body.find("\r\n\t<SOAP-ENV:Body>\r\n"));

    // Placeholder words inside the values stay values.
    service.ClearRequests();
    ASSERT_EQ(
        0u,
        Create("PASSWORD", "DOCUMENT AUTHORITY",
               "<signedDoc><authDoc>SIGNATURE</authDoc><signingAuthority>ACCOUNTNAME</signingAuthority></signedDoc>",
               service.BaseUrl()));
    const std::string second = service.Requests("server.php")[0].body;
    EXPECT_EQ("PASSWORD", Between(second, "<strAccountName xsi:type=\"xsd:string\">", "</strAccountName>"));
    EXPECT_EQ("DOCUMENT AUTHORITY", Between(second, "<strPassword xsi:type=\"xsd:string\">", "</strPassword>"));
    EXPECT_EQ("ACCOUNTNAME", Between(second, "<signingAuthority xsi:type=\"xsd:string\">", "</signingAuthority>"));
    XmlDocument parsed;
    EXPECT_EQ(0u, Parse(parsed, String(second.c_str())).GetError());

    // Deactivation carries neither name nor password, and no line ends.
    service.ClearRequests();
    EXPECT_EQ(0u, Soap(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginDeactivateAccount(Url(service.BaseUrl()), "someone", kGrant.c_str(), cb,
                                                                kNoState);
                      },
                      [&](const AsyncResultPtr &ar) { return client->EndDeactivateAccount(ar).GetError(); }));
    const std::string third = service.Requests("server.php")[0].body;
    EXPECT_EQ(std::string::npos, third.find("strAccountName"));
    EXPECT_EQ(std::string::npos, third.find("someone"));
    EXPECT_EQ(std::string::npos, third.find('\n'));
    EXPECT_NE(std::string::npos, third.find("ns4:DeactivateAccount"));
    for (const char *word : {"ACCOUNTNAME", "PASSWORD", "DOCUMENT", "SIGNATURE", "AUTHORITY"})
        EXPECT_EQ(std::string::npos, Between(third, "xmlns:ns5=\"", "\"").find(word));
}

TEST_F(ServicesTest, AccountRepliesGiveTheirCodes) {
    // Nothing goes out for a bad grant or an empty server.
    EXPECT_EQ(3074u, Create("a", "p", "not xml", service.BaseUrl()));
    EXPECT_EQ(3074u, Create("a", "p", "<signedDoc><authDoc/></signedDoc>", service.BaseUrl()));
    EXPECT_EQ(3074u, Create("a", "p", "not xml", ""));
    EXPECT_EQ(10003u, Create("a", "p", kGrant, ""));
    EXPECT_TRUE(service.Requests("server.php").empty());

    using F = AccountServiceFixture;
    struct Case {
        const char *name;
        ServiceReply reply;
        uint32_t error;
    } cases[] = {
        {"200", ServiceReply::RawBody(F::SoapReply("AddAccount", "200")), 0},
        {"0", ServiceReply::RawBody(F::SoapReply("AddAccount", "0")), 0},
        {"401", ServiceReply::RawBody(F::SoapReply("AddAccount", "401")), 401},
        {"another prefix", ServiceReply::RawBody(F::SoapReply("AddAccount", "0", "soap:Envelope")), 3076},
        {"another response", ServiceReply::RawBody(F::SoapReply("DeactivateAccount", "0")), 3076},
        {"not digits", ServiceReply::RawBody(F::SoapReply("AddAccount", "abc")), 3076},
        {"empty code", ServiceReply::RawBody(F::SoapReply("AddAccount", "")), 3076},
        {"no returnCode",
         ServiceReply::RawBody(
             "<SOAP-ENV:Envelope><SOAP-ENV:Body><ns4:AddAccountResponse/></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
         3069},
        {"0 then 500",
         ServiceReply::RawBody("<SOAP-ENV:Envelope><SOAP-ENV:Body><ns4:AddAccountResponse><returnCode>0</returnCode>"
                               "</ns4:AddAccountResponse><ns4:AddAccountResponse><returnCode>500</returnCode>"
                               "</ns4:AddAccountResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
         500},
        {"a fault with status 500", ServiceReply::HttpStatus(500, "<fault/>"), 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("server.php", c.reply);
        EXPECT_EQ(c.error, Create("a", "p", kGrant, service.BaseUrl()));
    }
}

TEST_F(ServicesTest, ReportsHonourTheirOffSwitchesAndNames) {
    // Client events: off on a "uri:" server.
    WebClientPtr off;
    AsyncResultPtr none;
    HalynCore::EventAggregatorPtr events = HalynCore::EventAggregator::Create("s1");
    RunOnCaller([&] {
        off = WebClient::Create(Url("uri:none"), pool, HttpCookieManager::Create(), String(), 0);
        none = off->BeginPostEvents(*events, 50.0, AsyncCallbackPtr(), kNoState);
        off = WebClientPtr();
    });
    EXPECT_TRUE(none.IsNull());
    EXPECT_TRUE(service.Requests().empty());

    // No periods: the six header parameters only.
    EXPECT_EQ(0u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginPostEvents(*events, 50.0, cb, kNoState); },
                      [&](const AsyncResultPtr &ar) { return client->EndPostEvents(ar).GetError(); }));
    EXPECT_EQ((std::vector<std::string>{"hn_app", "machine_id", "realm", "session_id", "tamsel_sample_rate", "ua"}),
              service.Requests("hln_client_events.php")[0].Names());

    // Two periods with two and one events.
    DateTime t0 = DateTime::ParseUtcString("2026-03-01 10:00:00");
    DateTime t1 = DateTime::ParseUtcString("2026-03-01 10:20:00");
    events->Add(t0, "sip:a@h", "login", 200, "OK", TimeSpan::FromMilliseconds(5));
    events->Add(t0, "sip:a@h", "join", 200, "OK", TimeSpan::FromMilliseconds(7));
    events->Add(t1, "sip:a@h", "login", 0, "", TimeSpan::FromMilliseconds(9));
    service.ClearRequests();
    EXPECT_EQ(0u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginPostEvents(*events, 50.0, cb, kNoState); },
                      [&](const AsyncResultPtr &ar) { return client->EndPostEvents(ar).GetError(); }));
    AccountServiceRequest r = service.Requests("hln_client_events.php")[0];
    EXPECT_EQ(6u + 2u + 3u * 13u, r.pairs.size());
    EXPECT_EQ("join", r.Value("ev0_0"));  // keys in order of event name
    EXPECT_EQ("login", r.Value("ev0_1"));
    EXPECT_EQ("login", r.Value("ev1_0"));
    EXPECT_TRUE(r.Has("period_id1"));
    EXPECT_EQ("7", r.Value("delta_sum0_0"));
    EXPECT_EQ("49", r.Value("delta_sos0_0"));
    EXPECT_EQ("0", r.Value("status_code1_0"));
    EXPECT_EQ("50", r.Value("tamsel_sample_rate"));

    // Call statistics: no rtt at 0, loss 0 without intervals, no render_device0.
    HalynCore::CallStatistics stats;
    stats.Media = HalynCore::MediaStats::Create();
    stats.Sip.CallId = "cid";
    stats.CaptureDevices.push_back("mic a");
    stats.CaptureDevices.push_back("mic b");
    MachineInfo &machine = *MachineInfo::GetInstance();
    RunOnCaller([&] {
        EXPECT_TRUE(
            client->BeginPostCallStatistics(Url("uri:none"), machine, stats, 3, AsyncCallbackPtr(), kNoState).IsNull());
    });
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginPostCallStatistics(Url(service.BaseUrl()), machine, stats, 3, cb,
                                                                 kNoState);
                      },
                      [&](const AsyncResultPtr &ar) { return client->EndPostCallStatistics(ar).GetError(); }));
    r = service.Requests("hln_call_stats.php")[0];
    EXPECT_EQ("postbasic", r.mode);
    EXPECT_FALSE(r.Has("rtt"));
    EXPECT_EQ("0", r.Value("loss_score"));
    EXPECT_EQ("mic b", r.Value("capture_device1"));
    EXPECT_FALSE(r.Has("render_device0"));
    EXPECT_TRUE(r.Has("carrier") && r.Has("country") && r.Has("network_type") && r.Has("vad_sensivity"));
    EXPECT_EQ("3", r.Value("brevik_sample_rate"));
    EXPECT_EQ(!machine.GetModel().empty(), r.Has("model"));
    EXPECT_EQ(!machine.GetRAM().empty(), r.Has("ram"));
    stats.Media->CurrentRtpStats.RTT = 12.5;
    stats.Media->CurrentRtpStats.IntervalsWithLoss = 1;
    stats.Media->CurrentRtpStats.TotalIntervals = 4;
    stats.RenderDevices.push_back("speaker");
    service.ClearRequests();
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginPostCallStatistics(Url(service.BaseUrl()), machine, stats, 3, cb,
                                                                 kNoState);
                      },
                      [&](const AsyncResultPtr &ar) { return client->EndPostCallStatistics(ar).GetError(); }));
    r = service.Requests("hln_call_stats.php")[0];
    EXPECT_EQ("12.5", r.Value("rtt"));
    EXPECT_EQ("0.25", r.Value("loss_score"));
    EXPECT_EQ("speaker", r.Value("render_device0"));

    // Crash dumps go to the Oskarn URL.
    PreLoginConfigurationPtr prelogin = PreLoginConfiguration::Create();
    prelogin->m_oskarnUrl = Url(service.BaseUrl());
    prelogin->m_oskarnSampleRate = 25;
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginPostCrashDump(prelogin, SipUri("ann", "h", ""), "dump", cb, kNoState);
                      },
                      [&](const AsyncResultPtr &ar) { return client->EndPostCrashDump(ar).GetError(); }));
    r = service.Requests("hln_log_client_diags.php")[0];
    EXPECT_EQ((std::vector<std::string>{"log_data", "realm", "sample_rate", "user_uri"}), r.Names());
    EXPECT_EQ("25", r.Value("sample_rate"));
}

TEST_F(ServicesTest, ConfigurationReportIsAGetBoundedInTime) {
    String saved = PreLoginConfiguration::GetDefaultServiceEndpoint();
    TimeSpan savedBound = WebClient::GetReportTimeout();
    Set<String> versions;
    MachineInfo &machine = *MachineInfo::GetInstance();

    PreLoginConfiguration::SetDefaultServiceEndpoint("uri:none");
    WebClient::ReportConfiguration("realm", "nat", "1.2.3.4", 5060, versions, machine, 0);
    EXPECT_TRUE(service.Requests().empty());

    PreLoginConfiguration::SetDefaultServiceEndpoint(service.BaseUrl().c_str());
    WebClient::ReportConfiguration("realm", "nat", "1.2.3.4", 5060, versions, machine, 7);
    std::vector<AccountServiceRequest> sent = service.Requests("hln_report_config.php");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("GET", sent[0].method);
    EXPECT_TRUE(sent[0].Has("version"));
    EXPECT_EQ("", sent[0].Value("version"));
    EXPECT_EQ("7", sent[0].Value("statuscode"));
    EXPECT_FALSE(sent[0].Has("procname"));
    EXPECT_FALSE(sent[0].Has("auth_token"));
    versions.insert("1.0");
    versions.insert("2.0");
    WebClient::ReportConfiguration("realm", "nat", "1.2.3.4", 5060, versions, machine, 0);
    EXPECT_EQ("<Version>1.0</Version><Version>2.0</Version>",
              service.Requests("hln_report_config.php")[1].Value("version"));

    service.Reply("hln_report_config.php", ServiceReply::Silent());
    WebClient::SetReportTimeout(TimeSpan::FromMilliseconds(300));
    auto start = std::chrono::steady_clock::now();
    WebClient::ReportConfiguration("realm", "nat", "1.2.3.4", 5060, versions, machine, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    WebClient::SetReportTimeout(savedBound);
    PreLoginConfiguration::SetDefaultServiceEndpoint(saved);
}

TEST_F(ServicesTest, PasswordResetGoesToItsServerWithoutTheTokenAndIsFinal) {
    AccountServiceFixture other;
    ASSERT_TRUE(other.IsRunning());
    ASSERT_EQ(0u, SignIn());
    other.Reply("hln_request_password.php", ServiceReply::Error("202", "Not logged in."));
    EXPECT_EQ(20202u, Run(
                          [&](const AsyncCallbackPtr &cb) {
                              return client->BeginResetPassword(Url(other.BaseUrl()), SipUri("ann", "h", ""), "a@x", cb,
                                                                kNoState);
                          },
                          [&](const AsyncResultPtr &ar) { return client->EndResetPassword(ar).GetError(); }));
    std::vector<AccountServiceRequest> sent = other.Requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((std::vector<std::string>{"user_email", "user_uri"}), sent[0].Names());
    EXPECT_EQ(1u, service.Requests("hln_signin.php").size());  // no sign-in again

    // Reports on another origin never carry the session token either.
    HalynCore::CallStatistics stats;
    stats.Media = HalynCore::MediaStats::Create();
    PreLoginConfigurationPtr prelogin = PreLoginConfiguration::Create();
    prelogin->m_oskarnUrl = Url(other.BaseUrl());
    Run(
        [&](const AsyncCallbackPtr &cb) {
            return client->BeginPostCallStatistics(Url(other.BaseUrl()), *MachineInfo::GetInstance(), stats, 1, cb,
                                                   kNoState);
        },
        [&](const AsyncResultPtr &ar) { return client->EndPostCallStatistics(ar).GetError(); });
    Run([&](const AsyncCallbackPtr &cb) { return client->BeginPostCrashDump(prelogin, SipUri(), "d", cb, kNoState); },
        [&](const AsyncResultPtr &ar) { return client->EndPostCrashDump(ar).GetError(); });
    sent = other.Requests();
    ASSERT_EQ(3u, sent.size());
    for (const AccountServiceRequest &r : sent) EXPECT_FALSE(r.Has("auth_token")) << r.script;
    EXPECT_EQ(0u, Execute("hln_probe.php"));
    EXPECT_EQ("T1", service.Requests("hln_probe.php")[0].Value("auth_token"));  // while its own server gets it
    other.Stop();
}

TEST_F(ServicesTest, WebCallsTakeOnlyPlainRelativePaths) {
    Vector<Pair<String, String>> none;
    const char *refused[] = {"",    "/",    "a//b", "../x.php", "a/../b", "a/./b",    "http://evil/x", "a?b=1",
                             "a#f", "a%2e", "a b",  "a\tb",     "x/",     "//host/x", "a\\b"};
    HalynTest::LogCapture log;
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(3001u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginWebCall(path, none, cb, kNoState); },
                             [&](const AsyncResultPtr &ar) { return client->EndWebCall(ar).GetError(); }));
    }
    log.Stop();
    // A refusal is its warning alone, no failed check of the record's type.
    EXPECT_EQ(0u, log.CountContaining("Assertion"));
    EXPECT_EQ(sizeof refused / sizeof refused[0], log.CountContaining("relative path was refused"));
    std::string longPath(257, 'a');
    EXPECT_EQ(
        3001u,
        Run([&](const AsyncCallbackPtr &cb) { return client->BeginWebCall(longPath.c_str(), none, cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndWebCall(ar).GetError(); }));
    EXPECT_TRUE(service.Requests().empty());

    service.Reply("x.php", ServiceReply::RawBody("<reply>done</reply>"));
    WebResponsePtr response;
    EXPECT_EQ(0u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginWebCall("/v1/x.php", none, cb, kNoState); },
                      [&](const AsyncResultPtr &ar) {
                          MethodResult<WebResponsePtr> r = client->EndWebCall(ar);
                          response = r.GetValue();
                          return r.GetError();
                      }));
    ASSERT_FALSE(response.IsNull());
    EXPECT_EQ("<reply>done</reply>", Std(response->GetContent()));
    EXPECT_EQ("text/xml", Std(response->GetContentType().GetType()));
    EXPECT_EQ(std::string::npos, Std(response->ToString()).find("done"));
    EXPECT_EQ("/api/v1/x.php", service.Requests()[0].path);

    service.Reply("x.php", ServiceReply::RawBody("plain words"));
    EXPECT_LE(30000u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginWebCall("x.php", none, cb, kNoState); },
                          [&](const AsyncResultPtr &ar) { return client->EndWebCall(ar).GetError(); }));
}

TEST_F(ServicesTest, FullTracingShowsNoSecretOfTheseOperations) {
    HalynTest::LogCapture log;
    uint32_t mask = GetLogMask();
    SetLogMask(0xFFFFFFFFu);
    ASSERT_EQ(0u, SignIn("ann", "Pa55-secret"));
    const SipUri chan("confctl-1", "service.test", "");
    Vector<Pair<String, String>> params;
    params.push_back(Pair<String, String>("session_token", "WebCallTok-secret"));
    ChannelPtr channel = Channel::Create();
    RunOnCaller([&] {
        client->BeginChannelAddSession("AccTok-secret", chan, chan, "t", MediaCookie(String("Cookie-secret")),
                                       "ChanPw-secret", true, true, Then(nullptr), kNoState);
        client->BeginChannelCreate(channel, Nullable<String>(String("CreatePw-secret")), Then(nullptr), kNoState);
        client->BeginChannelUpdate(channel, Nullable<String>(String("UpdatePw-secret")), Then(nullptr), kNoState);
        client->BeginChannelMuteUser("MuteTok-secret", HalynCore::MuteScopeAll, chan, chan, "t",
                                     MediaCookie(String("Cookie-secret")), true, Then(nullptr), kNoState);
        client->BeginWebCall("x.php", params, Then(nullptr), kNoState);
    });
    EXPECT_TRUE(WaitCompleted(6));
    AccountPtr account = Account::Create();
    account->SetAccountName("newuser");
    const std::string grant =
        "<signedDoc><authDoc>Grant-secret</authDoc><signingAuthority>Auth-secret</signingAuthority></signedDoc>";
    Soap(
        [&](const AsyncCallbackPtr &cb) {
            return client->BeginCreateAccount(Url(service.BaseUrl()), account, grant.c_str(), "NewPw-secret", cb,
                                              kNoState);
        },
        [&](const AsyncResultPtr &ar) { return client->EndCreateAccount(ar).GetError(); });
    SetLogMask(mask);
    log.Stop();
    std::string text = log.Text();
    EXPECT_TRUE(log.Contains("hln_multi_chan_cmd.php"));  // the traces were on
    for (const char *secret :
         {"Pa55-secret", "AccTok-secret", "Cookie-secret", "ChanPw-secret", "CreatePw-secret", "UpdatePw-secret",
          "MuteTok-secret", "WebCallTok-secret", "Grant-secret", "Auth-secret", "NewPw-secret", "=T1", ">T1<"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

TEST(NetworkType, FakeSysfsTreesGiveTheLinkKind) {
    std::string root = HalynTest::TempPath("sysfs");
    auto dir = [&](const std::string &rel) { ASSERT_EQ(0, HalynTest::RunCommand({"mkdir", "-p", root + "/" + rel})); };
    auto file = [&](const std::string &rel, const std::string &text) { std::ofstream(root + "/" + rel) << text; };
    dir("class/net/wlan0/wireless");
    file("class/net/wlan0/type", "1\n");
    dir("class/net/eth0/device");
    file("class/net/eth0/type", "1\n");
    dir("class/net/veth1");
    file("class/net/veth1/type", "1\n");
    dir("class/net/lo");
    file("class/net/lo/type", "772\n");
    const unsigned up = IFF_UP | IFF_RUNNING;
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, unsigned>> links;
        const char *type;
    } cases[] = {
        {"wifi up, ethernet without carrier", {{"lo", up | IFF_LOOPBACK}, {"eth0", IFF_UP}, {"wlan0", up}}, "wifi"},
        {"ethernet", {{"lo", up | IFF_LOOPBACK}, {"eth0", up}}, "ethernet"},
        {"veth only", {{"veth1", up}}, "other"},
        {"nothing up", {{"lo", up | IFF_LOOPBACK}, {"eth0", IFF_UP}, {"wlan0", 0}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vector<NetworkInterface> links;
        for (const auto &l : c.links) links.push_back(NetworkInterface{String(l.first), l.second});
        EXPECT_EQ(c.type, Std(PickNetworkType(root.c_str(), links)));
    }
    std::string real = Std(GetNetworkType());
    EXPECT_TRUE(real == "" || real == "wifi" || real == "ethernet" || real == "other") << real;
    HalynTest::RunCommand({"rm", "-rf", root});
}

}  // namespace
