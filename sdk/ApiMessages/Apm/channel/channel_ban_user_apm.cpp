// Channel moderation: BanUser and its twin (type 57).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_channel_ban_user;

// Describes the request that bans or unbans a participant. Four required texts travel as elements,
// while ban_level has no row: ReadFlag derives it from the action, and MakeRequest hangs that hook
// on the descriptor. The twin macros then tie ban_level to the second action name.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_name, "ChannelName", APM_REQ_PATH("ChannelName"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
    APM_TEXT(Req, participant_uri, "ParticipantURI", APM_REQ_PATH("ParticipantURI"), Required, nullptr),
};

// The flag travels only as the action.
uint32_t ReadFlag(void *record, const HalynSystem::XmlElement &root) {
    // ApmTwinFlag reports a failure through e, which becomes the result of the hook.
    uint32_t e = 0;
    static_cast<Req *>(record)->ban_level = ApmTwinFlag(root, "BanUser", e);
    return e;
}

ApmRecordDesc MakeRequest() {
    ApmRecordDesc d{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};
    d.readHook = ReadFlag;
    return d;
}
const ApmRecordDesc kRequest = MakeRequest();

}  // namespace

APM_TWIN_REQUEST_TYPE(channel_ban_user, kRequest, ban_level, "Channel.UnBanUser.1")
APM_TWIN_RESPONSE_TYPE(channel_ban_user, ban_level, "Channel.UnBanUser.1")
