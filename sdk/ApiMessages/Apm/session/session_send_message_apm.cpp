// Send a text message in a session (type 72).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_send_message;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_TEXT(Req, message_header, "MessageHeader", APM_REQ_PATH("MessageHeader"), Required, nullptr),
    APM_TEXT(Req, message_body, "MessageBody", APM_REQ_PATH("MessageBody"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_send_message, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_send_message)
