// Set the voice activity detection (type 120).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_vad_properties;

constexpr ApmField kRequestFields[] = {
    APM_INT(Req, vad_hangover, "VadHangover", APM_REQ_PATH("VadHangover"), Required, 0),
    APM_INT(Req, vad_sensitivity, "VadSensitivity", APM_REQ_PATH("VadSensitivity"), Required, 0),
    APM_INT(Req, vad_noise_floor, "VadNoiseFloor", APM_REQ_PATH("VadNoiseFloor"), Optional, 576),
    APM_INT(Req, vad_auto, "VadAuto", APM_REQ_PATH("VadAuto"), Optional, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_set_vad_properties, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_vad_properties)
