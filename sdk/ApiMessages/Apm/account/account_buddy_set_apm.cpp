// Add or change a buddy (type 67).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_buddy_set;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, buddy_uri, "BuddyURI", APM_REQ_PATH("BuddyURI"), Required, nullptr),
    APM_TEXT(Req, display_name, "DisplayName", APM_REQ_PATH("DisplayName"), Required, nullptr),
    APM_TEXT(Req, buddy_data, "BuddyData", APM_REQ_PATH("BuddyData"), Required, nullptr),
    APM_INT(Req, group_id, "GroupID", APM_REQ_PATH("GroupID"), Required, 0),
    APM_TEXT(Req, message, "Message", APM_REQ_PATH("Message"), Optional, ""),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_buddy_set;
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, account_id, "AccountID", APM_RESP_PATH("AccountID"), Optional, 0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_buddy_set, kRequest)
APM_RESPONSE_TYPE(account_buddy_set, kResponse, false)
