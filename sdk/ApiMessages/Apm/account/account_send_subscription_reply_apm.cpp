// Answer a presence subscription (type 74).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_send_subscription_reply;

// Ignoring letter case; any other word reads as 0 and is written "None".
constexpr ApmWord kRuleWords[] = {{0, "None"}, {1, "Allow"}, {2, "Block"}, {3, "Hide"}};
constexpr ApmWords kRule{kRuleWords, 4, "None", false, 0};

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Req, buddy_uri, "BuddyURI", APM_REQ_PATH("BuddyURI"), Required, nullptr),
    /* 2 */ APM_WORD(Req, rule_type, "RuleType", APM_REQ_PATH("RuleType"), Required, nullptr, kRule),
    /* 3 */ APM_INT(Req, auto_accept, "AutoAccept", APM_REQ_PATH("AutoAccept"), Required, 0),
    /* 4 */
    APM_TEXT(Req, subscription_handle, "SubscriptionHandle", APM_REQ_PATH("SubscriptionHandle"), Required, nullptr),
};
constexpr uint8_t kReadOrder[] = {0, 1, 2, 4, 3};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), nullptr};

}  // namespace

APM_REQUEST_TYPE(account_send_subscription_reply, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_send_subscription_reply)
