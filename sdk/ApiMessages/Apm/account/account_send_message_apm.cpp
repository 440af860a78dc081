// Send a text message outside any session (type 134).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_send_message;

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Req, uri, "Uri", APM_REQ_PATH("Uri"), Required, nullptr),
    /* 2 */ APM_TEXT(Req, message_header, "MessageHeader", APM_REQ_PATH("MessageHeader"), Required, nullptr),
    /* 3 */ APM_TEXT(Req, message_body, "MessageBody", APM_REQ_PATH("MessageBody"), Required, nullptr),
    /* 4 */ APM_TEXT(Req, alias_username, "AliasUserName", APM_REQ_PATH("AliasUserName"), Required, nullptr),
};
constexpr uint8_t kReadOrder[] = {0, 2, 3, 1, 4};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), nullptr};

}  // namespace

APM_REQUEST_TYPE(account_send_message, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_send_message)
