// The block rules of the account (type 78).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_list_block_rules;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_list_block_rules;

// The flag is a number, not a boolean word.
constexpr ApmField kItemFields[] = {
    APM_TEXT(hn_block_rule, block_mask, "BlockMask", nullptr, Required, nullptr),
    APM_INT(hn_block_rule, presence_only, "PresenceOnly", nullptr, Required, 0),
};
constexpr ApmRecordDesc kItem{sizeof(hn_block_rule), kItemFields, ApmCount(kItemFields), nullptr, 0, nullptr};
APM_LIST_HOOKS(kRules, Resp, block_rules, block_rule_count, "BlockRules", "BlockRule", true,
               "//Response/Results/BlockRules/BlockRule", "//Response/Results/BlockRules", block_rule, hn_block_rules,
               kItem);
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kRules)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_list_block_rules, kRequest)
APM_RESPONSE_TYPE(account_list_block_rules, kResponse, false)
