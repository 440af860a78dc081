// Set the render device volume (type 94).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_speaker_level;

constexpr ApmField kRequestFields[] = {
    APM_INT(Req, level, "Level", APM_REQ_PATH("Level"), Required, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_set_speaker_level, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_speaker_level)
