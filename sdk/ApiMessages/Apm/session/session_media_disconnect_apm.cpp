// Session media disconnect (type 19).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_media_disconnect;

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

constexpr ApmWord kTerminationWords[] = {
    {termination_status_none, "TerminationStatusNone"},
    {termination_status_busy, "TerminationStatusBusy"},
    {termination_status_decline, "TerminationStatusDecline"},
};
constexpr ApmWords kTermination{kTerminationWords, 3, nullptr, true, 0, true};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_WORD(Req, media, "Media", APM_REQ_PATH("Media"), Required, nullptr, kMedia),
    APM_WORD(Req, termination_status, "TerminationStatus", APM_REQ_PATH("TerminationStatus"), Optional,
             "TerminationStatusNone", kTermination),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_media_disconnect, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_media_disconnect)
