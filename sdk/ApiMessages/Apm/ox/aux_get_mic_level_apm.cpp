// The capture device volume (type 91).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_get_mic_level;
using Resp = hn_resp_aux_get_mic_level;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, level, "Level", APM_RESP_PATH("Level"), Required, 0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_get_mic_level, kRequest)
APM_RESPONSE_TYPE(aux_get_mic_level, kResponse, false)
