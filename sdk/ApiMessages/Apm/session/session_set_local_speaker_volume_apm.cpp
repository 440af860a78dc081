// Rendering volume of a session (type 23).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_set_local_speaker_volume;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_INT(Req, volume, "Volume", APM_REQ_PATH("Volume"), Required, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_set_local_speaker_volume, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_set_local_speaker_volume)
