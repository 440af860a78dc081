// Publish the presence of an account (type 73).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_set_presence;

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_WORD(Req, presence, "Presence", APM_REQ_PATH("Presence"), Required, nullptr, kApmPresenceWords),
    /* 2 */ APM_TEXT(Req, custom_message, "CustomMessage", APM_REQ_PATH("CustomMessage"), Required, nullptr),
    /* 3 */ APM_TEXT(Req, alias_username, "AliasUserName", APM_REQ_PATH("AliasUserName"), Optional, ""),
};
constexpr uint8_t kReadOrder[] = {0, 2, 1, 3};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), nullptr};

}  // namespace

APM_REQUEST_TYPE(account_set_presence, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_set_presence)
