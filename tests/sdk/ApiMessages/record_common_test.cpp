// ctest-labels: asan
// Record texts, text lists, cookies, the default access token, and the
// entity records with their lists.
#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmCredentials.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

namespace {

using RecordTexts = apmtest::CountingAllocatorTest;
using EntityRecords = apmtest::CountingAllocatorTest;

TEST_F(RecordTexts, StringListsAreNullTerminatedAndStopAtTheFirstNull) {
    char **list = reinterpret_cast<char **>(1);
    hn_string_list_create(0, &list);
    EXPECT_EQ(nullptr, list);
    list = reinterpret_cast<char **>(1);
    hn_string_list_create(-4, &list);
    EXPECT_EQ(nullptr, list);

    hn_string_list_create(3, &list);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nullptr, list[i]);
    list[0] = hn_strdup_internal("a");
    list[1] = hn_strdup_internal("b");
    char *afterGap = hn_strdup_internal("c");
    list[3] = afterGap;  // behind the first NULL slot: not released
    hn_string_list_free(list);
    EXPECT_EQ(1, Outstanding());
    hn_free(afterGap);
    hn_string_list_free(nullptr);
    hn_string_list_create(3, nullptr);
}

TEST_F(RecordTexts, CookiesAndStrings) {
    char *cookie = reinterpret_cast<char *>(1);
    hn_cookie_create(nullptr, &cookie);
    EXPECT_EQ(nullptr, cookie);  // NULL, not the empty text
    hn_cookie_create("id-1", &cookie);
    EXPECT_STREQ("id-1", cookie);
    hn_cookie_free(&cookie);  // releases the text the variable holds
    hn_cookie_free(nullptr);
    hn_cookie_create("x", nullptr);

    char *s = nullptr;
    EXPECT_EQ(nullptr, hn_string_create_internal("t", nullptr));
    char *made = hn_string_create_internal("t", &s);
    EXPECT_EQ(made, s);
    EXPECT_STREQ("t", s);
    hn_string_free_internal(s);
    EXPECT_EQ(nullptr, hn_string_create_internal(nullptr, &s));
    hn_string_free_internal(nullptr);

    EXPECT_STREQ("", safe_str(nullptr));
    EXPECT_STREQ("q", safe_str("q"));
    EXPECT_EQ(nullptr, safe_strdup(nullptr));
}

TEST_F(RecordTexts, DefaultAccessTokenComesFromTheEnvironment) {
    struct Case {
        const char *value;  // NULL: unset
        const char *token;
    } cases[] = {{nullptr, nullptr}, {"", nullptr}, {"tok-123", "tok-123"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        apmtest::EnvGuard env("HALYN_USE_ACCESS_TOKENS", c.value);
        char *a = default_token();
        char *b = default_token();
        if (c.token) {
            EXPECT_STREQ(c.token, a);
            EXPECT_NE(a, b);  // each caller owns its copy
        } else {
            EXPECT_EQ(nullptr, a);
        }
        hn_free(a);
        hn_free(b);
    }
}

// The raw tag scan: no parse, so attributes and empty elements are not found.
TEST(BetweenTags, RawScan) {
    struct Case {
        const char *text, *tag, *expected;
    } cases[] = {
        {"<a><X>1.5</X></a>", "X", "1.5"},
        {"<a><X></X></a>", "X", ""},
        {"<a><Y>2</Y></a>", "X", ""},
        {"<a><X>2</a>", "X", ""},
        {"<a><X k=\"v\">3</X></a>", "X", ""},
        {"<a><X/><X>4</X></a>", "X", "4"},
        {"<a><X>&amp;</X><X>5</X></a>", "X", "&amp;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.expected, BetweenTags(HalynSystem::String(c.text), HalynSystem::String(c.tag)).c_str());
    }
}

TEST_F(RecordTexts, ResponseWithoutRequestIsReleasedAlone) {
    hn_register_all_requests();
    hn_resp_base *resp = hn_create_resp(resp_connector_create);
    ASSERT_NE(nullptr, resp);
    EXPECT_EQ(nullptr, resp->request);
    resp->status_string = hn_strdup_internal("s");
    resp->extended_status_info = hn_strdup_internal("e");
    destroy_resp(resp);
}

// Heap records: checked under ASan for leaks and double frees; the texts go
// through the counting hooks.
TEST_F(EntityRecords, CreateZeroedAndReleaseWithTexts) {
    hn_participant *p = nullptr;
    EXPECT_EQ(p = hn_participant_create(&p), p);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, p->participant_uri);
    EXPECT_EQ(0, p->is_owner);
    EXPECT_EQ(0, p->reserved);
    p->participant_uri = hn_strdup_internal("sip:a@b");
    p->user_name = hn_strdup_internal("a");
    hn_participant_free(p);

    hn_channel *c = hn_channel_create(nullptr);  // no out pointer: still returned
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0.0, c->roll_off);
    c->channel_uri = hn_strdup_internal("sip:c@b");
    c->owner_display_name = hn_strdup_internal("o");
    hn_channel_free(c);

    hn_account *a = nullptr;
    hn_account_create(&a);
    a->created_date = hn_strdup_internal("2024");
    a->email = hn_strdup_internal("e@x");
    hn_account_free(a);

    hn_connectivity_test_result *t = nullptr;
    hn_connectivity_test_result_create(&t, ND_TEST_STUN);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(ND_TEST_STUN, t->test_type);
    EXPECT_EQ(ND_E_TEST_NOT_RUN, t->error_code);
    EXPECT_EQ(nullptr, t->info);
    t->info = hn_strdup_internal("i");
    hn_connectivity_test_result_free(t);

    hn_participant_free(nullptr);
    hn_voice_font_free(nullptr);
    hn_name_value_pair_free(nullptr);
}

TEST_F(EntityRecords, ListsOfRecords) {
    hn_buddy **list = nullptr;
    hn_buddy_list_create(0, &list);
    EXPECT_EQ(nullptr, list);  // left as it was
    hn_buddy **sentinel = reinterpret_cast<hn_buddy **>(&list);
    list = sentinel;
    hn_buddy_list_create(-1, &list);
    EXPECT_EQ(sentinel, list);

    hn_buddy_list_create(3, &list);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, list[i]);
    hn_buddy_create(&list[0]);
    list[0]->buddy_uri = hn_strdup_internal("sip:x@y");
    hn_buddy_create(&list[2]);  // slot 1 stays NULL
    list[2]->account_name = hn_strdup_internal("n");
    hn_buddy_list_free(list, 3);

    hn_device **devices = nullptr;
    hn_devices_create(1, &devices);
    hn_devices_free(devices, 0);  // count 0 releases nothing, not even the array
    hn_devices_free(devices, 1);
    hn_devices_free(nullptr, 5);

    hn_connectivity_test_result **results = nullptr;
    hn_connectivity_test_results_create(2, &results);
    hn_connectivity_test_result_create(&results[1], ND_TEST_DNS);
    hn_connectivity_test_results_free(results, 2);
}

TEST_F(EntityRecords, CredentialsBlock) {
    hn_register_all_requests();
    hn_generic_credentials c{};
    c.admin_username = hn_strdup_internal("admin");
    c.admin_password = hn_strdup_internal("p&w");
    c.server_url = hn_strdup_internal("https://s");
    {
        HalynSystem::XmlDocument doc;
        HalynSystem::XmlElement root = HalynSystem::AddChildNode(doc, "Request");
        to_xml(root, c);
        EXPECT_STREQ(
            "<Request><AdminUsername>admin</AdminUsername><AdminPassword>p&amp;w</AdminPassword>"
            "<GrantDocument /><ServerUrl>https://s</ServerUrl></Request>",
            HalynSystem::XmlToString(doc).c_str());
    }
    hn_free_credentials(&c);
    EXPECT_EQ(nullptr, c.admin_username);

    struct Case {
        const char *xml;
        uint32_t error;
    } cases[] = {
        {"<Request><AdminUsername>u</AdminUsername><AdminPassword>p</AdminPassword><GrantDocument>g</GrantDocument>"
         "<ServerUrl>s</ServerUrl></Request>",
         0},
        {"<Request><AdminUsername>u</AdminUsername><AdminPassword>p</AdminPassword><GrantDocument>g</GrantDocument>"
         "</Request>",
         3069},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.xml);
        HalynSystem::XmlDocument doc;
        ASSERT_TRUE(HalynSystem::Parse(doc, k.xml).Succeeded());
        hn_generic_credentials read{};
        EXPECT_EQ(k.error, from_xml(doc, read));
        if (!k.error) {
            EXPECT_STREQ("u", read.admin_username);
            EXPECT_STREQ("p", read.admin_password);
            EXPECT_STREQ("g", read.grant_document);
            EXPECT_STREQ("s", read.server_url);
        }
        hn_free_credentials(&read);
    }
}

}  // namespace
