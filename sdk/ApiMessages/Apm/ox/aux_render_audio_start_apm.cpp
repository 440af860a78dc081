// Play a sound file through the render device (type 95).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_render_audio_start;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sound_file_path, "SoundFilePath", APM_REQ_PATH("SoundFilePath"), Required, nullptr),
    // 1 only for "true" in any letter case ("1" reads as 0).
    ApmReadAs(APM_BOOL(Req, loop, "Loop", APM_REQ_PATH("Loop"), Required, 0), ApmRead::TrueICase),
    APM_TEXT_NOT_CARRIED(Req, font_str),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_render_audio_start, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_render_audio_start)
