// Record from the capture device (type 97).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_capture_audio_start;

// Describes the request that starts recording from the capture device, with a required duration
// and an optional switch for looping to the render device; the response is empty.
constexpr ApmField kRequestFields[] = {
    APM_INT(Req, duration, "Duration", APM_REQ_PATH("Duration"), Required, 0),
    APM_INT(Req, loop_to_render_device, "LoopToRenderDevice", APM_REQ_PATH("LoopToRenderDevice"), Optional, 0),
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    // A duration nobody has set stays apart from 0; the loop switch gets no value here.
    r->duration = -1;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(aux_capture_audio_start, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_capture_audio_start)
