// Session terminate (type 21).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_terminate;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_terminate, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_terminate)
