// The voice activity detection settings (type 121).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_get_vad_properties;
using Resp = hn_resp_aux_get_vad_properties;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, vad_hangover, "VadHangover", APM_RESP_PATH("VadHangover"), Required, 0),
    APM_INT(Resp, vad_sensitivity, "VadSensitivity", APM_RESP_PATH("VadSensitivity"), Required, 0),
    APM_INT(Resp, vad_noise_floor, "VadNoiseFloor", APM_RESP_PATH("VadNoiseFloor"), Optional, 20000),
    APM_INT(Resp, vad_auto, "VadAuto", APM_RESP_PATH("VadAuto"), Optional, 0),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_get_vad_properties, kRequest)
APM_RESPONSE_TYPE(aux_get_vad_properties, kResponse, false)
