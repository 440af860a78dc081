// Add or change a buddy group (type 69).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_buddygroup_set;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, group_id, "GroupID", APM_REQ_PATH("GroupID"), Required, 0),
    APM_TEXT(Req, group_name, "GroupName", APM_REQ_PATH("GroupName"), Required, nullptr),
    APM_TEXT(Req, group_data, "GroupData", APM_REQ_PATH("GroupData"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_buddygroup_set;
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, group_id, "GroupID", APM_RESP_PATH("GroupID"), Required, 0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_buddygroup_set, kRequest)
APM_RESPONSE_TYPE(account_buddygroup_set, kResponse, false)
