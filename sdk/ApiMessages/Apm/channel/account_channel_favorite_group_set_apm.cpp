// Create or change a favorite group (type 45).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_channel_favorite_group_set;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, channel_favorite_group_id, "GroupID", APM_REQ_PATH("GroupID"), Required, 0),
    APM_TEXT(Req, channel_favorite_group_name, "Name", APM_REQ_PATH("Name"), Required, nullptr),
    APM_TEXT(Req, channel_favorite_group_data, "Data", APM_REQ_PATH("Data"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_channel_favorite_group_set;
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, channel_favorite_group_id, "GroupID", APM_RESP_PATH("GroupID"), Required, 0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_favorite_group_set, kRequest)
APM_RESPONSE_TYPE(account_channel_favorite_group_set, kResponse, false)
