// The auto-accept rules of the account (type 81).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_list_auto_accept_rules;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_list_auto_accept_rules;

// The flag is a number, not a boolean word.
constexpr ApmField kItemFields[] = {
    APM_TEXT(hn_auto_accept_rule, auto_accept_mask, "AutoAcceptMask", nullptr, Required, nullptr),
    APM_INT(hn_auto_accept_rule, auto_add_as_buddy, "AutoAddAsBuddy", nullptr, Required, 0),
};
constexpr ApmRecordDesc kItem{sizeof(hn_auto_accept_rule), kItemFields, ApmCount(kItemFields), nullptr, 0, nullptr};
APM_LIST_HOOKS(kRules, Resp, auto_accept_rules, auto_accept_rule_count, "AutoAcceptRules", "AutoAcceptRule", true,
               "//Response/Results/AutoAcceptRules/AutoAcceptRule", "//Response/Results/AutoAcceptRules",
               auto_accept_rule, hn_auto_accept_rules, kItem);
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kRules)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_list_auto_accept_rules, kRequest)
APM_RESPONSE_TYPE(account_list_auto_accept_rules, kResponse, false)
