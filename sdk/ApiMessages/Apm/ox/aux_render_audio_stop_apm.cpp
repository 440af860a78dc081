// Stop the sound file test (type 96).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_render_audio_stop;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_render_audio_stop, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_render_audio_stop)
