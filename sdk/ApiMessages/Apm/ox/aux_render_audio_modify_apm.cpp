// Change the voice font of the sound file test (type 117).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_render_audio_modify;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, font_str, "FontStr", APM_REQ_PATH("FontStr"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_render_audio_modify, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_render_audio_modify)
