// Voice font of the local voice in a session (type 29).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_set_voice_font;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_INT(Req, session_font_id, "SessionFontID", APM_REQ_PATH("SessionFontID"), Required, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_set_voice_font, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_set_voice_font)
