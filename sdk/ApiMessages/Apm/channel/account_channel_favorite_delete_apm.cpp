// Delete a favorite channel (type 44).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_channel_favorite_delete;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, channel_favorite_id, "ID", APM_REQ_PATH("ID"), Required, 0),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_favorite_delete, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_channel_favorite_delete)
