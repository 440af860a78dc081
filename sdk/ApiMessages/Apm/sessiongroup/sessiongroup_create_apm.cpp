// Session group create (type 6): a group of sessions for a logged-in account.
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_sessiongroup_create;
using Resp = hn_resp_sessiongroup_create;

// Any word but "Playback" (any letter case) is a normal group.
constexpr ApmWord kTypeWords[] = {{1, "Playback"}, {0, "Normal"}};
constexpr ApmWords kType{kTypeWords, 2, "Normal", false, 0};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_WORD(Req, type, "Type", APM_REQ_PATH("Type"), Optional, "Normal", kType),
    APM_INT(Req, loop_mode_duration_seconds, "LoopModeDurationSeconds", APM_REQ_PATH("LoopModeDurationSeconds"),
            Optional, 0),
    APM_TEXT(Req, capture_device_specifier, "CaptureDeviceSpecifier", APM_REQ_PATH("CaptureDeviceSpecifier"), Optional,
             nullptr),
    APM_TEXT(Req, render_device_specifier, "RenderDeviceSpecifier", APM_REQ_PATH("RenderDeviceSpecifier"), Optional,
             nullptr),
    APM_TEXT(Req, alias_username, "AliasUserName", APM_REQ_PATH("AliasUserName"), Optional, nullptr),
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Optional, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, sessiongroup_handle, "SessionGroupHandle", APM_RESP_PATH("SessionGroupHandle"), Required, nullptr),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(sessiongroup_create, kRequest)
APM_RESPONSE_TYPE(sessiongroup_create, kResponse, false)
