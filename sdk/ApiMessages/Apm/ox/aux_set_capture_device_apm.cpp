// Select the capture device (type 90).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_capture_device;

// Required; an empty specifier reads as NULL, the system default.
constexpr ApmField kRequestFields[] = {
    ApmReadAs(APM_TEXT(Req, capture_device_specifier, "CaptureDeviceSpecifier", APM_REQ_PATH("CaptureDeviceSpecifier"),
                       Required, nullptr),
              ApmRead::EmptyIsNull),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_set_capture_device, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_capture_device)
