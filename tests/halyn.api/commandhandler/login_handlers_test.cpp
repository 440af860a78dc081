// The login, logout and login-property handlers and the login-state event
// through the exported functions: the validation orders, then accounts
// signed in at the account-service fixture and registered at kamailio.
// ctest-labels: tsan asan
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HandlerTexts.h"
#include "Handlers.h"
#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.system/Log.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"
#include "support/Wait.h"

using namespace HalynApi;
using HalynTest::AnswerOf;
using HalynTest::OutcomeOf;
using HalynTest::SetText;

namespace {

// "." then 12 hex digits or a decimal number, "_", 22 digits, ".".
bool IsAnonymousUserId(const std::string &id) {
    if (id.size() < 3 || id.front() != '.' || id.back() != '.') return false;
    std::string inner = id.substr(1, id.size() - 2);
    size_t cut = inner.find('_');
    if (cut == std::string::npos || cut == 0) return false;
    std::string head = inner.substr(0, cut), tail = inner.substr(cut + 1);
    bool decimal = head.find_first_not_of("0123456789") == std::string::npos;
    bool hex12 = head.size() == 12 && head.find_first_not_of("0123456789abcdef") == std::string::npos;
    return (decimal || hex12) && tail.size() == 22 && tail.find_first_not_of("0123456789") == std::string::npos;
}

hn_req_account_login *Login(const char *connector, const char *name, const char *password) {
    hn_req_account_login *r = nullptr;
    hn_req_account_login_create(&r);
    SetText(r->connector_handle, connector);
    SetText(r->account_name, name);
    SetText(r->account_password, password);
    return r;
}
hn_req_account_authtoken_login *TokenLogin(const char *connector, const char *token) {
    hn_req_account_authtoken_login *r = nullptr;
    hn_req_account_authtoken_login_create(&r);
    SetText(r->connector_handle, connector);
    SetText(r->auth_token, token);
    return r;
}
hn_req_account_anonymous_login *AnonymousLogin(const char *connector) {
    hn_req_account_anonymous_login *r = nullptr;
    hn_req_account_anonymous_login_create(&r);
    SetText(r->connector_handle, connector);
    return r;
}
hn_req_base *Logout(const char *account) {
    hn_req_account_logout *r = nullptr;
    hn_req_account_logout_create(&r);
    SetText(r->account_handle, account);
    return &r->base;
}
hn_req_base *Properties(const char *account, int answerMode, int frequency) {
    hn_req_account_set_login_properties *r = nullptr;
    hn_req_account_set_login_properties_create(&r);
    SetText(r->account_handle, account);
    r->audio_session_answer_mode = static_cast<hn_session_answer_mode>(answerMode);
    r->participant_property_frequency = frequency;
    return &r->base;
}

struct Row {
    const char *name;
    std::function<hn_req_base *()> make;
    int code;
    std::string text;
};

void CheckRows(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hn_req_base *r = row.make();
        // Checks come before the route: an unknown SDK handle changes nothing.
        r->message.sdk_handle = 987654;
        HalynTest::Outcome o = OutcomeOf(r);
        EXPECT_EQ(1, o.returnCode);
        EXPECT_EQ(row.code, o.statusCode);
        EXPECT_EQ(row.text, o.text);
    }
}

const std::string kFrequencyText =
    InvalidParameter("participant_property_frequency", HandlerTexts::kReasonFrequency).c_str();
const std::string kBuddyModeText = InvalidParameter("buddy_management_mode", HandlerTexts::kReasonEnum).c_str();
const std::string kCrashText = InvalidParameter("autopost_crash_dumps", HandlerTexts::kReasonZeroOrOne).c_str();
const std::string kNoConnector = InvalidArgumentMessage("connector_handle").c_str();
const char kNumeric[] = "Numeric Handles are reserved for internal SDK use.";

std::string AcctNameText(const char *reason) { return InvalidParameter("acct_name", reason).c_str(); }

class LoginChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override { hn_uninitialize(); }
};

}  // namespace

TEST_F(LoginChecks, PasswordLoginOrder) {
    auto with = [](std::function<void(hn_req_account_login &)> edit) {
        return [edit] {
            hn_req_account_login *r = Login("c", "ann", "pw");
            edit(*r);
            return &r->base;
        };
    };
    CheckRows({
        {"no name (and a bad presence)", with([](hn_req_account_login &r) {
             SetText(r.account_name, "");
             r.enable_buddies_and_presence = 2;
         }),
         1009, HandlerTexts::kInvalidCredentials},
        {"no connector", with([](hn_req_account_login &r) { SetText(r.connector_handle, nullptr); }), 1008,
         kNoConnector},
        {"no password", with([](hn_req_account_login &r) { SetText(r.account_password, ""); }), 1009,
         HandlerTexts::kInvalidCredentials},
        {"presence 2", with([](hn_req_account_login &r) { r.enable_buddies_and_presence = 2; }), 1008,
         HandlerTexts::kInvalidPresenceMode},
        {"text -1", with([](hn_req_account_login &r) { r.enable_text = static_cast<hn_text_mode>(-1); }), 1008,
         HandlerTexts::kInvalidTextMode},
        {"answer 0", with([](hn_req_account_login &r) { r.audio_session_answer_mode = mode_none; }), 1008,
         HandlerTexts::kInvalidAutoAnswerMode},
        {"answer 1", with([](hn_req_account_login &r) { r.audio_session_answer_mode = mode_auto_answer; }), 1033,
         HandlerTexts::kAutoAnswerRetired},
        {"buddy mode 5",
         with([](hn_req_account_login &r) { r.buddy_management_mode = static_cast<hn_buddy_management_mode>(5); }),
         1008, kBuddyModeText},
        {"crash dumps 2", with([](hn_req_account_login &r) { r.autopost_crash_dumps = 2; }), 1008, kCrashText},
        {"frequency 20", with([](hn_req_account_login &r) { r.participant_property_frequency = 20; }), 1008,
         kFrequencyText},
        {"server ftp", with([](hn_req_account_login &r) { SetText(r.acct_mgmt_server, "ftp://x/"); }), 1008,
         HandlerTexts::kBadAccountServer},
        {"digits handle", with([](hn_req_account_login &r) { SetText(r.account_handle, "42"); }), 1091, kNumeric},
    });
}

TEST_F(LoginChecks, TokenLoginOrder) {
    auto with = [](std::function<void(hn_req_account_authtoken_login &)> edit) {
        return [edit] {
            hn_req_account_authtoken_login *r = TokenLogin("c", "ann:T1");
            edit(*r);
            return &r->base;
        };
    };
    CheckRows({
        {"no token", with([](hn_req_account_authtoken_login &r) { SetText(r.auth_token, nullptr); }), 1009,
         HandlerTexts::kInvalidCredentials},
        {"no connector", with([](hn_req_account_authtoken_login &r) { SetText(r.connector_handle, ""); }), 1008,
         kNoConnector},
        {"text 2", with([](hn_req_account_authtoken_login &r) { r.enable_text = static_cast<hn_text_mode>(2); }),
         1008, HandlerTexts::kInvalidTextMode},
        // Here the server comes before the answer mode.
        {"server and answer bad", with([](hn_req_account_authtoken_login &r) {
             SetText(r.acct_mgmt_server, "gopher://x/");
             r.audio_session_answer_mode = mode_none;
         }),
         1008, HandlerTexts::kBadAccountServer},
        {"frequency 0 passes, answer 1 fails", with([](hn_req_account_authtoken_login &r) {
             r.participant_property_frequency = 0;
             r.audio_session_answer_mode = mode_auto_answer;
         }),
         1033, HandlerTexts::kAutoAnswerRetired},
        {"digits handle", with([](hn_req_account_authtoken_login &r) { SetText(r.account_handle, "7"); }), 1091,
         kNumeric},
    });
}

TEST_F(LoginChecks, AnonymousLoginOrderAndNames) {
    auto with = [](std::function<void(hn_req_account_anonymous_login &)> edit) {
        return [edit] {
            hn_req_account_anonymous_login *r = AnonymousLogin("c");
            edit(*r);
            return &r->base;
        };
    };
    // A name that passes reaches the server check after it.
    auto named = [&](const char *name) {
        return with([name](hn_req_account_anonymous_login &r) {
            SetText(r.acct_name, name);
            SetText(r.acct_mgmt_server, "ftp://x/");
        });
    };
    CheckRows({
        {"no connector", with([](hn_req_account_anonymous_login &r) { SetText(r.connector_handle, nullptr); }), 1008,
         kNoConnector},
        {"presence 3", with([](hn_req_account_anonymous_login &r) { r.enable_buddies_and_presence = 3; }), 1008,
         HandlerTexts::kInvalidPresenceMode},
        {"frequency 101", with([](hn_req_account_anonymous_login &r) { r.participant_property_frequency = 101; }),
         1008, kFrequencyText},
        {"two letters between periods", named(".ab."), 1008, HandlerTexts::kBadAccountServer},
        {"every allowed character", named(". =+-_.!~()aZ9."), 1008, HandlerTexts::kBadAccountServer},
        {"two periods", named(".."), 1008, AcctNameText(HandlerTexts::kReasonAcctNameLength)},
        {"64 bytes", named(("." + std::string(62, 'a') + ".").c_str()), 1008,
         AcctNameText(HandlerTexts::kReasonAcctNameLength)},
        {"two spaces", named(".a  b."), 1008, AcctNameText(HandlerTexts::kReasonAcctNameSpaces)},
        {"no leading period", named("ab."), 1008, AcctNameText(HandlerTexts::kReasonAcctNamePeriods)},
        {"number sign", named(".a#b."), 1008, AcctNameText(HandlerTexts::kReasonAcctNameCharacters)},
        {"display name with a line break",
         with([](hn_req_account_anonymous_login &r) {
             SetText(r.display_name, "Guest\r\nX-Evil: 4");
             SetText(r.acct_mgmt_server, "ftp://x/");
         }),
         1008, "Invalid display_name - contains invalid characters"},
        {"application with a line break",
         with([](hn_req_account_anonymous_login &r) { SetText(r.application_override, "Game\nX-Evil: 4"); }), 1008,
         "Invalid application_override - contains invalid characters"},
        {"digits handle", with([](hn_req_account_anonymous_login &r) { SetText(r.account_handle, "99"); }), 1091,
         kNumeric},
    });
}

TEST_F(LoginChecks, AccessTokenModeRequiresTheAnonymousName) {
    hn_uninitialize();
    hn_sdk_config config;
    hn_get_default_config(&config);
    config.access_token_mode = 1;
    ASSERT_EQ(0, hn_initialize2(&config));
    HalynTest::Outcome o = OutcomeOf(&AnonymousLogin("c")->base);
    EXPECT_EQ(1008, o.statusCode);
    EXPECT_EQ(AcctNameText(HandlerTexts::kReasonAcctNameRequired), o.text);
    // A name given is checked as ever; past it the server check answers.
    hn_req_account_anonymous_login *r = AnonymousLogin("c");
    SetText(r->acct_name, ".guest.");
    SetText(r->acct_mgmt_server, "ftp://x/");
    EXPECT_EQ(HandlerTexts::kBadAccountServer, OutcomeOf(&r->base).text);
}

TEST_F(LoginChecks, LogoutAndPropertiesChecks) {
    CheckRows({
        {"logout without account", [] { return Logout(""); }, 1008, HandlerTexts::kInvalidAccountHandle},
        {"properties without account", [] { return Properties(nullptr, 2, 100); }, 1008,
         HandlerTexts::kInvalidAccountHandle},
        {"answer 4", [] { return Properties("a", 4, 100); }, 1008, HandlerTexts::kInvalidAutoAnswerMode},
        {"answer 1", [] { return Properties("a", 1, 100); }, 1033, HandlerTexts::kAutoAnswerRetired},
        {"frequency -5", [] { return Properties("a", 2, -5); }, 1008, kFrequencyText},
    });
    // Past the checks, in process: nothing under the handles.
    HalynTest::Outcome o = OutcomeOf(Logout("nobody"));
    EXPECT_EQ(1001, o.statusCode);
    EXPECT_EQ(HandlerTexts::kLogoutAccountNotFound, o.text);
    o = OutcomeOf(Properties("nobody", 3, 50));
    EXPECT_EQ(1001, o.statusCode);
    EXPECT_EQ(HandlerTexts::kAccountNotFound, o.text);
    o = OutcomeOf(&Login("nobody", "ann", "pw")->base);
    EXPECT_EQ(1001, o.statusCode);
    EXPECT_EQ("The target object of this operation does not exist", o.text);
}

namespace {

// A connector on the account-service fixture whose accounts register at
// kamailio (realm halyn.test).
class Logins : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "no kamailio";
        ASSERT_TRUE(service.IsRunning());
        ASSERT_TRUE(kamailio.Start());
        service.SetSignInBody(SignInBody("anon", "secret"));
        ASSERT_EQ(0, hn_initialize());
        hn_req_connector_create *r = nullptr;
        hn_req_connector_create_create(&r);
        SetText(r->acct_mgmt_server, service.BaseUrl().c_str());
        SetText(r->connector_handle, "conn");
        SetText(r->application, "LoginTest");
        r->log_level = -1;
        HalynTest::UseConnectorPorts(*r);
        HalynTest::Outcome o = OutcomeOf(&r->base);
        ASSERT_EQ(0, o.returnCode) << o.statusCode << " " << o.text;
        m_connected = true;
    }
    void TearDown() override {
        if (m_connected) hn_uninitialize();
        kamailio.process.Stop();
        service.Stop();
    }
    std::string SignInBody(const std::string &user, const std::string &sipPassword) {
        return "<displayname>Test " + user + "</displayname><account_id>7</account_id><sip_uri>sip:" + user +
               "@halyn.test</sip_uri><sip_password>" + sipPassword + "</sip_password><sip_proxy><level3>127.0.0.1:" +
               std::to_string(kamailio.port) + "</level3></sip_proxy><fonts></fonts>";
    }
    void AddAccount(const std::string &user, const std::string &sipPassword = "secret") {
        service.SetSignInBodyFor(user, SignInBody(user, sipPassword));
    }
    hn_req_account_login *LoginOf(const char *user, const char *handle, const char *cookie) {
        hn_req_account_login *r = Login("conn", user, "pw");
        SetText(r->account_handle, handle);
        SetText(r->base.cookie, cookie);
        r->enable_presence_persistence = 0;
        return r;
    }
    // The messages until the login-state event of the state arrives (all of
    // them, that one last), within ms.
    std::vector<hn_message_base *> Until(int state, int ms = 20000) {
        std::vector<hn_message_base *> got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0 && m) {
                got.push_back(m);
                if (IsState(m, state)) return got;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no login-state event " << state;
        return got;
    }
    static hn_evt_account_login_state_change *StateEvent(hn_message_base *m) {
        if (m->type != msg_event) return nullptr;
        auto *e = reinterpret_cast<hn_evt_base *>(m);
        return e->type == evt_account_login_state_change ? reinterpret_cast<hn_evt_account_login_state_change *>(e)
                                                         : nullptr;
    }
    static bool IsState(hn_message_base *m, int state) {
        hn_evt_account_login_state_change *e = StateEvent(m);
        return e && e->state == state;
    }
    static std::vector<int> States(const std::vector<hn_message_base *> &got) {
        std::vector<int> states;
        for (hn_message_base *m : got)
            if (hn_evt_account_login_state_change *e = StateEvent(m)) states.push_back(e->state);
        return states;
    }
    static hn_resp_base *ResponseOfType(const std::vector<hn_message_base *> &got, int type) {
        for (hn_message_base *m : got)
            if (m->type == msg_response && static_cast<int>(reinterpret_cast<hn_resp_base *>(m)->type) == type)
                return reinterpret_cast<hn_resp_base *>(m);
        return nullptr;
    }

    HalynTest::AccountServiceFixture service{120};
    HalynTest::KamailioRegistrar kamailio;
    bool m_connected = false;
};

}  // namespace

TEST_F(Logins, LoginThenLogoutReportEveryStateWithTheRequestId) {
    AddAccount("ann");
    ASSERT_EQ(0, hn_issue_request(&LoginOf("ann", "acct-ann", "req-7")->base));
    // Still logging in: no properties yet.
    ASSERT_EQ(0, hn_issue_request(Properties("acct-ann", 3, 50)));
    std::vector<hn_message_base *> got = Until(1);
    hn_resp_base *early = ResponseOfType(got, resp_account_set_login_properties);
    ASSERT_NE(nullptr, early);
    EXPECT_EQ(1007, early->status_code);
    EXPECT_STREQ("Invalid Operation - Not currently logged in.", early->status_string);
    EXPECT_EQ((std::vector<int>{2, 1}), States(got));
    auto *login = reinterpret_cast<hn_resp_account_login *>(ResponseOfType(got, resp_account_login));
    ASSERT_NE(nullptr, login);
    EXPECT_EQ(0, login->base.return_code);
    EXPECT_EQ(200, login->base.status_code);
    EXPECT_STREQ("OK", login->base.status_string);
    EXPECT_STREQ("acct-ann", login->account_handle);
    EXPECT_STREQ("sip:ann@halyn.test", login->uri);
    EXPECT_STREQ("Test ann", login->display_name);
    EXPECT_EQ(7, login->account_id);
    ASSERT_NE(nullptr, login->encoded_uri_with_tag);
    EXPECT_NE(std::string::npos, std::string(login->encoded_uri_with_tag).find("ann@halyn.test"));
    for (hn_message_base *m : got) {
        if (hn_evt_account_login_state_change *e = StateEvent(m)) {
            EXPECT_STREQ("acct-ann", e->account_handle);
            EXPECT_STREQ("req-7", e->request_id);
            EXPECT_EQ(e->state == 1 ? 200 : 0, e->status_code);
            EXPECT_STREQ(e->state == 1 ? "OK" : "", e->status_string);
        }
    }
    HalynTest::ReleaseMessages(got);

    // Logged in: busy answering may be switched on; the same handle is taken.
    EXPECT_EQ(0, OutcomeOf(Properties("acct-ann", 3, 50)).returnCode);
    EXPECT_EQ(1090, OutcomeOf(&LoginOf("ann", "acct-ann", "again")->base).statusCode);
    EXPECT_EQ(1090, OutcomeOf(&LoginOf("ann", "conn", "again")->base).statusCode);
    // A handle of the other class names nothing.
    HalynTest::Outcome wrong = OutcomeOf(Logout("conn"));
    EXPECT_EQ(1001, wrong.statusCode);
    EXPECT_EQ(HandlerTexts::kLogoutAccountNotFound, wrong.text);
    EXPECT_EQ(1001, OutcomeOf(Properties("conn", 2, 100)).statusCode);
    hn_req_connector_initiate_shutdown *down = nullptr;
    hn_req_connector_initiate_shutdown_create(&down);
    SetText(down->connector_handle, "acct-ann");
    EXPECT_EQ(1001, OutcomeOf(&down->base).statusCode);
    EXPECT_EQ(1001, OutcomeOf(&Login("acct-ann", "zed", "pw")->base).statusCode);

    ASSERT_EQ(0, hn_issue_request(Logout("acct-ann")));
    got = Until(0);
    hn_resp_base *out = ResponseOfType(got, resp_account_logout);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(200, out->status_code);
    EXPECT_STREQ("OK", out->status_string);
    EXPECT_EQ((std::vector<int>{3, 0}), States(got));
    for (hn_message_base *m : got) {
        if (hn_evt_account_login_state_change *e = StateEvent(m)) {
            EXPECT_STREQ("req-7", e->request_id);
            if (e->state == 0) {
                EXPECT_EQ(200, e->status_code);
                EXPECT_STREQ("OK", e->status_string);
            }
        }
    }
    HalynTest::ReleaseMessages(got);
    // Gone once logged out.
    EXPECT_EQ(1001, OutcomeOf(Logout("acct-ann")).statusCode);
}

TEST_F(Logins, AWrongSipPasswordEndsLoggedOutWithTheTranslatedStatus) {
    AddAccount("bob", "not-the-secret");
    ASSERT_EQ(0, hn_issue_request(&LoginOf("bob", "acct-bob", "req-b")->base));
    std::vector<hn_message_base *> got = Until(0);
    hn_resp_base *login = ResponseOfType(got, resp_account_login);
    ASSERT_NE(nullptr, login);
    EXPECT_EQ(1, login->return_code);
    hn_evt_account_login_state_change *last = StateEvent(got.back());
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(login->status_code, last->status_code);
    // The registrar's refusal passes the translation as it is, with no text.
    EXPECT_EQ(401, last->status_code);
    EXPECT_STREQ("", last->status_string);
    EXPECT_STREQ("req-b", last->request_id);
    HalynTest::ReleaseMessages(got);
}

TEST_F(Logins, APersistentLoginListsItsBuddiesAndGroups) {
    AddAccount("cat");
    hn_req_account_login *r = LoginOf("cat", "acct-cat", "req-c");
    r->enable_buddies_and_presence = 1;
    r->enable_presence_persistence = 1;
    ASSERT_EQ(0, hn_issue_request(&r->base));
    std::vector<hn_message_base *> got = Until(1);
    HalynTest::ReleaseMessages(got);
    hn_evt_base *list = HalynTest::NextEvent(evt_buddy_and_group_list_changed, 3000);
    ASSERT_NE(nullptr, list);
    auto *changed = reinterpret_cast<hn_evt_buddy_and_group_list_changed *>(list);
    EXPECT_STREQ("acct-cat", changed->account_handle);
    // The fixture's list: Bob in group 7, "Friends".
    ASSERT_EQ(1, changed->buddy_count);
    EXPECT_STREQ("sip:bob@service.test", changed->buddies[0]->buddy_uri);
    EXPECT_STREQ("Bob", changed->buddies[0]->display_name);
    EXPECT_EQ(7, changed->buddies[0]->parent_group_id);
    EXPECT_STREQ("d", changed->buddies[0]->buddy_data);
    ASSERT_EQ(1, changed->group_count);
    EXPECT_EQ(7, changed->groups[0]->group_id);
    EXPECT_STREQ("Friends", changed->groups[0]->group_name);
    hn_destroy_message(&list->message);
}

TEST_F(Logins, AnonymousThenTokenLogins) {
    HalynTest::LogCapture log;
    uint32_t mask = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(0xffffffffu);
    ASSERT_EQ(0, hn_issue_request(&AnonymousLogin("conn")->base));
    std::vector<hn_message_base *> got = Until(1);
    auto *anonymous =
        reinterpret_cast<hn_resp_account_anonymous_login *>(ResponseOfType(got, resp_account_anonymous_login));
    ASSERT_NE(nullptr, anonymous);
    EXPECT_EQ(200, anonymous->base.status_code);
    EXPECT_STREQ("sip:anon@halyn.test", anonymous->uri);
    HalynTest::ReleaseMessages(got);
    log.Stop();
    HalynSystem::SetLogMask(mask);

    const std::vector<HalynTest::AccountServiceRequest> signIns = service.Requests("hln_signin.php");
    ASSERT_EQ(1u, signIns.size());
    EXPECT_TRUE(IsAnonymousUserId(signIns[0].Value("userid"))) << signIns[0].Value("userid");
    EXPECT_EQ(Handlers::kDefaultAnonymousPassword, signIns[0].Value("pwd"));
    for (const std::string &line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find(std::string("pwd=") + Handlers::kDefaultAnonymousPassword)) << line;
        EXPECT_EQ(std::string::npos, line.find(std::string(">") + Handlers::kDefaultAnonymousPassword + "<")) << line;
    }

    // The fixture's session token of that sign-in; without ":" the
    // connector is told no account name, and the login goes on.
    const std::string issued = service.LastToken();
    ASSERT_FALSE(issued.empty());
    hn_req_account_authtoken_login *r = TokenLogin("conn", issued.c_str());
    SetText(r->account_handle, "acct-token");
    ASSERT_EQ(0, hn_issue_request(&r->base));
    got = Until(1);
    auto *token = reinterpret_cast<hn_resp_account_authtoken_login *>(ResponseOfType(got, resp_account_authtoken_login));
    ASSERT_NE(nullptr, token);
    EXPECT_EQ(200, token->base.status_code);
    EXPECT_STREQ("acct-token", token->account_handle);
    EXPECT_STREQ("anon", token->user_name);
    HalynTest::ReleaseMessages(got);
}

TEST_F(Logins, AShutdownLogsOutWithoutLoginStateEvents) {
    AddAccount("eve");
    ASSERT_EQ(0, hn_issue_request(&LoginOf("eve", "acct-eve", "req-e")->base));
    std::vector<hn_message_base *> got = Until(1);
    HalynTest::ReleaseMessages(got);
    hn_req_connector_initiate_shutdown *r = nullptr;
    hn_req_connector_initiate_shutdown_create(&r);
    SetText(r->connector_handle, "conn");
    ASSERT_EQ(0, hn_issue_request(&r->base));
    got = HalynTest::CollectMessages(1, 10000, 1000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(0, reinterpret_cast<hn_resp_base *>(got[0])->return_code);
    EXPECT_TRUE(States(got).empty());
    HalynTest::ReleaseMessages(got);
}

// Requests from several application threads while logins run: each is
// answered once.
TEST_F(Logins, ThreadsIssueDuringLogins) {
    for (const char *u : {"fay", "gus"}) AddAccount(u);
    ASSERT_EQ(0, hn_issue_request(&LoginOf("fay", "acct-fay", "f")->base));
    ASSERT_EQ(0, hn_issue_request(&LoginOf("gus", "acct-gus", "g")->base));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(0, hn_issue_request(Properties(t % 2 ? "acct-fay" : "acct-gus", 2, 100)));
                EXPECT_EQ(0, hn_issue_request(Logout("nobody")));
            }
        });
    }
    for (std::thread &t : threads) t.join();
    size_t responses = 0, loggedIn = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((responses < 42 || loggedIn < 2) && std::chrono::steady_clock::now() < deadline) {
        hn_message_base *m = nullptr;
        if (hn_get_message(&m) == 0 && m) {
            if (m->type == msg_response) ++responses;
            if (IsState(m, 1)) ++loggedIn;
            hn_destroy_message(m);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(42u, responses);
    EXPECT_EQ(2u, loggedIn);
}

// The application moved to the foreground: the connector registers its
// logins again. The registrar grants long registrations here, so the
// binding's CSeq rises only through that request.
TEST_F(Logins, AnApplicationStateChangeRegistersAgain) {
    kamailio.process.Stop();
    ASSERT_TRUE(kamailio.Start(nullptr, {"MAX_EXPIRES=3600"}));
    AddAccount("hal");
    ASSERT_EQ(0, hn_issue_request(&LoginOf("hal", "acct-hal", "h")->base));
    std::vector<hn_message_base *> got = Until(1);
    HalynTest::ReleaseMessages(got);
    auto cseq = [this] {
        std::string text = kamailio.Lookup("hal");
        size_t at = text.find("CSeq:");
        if (at == std::string::npos) return -1L;
        at = text.find_first_not_of(' ', at + 5);
        size_t end = at == std::string::npos ? at : text.find_first_not_of("0123456789", at);
        return at != std::string::npos && end != at ? std::stol(text.substr(at, end - at)) : -1L;
    };
    long before = cseq();
    ASSERT_GT(before, 0);
    hn_req_aux_notify_application_state_change *r = nullptr;
    hn_req_aux_notify_application_state_change_create(&r);
    r->application_state_notification_type = application_state_after_foreground;
    EXPECT_EQ(0, OutcomeOf(&r->base).returnCode);
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return cseq() > before; }, 10000));
}
