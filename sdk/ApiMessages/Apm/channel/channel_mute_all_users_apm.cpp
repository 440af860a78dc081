// Channel moderation: MuteAllUsers and its twin (type 60).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_channel_mute_all_users;

// Describes the request that mutes or unmutes all users of a channel. The rows carry the channel,
// the scope word and an optional secret token, while mute_level has no row and is taken from the
// action by ReadFlag. MakeRequest joins the rows, the token default and that hook into one
// descriptor.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_name, "ChannelName", APM_REQ_PATH("ChannelName"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
    APM_WORD(Req, scope, "Scope", APM_REQ_PATH("Scope"), Required, nullptr, kApmMuteScopeWords),
    ApmSecret(APM_TEXT(Req, access_token, "AccessToken", APM_REQ_PATH("AccessToken"), Optional, nullptr)),
};

// The flag travels only as the action.
uint32_t ReadFlag(void *record, const HalynSystem::XmlElement &root) {
    uint32_t e = 0;
    // The first action name, "MuteAllUsers", is given here and its twin in the macros at the end;
    // the two places have to stay in step.
    static_cast<Req *>(record)->mute_level = ApmTwinFlag(root, "MuteAllUsers", e);
    return e;
}

void RequestDefaults(void *record) { static_cast<Req *>(record)->access_token = default_token(); }

ApmRecordDesc MakeRequest() {
    ApmRecordDesc d{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};
    // The six initialisers above do not reach the hook, so it is set by name.
    d.readHook = ReadFlag;
    return d;
}
const ApmRecordDesc kRequest = MakeRequest();

}  // namespace

APM_TWIN_REQUEST_TYPE(channel_mute_all_users, kRequest, mute_level, "Channel.UnMuteAllUsers.1")
APM_TWIN_RESPONSE_TYPE(channel_mute_all_users, mute_level, "Channel.UnMuteAllUsers.1")
