// Send an SMS (type 84).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_send_sms;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, recipient_uri, "RecipientURI", APM_REQ_PATH("RecipientURI"), Required, nullptr),
    APM_TEXT(Req, content, "Content", APM_REQ_PATH("Content"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_send_sms, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_send_sms)
