// Play the recorded buffer through a voice font (type 110).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_play_audio_buffer;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, template_font_id, "TemplateFontID", APM_REQ_PATH("TemplateFontID"), Required, 0),
    APM_TEXT(Req, font_delta, "FontDelta", APM_REQ_PATH("FontDelta"), Required, nullptr),
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->template_font_id = -1;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(aux_play_audio_buffer, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_play_audio_buffer)
