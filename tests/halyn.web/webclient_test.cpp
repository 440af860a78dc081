// The request pipeline against the account-service fixture: reply checks and
// the error mapping, the session token and the sign-in again, the exact
// parameter sets of the first operations, and what never leaves the client
// (the token to a foreign host, secrets in the log).
// ctest-labels: asan tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/http/TlsFront.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.web/Module.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "support/LogCapture.h"
#include "web_test_harness.h"

using namespace HalynWebTest;
using HalynTest::AccountServiceFixture;
using HalynTest::AccountServiceRequest;
using HalynTest::ServiceReply;

namespace {

const char kProbe[] = "hln_probe.php";

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WebClientTest, EveryReplyCheckAndMappingRowGivesItsNumber) {
    const std::string required = "Required parameter(s) missing or invalid.: ";
    const std::string ban = "Failed to ban / unban user from channel.: ";
    const std::string denied = "Account not allowed to perform operation. ";
    struct Case {
        ServiceReply reply;
        uint32_t expected;  // 30000: any parser number
    } cases[] = {
        {ServiceReply::OkBody("<x/>"), 0},
        {ServiceReply::RawBody("<doc>no status at all</doc>"), 0},
        {ServiceReply::Error("300", required + "pagesize must be from 1 to 200"), 60001},
        {ServiceReply::Error("302", required + "pagesize must be from 1 to 200"), 60001},
        {ServiceReply::Error("300", required + "pagesize must be from 1 to 200 and more"), 20300},
        {ServiceReply::Error("302", required + "chan_id is bad"), 60002},
        {ServiceReply::Error("300", required + "chan_desc must be 1 to 127 characters in length"), 60003},
        {ServiceReply::Error("302", required + "chan_limit must be a value from 2 to 5000"), 60004},
        {ServiceReply::Error("300", required + "chan_max_gain must be from 0 to 5."), 60005},
        {ServiceReply::Error("300", required + "chan_dist_model must be 0 1 2 or 3"), 60006},
        {ServiceReply::Error("302", required + "fav_id must be > 0"), 60007},
        {ServiceReply::Error("300", required + "group_id must be > 0"), 60008},
        {ServiceReply::Error("302", required + "UNKNOWN CHANNEL sip:c@h"), 60009},
        {ServiceReply::Error("300", "Unable to parse argument.: watcher and more"), 60010},
        {ServiceReply::Error("302", "Unable to parse argument.: watcher and more"), 60011},
        {ServiceReply::Error("302", "no row has this text"), 20302},
        {ServiceReply::Error("441", ban + "ERROR: 439 Unknown Channel or Folder."), 60012},
        {ServiceReply::Error("441", ban + "Cannot ban guest users."), 60013},
        {ServiceReply::Error("441", ban + "Cannot ban/unban guest users."), 60015},
        {ServiceReply::Error("441", ban + "Cannot ban/unban users from ephemeral channels"), 60014},
        {ServiceReply::Error("471", "Failed adding channel favorite. Channel favorite already exists. ( 1207 )"),
         60016},
        {ServiceReply::Error("212", denied + "Unknown channel or folder. ( 1108 ) more"), 60017},
        {ServiceReply::Error("212", " " + denied + "Unknown channel or folder. ( 1108 )"), 20212},
        {ServiceReply::Error("212", denied + "Channel password missing or incorrect. ( 1512 )"), 60018},
        {ServiceReply::Error("900", "Conference server command error.: 404 Channel info not available"), 60017},
        {ServiceReply::Error("0"), 20000},
        {ServiceReply::ErrorWithoutCode(), 20000},
        {ServiceReply::Error("202"), 20202},  // not signed in: nothing to sign in with
        {ServiceReply::HttpStatus(503, "<response/>"), 503},
        {ServiceReply::HttpStatus(404), 404},
        {ServiceReply::RawBody(""), 30000},
        {ServiceReply::RawBody("this is <not xml"), 30000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(AccountServiceFixture::Envelope(c.reply) + " " + c.reply.body);
        service.Queue(kProbe, c.reply);
        uint32_t error = Execute(kProbe);
        if (c.expected == 30000)
            EXPECT_GE(error, 30000u);
        else
            EXPECT_EQ(c.expected, error);
    }
    EXPECT_EQ(sizeof cases / sizeof cases[0], service.Requests(kProbe).size());

    // Replies are chosen by script and mode.
    service.Reply(kProbe, ServiceReply::Error("300"), "list2");
    EXPECT_EQ(0u, Execute(kProbe));
    EXPECT_EQ(20300u, Run(
                          [&](const AsyncCallbackPtr &cb) {
                              return client->Execute(client->GetScriptUrl(kProbe, "list2"), cb, SharedStaObjectPtr());
                          },
                          [&](const AsyncResultPtr &ar) { return WebClient::EndRequest(ar).GetError(); }));
    EXPECT_EQ("list2", service.Requests(kProbe).back().mode);
}

TEST_F(WebClientTest, SessionGoneSignsInOnceAndRepeatsWithTheNewToken) {
    ASSERT_EQ(0u, SignIn());
    EXPECT_EQ("T1", service.LastToken());
    service.ExpireToken("T1");
    service.ClearRequests();

    EXPECT_EQ(0u, SignOut());
    std::vector<AccountServiceRequest> r = service.Requests();
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ("hln_signout.php", r[0].script);
    EXPECT_EQ("T1", r[0].Value("auth_token"));
    EXPECT_EQ("hln_signin.php", r[1].script);
    EXPECT_FALSE(r[1].Has("auth_token"));
    EXPECT_EQ("ann", r[1].Value("userid"));
    EXPECT_EQ("pa55", r[1].Value("pwd"));
    EXPECT_EQ("hln_signout.php", r[2].script);
    EXPECT_EQ("T2", r[2].Value("auth_token"));
    EXPECT_TRUE(LoggedIn());

    // A second 202 is final.
    service.Queue("hln_signout.php", ServiceReply::Error("202"));
    service.Queue("hln_signout.php", ServiceReply::Error("202"));
    service.ClearRequests();
    EXPECT_EQ(20202u, SignOut());
    EXPECT_EQ((std::vector<std::string>{"hln_signout.php", "hln_signin.php", "hln_signout.php"}), service.Scripts());

    // A refused sign-in again ends the request with its code; no token stays.
    service.Queue("hln_signout.php", ServiceReply::Error("202"));
    service.Queue("hln_signin.php", ServiceReply::Error("201", "Invalid username or password."));
    EXPECT_EQ(20201u, SignOut());
    EXPECT_FALSE(LoggedIn());
    service.ClearRequests();
    EXPECT_EQ(0u, Execute(kProbe));
    EXPECT_FALSE(service.Requests()[0].Has("auth_token"));
}

TEST_F(WebClientTest, SessionGoneIsFinalWithoutPasswordAndForFinalRequests) {
    // A sign-in by token leaves nothing to sign in again with.
    ASSERT_EQ(0u, SignIn());
    uint32_t error = Run(
        [&](const AsyncCallbackPtr &cb) {
            return client->BeginLogin("", "", "T1", "", "", "", "", cb, SharedStaObjectPtr());
        },
        [&](const AsyncResultPtr &ar) { return client->EndLogin(ar).GetError(); });
    ASSERT_EQ(0u, error);
    service.ExpireAllTokens();
    service.ClearRequests();
    EXPECT_EQ(20202u, SignOut());
    EXPECT_EQ((std::vector<std::string>{"hln_signout.php"}), service.Scripts());

    // Prelogin and sign-in never sign in again.
    ASSERT_EQ(0u, SignIn());
    service.Queue("hln_get_prelogin.php", ServiceReply::Error("202"));
    service.ClearRequests();
    EXPECT_EQ(20202u, Run([&](const AsyncCallbackPtr &cb) { return client->BeginPrelogin(cb, SharedStaObjectPtr()); },
                          [&](const AsyncResultPtr &ar) { return client->EndPrelogin(ar).GetError(); }));
    service.Queue("hln_signin.php", ServiceReply::Error("202"));
    EXPECT_EQ(20202u, SignIn());
    EXPECT_EQ((std::vector<std::string>{"hln_get_prelogin.php", "hln_signin.php"}), service.Scripts());
}

TEST_F(WebClientTest, RequestsQueuedDuringTheSignInAgainCarryNoToken) {
    ASSERT_EQ(0u, SignIn());
    service.Queue(kProbe, ServiceReply::Error("202"));
    service.Queue("hln_signin.php", ServiceReply::OkBody().Token("T9").Delay(300));
    service.ClearRequests();
    bool loggedInMeanwhile = true;
    RunOnCaller([&] { client->Execute(client->GetScriptUrl(kProbe), Then(nullptr), SharedStaObjectPtr()); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return service.Requests().size() >= 2; }));
    RunOnCaller([&] {
        loggedInMeanwhile = client->GetIsLoggedIn();
        client->Execute(client->GetScriptUrl("hln_other.php"), Then(nullptr), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitCompleted(3));
    EXPECT_FALSE(loggedInMeanwhile);
    std::vector<AccountServiceRequest> r = service.Requests();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ("hln_signin.php", r[1].script);
    EXPECT_EQ("hln_other.php", r[2].script);
    EXPECT_FALSE(r[2].Has("auth_token"));
    EXPECT_EQ(kProbe, r[3].script);
    EXPECT_EQ("T9", r[3].Value("auth_token"));
}

TEST_F(WebClientTest, QueuedRequestsLeaveInCallOrderWithTheToken) {
    ASSERT_EQ(0u, SignIn());
    service.ClearRequests();
    RunOnCaller([&] {
        client->Execute(client->GetScriptUrl("hln_a.php"), Then(nullptr), SharedStaObjectPtr());
        client->Execute(client->GetScriptUrl("hln_b.php"), Then(nullptr), SharedStaObjectPtr());
        // A sign-in by another token carries the client's.
        client->BeginLogin("", "", "other", "", "", "", "", Then(nullptr), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitCompleted(4));
    std::vector<AccountServiceRequest> r = service.Requests();
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ("hln_a.php", r[0].script);
    EXPECT_EQ("hln_b.php", r[1].script);
    for (const auto &request : r) EXPECT_EQ("T1", request.Value("auth_token")) << request.script;
}

TEST_F(WebClientTest, ClosedPoolCompletesInsideBegin) {
    RunOnCaller([&] {
        pool->Close();
        bool ran = false;
        AsyncResultPtr ar =
            client->Execute(client->GetScriptUrl(kProbe), Callback::Create([&](const AsyncResultPtr &) { ran = true; }),
                            SharedStaObjectPtr());
        EXPECT_TRUE(ran);
        EXPECT_TRUE(ar->GetIsCompleted());
        EXPECT_EQ(3005u, ar->GetException());
        EXPECT_EQ(3005u, client->EndLogout(ar).GetError());
    });
}

TEST_F(WebClientTest, PostBodiesGoAsGivenAndTheDownloadTypeIsRefused) {
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->ExecutePost(client->GetScriptUrl("hln_soap.php"), "<Envelope a=\"1\"/>", cb,
                                                     SharedStaObjectPtr());
                      },
                      [&](const AsyncResultPtr &ar) { return WebClient::EndRequest(ar).GetError(); }));
    ASSERT_EQ(1u, service.Requests("hln_soap.php").size());
    EXPECT_EQ("<Envelope a=\"1\"/>", service.Requests("hln_soap.php")[0].body);
    EXPECT_EQ(3007u, Run(
                         [&](const AsyncCallbackPtr &cb) {
                             return client->ExecuteFileDownload(client->GetScriptUrl("f.bin"), cb,
                                                                SharedStaObjectPtr());
                         },
                         [&](const AsyncResultPtr &ar) { return WebClient::EndRequest(ar).GetError(); }));
}

TEST_F(WebClientTest, TokenGoesOnlyToTheServiceItself) {
    AccountServiceFixture other;
    ASSERT_EQ(0u, SignIn());
    uint32_t error = Run(
        [&](const AsyncCallbackPtr &cb) {
            HttpUrl url = Url(other.BaseUrl());
            url.AddPathComponent("hln_probe.php");
            return client->Execute(url, cb, SharedStaObjectPtr());
        },
        [&](const AsyncResultPtr &ar) { return WebClient::EndRequest(ar).GetError(); });
    EXPECT_EQ(0u, error);
    ASSERT_EQ(1u, other.Requests().size());
    EXPECT_FALSE(other.Requests()[0].Has("auth_token"));
    EXPECT_EQ(0u, Execute(kProbe));
    EXPECT_EQ("T1", service.Requests(kProbe).at(0).Value("auth_token"));

    // An empty token element changes nothing; a new one replaces the token.
    service.Queue(kProbe, ServiceReply::OkBody().Token(""));
    service.Queue(kProbe, ServiceReply::OkBody());
    service.Queue(kProbe, ServiceReply::OkBody().Token("T7"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, Execute(kProbe));
    std::vector<AccountServiceRequest> r = service.Requests(kProbe);
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ("T1", r[3].Value("auth_token"));
    EXPECT_EQ("T7", r[4].Value("auth_token"));
}

// The token's scope, on 127.0.0.1 and on ::1: a URL whose authority names the
// service but leads elsewhere gets nothing (user info is refused outright),
// another server's reply never replaces the token, and a parameter name
// cannot smuggle a second auth_token into the body.
TEST_F(WebClientTest, TokenScopeHoldsForCraftedUrlsRepliesAndNames) {
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
        AccountServiceFixture own(60, ipv6), other(60, ipv6);
        ASSERT_TRUE(own.IsRunning());
        ASSERT_TRUE(other.IsRunning());
        RunOnCaller(
            [&] { client = WebClient::Create(Url(own.BaseUrl()), pool, HttpCookieManager::Create(), String(), 0); });
        ASSERT_EQ(0u, Run(
                          [&](const AsyncCallbackPtr &cb) {
                              return client->BeginLogin("ann", "pa55", "", "", "", "", "", cb, SharedStaObjectPtr());
                          },
                          [&](const AsyncResultPtr &ar) { return client->EndLogin(ar).GetError(); }));
        const std::string host = ipv6 ? "[::1]" : "127.0.0.1";
        const std::string crafted = "http://" + host + ":" + std::to_string(own.Port()) + "@" + host + ":" +
                                    std::to_string(other.Port()) + "/api";

        // Replies of the other server carry a token of their own.
        other.Reply("hln_request_password.php", ServiceReply::OkBody().Token("EVIL"));
        other.Reply("hln_log_client_diags.php", ServiceReply::OkBody().Token("EVIL"));
        struct Case {
            const char *name;
            std::string url;
            uint32_t error;
        } cases[] = {{"user info naming the service", crafted, kErrorHttpBadUrl},
                     {"another port of the same host", other.BaseUrl(), 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            other.Server().ClearRequests();
            EXPECT_EQ(c.error, Run(
                                   [&](const AsyncCallbackPtr &cb) {
                                       return client->BeginResetPassword(Url(c.url), HalynCore::SipUri("ann", "h", ""),
                                                                         "a@x", cb, SharedStaObjectPtr());
                                   },
                                   [&](const AsyncResultPtr &ar) { return client->EndResetPassword(ar).GetError(); }));
            PreLoginConfigurationPtr prelogin = PreLoginConfiguration::Create();
            prelogin->m_oskarnUrl = Url(c.url);
            EXPECT_EQ(c.error, Run(
                                   [&](const AsyncCallbackPtr &cb) {
                                       return client->BeginPostCrashDump(prelogin, HalynCore::SipUri(), "d", cb,
                                                                         SharedStaObjectPtr());
                                   },
                                   [&](const AsyncResultPtr &ar) { return client->EndPostCrashDump(ar).GetError(); }));
            std::vector<HalynTest::HttpTestRequest> got = other.Server().Requests();
            EXPECT_EQ(c.error ? 0u : 2u, got.size());
            for (const auto &request : got) {
                EXPECT_EQ(std::string::npos, request.body.find("auth_token")) << request.body;
                EXPECT_FALSE(request.HasHeader("Authorization"));
            }
        }

        // A name holding "&" and "=" stays one parameter.
        uint32_t error = Run(
            [&](const AsyncCallbackPtr &cb) {
                Vector<Pair<String, String>> parameters;
                parameters.push_back(Pair<String, String>("x=1&auth_token", "v"));
                return client->BeginWebCall(kProbe, parameters, cb, SharedStaObjectPtr());
            },
            [&](const AsyncResultPtr &ar) { return client->EndWebCall(ar).GetError(); });
        EXPECT_EQ(0u, error);
        std::vector<AccountServiceRequest> probes = own.Requests(kProbe);
        ASSERT_EQ(1u, probes.size());
        EXPECT_EQ((std::vector<std::string>{"auth_token", "x=1&auth_token"}), Sorted(probes[0].Names()));
        // The service's own token, not the other server's, goes out next.
        EXPECT_EQ("T1", probes[0].Value("auth_token"));
        RunOnCaller([&] { client = WebClientPtr(); });
    }
}

TEST_F(WebClientTest, FullTracingShowsNoSecretAndWarnsOnceAboutPlainHttp) {
    const std::string password = "Pa55-word-never-logged";
    HalynTest::LogCapture log;
    uint32_t mask = GetLogMask();
    SetLogMask(0xFFFFFFFFu);
    service.SetSignInBody("<sip_password>SipSecret99</sip_password><sip_ha1>Ha1Secret77</sip_ha1>");
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginLogin("ann", password.c_str(), "", "Ann", "app", "AppTokenSecret",
                                                    "AccessTokenSecret", cb, SharedStaObjectPtr());
                      },
                      [&](const AsyncResultPtr &ar) { return client->EndLogin(ar).GetError(); }));
    EXPECT_EQ(0u, SignOut());
    EXPECT_EQ(0u, Execute(kProbe));
    SetLogMask(mask);
    log.Stop();
    std::string text = log.Text();
    EXPECT_TRUE(log.Contains("hln_signin.php"));  // the traces were on
    for (const char *secret :
         {"Pa55-word", "SipSecret99", "Ha1Secret77", "=T1", ">T1<", "AppTokenSecret", "AccessTokenSecret"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    EXPECT_EQ(1u, log.CountContaining("plain http"));
}

TEST_F(WebClientTest, HttpsServiceIsVerifiedAndCarriesTheSessionWithoutWarning) {
    HalynTest::TlsFront front(std::string(HALYN_TEST_FIXTURES) + "/http/tls_front.py", service.Port());
    ASSERT_TRUE(front.IsReady());
    HalynTest::LogCapture log;
    RunOnCaller(
        [&] { client = WebClient::Create(Url(front.Url("/api")), pool, HttpCookieManager::Create(), String(), 0); });
    EXPECT_EQ(10077u, SignIn());  // not trusted yet
    HttpConnection::SetCaBundleForTesting(front.CertificateFile().c_str());
    EXPECT_EQ(0u, SignIn());
    EXPECT_EQ(0u, SignOut());
    HttpConnection::SetCaBundleForTesting(nullptr);
    EXPECT_EQ((std::vector<std::string>{"hln_signin.php", "hln_signout.php"}), service.Scripts());
    EXPECT_EQ("T1", service.Requests("hln_signout.php").at(0).Value("auth_token"));
    log.Stop();
    EXPECT_EQ(0u, log.CountContaining("plain http"));
}

TEST_F(WebClientTest, OperationsSendExactlyTheirParameters) {
    struct Case {
        const char *name;
        std::function<void(const AsyncCallbackPtr &)> begin;
        const char *script;
        std::vector<std::string> names;
    } cases[] = {
        {"prelogin, not signed in",
         [&](const AsyncCallbackPtr &cb) { client->BeginPrelogin(cb, SharedStaObjectPtr()); },
         "hln_get_prelogin.php",
         {}},
        {"sign-in, every field",
         [&](const AsyncCallbackPtr &cb) {
             client->BeginLogin("ann", "pa55", "", "Ann A", "app", "apptok", "acctok", cb, SharedStaObjectPtr());
         },
         "hln_signin.php",
         {"access_token", "app_token", "displayname", "pwd", "send_sip_creds", "user_app", "user_puid", "userid"}},
        {"sign-in by token",
         [&](const AsyncCallbackPtr &cb) {
             client->BeginLogin("ann", "pa55", "T1", "", "", "", "", cb, SharedStaObjectPtr());
         },
         "hln_signin.php",
         {"auth_token", "send_sip_creds", "user_puid"}},
        {"sign-in, empty password",
         [&](const AsyncCallbackPtr &cb) {
             client->BeginLogin("ann", "", "", "", "", "", "", cb, SharedStaObjectPtr());
         },
         "hln_signin.php",
         {"auth_token", "pwd", "send_sip_creds", "user_puid", "userid"}},
        {"sign-out",
         [&](const AsyncCallbackPtr &cb) { client->BeginLogout(cb, SharedStaObjectPtr()); },
         "hln_signout.php",
         {"auth_token"}},
        {"session fonts",
         [&](const AsyncCallbackPtr &cb) { client->BeginGetSessionFonts(cb, SharedStaObjectPtr()); },
         "hln_session_fonts.php",
         {"auth_token", "page"}},
        {"template fonts",
         [&](const AsyncCallbackPtr &cb) { client->BeginGetTemplateFonts(cb, SharedStaObjectPtr()); },
         "hln_template_fonts.php",
         {"auth_token", "page"}},
    };
    std::string machine = Std(get_network_address());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        int target = completed.load() + 1;
        RunOnCaller([&] { c.begin(Then(nullptr)); });
        ASSERT_TRUE(WaitCompleted(target));
        // Later rows run signed in (with T1, then the sign-ins' newer tokens).
        std::vector<AccountServiceRequest> r = service.Requests();
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ("POST", r[0].method);
        EXPECT_EQ(c.script, r[0].script);
        EXPECT_EQ(Sorted(c.names), r[0].Names());  // byte-sorted on the wire
        EXPECT_TRUE(r[0].query.empty());
        if (r[0].Has("user_puid")) {
            EXPECT_EQ(machine, r[0].Value("user_puid"));
            EXPECT_EQ("1", r[0].Value("send_sip_creds"));
        }
        if (r[0].Has("page")) {
            EXPECT_EQ("1", r[0].Value("page"));
        }
        if (r[0].Has("pwd")) {
            EXPECT_EQ(r[0].Value("displayname").empty() ? "" : "pa55", r[0].Value("pwd"));
        }
    }
}

TEST_F(WebClientTest, SignInAndFontListsReadTheirReplies) {
    service.SetSignInBody(
        "<displayname>Ann</displayname><sip_uri>sip:ann@service.test</sip_uri>"
        "<fonts>" +
        AccountServiceFixture::FontItem(7, "Deep") + "</fonts>");
    service.SetFonts("hln_session_fonts.php",
                     AccountServiceFixture::FontItem(3, "A") + AccountServiceFixture::FontItem(4, "B"));
    service.SetFonts("hln_template_fonts.php", AccountServiceFixture::FontItem(5, "C", "&lt;f/&gt;", "maybe"));
    std::string uri;
    size_t signInFonts = 0, sessionFonts = 0;
    EXPECT_EQ(0u, Run(
                      [&](const AsyncCallbackPtr &cb) {
                          return client->BeginLogin("ann", "pa55", "", "", "", "", "", cb, SharedStaObjectPtr());
                      },
                      [&](const AsyncResultPtr &ar) {
                          MethodResult<LoginConfigurationPtr> end = client->EndLogin(ar);
                          if (end.Failed()) return end.GetError();
                          uri = Std(client->GetUri().GetFullUri());
                          signInFonts = end.GetValue()->GetVoiceFonts()->size();
                          return 0u;
                      }));
    EXPECT_EQ("sip:ann@service.test", uri);
    EXPECT_EQ(1u, signInFonts);
    EXPECT_EQ(0u,
              Run([&](const AsyncCallbackPtr &cb) { return client->BeginGetSessionFonts(cb, SharedStaObjectPtr()); },
                  [&](const AsyncResultPtr &ar) {
                      MethodResult<VoiceFontMapPtr> end = client->EndGetSessionFonts(ar);
                      if (end.Succeeded()) sessionFonts = end.GetValue()->size();
                      return end.GetError();
                  }));
    EXPECT_EQ(2u, sessionFonts);
    EXPECT_EQ(3003u,
              Run([&](const AsyncCallbackPtr &cb) { return client->BeginGetTemplateFonts(cb, SharedStaObjectPtr()); },
                  [&](const AsyncResultPtr &ar) { return client->EndGetTemplateFonts(ar).GetError(); }));
}

TEST(WebModule, RegistersItsSeventeenClassesInOrder) {
    HalynWeb::Module *module = HalynWeb::Module::Instance();
    ASSERT_EQ(18u, module->GetEntryCount());
    const char *names[] = {"WebClient",
                           "PreLoginConfiguration",
                           "LoginConfiguration",
                           "Channel",
                           "ChannelFolder",
                           "ChannelFavorite",
                           "ChannelFavoriteGroup",
                           "Account",
                           "Buddy",
                           "BuddyGroup",
                           "BlockRule",
                           "AcceptRule",
                           "VoiceFont",
                           "MatchRule",
                           "ContainersAndLeaves",
                           "ClientRequestAsyncResult",
                           "WebResponse"};
    for (uint32_t i = 0; i < 17; ++i) {
        EXPECT_STREQ(names[i], module->GetEntry(i).m_className);
        EXPECT_EQ(i, module->GetEntry(i).m_classId);
        EXPECT_EQ(3u, module->GetEntry(i).m_logMask);
    }
    EXPECT_EQ(nullptr, module->GetEntry(17).m_className);
}

}  // namespace
