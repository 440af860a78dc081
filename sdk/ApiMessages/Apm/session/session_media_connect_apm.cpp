// Session media connect (type 18).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_media_connect;

// Media words, compared with letter case; a text outside the table keeps
// the value and a value outside it is not written.
constexpr ApmWord kMediaWords[] = {
    {media_type_none, "None"},
    {media_type_text, "Text"},
    {media_type_audio, "Audio"},
    {media_type_video, "Video"},
    {media_type_audiovideo, "AudioVideo"},
};
constexpr ApmWords kMedia{kMediaWords, 5, nullptr, true, 0, true};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_INT(Req, session_font_id, "VoiceFontID", APM_REQ_PATH("VoiceFontID"), Optional, 0),
    APM_WORD(Req, media, "Media", APM_REQ_PATH("Media"), Optional, "", kMedia),
    // Read as 0 when missing, though a new record holds -1.
    APM_INT(Req, loop_mode_duration_seconds, "LoopModeDurationSeconds", APM_REQ_PATH("LoopModeDurationSeconds"),
            Optional, 0),
    APM_TEXT(Req, capture_device_specifier, "CaptureDeviceSpecifier", APM_REQ_PATH("CaptureDeviceSpecifier"), Optional,
             nullptr),
    APM_TEXT(Req, render_device_specifier, "RenderDeviceSpecifier", APM_REQ_PATH("RenderDeviceSpecifier"), Optional,
             nullptr),
};

void RequestDefaults(void *record) { static_cast<Req *>(record)->loop_mode_duration_seconds = -1; }

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(session_media_connect, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_media_connect)
