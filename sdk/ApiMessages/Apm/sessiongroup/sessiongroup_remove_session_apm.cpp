// Session group remove session (type 9).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_sessiongroup_remove_session;

// The group first, against the record's field order.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(sessiongroup_remove_session, kRequest)
APM_EMPTY_RESPONSE_TYPE(sessiongroup_remove_session)
