// Send application data to a user (type 128).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_send_user_app_data;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, uri, "Uri", APM_REQ_PATH("Uri"), Required, nullptr),
    APM_TEXT(Req, content_type, "ContentType", APM_REQ_PATH("ContentType"), Required, nullptr),
    APM_TEXT(Req, content, "Content", APM_REQ_PATH("Content"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_send_user_app_data, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_send_user_app_data)
