// Invite a user into a channel session (type 25).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_channel_invite_user;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_TEXT(Req, participant_uri, "ParticipantURI", APM_REQ_PATH("ParticipantURI"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_channel_invite_user, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_channel_invite_user)
