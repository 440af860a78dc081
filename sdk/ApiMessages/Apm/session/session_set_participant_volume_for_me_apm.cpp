// Local volume of one participant (type 26).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_set_participant_volume_for_me;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_TEXT(Req, participant_uri, "ParticipantURI", APM_REQ_PATH("ParticipantURI"), Required, nullptr),
    APM_INT(Req, volume, "Volume", APM_REQ_PATH("Volume"), Required, 0),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_set_participant_volume_for_me, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_set_participant_volume_for_me)
