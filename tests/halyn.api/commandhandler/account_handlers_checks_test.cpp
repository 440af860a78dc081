// The buddy, presence, message, account and rule handlers through the
// exported functions with no connector: each check in its request's order
// with its exact code and text, and a request that passes them all reaches
// the account's resolution (1001), or the route first (1071).
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "HandlerTexts.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"

namespace T = HalynApi::HandlerTexts;
using HalynTest::OutcomeOf;

namespace {

template <class TReq>
TReq *Make(void (*create)(TReq **)) {
    TReq *r = nullptr;
    create(&r);
    return r;
}
void Set(char *&field, const char *text) {
    hn_free(field);
    field = text ? hn_strdup_internal(text) : nullptr;
}

const char kHandle[] = "nothing-here";
const char kUri[] = "sip:bob@127.0.0.1";
const std::string kInvalidUri = "Invalid URI.";

struct Row {
    const char *name;
    std::function<hn_req_base *()> make;
    int code;
    std::string text;
};
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

hn_req_base *BuddySet(const char *handle, const char *uri, const char *message) {
    auto *r = Make(&hn_req_account_buddy_set_create);
    Set(r->account_handle, handle);
    Set(r->buddy_uri, uri);
    Set(r->message, message);
    return &r->base;
}
hn_req_base *Presence(int state, const char *message = nullptr, const char *alias = nullptr) {
    auto *r = Make(&hn_req_account_set_presence_create);
    Set(r->account_handle, kHandle);
    r->presence = static_cast<hn_buddy_presence_state>(state);
    Set(r->custom_message, message);
    Set(r->alias_username, alias);
    return &r->base;
}
hn_req_base *Reply(const char *subscription, const char *uri, int autoAccept, int rule) {
    auto *r = Make(&hn_req_account_send_subscription_reply_create);
    Set(r->account_handle, kHandle);
    Set(r->subscription_handle, subscription);
    Set(r->buddy_uri, uri);
    r->auto_accept = autoAccept;
    r->rule_type = static_cast<hn_rule_type>(rule);
    return &r->base;
}
hn_req_base *Message(const char *uri, const char *header, const char *alias) {
    auto *r = Make(&hn_req_account_send_message_create);
    Set(r->account_handle, kHandle);
    Set(r->uri, uri);
    Set(r->message_header, header);
    Set(r->alias_username, alias);
    Set(r->message_body, "hello");
    return &r->base;
}
hn_req_base *Sms(const char *uri, const std::string *content) {
    auto *r = Make(&hn_req_account_send_sms_create);
    Set(r->account_handle, kHandle);
    Set(r->recipient_uri, uri);
    Set(r->content, content ? content->c_str() : nullptr);
    return &r->base;
}
hn_req_base *AppData(const char *uri, const char *type, const char *content) {
    auto *r = Make(&hn_req_account_send_user_app_data_create);
    Set(r->account_handle, kHandle);
    Set(r->uri, uri);
    Set(r->content_type, type);
    Set(r->content, content);
    return &r->base;
}
hn_req_base *BlockRule(const char *handle, const char *mask, int presenceOnly) {
    auto *r = Make(&hn_req_account_create_block_rule_create);
    Set(r->account_handle, handle);
    Set(r->block_mask, mask);
    r->presence_only = presenceOnly;
    return &r->base;
}
hn_req_base *AcceptRule(const char *mask, int addAsBuddy) {
    auto *r = Make(&hn_req_account_create_auto_accept_rule_create);
    Set(r->account_handle, kHandle);
    Set(r->auto_accept_mask, mask);
    r->auto_add_as_buddy = addAsBuddy;
    return &r->base;
}

const std::string k256(256, 'm'), k257(257, 'm'), k160(160, 's'), k161(161, 's'), kEmpty;

const Row kRows[] = {
    // Buddies and groups.
    {"buddy_no_handle", [] { return BuddySet(nullptr, "bad", nullptr); }, 1008, T::kInvalidAccountHandle},
    {"buddy_no_prefix", [] { return BuddySet(kHandle, "bob@127.0.0.1", nullptr); }, 1008, T::kInvalidBuddyUri},
    {"buddy_no_host", [] { return BuddySet(kHandle, "sip:ab@", nullptr); }, 1008, T::kInvalidBuddyUri},
    {"buddy_blank", [] { return BuddySet(kHandle, "sip:b ob@127.0.0.1", nullptr); }, 1008, T::kInvalidBuddyUri},
    {"buddy_angle", [] { return BuddySet(kHandle, "sip:bob@127.0.0.1>", nullptr); }, 1008, T::kInvalidBuddyUri},
    {"buddy_message_257", [] { return BuddySet(kHandle, kUri, k257.c_str()); }, 1008,
     "Invalid message - must be 256 characters or less."},
    {"buddy_message_256", [] { return BuddySet(kHandle, kUri, k256.c_str()); }, 1001, T::kAccountNotFound},
    {"buddy_delete_bad_uri",
     [] {
         auto *r = Make(&hn_req_account_buddy_delete_create);
         Set(r->account_handle, kHandle);
         Set(r->buddy_uri, "sip:ab@");
         return &r->base;
     },
     1008, T::kInvalidBuddyUri},
    {"group_empty_name",
     [] {
         auto *r = Make(&hn_req_account_buddygroup_set_create);
         Set(r->account_handle, kHandle);
         Set(r->group_name, "");
         return &r->base;
     },
     1008, "Invalid group_name - cannot be NULL"},
    {"group_delete",
     [] {
         auto *r = Make(&hn_req_account_buddygroup_delete_create);
         Set(r->account_handle, kHandle);
         return &r->base;
     },
     1001, T::kAccountNotFound},
    {"list_no_handle", [] { return &Make(&hn_req_account_list_buddies_and_groups_create)->base; }, 1008,
     T::kInvalidAccountHandle},
    // Presence and subscription replies.
    {"presence_unknown", [] { return Presence(0); }, 1008, T::kInvalidPresenceState},
    {"presence_pending", [] { return Presence(1); }, 1008, T::kInvalidPresenceState},
    {"presence_8", [] { return Presence(8); }, 1008, T::kInvalidPresenceState},
    {"presence_negative", [] { return Presence(-1); }, 1008, T::kInvalidPresenceState},
    {"presence_lunch", [] { return Presence(7); }, 1001, T::kAccountNotFound},
    {"presence_message_crlf", [] { return Presence(2, "away\r\nX-Evil: 4"); }, 1008,
     "Invalid custom_message - contains invalid characters"},
    {"presence_message_cr", [] { return Presence(2, "away\r"); }, 1008,
     "Invalid custom_message - contains invalid characters"},
    {"presence_alias_lf", [] { return Presence(2, "away", "ali\nas"); }, 1008,
     "Invalid alias_username - contains invalid characters"},
    {"presence_bad_state_first", [] { return Presence(8, "a\nb"); }, 1008, T::kInvalidPresenceState},
    {"presence_message_plain", [] { return Presence(2, "away <b>&amp;</b>\t"); }, 1001, T::kAccountNotFound},
    {"reply_no_subscription_all_bad", [] { return Reply("", "bad", 9, 0); }, 1008, T::kInvalidSubscriptionHandle},
    {"reply_bad_uri", [] { return Reply("s1", "sip:ab@", 0, 1); }, 1008, T::kInvalidBuddyUri},
    {"reply_auto_accept_2", [] { return Reply("s1", kUri, 2, 1); }, 1008, "Invalid auto_accept - must for 0 or 1."},
    {"reply_rule_none", [] { return Reply("s1", kUri, 0, 0); }, 1008, T::kInvalidRuleType},
    {"reply_rule_4", [] { return Reply("s1", kUri, 0, 4); }, 1008, T::kInvalidRuleType},
    {"reply_hide_auto", [] { return Reply("s1", kUri, 1, 3); }, 1001, T::kAccountNotFound},
    // Text messages: the URI, then the header texts.
    {"message_no_prefix", [] { return Message("bob@127.0.0.1", nullptr, nullptr); }, 1008, kInvalidUri},
    {"message_no_host", [] { return Message("sip:ab@", nullptr, nullptr); }, 1008, kInvalidUri},
    {"message_header_crlf", [] { return Message(kUri, "text/plain\r\nX-Evil: 1", nullptr); }, 1008,
     "Invalid message_header - contains invalid characters"},
    {"message_header_not_type", [] { return Message(kUri, "plain", nullptr); }, 1008,
     "Invalid message_header - must be a valid content type"},
    {"message_alias_lf", [] { return Message(kUri, "text/html; charset=utf-8", "ali\nas"); }, 1008,
     "Invalid alias_username - contains invalid characters"},
    {"message_default_type", [] { return Message(kUri, "", "alias"); }, 1001, T::kAccountNotFound},
    // SMS.
    {"sms_bad_recipient", [] { return Sms("sip:ab@", &k160); }, 1008, T::kInvalidRecipient},
    {"sms_empty", [] { return Sms(kUri, &kEmpty); }, 1008, T::kInvalidContent},
    {"sms_null", [] { return Sms(kUri, nullptr); }, 1008, T::kInvalidContent},
    {"sms_161", [] { return Sms(kUri, &k161); }, 1008,
     "The specified SMS content length is 161 characters.  It must be 160 characters or less"},
    {"sms_160", [] { return Sms(kUri, &k160); }, 1001, T::kAccountNotFound},
    // Application data.
    {"data_bad_uri", [] { return AppData("sip:ab@", "a/b", "x"); }, 1008, kInvalidUri},
    {"data_no_type", [] { return AppData(kUri, "", "x"); }, 1008, "Invalid content_type - cannot be empty"},
    {"data_type_cr", [] { return AppData(kUri, "a/b\r", "x"); }, 1008,
     "Invalid content_type - contains invalid characters"},
    {"data_type_form", [] { return AppData(kUri, "a/", "x"); }, 1008,
     "Invalid content_type - must be a valid content type"},
    {"data_null_content", [] { return AppData(kUri, "a/b", nullptr); }, 1008, "Invalid content - cannot be NULL"},
    {"data_empty_content", [] { return AppData(kUri, "a/b", ""); }, 1001, T::kAccountNotFound},
    // Account details and blocked users.
    {"update_null_name",
     [] {
         auto *r = Make(&hn_req_account_update_account_create);
         Set(r->account_handle, kHandle);
         return &r->base;
     },
     1008, T::kDisplayNameNull},
    {"update_empty_name",
     [] {
         auto *r = Make(&hn_req_account_update_account_create);
         Set(r->account_handle, kHandle);
         Set(r->displayname, "");
         return &r->base;
     },
     1001, T::kAccountNotFound},
    {"get_account_no_handle", [] { return &Make(&hn_req_account_get_account_create)->base; }, 1008,
     T::kInvalidAccountHandle},
    {"control_bad_line_unchecked_first",
     [] {
         auto *r = Make(&hn_req_account_control_communications_create);
         Set(r->account_handle, kHandle);
         Set(r->user_uris, "not a uri at all <>");
         return &r->base;
     },
     1001, T::kAccountNotFound},
    // Rules.
    {"rule_handle_before_mask", [] { return BlockRule(nullptr, nullptr, 0); }, 1008, T::kInvalidAccountHandle},
    {"rule_null_mask", [] { return BlockRule(kHandle, nullptr, 0); }, 1008, T::kInvalidMask},
    {"rule_presence_negative", [] { return BlockRule(kHandle, "m", -1); }, 1008,
     "Invalid presence_only - must be 0 or 1."},
    {"rule_empty_mask", [] { return BlockRule(kHandle, "", 1); }, 1001, T::kAccountNotFound},
    {"accept_add_2", [] { return AcceptRule("m", 2); }, 1008, "Invalid auto_add_as_buddy - must be 0 or 1."},
    {"accept_delete_null_mask",
     [] {
         auto *r = Make(&hn_req_account_delete_auto_accept_rule_create);
         Set(r->account_handle, kHandle);
         return &r->base;
     },
     1008, T::kInvalidMask},
    {"accept_list",
     [] {
         auto *r = Make(&hn_req_account_list_auto_accept_rules_create);
         Set(r->account_handle, kHandle);
         return &r->base;
     },
     1001, T::kAccountNotFound},
};

class AccountHandlerChecks : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override { hn_uninitialize(); }
};

TEST_P(AccountHandlerChecks, FirstFailingCheckOrResolution) {
    const Row &row = GetParam();
    HalynTest::Outcome o = OutcomeOf(row.make());
    EXPECT_EQ(1, o.returnCode);
    EXPECT_EQ(row.code, o.statusCode);
    EXPECT_EQ(row.text, o.text);
}

INSTANTIATE_TEST_SUITE_P(Table, AccountHandlerChecks, ::testing::ValuesIn(kRows));

// Checks come before the route; application data never takes the route.
TEST(AccountHandlerRoute, ChecksFirstAndAppDataStaysHere) {
    ASSERT_EQ(0, hn_initialize());
    hn_req_base *bad = BuddySet(kHandle, "sip:ab@", nullptr);
    bad->message.sdk_handle = 987654;
    EXPECT_EQ(1008, OutcomeOf(bad).statusCode);
    hn_req_base *routed = Sms(kUri, &k160);
    routed->message.sdk_handle = 987654;
    EXPECT_EQ(1071, OutcomeOf(routed).statusCode);
    hn_req_base *data = AppData(kUri, "a/b", "x");
    data->message.sdk_handle = 987654;
    EXPECT_EQ(1001, OutcomeOf(data).statusCode);
    hn_uninitialize();
}

}  // namespace
