// Set the capture device volume (type 93).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_mic_level;

constexpr ApmField kRequestFields[] = {
    APM_INT(Req, level, "Level", APM_REQ_PATH("Level"), Required, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_set_mic_level, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_mic_level)
