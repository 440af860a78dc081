// Change the display name of the account (type 82).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_update_account;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, displayname, "DisplayName", APM_REQ_PATH("DisplayName"), Optional, ""),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_update_account, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_update_account)
