// A connector on an apartment of its own with accounts logged in through the
// real SIP stack: the account-service fixture on loopback answers the
// prelogin and the sign-ins (each account naming the registrar's proxies),
// kamailio (kamailio/registrar.cfg, realm halyn.test) takes the REGISTERs.
// Start, then Login one or more accounts, run code on the client apartment
// with On, and Stop (or let the object go) to log out and shut down.
//
// Header only: the tests that include it link the client layer. Login hands
// the test an uncounted pointer; the harness keeps the counted one on the
// client apartment until Stop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/Client.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.zored/AmProvider.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/Wait.h"
#include "zored/src/zored.h"

namespace HalynTest {

// Every login-state event the connector re-raised, readable from the test.
struct LoginEventRecord {
    const HalynClient::LoginContext *login;
    HalynClient::LoginState state;
    uint32_t status;
};

class LoginHarness {
public:
    struct Account {
        std::string user;
        std::string password = "pw";  // the web password
        std::string sipPassword = "secret";
        // "host:port" texts of <sip_proxy>; empty: the registrar's port.
        std::vector<std::string> proxies;
        std::string displayName = "Test User";
        HalynClient::PresenceMode presence;
        HalynClient::BuddyManagementMode mode = HalynClient::BuddyManagementModeAcceptAll;
        bool withSipUri = true;
        bool textEnabled = true;
    };

    LoginHarness() = default;
    ~LoginHarness() { Stop(); }
    LoginHarness(const LoginHarness &) = delete;
    LoginHarness &operator=(const LoginHarness &) = delete;
    // The events hold their listener by count; the harness outlives them.
    uint32_t AddRef() { return 2; }
    uint32_t DecRef() { return 1; }

    // Starts kamailio (two ports when twoPorts; the second refuses every
    // REGISTER with 503 when refuseSecond), the apartment and the connector,
    // and initialises it. kamailioPassword: the registrar's password.
    bool Start(bool twoPorts = false, bool refuseSecond = false, const char *kamailioPassword = nullptr) {
        setenv("no_proxy", "*", 1);
        if (!service.IsRunning()) return false;
        bool kam = twoPorts ? kamailio.StartTwoPorts(refuseSecond, kamailioPassword, kamailioDefines)
                            : kamailio.Start(kamailioPassword, kamailioDefines);
        if (!kam) return false;
        if (HalynSystem::HttpConnection::Initialize().GetError()) return false;
        m_httpStarted = true;
        HalynClient::Client::SetProviderFactoryForTesting(nullptr);
        m_apartment = HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Client", false, 0, -1);
        if (!m_apartment.IsValid()) return false;
        m_started = true;
        On([&] {
            m_client = makeClient ? makeClient() : HalynClient::Client::Create(HalynClient::ObjectHandle());
            m_client->_EventLoginStateChanged().AddEventListener(&LoginHarness::OnLoginState, this);
        });
        for (int attempt = 0; attempt < 10; ++attempt) {
            int p = FreePort() & ~1;
            if (p <= 1024 || p + 1 + 2 * mediaPairs >= 65535) continue;
            uint32_t error = Initialize(static_cast<uint16_t>(p));
            if (error == 0) {
                On([] {
                    am_option_set_ipv4_for_gateway("127.0.0.1");
                    am_sdp_forget_local_address();
                });
                return true;
            }
            if (error != 3017) return false;
        }
        return false;
    }

    // RTP port pairs the connector may use besides its own two ports (set
    // before Start; logins alone need none, calls one pair each).
    int mediaPairs = 0;

    // Runs f on the client apartment and waits for it.
    void On(const std::function<void()> &f) { RunOn(m_apartment, f); }

    // The sign-in body of an account as the fixture will answer it.
    std::string SignInBody(const Account &a) const {
        std::string proxies;
        std::vector<std::string> list = a.proxies;
        if (list.empty()) list.push_back("127.0.0.1:" + std::to_string(kamailio.port));
        for (const std::string &p : list) proxies += "<level3>" + p + "</level3>";
        std::string body = "<displayname>" + a.displayName + "</displayname><account_id>7</account_id>";
        if (a.withSipUri) body += "<sip_uri>sip:" + a.user + "@halyn.test</sip_uri>";
        body += "<sip_password>" + a.sipPassword + "</sip_password><sip_proxy>" + proxies +
                "</sip_proxy><fonts></fonts>";
        return body;
    }

    // Adds the account at the fixture and begins its login; the login, or
    // null when the connector refused it (error in *beginError).
    HalynClient::LoginContext *BeginLogin(const Account &a, uint32_t *beginError = nullptr) {
        service.SetSignInBodyFor(a.user, SignInBody(a));
        HalynClient::LoginContext *raw = nullptr;
        uint32_t error = 0;
        On([&] {
            HalynSystem::MethodResult<HalynClient::LoginContextPtr> added = m_client->AddLoginContext(
                HalynClient::ObjectHandle(), "", a.user.c_str(), "HarnessApp", "");
            error = added.GetError();
            if (error) return;
            HalynClient::LoginContextPtr login = added.GetValue();
            HalynClient::LoginContext::BeginResult begun = login->BeginLogin(
                a.user.c_str(), a.password.c_str(), "", a.displayName.c_str(), a.presence,
                HalynClient::PresenceStateOnline, false, a.textEnabled,
                HalynMedia::AudioEventFrequencyOnSpeakingStateChange, a.mode, false, true, "",
                HalynSystem::AsyncCallbackPtr(),
                HalynSystem::SharedStaObjectPtr(), false, "", "", nullptr);
            error = begun.GetError();
            if (error) return;
            m_logins.push_back(login);
            raw = login.Get();
        });
        if (beginError) *beginError = error;
        return raw;
    }

    // Logs the account in and waits (ms) for LoggedIn; null when it ends
    // otherwise (its last state and status are in Events()).
    HalynClient::LoginContext *Login(const Account &a, int ms = 20000) {
        HalynClient::LoginContext *login = BeginLogin(a);
        if (login == nullptr) return nullptr;
        if (!WaitForState(login, HalynClient::LoginStateLoggedIn, ms)) return nullptr;
        return login;
    }
    HalynClient::LoginContext *Login(const std::string &user, int ms = 20000) {
        Account a;
        a.user = user;
        return Login(a, ms);
    }

    // The login's Logout (flag false, reason 0) and a wait for LoggedOut;
    // the status of that LoggedOut, or -1 when it did not come.
    int64_t Logout(HalynClient::LoginContext *login, int ms = 20000) {
        On([&] { login->Logout(false, 0); });
        if (!WaitForState(login, HalynClient::LoginStateLoggedOut, ms)) return -1;
        return LastStatus(login, HalynClient::LoginStateLoggedOut);
    }

    HalynClient::LoginState State(HalynClient::LoginContext *login) {
        HalynClient::LoginState s = HalynClient::LoginStateLoggedOut;
        On([&] { s = login->GetLoginState(); });
        return s;
    }

    std::vector<LoginEventRecord> Events() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    // The states a login reported, in order.
    std::vector<HalynClient::LoginState> States(const HalynClient::LoginContext *login) const {
        std::vector<HalynClient::LoginState> out;
        for (const LoginEventRecord &e : Events())
            if (e.login == login) out.push_back(e.state);
        return out;
    }
    bool WaitForState(const HalynClient::LoginContext *login, HalynClient::LoginState state, int ms = 20000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            for (const LoginEventRecord &e : m_events)
                if (e.login == login && e.state == state) return true;
            return false;
        });
    }
    // The status of the login's last event of that state; -1 without one.
    int64_t LastStatus(const HalynClient::LoginContext *login, HalynClient::LoginState state) const {
        int64_t status = -1;
        for (const LoginEventRecord &e : Events())
            if (e.login == login && e.state == state) status = e.status;
        return status;
    }

    // Shuts the connector down (logging every login out) and stops all.
    void Stop(int timeoutMs = 1000) {
        if (!m_started) return;
        m_started = false;
        std::atomic<int> done{-1};
        On([&] {
            if (m_client->GetState() != HalynClient::ClientInitializationStateInitialized) {
                done = 0;
                return;
            }
            HalynClient::Client::BeginResult r = m_client->BeginShutdown(
                HalynSystem::TimeSpan::FromMilliseconds(timeoutMs),
                FunctionCallback::Create([&](const HalynSystem::AsyncResultPtr &) { done = 0; }),
                HalynSystem::SharedStaObjectPtr());
            if (r.GetError()) done = int(r.GetError());
        });
        WaitUntil([&] { return done.load() >= 0; }, timeoutMs + 10000);
        On([&] {
            m_client->_EventLoginStateChanged().RemoveEventListener(&LoginHarness::OnLoginState, this);
            m_logins.clear();
            m_client = HalynClient::ClientPtr();
            if (releaseOnApartment) releaseOnApartment();
            HalynSystem::HttpConnectionPool::FreeDefaultInstance();
            HalynSystem::HttpConnectionPool::FreeBackgroundTransferInstance();
        });
        ApartmentsFixture::ShutDown();
        if (m_httpStarted) HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        m_httpStarted = false;
        kamailio.process.Stop();
        service.Stop();
    }

    // Only on the client apartment.
    const HalynClient::ClientPtr &Client() const { return m_client; }
    HalynSystem::ApartmentId Apartment() const { return m_apartment; }

    AccountServiceFixture service{120};
    KamailioRegistrar kamailio;
    // Set before Start: the connector comes from here (on the client
    // apartment), and what made it is let go in Stop on that apartment too.
    std::function<HalynClient::ClientPtr()> makeClient;
    std::function<void()> releaseOnApartment;
    // More "-A" definitions of the registrar's config, set before Start.
    std::vector<std::string> kamailioDefines;

private:
    uint32_t Initialize(uint16_t port) {
        std::atomic<int> end{-1};
        uint32_t begin = 0;
        On([&] {
            HalynSystem::HttpUrl url = HalynSystem::HttpUrl::Parse(service.BaseUrl().c_str()).GetValue();
            HalynClient::Client::BeginResult r = m_client->BeginInitialize(
                "Halyn harness/1.0", "HarnessApp", url, 8, HalynSystem::Nullable<uint16_t>(port),
                HalynSystem::Nullable<uint16_t>(static_cast<uint16_t>(port + 1 + 2 * mediaPairs)),
                HalynSystem::Nullable<bool>(false),
                true, 65535, FunctionCallback::Create([&](const HalynSystem::AsyncResultPtr &ar) {
                    end = int(m_client->EndInitialize(ar).GetError());
                }),
                HalynSystem::SharedStaObjectPtr(), "", HalynSystem::Nullable<uint16_t>());
            begin = r.GetError();
        });
        if (begin) return begin;
        if (!WaitUntil([&] { return end.load() >= 0; }, 20000)) return 3005;
        return static_cast<uint32_t>(end.load());
    }

    void OnLoginState(const HalynClient::Client::EventLoginStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back({args.GetSender().Get(), args.GetArgs()->GetState(), args.GetArgs()->GetStatusCode()});
        m_changed.notify_all();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LoginEventRecord> m_events;
    bool m_started = false;
    bool m_httpStarted = false;
    HalynSystem::ApartmentId m_apartment;
    HalynClient::ClientPtr m_client;
    std::vector<HalynClient::LoginContextPtr> m_logins;  // client apartment only
};

}  // namespace HalynTest
