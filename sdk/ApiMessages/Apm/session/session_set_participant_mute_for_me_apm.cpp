// Mute one participant for the local user only (type 27).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_set_participant_mute_for_me;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_TEXT(Req, participant_uri, "ParticipantURI", APM_REQ_PATH("ParticipantURI"), Required, nullptr),
    APM_INT(Req, mute, "Mute", APM_REQ_PATH("Mute"), Required, 0),
    APM_WORD(Req, scope, "Scope", APM_REQ_PATH("Scope"), Required, nullptr, kApmMuteScopeWords),
};

void RequestDefaults(void *record) { static_cast<Req *>(record)->scope = mute_scope_audio; }

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(session_set_participant_mute_for_me, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_set_participant_mute_for_me)
