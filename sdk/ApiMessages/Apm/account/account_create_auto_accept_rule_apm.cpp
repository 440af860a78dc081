// Accept users matching a mask without asking (type 79).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_create_auto_accept_rule;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, auto_accept_mask, "AutoAcceptMask", APM_REQ_PATH("AutoAcceptMask"), Required, nullptr),
    APM_INT(Req, auto_add_as_buddy, "AutoAddAsBuddy", APM_REQ_PATH("AutoAddAsBuddy"), Required, 0),
    APM_TEXT_NOT_CARRIED(Req, reserved),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_create_auto_accept_rule, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_create_auto_accept_rule)
