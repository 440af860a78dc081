// Connector creation and shutdown through the exported functions: the
// validation table, then the real road against the account-service fixture
// (prelogin, statistics posts) with the SIP stack's provider.
// ctest-labels: asan
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HandlerTexts.h"
#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.api/Logging.h"
#include "halyn.client/ObjectHandle.h"
#include "halyn.core/EventAggregator.h"
#include "halyn.system/FileOutputStream.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

using namespace HalynApi;
using HalynTest::AnswerOf;
using HalynTest::OutcomeOf;
using HalynTest::SetText;

namespace {

hn_req_connector_create *Create(const char *server) {
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    if (server) r->acct_mgmt_server = hn_strdup(server);
    return r;
}

hn_req_base *Shutdown(const char *handle) {
    hn_req_connector_initiate_shutdown *r = nullptr;
    hn_req_connector_initiate_shutdown_create(&r);
    if (handle) r->connector_handle = hn_strdup(handle);
    return &r->base;
}

// Runs on the handler's apartment inside one request of a type no test
// here issues otherwise.
std::function<void(CommandHandler *)> g_probe;
std::atomic<int> g_probed{0};
void RunProbe(CommandHandler *handler, hn_req_base *request) {
    if (g_probe) g_probe(handler);
    handler->PassCommand(Command<hn_req_base, hn_resp_base>::Create(request), "");
    ++g_probed;
}
void OnHandler(const std::function<void(CommandHandler *)> &probe) {
    // Made first: making a record binds its type's own handler.
    hn_req_aux_get_mic_level *r = nullptr;
    hn_req_aux_get_mic_level_create(&r);
    g_probe = probe;
    CommandHandler::SetCommandProcessingFunction(req_aux_get_mic_level, &RunProbe);
    int before = g_probed.load();
    OutcomeOf(&r->base);
    EXPECT_GT(g_probed.load(), before);
    CommandHandler::SetCommandProcessingFunction(req_aux_get_mic_level, &handle_aux_get_mic_level_command);
    g_probe = nullptr;
}

class Connector : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        m_home = HalynTest::TempPath("connector_home");
        HalynTest::RunCommand({"mkdir", "-p", m_home + "/data", m_home + "/state"});
        setenv("XDG_DATA_HOME", (m_home + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_home + "/state").c_str(), 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0, hn_initialize());
    }
    void TearDown() override {
        hn_uninitialize();
        service.Stop();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
        HalynTest::RunCommand({"rm", "-rf", m_home});
    }
    // A request that passes every check, logging into the test's own folder.
    hn_req_connector_create *Valid() {
        hn_req_connector_create *r = Create(service.BaseUrl().c_str());
        r->log_folder = hn_strdup((m_home + "/logs").c_str());
        return r;
    }
    // The connector's handle, or "" after a failed expectation.
    std::string CreateConnector(hn_req_connector_create *request) {
        hn_resp_base *r = AnswerOf(&request->base);
        if (!r) return "";
        auto *created = reinterpret_cast<hn_resp_connector_create *>(r);
        EXPECT_EQ(0, r->return_code) << (r->status_string ? r->status_string : "");
        EXPECT_EQ(0, r->status_code);
        EXPECT_STREQ("", r->status_string);
        EXPECT_STREQ("4.9.0002.30313", created->version_id);
        std::string handle = created->connector_handle ? created->connector_handle : "";
        hn_destroy_message(&r->message);
        return handle;
    }

    HalynTest::AccountServiceFixture service;
    std::string m_home;
};

}  // namespace

// Each row fails at one check; a row meant to pass a check also breaks the
// next one, so its answer shows how far it got.
TEST_F(Connector, ChecksInOrderAndTheFirstFaultWins) {
    struct Case {
        const char *name;
        std::function<void(hn_req_connector_create &)> edit;
        int code;
        std::string text;
    } cases[] = {
        {"three letters or digits pass",
         [](hn_req_connector_create &r) {
             SetText(r.user_agent_id, "a1Z");
             r.mode = connector_mode_legacy;
         },
         1008, HandlerTexts::kLegacyModeRetired},
        {"four characters", [](hn_req_connector_create &r) { SetText(r.user_agent_id, "abcd"); }, 1008,
         HandlerTexts::kUserAgentIdTooLong},
        {"hyphen third", [](hn_req_connector_create &r) { SetText(r.user_agent_id, "ab-d"); }, 1008,
         HandlerTexts::kUserAgentIdNotAlphaNumeric},
        {"underscore", [](hn_req_connector_create &r) { SetText(r.user_agent_id, "_"); }, 1008,
         HandlerTexts::kUserAgentIdNotAlphaNumeric},
        {"application with a line break",
         [](hn_req_connector_create &r) {
             SetText(r.application, "Game\r\nX-Evil: 4");
             SetText(r.acct_mgmt_server, nullptr);
         },
         1008, "Invalid application - contains invalid characters"},
        {"no server", [](hn_req_connector_create &r) { SetText(r.acct_mgmt_server, nullptr); }, 1008,
         HandlerTexts::kBadAccountServer},
        {"empty server", [](hn_req_connector_create &r) { SetText(r.acct_mgmt_server, ""); }, 1008,
         HandlerTexts::kBadAccountServer},
        {"upper-case scheme", [](hn_req_connector_create &r) { SetText(r.acct_mgmt_server, "HTTP://x/"); }, 1008,
         HandlerTexts::kBadAccountServer},
        {"one call", [](hn_req_connector_create &r) { r.max_calls = 1; }, 1008, HandlerTexts::kMaxCallsRange},
        {"too many calls", [](hn_req_connector_create &r) { r.max_calls = 10001; }, 1008,
         HandlerTexts::kMaxCallsRange},
        {"equal ports",
         [](hn_req_connector_create &r) {
             r.minimum_port = 2000;
             r.maximum_port = 2000;
         },
         1008, HandlerTexts::kPortRangeTooNarrow},
        {"maximum below minimum",
         [](hn_req_connector_create &r) {
             r.minimum_port = 2000;
             r.maximum_port = 1999;
         },
         1008, HandlerTexts::kPortsOutOfOrder},
        {"below 1024",
         [](hn_req_connector_create &r) {
             r.minimum_port = 1000;
             r.maximum_port = 2000;
         },
         1008, HandlerTexts::kPortsTooLow},
        {"narrower than the calls",
         [](hn_req_connector_create &r) {
             r.minimum_port = 1024;
             r.maximum_port = 1056;
             r.max_calls = 40;
         },
         1008, HandlerTexts::kPortRangeBelowCalls},
        {"no minimum: the maximum is not range-checked",
         [](hn_req_connector_create &r) {
             r.minimum_port = 0;
             r.maximum_port = 5;
             SetText(r.connector_handle, "123");
         },
         1091, "Numeric Handles are reserved for internal SDK use."},
        {"a range above 65535",
         [](hn_req_connector_create &r) {
             r.minimum_port = 70000;
             r.maximum_port = 70040;
         },
         1008, HandlerTexts::kPortsTooHigh},
        {"a maximum above 65535",
         [](hn_req_connector_create &r) {
             r.minimum_port = 2000;
             r.maximum_port = 70000;
         },
         1008, HandlerTexts::kPortsTooHigh},
        {"a lone negative maximum", [](hn_req_connector_create &r) { r.maximum_port = -1; }, 1008,
         HandlerTexts::kPortsTooHigh},
        {"a minimum far below zero",
         [](hn_req_connector_create &r) {
             r.minimum_port = -2147483647 - 1;
             r.maximum_port = 0;
         },
         1008, HandlerTexts::kPortsTooHigh},
        {"proxy port above 65535", [](hn_req_connector_create &r) { r.http_proxy_server_port = 70000; }, 1008,
         InvalidParameter("http_proxy_server_port", HandlerTexts::kReasonPort).c_str()},
        {"negative proxy port", [](hn_req_connector_create &r) { r.http_proxy_server_port = -1; }, 1008,
         InvalidParameter("http_proxy_server_port", HandlerTexts::kReasonPort).c_str()},
        {"log prefix with a slash", [](hn_req_connector_create &r) { SetText(r.log_filename_prefix, "../x"); },
         1008, InvalidParameter("logging", HandlerTexts::kReasonLogFileName).c_str()},
        {"log suffix of two dots", [](hn_req_connector_create &r) { SetText(r.log_filename_suffix, ".."); }, 1008,
         InvalidParameter("logging", HandlerTexts::kReasonLogFileName).c_str()},
        {"a digits-only handle", [](hn_req_connector_create &r) { SetText(r.connector_handle, "007"); }, 1091,
         "Numeric Handles are reserved for internal SDK use."},
        // Past the checks a handle of no endpoint is the route's.
        {"a letter and a digit pass",
         [](hn_req_connector_create &r) {
             SetText(r.connector_handle, "a1");
             r.base.message.sdk_handle = 987654;
         },
         1071, "Invalid SDK Handle."},
        {"validation beats the route",
         [](hn_req_connector_create &r) {
             r.max_calls = 0;
             r.base.message.sdk_handle = 987654;
         },
         1008, HandlerTexts::kMaxCallsRange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hn_req_connector_create *r = Valid();
        c.edit(*r);
        HalynTest::Outcome o = OutcomeOf(&r->base);
        EXPECT_EQ(1, o.returnCode);
        EXPECT_EQ(c.code, o.statusCode);
        EXPECT_EQ(c.text, o.text);
    }
}

TEST_F(Connector, HeaderTextsAndHandleMintingStickWhenALaterCheckFails) {
    hn_req_connector_create *r = Create("https://www.host.test/api2/");
    SetText(r->application, "App");
    SetText(r->user_agent_id, "u1");
    r->session_handle_type = session_handle_type_heirarchical_unique;
    r->mode = connector_mode_legacy;
    EXPECT_EQ(1008, OutcomeOf(&r->base).statusCode);
    OnHandler([](CommandHandler *h) {
        EXPECT_STREQ("host.test", h->GetEventAggregator()->m_realm.c_str());
        EXPECT_STREQ("App", h->GetEventAggregator()->m_applicationId.c_str());
        EXPECT_STREQ("u1", h->GetEventAggregator()->m_userAgentSuffix.c_str());
    });
    EXPECT_TRUE(HalynClient::ObjectHandle::GetUseDurableIdentifiers());
    EXPECT_TRUE(HalynClient::ObjectHandle::GetUseHeirarchicalIdentifiers());
}

TEST_F(Connector, CreateShutdownAndCreateAgain) {
    std::string handle = CreateConnector(Valid());
    ASSERT_FALSE(handle.empty());
    EXPECT_FALSE(service.Requests("hln_get_prelogin.php").empty());

    // One connector at a time; its handle is taken.
    HalynTest::Outcome second = OutcomeOf(&Valid()->base);
    EXPECT_EQ(1002, second.statusCode);
    EXPECT_EQ("Maximum number of connectors exceeded", second.text);
    hn_req_connector_create *same = Valid();
    SetText(same->connector_handle, handle.c_str());
    EXPECT_EQ(1090, OutcomeOf(&same->base).statusCode);

    struct Case {
        const char *handle;
        int code;
        const char *text;
    } refusals[] = {
        {nullptr, 1008, HandlerTexts::kInvalidConnectorHandle},
        {"", 1008, HandlerTexts::kInvalidConnectorHandle},
        {"nobody", 1001, "The target object of this operation does not exist"},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.handle ? c.handle : "NULL");
        HalynTest::Outcome o = OutcomeOf(Shutdown(c.handle));
        EXPECT_EQ(c.code, o.statusCode);
        EXPECT_EQ(c.text, o.text);
    }
    HalynTest::Outcome down = OutcomeOf(Shutdown(handle.c_str()));
    EXPECT_EQ(0, down.returnCode);
    EXPECT_EQ(0, down.statusCode);
    // Gone: a second shutdown finds nothing, a new connector may come.
    EXPECT_EQ(1001, OutcomeOf(Shutdown(handle.c_str())).statusCode);
    hn_req_connector_create *again = Valid();
    SetText(again->connector_handle, "mine");
    EXPECT_EQ("mine", CreateConnector(again));
    EXPECT_EQ(0, OutcomeOf(Shutdown("mine")).returnCode);
}

TEST_F(Connector, AFailedPreloginRemovesTheClient) {
    service.Reply("hln_get_prelogin.php", HalynTest::ServiceReply::HttpStatus(500));
    HalynTest::Outcome failed = OutcomeOf(&Valid()->base);
    EXPECT_EQ(1, failed.returnCode);
    EXPECT_NE(0, failed.statusCode);
    service.Reply("hln_get_prelogin.php", HalynTest::ServiceReply::RawBody(
                                              "<VCConfiguration><DefaultRealm>service.test</DefaultRealm>"
                                              "</VCConfiguration>"));
    std::string handle = CreateConnector(Valid());
    EXPECT_FALSE(handle.empty());
}

TEST_F(Connector, AShutdownDuringTheInitialisationEndsBoth) {
    HalynTest::ServiceReply slow = HalynTest::ServiceReply::RawBody(
        "<VCConfiguration><DefaultRealm>service.test</DefaultRealm></VCConfiguration>");
    service.Queue("hln_get_prelogin.php", slow.Delay(500));
    hn_req_connector_create *r = Valid();
    SetText(r->connector_handle, "early");
    ASSERT_EQ(0, hn_issue_request(&r->base));
    ASSERT_EQ(0, hn_issue_request(Shutdown("early")));
    std::vector<hn_message_base *> got = HalynTest::CollectMessages(2, 5000);
    ASSERT_EQ(2u, got.size());
    int created = -1, shut = -1;
    for (hn_message_base *m : got) {
        auto *resp = reinterpret_cast<hn_resp_base *>(m);
        if (resp->type == resp_connector_create) created = resp->status_code;
        if (resp->type == resp_connector_initiate_shutdown) shut = resp->return_code;
    }
    HalynTest::ReleaseMessages(got);
    EXPECT_EQ(1094, created);  // "Request Canceled."
    EXPECT_EQ(0, shut);
    hn_req_connector_create *again = Valid();
    SetText(again->connector_handle, "early");
    EXPECT_EQ("early", CreateConnector(again));
}

// The statistics left by an earlier run are posted once the prelogin asks
// for them, then deleted.
TEST_F(Connector, SavedStatisticsArePostedThenDeleted) {
    const std::string folder = m_home + "/data/Halyn/EventLogs";
    HalynTest::RunCommand({"mkdir", "-p", folder});
    {
        HalynCore::EventAggregatorPtr saved = HalynCore::EventAggregator::Create(HalynSystem::String("earlier-run"));
        saved->Add(HalynSystem::DateTime::GetNow(), "sip:a@x", "resp_account_login", 0, "",
                   HalynSystem::TimeSpan::FromMilliseconds(5));
        HalynSystem::FileOutputStream out;
        out.OpenPrivate(HalynSystem::String((folder + "/sv1.txt").c_str()));
        ASSERT_TRUE(out.IsOpen());
        saved->Write(out);
        out.Close();
    }
    service.SetPreloginDocument("<VCConfiguration><DefaultRealm>service.test</DefaultRealm><DefaultTamsel>" +
                                service.BaseUrl() + "</DefaultTamsel><TamselSampleRate>100</TamselSampleRate>" +
                                "</VCConfiguration>");
    hn_req_connector_create *r = Valid();
    SetText(r->user_agent_id, "sv1");
    ASSERT_FALSE(CreateConnector(r).empty());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return !service.Requests("hln_client_events.php").empty(); }, 10000));
    EXPECT_EQ("earlier-run", service.Requests("hln_client_events.php")[0].Value("session_id"));
    struct stat st;
    EXPECT_NE(0, stat((folder + "/sv1.txt").c_str(), &st));
}

TEST_F(Connector, FileLoggingOfTheConnectorUnlessTheApplicationLogs) {
    hn_req_connector_create *r = Valid();
    SetText(r->log_filename_prefix, "conn");
    SetText(r->log_filename_suffix, ".log");
    r->log_level = 4;
    ASSERT_FALSE(CreateConnector(r).empty());
    std::string found;
    ASSERT_TRUE(HalynTest::WaitUntil([&] {
        HalynTest::RunCommand({"sh", "-c", "ls " + m_home + "/logs > " + m_home + "/listing"});
        std::ifstream in(m_home + "/listing");
        std::getline(in, found);
        return found.rfind("conn-", 0) == 0;
    }));
    std::ifstream log(m_home + "/logs/" + found);
    std::string content((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, content.find("Done."));
    EXPECT_EQ(found.size() - 4, found.rfind(".log"));
}

namespace {
void IgnoreLine(void *, int, const char *, const char *) {}
}  // namespace

TEST_F(Connector, TheApplicationsOwnLoggingWins) {
    hn_uninitialize();
    hn_sdk_config config;
    hn_get_default_config(&config);
    config.log_callback = &IgnoreLine;
    config.log_callback_level = 1;
    ASSERT_EQ(0, hn_initialize2(&config));
    hn_req_connector_create *r = Valid();
    r->log_level = 4;
    ASSERT_FALSE(CreateConnector(r).empty());
    EXPECT_FALSE(HalynApi::HasFileProvider());
    struct stat st;
    EXPECT_NE(0, stat((m_home + "/logs").c_str(), &st));
    // hn_initialize() in later tests would install this callback again.
    hn_uninitialize();
    hn_get_default_config(&config);
    config.log_callback = nullptr;
    ASSERT_EQ(0, hn_initialize2(&config));
}
