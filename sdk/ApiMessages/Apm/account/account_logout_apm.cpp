// Account logout (type 4).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_logout;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT_NOT_CARRIED(Req, reserved_text),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_logout, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_logout)
