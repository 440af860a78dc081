// ctest-labels: asan
// The account-service requests through the exported functions, with no
// connector, against the account-service fixture: the SOAP administration
// calls, their refusals, the reset-password checks, and no secret in the log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HandlerTexts.h"
#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.system/Log.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/LogCapture.h"

using namespace HalynApi;
using HalynTest::AccountServiceFixture;
using HalynTest::OutcomeOf;
using HalynTest::SetText;

namespace {

const char kGrant[] =
    "<signedDoc><authDoc>Grant-secret</authDoc><documentSignature>sig</documentSignature>"
    "<signingAuthority>authority</signingAuthority></signedDoc>";

void Credentials(hn_generic_credentials &c, const char *server, const char *grant) {
    SetText(c.server_url, server);
    SetText(c.grant_document, grant);
}

hn_req_base *Create(const char *server, const char *grant, const char *user, const char *password) {
    hn_req_aux_create_account *r = nullptr;
    hn_req_aux_create_account_create(&r);
    Credentials(r->credentials, server, grant);
    SetText(r->username, user);
    SetText(r->password, password);
    SetText(r->display_name, "Shown-Name");
    return &r->base;
}
hn_req_base *Reactivate(const char *server, const char *grant, const char *user) {
    hn_req_aux_reactivate_account *r = nullptr;
    hn_req_aux_reactivate_account_create(&r);
    Credentials(r->credentials, server, grant);
    SetText(r->username, user);
    return &r->base;
}
hn_req_base *Deactivate(const char *server, const char *grant, const char *user) {
    hn_req_aux_deactivate_account *r = nullptr;
    hn_req_aux_deactivate_account_create(&r);
    Credentials(r->credentials, server, grant);
    SetText(r->username, user);
    return &r->base;
}
hn_req_base *Reset(const char *uri, const char *email, const char *server) {
    hn_req_aux_reset_password *r = nullptr;
    hn_req_aux_reset_password_create(&r);
    SetText(r->user_uri, uri);
    SetText(r->user_email, email);
    SetText(r->server_url, server);
    return &r->base;
}

class AccountService : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override { hn_uninitialize(); }
    AccountServiceFixture service;
};

}  // namespace

TEST_F(AccountService, AdministrationCallsReachTheSoapEndpoint) {
    HalynTest::LogCapture log;
    const uint32_t mask = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(0xFFFFFFFFu);
    const std::string url = service.BaseUrl();
    struct Case {
        const char *what;
        hn_req_base *request;
        const char *operation;
    } cases[] = {
        {"create", Create(url.c_str(), kGrant, "newuser", "NewPw-secret"), "ns4:AddAccount"},
        {"reactivate", Reactivate(url.c_str(), kGrant, "newuser"), "ns4:ReactivateAccount"},
        {"deactivate", Deactivate(url.c_str(), kGrant, "newuser"), "ns4:DeactivateAccount"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.ClearRequests();
        HalynTest::Outcome o = OutcomeOf(c.request);
        EXPECT_EQ(0, o.returnCode) << o.statusCode << " " << o.text;
        std::vector<HalynTest::AccountServiceRequest> sent = service.Requests("server.php");
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("/api/ws/server.php", sent[0].path);
        EXPECT_NE(std::string::npos, sent[0].body.find(c.operation));
        // Of the profile only the account name goes.
        EXPECT_EQ(std::string::npos, sent[0].body.find("Shown-Name"));
    }
    HalynSystem::SetLogMask(mask);
    log.Stop();
    EXPECT_TRUE(log.Contains("Aux.CreateAccount.1"));  // the request was traced
    for (const char *secret : {"Grant-secret", "NewPw-secret"}) EXPECT_FALSE(log.Contains(secret)) << secret;
}

TEST_F(AccountService, RefusalsOfTheAdministrationCalls) {
    const std::string url = service.BaseUrl();
    const std::string defaultText = CommandHandler::DefaultStatusText(10003);
    struct Case {
        const char *what;
        hn_req_base *request;
        int status;
        std::string text;
    } cases[] = {
        // The grant document is examined before the URL.
        {"create, all NULL", Create(nullptr, nullptr, nullptr, nullptr), 1008, "Grant Document Invalid"},
        {"deactivate, not XML", Deactivate(url.c_str(), "not xml", "u"), 1008, "Grant Document Invalid"},
        {"create, no server", Create("", kGrant, "u", "p"), 10003, HandlerTexts::kBadOrMissingUrl},
        {"create, unparsable server", Create("http://127.0.0.1:9/api?a=b=c", kGrant, "u", "p"), 10003,
         HandlerTexts::kBadOrMissingUrl},
        {"deactivate, no server", Deactivate(nullptr, kGrant, "u"), 10003, defaultText},
        {"reactivate, no server", Reactivate("", kGrant, "u"), 10003, defaultText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HalynTest::Outcome o = OutcomeOf(c.request);
        EXPECT_EQ(1, o.returnCode);
        EXPECT_EQ(c.status, o.statusCode);
        EXPECT_EQ(c.text, o.text);
    }
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(AccountService, ResetPasswordChecksInOrderThenPostsTheUser) {
    const std::string url = service.BaseUrl();
    const std::string noServer = InvalidParameter("server_url", HandlerTexts::kReasonCannotBeEmpty).c_str();
    EXPECT_EQ("Invalid server_url - cannot be empty", noServer);
    struct Case {
        const char *uri, *email, *server;
        std::string text;
    } cases[] = {
        // The URI first, even with the rest missing.
        {nullptr, nullptr, nullptr, "Invalid URI."},
        {"bob@service.test", "", "", "Invalid URI."},
        // A syntax check alone would pass these on.
        {"sip:bob@", "b@x", url.c_str(), "Invalid URI."},
        {"sip:bo b@service.test", "b@x", url.c_str(), "Invalid URI."},
        {"sip:bob@service.test\r\nX: y", "b@x", url.c_str(), "Invalid URI."},
        {"sip:bo{b@service.test", "b@x", url.c_str(), "Invalid URI."},
        {"sip:bob@service.test", "", "", HandlerTexts::kInvalidContent},
        {"sip:bob@service.test", nullptr, url.c_str(), HandlerTexts::kInvalidContent},
        {"sip:bob@service.test", "b@x", "", noServer},
        {"sip:bob@service.test", "b@x", nullptr, noServer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri ? c.uri : "NULL");
        HalynTest::Outcome o = OutcomeOf(Reset(c.uri, c.email, c.server));
        EXPECT_EQ(1008, o.statusCode);
        EXPECT_EQ(c.text, o.text);
    }
    EXPECT_TRUE(service.Requests().empty());

    EXPECT_EQ(0, OutcomeOf(Reset("sip:bob@service.test", "bob@mail.test", url.c_str())).returnCode);
    std::vector<HalynTest::AccountServiceRequest> sent = service.Requests("hln_request_password.php");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("sip:bob@service.test", sent[0].Value("user_uri"));
    EXPECT_EQ("bob@mail.test", sent[0].Value("user_email"));
    // The service's refusal is the request's.
    service.Reply("hln_request_password.php", HalynTest::ServiceReply::Error("400", "no such user"));
    EXPECT_EQ(1, OutcomeOf(Reset("sip:bob@service.test", "bob@mail.test", url.c_str())).returnCode);
}
