// One connector on the local service through the exported functions, with
// the accounts a road test names logged in (password: the name and "-pw")
// before each test; the connector shut down and the service stopped after
// it. Every message is kept in TMessages (a KeptMessages) for the test to
// search. Header only: the tests that include it link the library's C
// interface.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/LocalService.h"

namespace HalynTest {

template <class TMessages = KeptMessages>
class LocalServiceRoad : public ::testing::Test {
protected:
    // What a login asks for beyond its connector, name and password.
    using LoginFlags = std::function<void(hn_req_account_login &)>;

    LocalServiceRoad(LoginFlags flags, std::vector<std::string> users)
        : m_flags(std::move(flags)), m_users(std::move(users)) {}

    static void SetUpTestSuite() {
        setenv("no_proxy", "*", 1);
        setenv("HALYN_AUDIO_BACKEND", "virtual", 1);
    }
    void SetUp() override {
        if (!LocalService::Available()) GTEST_SKIP() << "no local service";
        ASSERT_TRUE(service.Start(120, World())) << service.process.Log();
        ASSERT_EQ(0, hn_initialize());
        initialized = true;
        auto *c = Make(&hn_req_connector_create_create);
        c->acct_mgmt_server = hn_strdup(service.Get("account_service").c_str());
        UseConnectorPorts(*c);
        Connector(*c);
        hn_resp_base *r = messages.Issue(&c->base);
        ASSERT_NE(nullptr, r);
        ASSERT_EQ(0, r->return_code) << Text(r->status_string);
        connector = Text(reinterpret_cast<hn_resp_connector_create *>(r)->connector_handle);
        for (const std::string &user : m_users) {
            logins.push_back(Login(user.c_str(), (user + "-pw").c_str()));
            ASSERT_FALSE(logins.back().empty()) << user << ": " << service.process.Log();
        }
    }
    void TearDown() override {
        if (!connector.empty()) {
            auto *s = Make(&hn_req_connector_initiate_shutdown_create);
            s->connector_handle = hn_strdup(connector.c_str());
            messages.Issue(&s->base);
        }
        if (initialized) hn_uninitialize();
        service.Stop();
    }
    // The world file the service is started with; "" for the default one.
    virtual std::string World() { return ""; }
    // What a test adds to the connector's request before it is issued.
    virtual void Connector(hn_req_connector_create &) {}

    // The account handle once the account is logged in, "" (after a failed
    // expectation) otherwise.
    std::string Login(const char *user, const char *password) {
        auto *l = Make(&hn_req_account_login_create);
        l->connector_handle = hn_strdup(connector.c_str());
        l->account_name = hn_strdup(user);
        l->account_password = hn_strdup(password);
        if (m_flags) m_flags(*l);
        hn_resp_base *r = messages.Issue(&l->base);
        EXPECT_NE(nullptr, r) << user;
        if (!r) return "";
        EXPECT_EQ(0, r->return_code) << user << ": " << r->status_code << " " << Text(r->status_string);
        if (r->return_code != 0) return "";
        std::string handle = Text(reinterpret_cast<hn_resp_account_login *>(r)->account_handle);
        auto *in = messages.template Event<hn_evt_account_login_state_change>(
            evt_account_login_state_change,
            [&](const hn_evt_account_login_state_change &e) {
                return e.state == 1 && Text(e.account_handle) == handle;
            },
            20000);
        EXPECT_NE(nullptr, in) << user << " not logged in";
        return in ? handle : "";
    }
    static std::string Text(const char *text) { return text ? text : ""; }

    LocalService service;
    TMessages messages;
    bool initialized = false;
    std::string connector;
    // The handles of the named accounts, in their order.
    std::vector<std::string> logins;

private:
    LoginFlags m_flags;
    std::vector<std::string> m_users;
};

}  // namespace HalynTest
