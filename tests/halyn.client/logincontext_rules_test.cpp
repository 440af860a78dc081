// The login's rules over a scripted SIP stack and the account-service
// fixture: the proxy list and its order, the identity and secret, the flags
// word, the state machine's edge cases, automatic logout, crash-report
// posting, out-of-dialog messages and the web pass-throughs.
#include "halyn.client/LoginContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/Client.h"
#include "halyn.core/CoreStats.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/FakeSip.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynSystem::AsyncResultPtr;
using HalynSystem::HttpUrl;
using HalynSystem::Nullable;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynTest::AccountServiceFixture;
using HalynTest::FakeProvider;
using HalynTest::FakeRegistration;
using HalynTest::ServiceReply;

namespace {

HalynSystem::SmartPtr<FakeProvider> &g_provider = HalynTest::LastFakeProvider();

std::string g_localAddress = "10.0.0.5";
String LocalAddress() { return String(g_localAddress.c_str()); }
std::string g_networkAddress = "0a1b2c3d4e5f";
String NetworkAddress() { return String(g_networkAddress.c_str()); }

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

struct Recorder {
    uint32_t AddRef() { return 2; }
    uint32_t DecRef() { return 1; }
    void On(const Client::EventLoginStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace_back(args.GetArgs()->GetState(), args.GetArgs()->GetStatusCode());
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        seen.clear();
    }
    std::vector<std::pair<uint32_t, uint32_t>> Seen() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // state, status
};
typedef std::vector<std::pair<uint32_t, uint32_t>> States;

struct LoginArgs {
    std::string user = "ann";
    std::string password = "pw";
    std::string token;
    PresenceMode presence;
    bool autoPost = false;
};

const States kLoggedIn = {{LoginStateLoggingIn, 0}, {LoginStateLoggedIn, 0}};

const char kPrelogin[] =
    "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy>"
    "<DefaultRealm>service.test</DefaultRealm></VCConfiguration>";

std::string SignIn(const std::string &proxies, const std::string &extra = "",
                   const std::string &uri = "sip:ann@service.test") {
    return "<displayname>Ann</displayname><account_id>42</account_id>" +
           (uri.empty() ? std::string() : "<sip_uri>" + uri + "</sip_uri>") + extra + "<sip_proxy>" + proxies +
           "</sip_proxy><fonts></fonts>";
}
std::string Proxy(const std::string &p) { return "<level3>" + p + "</level3>"; }

class LoginRulesTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HalynSystem::HttpConnection::Initialize().GetError());
        Client::SetProviderFactoryForTesting(&HalynTest::MakeFakeProvider);
        LoginContext::SetLocalAddressSourceForTesting(&LocalAddress);
        Client::SetNetworkAddressSourceForTesting(&NetworkAddress);
        LoginContext::ResetCrashUploadDecisionForTesting();
        service.SetPreloginDocument(kPrelogin);
        m_apartment = StartApartment("Client");
        On([&] {
            m_client = Client::Create(ObjectHandle());
            m_client->_EventLoginStateChanged().AddEventListener(&Recorder::On, &events);
        });
    }
    void TearDown() override {
        On([&] {
            if (m_client->GetState() == ClientInitializationStateInitialized)
                m_client->BeginShutdown(TimeSpan(), HalynSystem::AsyncCallbackPtr(),
                                        HalynSystem::SharedStaObjectPtr());
        });
        Settle();
        On([&] {
            m_client->_EventLoginStateChanged().RemoveEventListener(&Recorder::On, &events);
            m_login = LoginContextPtr();
            m_client = ClientPtr();
            g_provider = HalynSystem::SmartPtr<FakeProvider>();
            HalynSystem::HttpConnectionPool::FreeDefaultInstance();
            HalynSystem::HttpConnectionPool::FreeBackgroundTransferInstance();
        });
        ShutDown();
        HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
        Client::SetProviderFactoryForTesting(nullptr);
        LoginContext::SetLocalAddressSourceForTesting(nullptr);
        Client::SetNetworkAddressSourceForTesting(nullptr);
        g_hn_sdk_config.preferred_sip_port = 0;
        g_hn_sdk_config.watch_network_changes = 0;
        HalynSystem::Apartment::SetNetworkWatchFactory(nullptr);
        for (const char *v : {"HALYN_FORCE_TCP", "HALYN_CRASH_FLAGS", "HALYN_FORCE_CD", "HALYN_LEAVE_CD"})
            unsetenv(v);
    }
    void On(const std::function<void()> &f) { HalynTest::RunOn(m_apartment, f); }
    void Settle() {
        for (int i = 0; i < 4; ++i) On([] {});
    }

    uint32_t Initialize() {
        std::atomic<int> end{-1};
        On([&] {
            m_client->BeginInitialize(
                "Halyn test/1.0", "TestApp", HttpUrl::Parse(String(service.BaseUrl().c_str())).GetValue(), 4,
                Nullable<uint16_t>(), Nullable<uint16_t>(), Nullable<bool>(), true, 65535,
                HalynTest::FunctionCallback::Create(
                    [&](const AsyncResultPtr &ar) { end = int(m_client->EndInitialize(ar).GetError()); }),
                HalynSystem::SharedStaObjectPtr(), "", Nullable<uint16_t>());
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }, 20000));
        Settle();
        return static_cast<uint32_t>(end.load());
    }
    uint32_t Shutdown(int timeoutMs = 0) {
        std::atomic<int> end{-1};
        On([&] {
            Client::BeginResult r = m_client->BeginShutdown(
                TimeSpan::FromMilliseconds(timeoutMs),
                HalynTest::FunctionCallback::Create(
                    [&](const AsyncResultPtr &ar) { end = int(m_client->EndShutdown(ar).GetError()); }),
                HalynSystem::SharedStaObjectPtr());
            if (r.GetError()) end = int(r.GetError());
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }, 20000));
        Settle();
        return static_cast<uint32_t>(end.load());
    }

    // Adds a login and begins it; the synchronous error. The login result's
    // error lands in m_loginEnd.
    uint32_t Begin() { return Begin(LoginArgs()); }
    uint32_t Begin(const LoginArgs &a) {
        uint32_t error = 0;
        m_loginEnd = -1;
        On([&] {
            HalynSystem::MethodResult<LoginContextPtr> added =
                m_client->AddLoginContext(ObjectHandle(), "", a.user.c_str(), "TestApp", "");
            error = added.GetError();
            if (error) return;
            m_login = added.GetValue();
            LoginContext::BeginResult r = m_login->BeginLogin(
                a.user.c_str(), a.password.c_str(), a.token.c_str(), "", a.presence, PresenceStateOnline, false, true,
                HalynMedia::AudioEventFrequencyOnSpeakingStateChange, BuddyManagementModeAcceptAll, false, a.autoPost,
                "", HalynTest::FunctionCallback::Create([this](const AsyncResultPtr &ar) {
                    m_loginEnd = int(m_login->EndLogin(ar).GetError());
                }),
                HalynSystem::SharedStaObjectPtr(), false, "", "cookie-1", nullptr);
            error = r.GetError();
            // Still logging in: the sign-in has not answered yet.
            if (m_afterBegin) m_afterBegin();
        });
        return error;
    }
    // Begins and waits for the login result; its error.
    int Login() { return Login(LoginArgs()); }
    int Login(const LoginArgs &a) {
        uint32_t begin = Begin(a);
        if (begin) return int(begin);
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return m_loginEnd.load() >= 0; }, 20000));
        Settle();
        return m_loginEnd.load();
    }
    LoginState State() {
        LoginState s = LoginStateLoggedOut;
        On([&] { s = m_login->GetLoginState(); });
        return s;
    }
    FakeRegistration &Registration(size_t i = 0) { return *g_provider->m_registrations.at(i).registration; }
    std::vector<std::string> Remaining() {
        std::vector<std::string> out;
        On([&] {
            for (size_t i = 0; i < m_login->GetProxies().size(); ++i)
                out.push_back(S(m_login->GetProxies()[i].GetProxyName()));
        });
        return out;
    }
    // Logs the login out and waits for LoggedOut.
    void Logout() {
        On([&] { EXPECT_EQ(0u, m_login->Logout(false, 0).GetError()); });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
        Settle();
    }

    AccountServiceFixture service;
    HalynSystem::ApartmentId m_apartment;
    ClientPtr m_client;
    LoginContextPtr m_login;  // client apartment only
    std::atomic<int> m_loginEnd{-1};
    std::function<void()> m_afterBegin;
    Recorder events;
};

TEST_F(LoginRulesTest, ProxyListOrderAndPreferredPort) {
    struct Case {
        const char *name;
        uint32_t preferredPort;
        const char *forceTcp;  // nullptr: unset
        std::string proxies;
        const char *registrar;
        std::vector<std::string> remaining;
    } cases[] = {
        {"port 5070, A and B", 5070, nullptr, Proxy("A:5060") + Proxy("B:5060"), "sip:A:5070",
         {"sip:A:5060", "sip:B:5060"}},
        {"and forced TCP", 5070, "1", Proxy("A:5060") + Proxy("B:5060"), "sip:A:5070", {}},
        {"forced TCP of an empty text is off", 0, "", Proxy("A:5060") + Proxy("B:5060"), "sip:A:5060",
         {"sip:B:5060"}},
        {"forced TCP, no port", 0, "yes", Proxy("A:5060") + Proxy("B:5060"), "sip:A:5060", {}},
        {"a proxy without a port", 5070, nullptr, Proxy("A"), "sip:A:5070", {"sip:A"}},
        {"IPv6 literal", 5070, nullptr, Proxy("[::1]:5060"), "sip:[::1]:5070", {"sip:[::1]:5060"}},
        {"none in the sign-in: the prelogin's", 0, nullptr, "", "sip:proxy.service.test", {}},
    };
    ASSERT_EQ(0u, Initialize());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_hn_sdk_config.preferred_sip_port = c.preferredPort;
        if (c.forceTcp)
            setenv("HALYN_FORCE_TCP", c.forceTcp, 1);
        else
            unsetenv("HALYN_FORCE_TCP");
        service.SetSignInBody(SignIn(c.proxies));
        size_t before = g_provider->m_registrations.size();
        ASSERT_EQ(0, Login());
        ASSERT_EQ(before + 1, g_provider->m_registrations.size());
        EXPECT_EQ(c.registrar, g_provider->m_registrations.back().registrar);
        EXPECT_EQ(c.remaining, Remaining());
        Logout();
    }
}

TEST_F(LoginRulesTest, NoProxyAnywhereEnds3003) {
    service.SetPreloginDocument("<VCConfiguration><DefaultRealm>service.test</DefaultRealm></VCConfiguration>");
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(""));
    EXPECT_EQ(3003, Login());
    EXPECT_EQ((States{{LoginStateLoggingIn, 0}, {LoginStateLoggedOut, 3003}}), events.Seen());
    EXPECT_TRUE(g_provider->m_registrations.empty());
}

TEST_F(LoginRulesTest, IdentitySecretAndFlags) {
    struct Case {
        const char *name;
        std::string token;
        std::string uri;
        std::string extra;
        int result;
        const char *expectUri;
        const char *secret;
        uint32_t flags;
        const char *account;
    } cases[] = {
        {"name, HA1 first", "", "sip:ann@service.test", "<sip_ha1>abc123</sip_ha1><sip_password>sp</sip_password>",
         0, "sip:ann@service.test", "abc123", 4, "ann"},
        {"name, SIP password", "", "sip:ann@service.test", "<sip_password>sp</sip_password>", 0,
         "sip:ann@service.test", "sp", 0, "ann"},
        {"name, the account password", "", "sip:ann@service.test", "", 0, "sip:ann@service.test", "pw", 0, "ann"},
        {"name without URI: realm and account password, HA1 unused", "", "", "<sip_ha1>abc123</sip_ha1>", 0,
         "sip:ann@service.test", "pw", 0, "ann"},
        {"SRTP and deflate", "", "sip:ann@service.test",
         "<sip_password>sp</sip_password><enableSRTP>true</enableSRTP><enableDeflate>true</enableDeflate>", 0,
         "sip:ann@service.test", "sp", 3, "ann"},
        {"token, HA1", "tok", "sip:zed@service.test", "<sip_ha1>h</sip_ha1>", 0, "sip:zed@service.test", "h", 4,
         "zed"},
        {"token without SIP secret", "tok", "sip:zed@service.test", "", 3003, "", "", 0, ""},
    };
    ASSERT_EQ(0u, Initialize());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        service.SetSignInBody(SignIn(Proxy("A:5060"), c.extra, c.uri));
        size_t before = g_provider->m_registrations.size();
        LoginArgs a;
        // The fixture takes a token it issued at an earlier sign-in.
        a.token = c.token.empty() ? std::string() : service.LastToken();
        a.user = c.token.empty() ? "ann" : "";
        EXPECT_EQ(c.result, Login(a));
        if (c.result) {
            EXPECT_EQ(before, g_provider->m_registrations.size());
            continue;
        }
        const FakeProvider::RegistrationArgs &r = g_provider->m_registrations.back();
        EXPECT_EQ(c.expectUri, r.uri);
        EXPECT_EQ(c.secret, r.secret);
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.expectUri, r.uri);
        EXPECT_EQ(c.account, r.userName);
        On([&] { EXPECT_EQ(c.account, S(m_login->GetAccountName())); });
        EXPECT_EQ((HalynTest::HeaderList{{"HnApplication", "TestApp"}}), r.headers);
        Logout();
    }
}

TEST_F(LoginRulesTest, TheLoginResultCarriesTheConfigurationWithTheOwnUri) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060"), "", ""));
    ASSERT_EQ(0, Login());
    EXPECT_EQ(kLoggedIn, events.Seen());
    On([&] {
        EXPECT_EQ("sip:ann@service.test", S(m_login->GetLoginConfiguration()->GetUri().GetFullUri()));
        EXPECT_EQ("cookie-1", S(m_login->GetCookie()));
        EXPECT_EQ(1u, HalynSystem::GetStat<uint32_t>(HalynCore::g_stats, HalynCore::StatLoggedInUsers));
    });
    Logout();
    On([&] { EXPECT_EQ(0u, HalynSystem::GetStat<uint32_t>(HalynCore::g_stats, HalynCore::StatLoggedInUsers)); });
}

TEST_F(LoginRulesTest, RegistrationFailuresByLoginState) {
    ASSERT_EQ(0u, Initialize());
    // A registration lost while logged in signs out and ends with 0.
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    ASSERT_EQ(0, Login());
    On([&] { Registration().RaiseState(HalynSip::RegistrationStateUnregistered, 408); });
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
    Settle();
    EXPECT_EQ(1u, service.Requests("hln_signout.php").size());
    EXPECT_EQ((States{{1, 0}, {2, 0}, {0, 0}}), events.Seen());
    // The registration is deleted from the provider at LoggedOut.
    EXPECT_EQ("DeleteRegistration", g_provider->m_calls.back());
}

TEST_F(LoginRulesTest, FailOverDeletesEachReplacedRegistration) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060") + Proxy("B:5060") + Proxy("C:5060")));
    On([&] { g_provider->m_registerFailures = {503, 408}; });
    ASSERT_EQ(0, Login());
    std::vector<std::string> calls;
    for (const std::string &c : g_provider->m_calls)
        if (c != "Initialize") calls.push_back(c);
    EXPECT_EQ((std::vector<std::string>{"CreateRegistration", "DeleteRegistration", "CreateRegistration",
                                        "DeleteRegistration", "CreateRegistration"}),
              calls);
    ASSERT_EQ(3u, g_provider->m_registrations.size());
    EXPECT_EQ("sip:C:5060", g_provider->m_registrations[2].registrar);
    Logout();

    struct Case {
        const char *name;
        std::string proxies;
        std::vector<uint32_t> failures;
        int result;
        size_t registrations;
    } cases[] = {
        {"401 with a proxy left", Proxy("A:5060") + Proxy("B:5060"), {401}, 3034, 1},
        {"401 at the last proxy", Proxy("A:5060"), {401}, 401, 1},
        {"503 at the last proxy", Proxy("A:5060") + Proxy("B:5060"), {503, 503}, 503, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.SetSignInBody(SignIn(c.proxies));
        On([&] { g_provider->m_registerFailures = c.failures; });
        size_t before = g_provider->m_registrations.size();
        HalynTest::LogCapture log;
        EXPECT_EQ(c.result, Login());
        EXPECT_EQ(before + c.registrations, g_provider->m_registrations.size());
        // The text of 3034 is kept as it is, and logged.
        EXPECT_EQ(c.result == 3034, log.Contains(kMismatchedCredentialsText));
    }
}

TEST_F(LoginRulesTest, AListThatAnswersAfterALogoutIsIgnored) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    service.Reply("hln_buddy.php", ServiceReply::OkBody("<buddies></buddies><groups></groups>").Delay(300), "list2");
    LoginArgs both;
    both.presence.buddiesAndPresence = true;
    both.presence.presencePersistence = true;
    ASSERT_EQ(0u, Begin(both));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return !service.Requests("hln_buddy.php").empty(); }));
    On([&] { EXPECT_EQ(0u, m_login->Logout(false, 0).GetError()); });
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Settle();
    EXPECT_TRUE(g_provider->m_registrations.empty());
    EXPECT_TRUE(service.Requests("hln_watcher.php").empty());  // no rule list either
    EXPECT_EQ(3088, m_loginEnd.load());
}

TEST_F(LoginRulesTest, LogoutEdgeCases) {
    ASSERT_EQ(0u, Initialize());
    // Before the sign-in answers: no sign-out, LoggedOut 0 at once, and the
    // late sign-in changes nothing (its result fails with 3088).
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    service.Reply("hln_signin.php", ServiceReply::OkBody(SignIn(Proxy("A:5060"))).Token("T9").Delay(300));
    ASSERT_EQ(0u, Begin());
    On([&] { EXPECT_EQ(0u, m_login->Logout(false, 0).GetError()); });
    EXPECT_EQ(LoginStateLoggedOut, State());
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return m_loginEnd.load() >= 0; }));
    EXPECT_EQ(3088, m_loginEnd.load());
    HalynTest::WaitUntil([&] { return !service.Requests("hln_signin.php").empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Settle();
    EXPECT_TRUE(service.Requests("hln_signout.php").empty());
    EXPECT_TRUE(g_provider->m_registrations.empty());
    EXPECT_EQ((States{{1, 0}, {3, 0}, {0, 0}}), events.Seen());

    // Logging out twice: the second answers 3061 while the first runs.
    events.Clear();
    service.Reply("hln_signin.php", ServiceReply::OkBody(SignIn(Proxy("A:5060"))).Token("T10"));
    service.Reply("hln_signout.php", ServiceReply::OkBody().Delay(300));
    ASSERT_EQ(0, Login());
    On([&] {
        EXPECT_EQ(0u, m_login->Logout(false, 0).GetError());
        EXPECT_EQ(3061u, m_login->Logout(false, 0).GetError());
        EXPECT_EQ(3040u, m_login->SetLoginProperties(true, HalynMedia::AudioEventFrequencyNever).GetError());
    });
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
    Settle();
    EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, 0}}), events.Seen());

    // A new local address: LoggedOut at once with the reason, no sign-out.
    events.Clear();
    service.ClearRequests();
    ASSERT_EQ(0, Login());
    g_localAddress = "10.0.0.6";
    On([&] { EXPECT_EQ(0u, m_login->Logout(true, 3081).GetError()); });
    g_localAddress = "10.0.0.5";
    EXPECT_EQ(LoginStateLoggedOut, State());
    Settle();
    EXPECT_TRUE(service.Requests("hln_signout.php").empty());
    EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, 3081}}), events.Seen());
}

TEST_F(LoginRulesTest, ListsAreLoadedOnlyWithBothPresenceFlags) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    LoginArgs one;
    one.presence.buddiesAndPresence = true;
    ASSERT_EQ(0, Login(one));
    EXPECT_TRUE(service.Requests("hln_buddy.php").empty());
    Logout();

    service.ClearRequests();
    LoginArgs both;
    both.presence.buddiesAndPresence = true;
    both.presence.presencePersistence = true;
    ASSERT_EQ(0, Login(both));
    std::vector<std::string> scripts = service.Scripts();
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ("hln_signin.php", scripts[0]);
    EXPECT_EQ("hln_buddy.php", scripts[1]);
    On([&] {
        ASSERT_NE(nullptr, m_login->GetReceivedBuddyList());
        EXPECT_EQ(LoginStateLoggedIn, m_login->GetLoginState());
    });
    Logout();

    // A failed list ends the login with its error, and nothing registers.
    size_t registrations = g_provider->m_registrations.size();
    service.Reply("hln_buddy.php", ServiceReply::Error("500", "broken"), "list2");
    EXPECT_NE(0, Login(both));
    EXPECT_EQ(LoginStateLoggedOut, State());
    EXPECT_EQ(registrations, g_provider->m_registrations.size());
}

TEST_F(LoginRulesTest, ConnectorLoginSet) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    ASSERT_EQ(0, Login());
    On([&] {
        // A second login of the account on the same server: 3058; another
        // case of the name is another account.
        EXPECT_EQ(3058u, m_client->AddLoginContext(ObjectHandle(), "", "ann", "TestApp", "").GetError());
        HalynSystem::MethodResult<LoginContextPtr> other =
            m_client->AddLoginContext(ObjectHandle(), "", "Ann", "TestApp", "");
        EXPECT_EQ(0u, other.GetError());
        EXPECT_EQ(2u, m_client->GetLoginContexts().size());
        // A logged-out login leaves at once; one not in the set is 3006.
        EXPECT_EQ(0u, m_client->RemoveLoginContext(other.GetValue()).GetError());
        EXPECT_EQ(3006u, m_client->RemoveLoginContext(other.GetValue()).GetError());
        EXPECT_EQ(1u, m_client->GetLoginContexts().size());
        m_client->RefreshRegistrations();
    });
    EXPECT_EQ("RefreshRegistration", Registration().m_calls.back());
    // Removing a logged-in login logs it out; it leaves with its LoggedOut.
    On([&] { EXPECT_EQ(0u, m_client->RemoveLoginContext(m_login).GetError()); });
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
    Settle();
    On([&] { EXPECT_TRUE(m_client->GetLoginContexts().empty()); });
}

TEST_F(LoginRulesTest, CrossDomainLoginsAreRefusedWhenOff) {
    std::atomic<int> end{-1};
    On([&] {
        m_client->BeginInitialize("Halyn test/1.0", "TestApp",
                                  HttpUrl::Parse(String(service.BaseUrl().c_str())).GetValue(), 4,
                                  Nullable<uint16_t>(), Nullable<uint16_t>(), Nullable<bool>(), false, 65535,
                                  HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &) { end = 0; }),
                                  HalynSystem::SharedStaObjectPtr(), "", Nullable<uint16_t>());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }));
    Settle();
    On([&] {
        EXPECT_EQ(3079u,
                  m_client->AddLoginContext(ObjectHandle(), "https://other.test/api", "ann", "TestApp", "").GetError());
        EXPECT_EQ(0u, m_client->AddLoginContext(ObjectHandle(), String(service.BaseUrl().c_str()), "ann", "TestApp", "")
                          .GetError());
    });
}

TEST_F(LoginRulesTest, ShutdownLogsOutAndAGuardEndsHungLogouts) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    ASSERT_EQ(0, Login());
    // The sign-out never answers: the guard shuts the provider down after
    // the caller's time-out.
    service.Reply("hln_signout.php", ServiceReply::Silent());
    HalynSystem::SmartPtr<FakeProvider> provider = g_provider;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, Shutdown(400));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_EQ("Shutdown 400", provider->m_calls.back());
    EXPECT_EQ(ClientInitializationStateUninitialized, m_client->GetState());
    On([&] { EXPECT_TRUE(m_client->GetLoginContexts().empty()); });
}

TEST_F(LoginRulesTest, LogoutsEndingInTheirCallLeaveAZeroProviderTimeout) {
    ASSERT_EQ(0u, Initialize());
    service.Reply("hln_signin.php", ServiceReply::OkBody(SignIn(Proxy("A:5060"))).Delay(300));
    ASSERT_EQ(0u, Begin());  // still signing in: its logout ends at once
    HalynSystem::SmartPtr<FakeProvider> provider = g_provider;
    EXPECT_EQ(0u, Shutdown(5000));
    EXPECT_EQ("Shutdown 0", provider->m_calls.back());
    EXPECT_EQ(3088, m_loginEnd.load());
}

// A network watch that only counts; the test raises its notices itself.
std::atomic<int> g_watches{0};
struct CountingWatch : HalynSystem::IApartmentNetworkWatch {
    CountingWatch() { ++g_watches; }
    ~CountingWatch() override { --g_watches; }
};
HalynSystem::IApartmentNetworkWatch *MakeWatch(HalynSystem::Apartment &) { return new CountingWatch(); }

TEST_F(LoginRulesTest, NetworkWatchFollowsTheSettingAndAnAddressChangeLogsOut) {
    HalynSystem::Apartment::SetNetworkWatchFactory(&MakeWatch);
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    g_hn_sdk_config.watch_network_changes = 0;
    ASSERT_EQ(0, Login());
    EXPECT_EQ(0, g_watches.load());
    Logout();
    g_hn_sdk_config.watch_network_changes = 1;
    events.Clear();
    service.ClearRequests();
    ASSERT_EQ(0, Login());
    EXPECT_EQ(1, g_watches.load());
    // The machine's address moved: logged out with 3081 and no sign-out.
    g_localAddress = "10.0.0.7";
    On([&] {
        HalynSystem::SmartPtr<HalynSystem::Apartment> a = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
        a->_EventNetworkAddressChange().RaiseEvent(a, String("10.0.0.7"));
    });
    g_localAddress = "10.0.0.5";
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
    Settle();
    EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, 3081}}), events.Seen());
    EXPECT_TRUE(service.Requests("hln_signout.php").empty());
    g_hn_sdk_config.watch_network_changes = 0;
    HalynSystem::Apartment::SetNetworkWatchFactory(nullptr);
}

TEST_F(LoginRulesTest, AutomaticLogoutMatrix) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    auto raise = [&](int which, int value) {
        On([&] {
            HalynSystem::SmartPtr<HalynSystem::Apartment> a = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
            if (which == 0)
                a->_EventEffectiveNetworkStateChange().RaiseEvent(a, HalynSystem::NetworkState(value));
            else if (which == 1)
                a->_EventNetworkAddressChange().RaiseEvent(a, String("10.0.0.9"));
            else
                a->_EventPowerStateChanged().RaiseEvent(a, HalynSystem::PowerStateChange(value));
        });
        Settle();
    };
    struct Case {
        const char *name;
        int which, value;
        uint32_t reason;  // 0: no logout
    } cases[] = {
        {"network down", 0, 0, 3082}, {"network up", 0, 1, 0},     {"address changed", 1, 0, 3081},
        {"wake-up", 2, 1, 3083},      {"going to sleep", 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        ASSERT_EQ(0, Login());
        raise(c.which, c.value);
        if (c.reason == 0) {
            EXPECT_EQ(LoginStateLoggedIn, State());
            Logout();
            continue;
        }
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return State() == LoginStateLoggedOut; }));
        Settle();
        EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, c.reason}}), events.Seen());
    }
    // Logged out: nothing starts, nothing is logged.
    HalynTest::LogCapture log;
    events.Clear();
    raise(2, 1);
    raise(0, 0);
    EXPECT_TRUE(events.Seen().empty());
    EXPECT_FALSE(log.Contains("Logout after wake-up failed"));
}

// Crash reports of this process in a folder of their own.
struct CrashReports {
    explicit CrashReports(int count) {
        char pattern[] = "/tmp/hn-login-crash-XXXXXX";
        root = mkdtemp(pattern);
        std::string name = S(HalynSystem::GetProcessName());
        for (int i = 0; i < count; ++i) {
            std::ofstream out(root + "/" + name + "_" + std::to_string(i) + ".crash");
            out << "Process:         " << name << " [1" << i << "]\nDate/Time:       2020-01-0" << (i + 1)
                << " 10:00:00 +0000\n\nThread 0 Crashed:\n";
        }
        HalynSystem::CrashDumpSettings s;
        s.searchFolders.push_back(String(root.c_str()));
        s.postedFolder = (root + "/posted").c_str();
        HalynSystem::CrashDumpManager::SetSettings(s);
        HalynSystem::CrashDumpManager::DestroyInstance();
    }
    ~CrashReports() {
        HalynSystem::CrashDumpManager::DestroyInstance();
        HalynSystem::CrashDumpManager::SetSettings(HalynSystem::CrashDumpSettings::Defaults());
        HalynTest::RunCommand({"rm", "-rf", root});
    }
    unsigned long Unposted() {
        HalynSystem::CrashDumpManager::DestroyInstance();
        return HalynSystem::CrashDumpManager::GetInstance()->GetCount();
    }
    std::string root;
};

TEST_F(LoginRulesTest, CrashReportsArePostedWithinTheLimits) {
    CrashReports reports(7);
    service.SetPreloginDocument(
        "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><DefaultRealm>service.test"
        "</DefaultRealm><OskarnSampleRate>100</OskarnSampleRate><DefaultOskarn>" +
        service.BaseUrl() + "</DefaultOskarn></VCConfiguration>");
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    HalynTest::LogCapture log;
    LoginArgs a;
    a.autoPost = true;
    ASSERT_EQ(0, Login(a));
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return service.Requests("hln_log_client_diags.php").size() == 5; }));
    EXPECT_EQ(1u, log.CountContaining("Total Crash Count exceeds configured maximum - dumpCount=7,maxTransfers=5"));
    Settle();
    EXPECT_EQ(5u, service.Requests("hln_log_client_diags.php").size());
    EXPECT_EQ(0u, reports.Unposted());
}

TEST_F(LoginRulesTest, CrashFlagsFromTheEnvironmentOrTheSignIn) {
    CrashReports reports(0);
    ASSERT_EQ(0u, Initialize());
    struct Case {
        const char *name;
        const char *env;  // nullptr: unset
        const char *signIn;
        int flags;
    } cases[] = {
        {"environment", "12", "", 12},
        {"environment over the sign-in", "-3", "<forceCrashPosting>5</forceCrashPosting>", -3},
        {"junk: the sign-in's", "12x", "<forceCrashPosting>5</forceCrashPosting>", 5},
        {"out of range: the sign-in's", "2147483648", "<forceCrashPosting>6</forceCrashPosting>", 6},
        {"unset: the sign-in's", nullptr, "<forceCrashPosting>7</forceCrashPosting>", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env)
            setenv("HALYN_CRASH_FLAGS", c.env, 1);
        else
            unsetenv("HALYN_CRASH_FLAGS");
        service.SetSignInBody(SignIn(Proxy("A:5060"), c.signIn));
        HalynSystem::CrashDumpManager::GetInstance()->SetDumpFlags(0);
        ASSERT_EQ(0, Login());
        EXPECT_EQ(c.flags, HalynSystem::CrashDumpManager::GetInstance()->GetDumpFlags());
        Logout();
    }
}

TEST_F(LoginRulesTest, AnOffUploadServiceSendsNothing) {
    CrashReports reports(1);
    service.SetPreloginDocument(
        "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><DefaultRealm>service.test"
        "</DefaultRealm><OskarnSampleRate>100</OskarnSampleRate><DefaultOskarn>uri:none</DefaultOskarn>"
        "</VCConfiguration>");
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    LoginArgs a;
    a.autoPost = true;
    ASSERT_EQ(0, Login(a));
    On([&] {
        EXPECT_EQ(3001u, m_login
                             ->BeginPostCrashDump("<doc/>", HalynSystem::AsyncCallbackPtr(),
                                                  HalynSystem::SharedStaObjectPtr())
                             .GetError());
    });
    Settle();
    EXPECT_TRUE(service.Requests("hln_log_client_diags.php").empty());
    EXPECT_EQ(0u, reports.Unposted());  // marked all the same
}

TEST_F(LoginRulesTest, CrashReportsStayWithLeaveAndGoUnsentWithoutSampling) {
    service.SetPreloginDocument(
        "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><DefaultRealm>service.test"
        "</DefaultRealm><DefaultOskarn>" +
        service.BaseUrl() + "</DefaultOskarn></VCConfiguration>");
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    {
        // LEAVE wins over FORCE: nothing sent, nothing marked.
        CrashReports reports(2);
        setenv("HALYN_FORCE_CD", "1", 1);
        setenv("HALYN_LEAVE_CD", "1", 1);
        ASSERT_EQ(0, Login());
        Logout();
        EXPECT_EQ(2u, reports.Unposted());
    }
    unsetenv("HALYN_LEAVE_CD");
    {
        // The default rate of 0: nothing uploaded, yet all marked posted.
        CrashReports reports(2);
        setenv("HALYN_CRASH_FLAGS", "99999999999999999999", 1);
        HalynTest::LogCapture log;
        ASSERT_EQ(0, Login());
        Settle();
        EXPECT_TRUE(service.Requests("hln_log_client_diags.php").empty());
        EXPECT_EQ(0u, reports.Unposted());
        EXPECT_TRUE(log.Contains("HALYN_CRASH_FLAGS is not a decimal int"));
        On([&] {
            // The application's post while logged in, then not logged in.
            LoginContext::BeginResult r = m_login->BeginPostCrashDump("<doc/>", HalynSystem::AsyncCallbackPtr(),
                                                                      HalynSystem::SharedStaObjectPtr());
            EXPECT_EQ(3001u, r.GetError());
        });
        Logout();
        On([&] {
            EXPECT_EQ(3040u, m_login
                                 ->BeginPostCrashDump("<doc/>", HalynSystem::AsyncCallbackPtr(),
                                                      HalynSystem::SharedStaObjectPtr())
                                 .GetError());
        });
    }
}

TEST_F(LoginRulesTest, OutOfDialogMessages) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    HalynCore::SipUri bob("bob", "service.test");
    std::atomic<int> end{-1};
    auto done = HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
        end = int(m_login->EndSendTextMessage(ar).GetError());
    });
    // Not logged in: 3040, nothing sent.
    ASSERT_EQ(0u, Begin());
    On([&] {
        if (m_login->GetLoginState() == LoginStateLoggedIn) return;
        EXPECT_EQ(3040u, m_login->BeginSendTextMessage(bob, "text/plain", "hi", "", done,
                                                      HalynSystem::SharedStaObjectPtr())
                             .GetError());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_loginEnd.load() >= 0; }));
    Settle();
    On([&] {
        EXPECT_EQ(0u, m_login->BeginSendTextMessage(bob, "text/plain", "hi", "al", done,
                                                   HalynSystem::SharedStaObjectPtr())
                          .GetError());
        Registration().m_sendStatus = 486;
        EXPECT_EQ(0u, m_login->BeginSendTextMessage(bob, "text/plain", "again", "", done,
                                                   HalynSystem::SharedStaObjectPtr())
                          .GetError());
        Registration().m_sendError = 3002;
        EXPECT_EQ(3002u, m_login->BeginSendTextMessage(bob, "text/plain", "no", "", done,
                                                      HalynSystem::SharedStaObjectPtr())
                             .GetError());
        Registration().m_sendError = 0;
        Registration().m_sendStatus = 0;
        EXPECT_EQ(0u, m_login->BeginSendUserAppData(bob, "application/x-app", "data",
                                                    HalynSystem::AsyncCallbackPtr(), HalynSystem::SharedStaObjectPtr())
                          .GetError());
    });
    Settle();
    const std::vector<HalynTest::SentRequest> &sent = Registration().m_sent;
    ASSERT_EQ(4u, sent.size());  // the refused one is recorded too
    EXPECT_EQ("MESSAGE", sent[0].method);
    EXPECT_EQ((HalynTest::HeaderList{{"HnApplication", "TestApp"}, {"HnAl", "al"}}), sent[0].headers);
    EXPECT_EQ((HalynTest::HeaderList{{"HnApplication", "TestApp"}}), sent[1].headers);
    EXPECT_EQ(486, end.load());  // the second send's failure answer, through End
    EXPECT_EQ("NOTIFY", sent[3].method);
    EXPECT_EQ((HalynTest::HeaderList{{"HnApplication", "TestApp"}, {"Event", "x-halyn-p2p-notify"}}),
              sent[3].headers);
}

TEST_F(LoginRulesTest, WebOperationsPassThroughWhenLoggedIn) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    HalynCore::SipUri channel("confctl-1", "service.test");
    HalynCore::SipUri self("ann", "service.test");
    HalynCore::SipUri eve("eve", "service.test");
    std::atomic<int> completions{0};
    auto callback = HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &) { ++completions; });
    HalynSystem::SharedStaObjectPtr none;
    // One row per operation: its Begin on the login, the script it reaches.
    struct Row {
        const char *name;
        std::function<LoginContext::BeginResult(LoginContext &)> begin;
        const char *script;
    };
    std::vector<Row> rows = {
        {"ChannelGetInfo", [&](LoginContext &l) { return l.BeginChannelGetInfo(channel, callback, none); },
         "hln_chan_dir.php"},
        {"ChannelDelete", [&](LoginContext &l) { return l.BeginChannelDelete(channel, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelFavoriteGetList", [&](LoginContext &l) { return l.BeginChannelFavoriteGetList(callback, none); },
         "hln_channel_fav.php"},
        {"AccountSearch",
         [&](LoginContext &l) { return l.BeginAccountSearch(1, 10, "bob", "", "", "", "", callback, none); },
         "hln_acct_search.php"},
        {"GetAccount", [&](LoginContext &l) { return l.BeginGetAccount(callback, none); }, "hln_get_acct.php"},
        {"ChannelGetParticipants",
         [&](LoginContext &l) { return l.BeginChannelGetParticipants(channel, 1, 10, callback, none); },
         "hln_chan_users.php"},
        {"ChannelBanUser lifts its own ban",
         [&](LoginContext &l) { return l.BeginChannelBanUser(channel, self, false, callback, none); },
         "hln_chan_cmd.php"},
        {"ChannelMuteUser of oneself",
         [&](LoginContext &l) {
             return l.BeginChannelMuteUser(HalynCore::MuteScope(0), channel, self, true, "", callback, none);
         },
         "hln_chan_cmd.php"},
        {"ChannelKickUser",
         [&](LoginContext &l) { return l.BeginChannelKickUser(channel, eve, "", callback, none); },
         "hln_chan_cmd.php"},
        {"SetChannelLockMode",
         [&](LoginContext &l) { return l.BeginSetChannelLockMode(channel, true, callback, none); },
         "hln_chan_cmd.php"},
        {"GetSessionFonts", [&](LoginContext &l) { return l.BeginGetSessionFonts(callback, none); },
         "hln_session_fonts.php"},
        {"GetTemplateFonts", [&](LoginContext &l) { return l.BeginGetTemplateFonts(callback, none); },
         "hln_template_fonts.php"},
        {"ChannelCreate",
         [&](LoginContext &l) {
             return l.BeginChannelCreate(HalynWeb::Channel::Create(), Nullable<String>(), callback, none);
         },
         "hln_chan_mod.php"},
        {"ChannelUpdate",
         [&](LoginContext &l) {
             return l.BeginChannelUpdate(HalynWeb::Channel::Create(), Nullable<String>(), callback, none);
         },
         "hln_chan_mod.php"},
        {"ChannelFavoriteSet",
         [&](LoginContext &l) {
             return l.BeginChannelFavoriteSet(5, 3, Nullable<HalynCore::SipUri>(channel), Nullable<String>("Room"),
                                              Nullable<String>(), callback, none);
         },
         "hln_channel_fav_set.php"},
        {"ChannelFavoriteDelete", [&](LoginContext &l) { return l.BeginChannelFavoriteDelete(5, callback, none); },
         "hln_channel_fav_delete.php"},
        {"ChannelFavoriteGroupSet",
         [&](LoginContext &l) {
             return l.BeginChannelFavoriteGroupSet(HalynWeb::ChannelFavoriteGroup::Create(), callback, none);
         },
         "hln_channel_fav_group_set.php"},
        {"ChannelFavoriteGroupDelete",
         [&](LoginContext &l) { return l.BeginChannelFavoriteGroupDelete(3, callback, none); },
         "hln_channel_fav_group_delete.php"},
        {"ChannelSearch",
         [&](LoginContext &l) { return l.BeginChannelSearch(1, 10, "room", "", true, 0, callback, none); },
         "hln_chan_search.php"},
        {"ChannelAddModerator",
         [&](LoginContext &l) { return l.BeginChannelAddModerator(channel, eve, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelRemoveModerator",
         [&](LoginContext &l) { return l.BeginChannelRemoveModerator(channel, eve, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelGetModerators", [&](LoginContext &l) { return l.BeginChannelGetModerators(channel, callback, none); },
         "hln_chan_dir.php"},
        {"ChannelAddAcl", [&](LoginContext &l) { return l.BeginChannelAddAcl(channel, eve, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelRemoveAcl", [&](LoginContext &l) { return l.BeginChannelRemoveAcl(channel, eve, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelGetAcl", [&](LoginContext &l) { return l.BeginChannelGetAcl(channel, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelGetBannedUsers",
         [&](LoginContext &l) { return l.BeginChannelGetBannedUsers(channel, callback, none); }, "hln_chan_dir.php"},
        {"ChannelMuteAllUsers",
         [&](LoginContext &l) {
             return l.BeginChannelMuteAllUsers(HalynCore::MuteScope(2), channel, true, "", callback, none);
         },
         "hln_chan_cmd.php"},
        {"ChangeChannelOwner",
         [&](LoginContext &l) { return l.BeginChangeChannelOwner(channel, eve, callback, none); },
         "hln_chan_owner_set.php"},
        {"UpdateAccount", [&](LoginContext &l) { return l.BeginUpdateAccount("Annie", callback, none); },
         "hln_set_acct.php"},
        {"SendSms", [&](LoginContext &l) { return l.BeginSendSms(eve, "hi", callback, none); }, "hln_sms_send.php"},
        {"WebCall",
         [&](LoginContext &l) {
             HalynSystem::Vector<HalynSystem::Pair<String, String>> pairs;
             pairs.push_back(HalynSystem::Pair<String, String>("a", "1"));
             return l.BeginWebCall("custom/call.php", pairs, callback, none);
         },
         "call.php"},
        {"ChannelGetList", [&](LoginContext &l) { return l.BeginChannelGetList(callback, none); },
         "hln_chan_dir.php"},
        {"ChannelFolderCreate",
         [&](LoginContext &l) { return l.BeginChannelFolderCreate(HalynWeb::ChannelFolder::Create(), callback, none); },
         "hln_chan_mod.php"},
        {"ChannelFolderUpdate",
         [&](LoginContext &l) { return l.BeginChannelFolderUpdate(HalynWeb::ChannelFolder::Create(), callback, none); },
         "hln_chan_mod.php"},
        {"ChannelFolderDelete", [&](LoginContext &l) { return l.BeginChannelFolderDelete(12, callback, none); },
         "hln_chan_mod.php"},
        {"ChannelFolderGetInfo", [&](LoginContext &l) { return l.BeginChannelFolderGetInfo(12, callback, none); },
         "hln_chan_dir.php"},
    };
    // Logging in: every Begin answers 3040 and nothing is sent.
    m_afterBegin = [&] {
        EXPECT_EQ(LoginStateLoggingIn, m_login->GetLoginState());
        for (const Row &r : rows) EXPECT_EQ(3040u, r.begin(*m_login).GetError()) << r.name;
    };
    ASSERT_EQ(0u, Begin());
    m_afterBegin = nullptr;
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_loginEnd.load() >= 0; }));
    Settle();
    for (const std::string &script : service.Scripts())
        EXPECT_TRUE(script == "hln_get_prelogin.php" || script == "hln_signin.php") << script;
    EXPECT_EQ(0, completions.load());

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        service.ClearRequests();
        int before = completions.load();
        On([&] { EXPECT_EQ(0u, r.begin(*m_login).GetError()); });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return completions.load() == before + 1; }));
        std::vector<HalynTest::AccountServiceRequest> sent = service.Requests(r.script);
        ASSERT_EQ(1u, sent.size());
        // Not connected to the channel: no session id, no media cookie.
        EXPECT_FALSE(sent[0].Has("user_session_id"));
        EXPECT_FALSE(sent[0].Has("hn_media_cookie"));
    }
    // A web call's path that leaves its folder completes with 3001 and
    // sends nothing.
    std::atomic<int> webCall{-1};
    service.ClearRequests();
    On([&] {
        EXPECT_EQ(0u, m_login
                          ->BeginWebCall("../admin.php", HalynSystem::Vector<HalynSystem::Pair<String, String>>(),
                                         HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
                                             webCall = int(m_login->EndWebCall(ar).GetError());
                                         }),
                                         none)
                          .GetError());
    });
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return webCall.load() >= 0; }));
    EXPECT_EQ(3001, webCall.load());
    EXPECT_TRUE(service.Requests().empty());
    On([&] {
        // Banning or kicking oneself: 3001 at once.
        EXPECT_EQ(3001u, m_login->BeginChannelBanUser(channel, self, true, callback, none).GetError());
        EXPECT_EQ(3001u, m_login->BeginChannelKickUser(channel, self, "", callback, none).GetError());
    });
}

TEST_F(LoginRulesTest, FontListsReplaceTheBrokersCache) {
    ASSERT_EQ(0u, Initialize());
    service.SetSignInBody(SignIn(Proxy("A:5060")));
    ASSERT_EQ(0, Login());
    std::atomic<int> end{-1};
    auto list = [&](bool session) {
        end = -1;
        On([&] {
            auto callback = HalynTest::FunctionCallback::Create([&, session](const AsyncResultPtr &ar) {
                HalynSystem::MethodResult<HalynWeb::VoiceFontMapPtr> fonts =
                    session ? m_login->EndGetSessionFonts(ar) : m_login->EndGetTemplateFonts(ar);
                end = int(fonts.GetError());
            });
            if (session)
                m_login->BeginGetSessionFonts(callback, HalynSystem::SharedStaObjectPtr());
            else
                m_login->BeginGetTemplateFonts(callback, HalynSystem::SharedStaObjectPtr());
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }));
        return end.load();
    };
    service.SetFonts("hln_session_fonts.php", AccountServiceFixture::FontItem(11, "deep"));
    service.SetFonts("hln_template_fonts.php", AccountServiceFixture::FontItem(21, "robot"));
    EXPECT_EQ(0, list(true));
    EXPECT_EQ(0, list(false));
    On([&] {
        EXPECT_TRUE(m_login->GetBroker()->SessionFontExists(11));
        EXPECT_FALSE(m_login->GetTemplateFont(21).IsEmpty());
    });
    // A failed list leaves the cache; an empty one empties it.
    service.Reply("hln_session_fonts.php", ServiceReply::Error("500", "broken"));
    EXPECT_NE(0, list(true));
    On([&] { EXPECT_TRUE(m_login->GetBroker()->SessionFontExists(11)); });
    service.Reply("hln_session_fonts.php", ServiceReply::OkBody("", "<fonts-list><fonts></fonts></fonts-list>"));
    EXPECT_EQ(0, list(true));
    On([&] { EXPECT_FALSE(m_login->GetBroker()->SessionFontExists(11)); });
}

}  // namespace
