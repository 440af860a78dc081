// Select the render device (type 89).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_render_device;

// Required; an empty specifier reads as NULL, the system default.
constexpr ApmField kRequestFields[] = {
    ApmReadAs(APM_TEXT(Req, render_device_specifier, "RenderDeviceSpecifier", APM_REQ_PATH("RenderDeviceSpecifier"),
                       Required, nullptr),
              ApmRead::EmptyIsNull),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_set_render_device, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_render_device)
