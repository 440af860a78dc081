// Delete a buddy group (type 70).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_buddygroup_delete;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, group_id, "GroupID", APM_REQ_PATH("GroupID"), Required, 0),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_buddygroup_delete, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_buddygroup_delete)
