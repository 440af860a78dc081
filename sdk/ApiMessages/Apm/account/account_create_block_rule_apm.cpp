// Block users matching a mask (type 76).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_create_block_rule;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, block_mask, "BlockMask", APM_REQ_PATH("BlockMask"), Required, nullptr),
    APM_INT(Req, presence_only, "PresenceOnly", APM_REQ_PATH("PresenceOnly"), Required, 0),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_create_block_rule, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_create_block_rule)
