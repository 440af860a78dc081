// Remove a participant from a channel (type 59).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_channel_kick_user;

// Describes the request that removes one participant from a channel; the response is empty. Four
// texts are required, and the access token is an optional row marked as secret, which
// RequestDefaults fills in beforehand.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_name, "ChannelName", APM_REQ_PATH("ChannelName"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
    APM_TEXT(Req, participant_uri, "ParticipantURI", APM_REQ_PATH("ParticipantURI"), Required, nullptr),
    ApmSecret(APM_TEXT(Req, access_token, "AccessToken", APM_REQ_PATH("AccessToken"), Optional, nullptr)),
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    // A caller that sets no token leaves the value of default_token() in the record.
    r->access_token = default_token();
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(channel_kick_user, kRequest)
APM_EMPTY_RESPONSE_TYPE(channel_kick_user)
