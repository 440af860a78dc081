// Record into the playback buffer (type 109).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_start_buffer_capture;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_start_buffer_capture, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_start_buffer_capture)
