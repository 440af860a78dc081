// The access list of a channel (type 55).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_channel_get_acl;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_channel_get_acl;

// Neither the text-mute flag nor IsOwner. The two flags are read before the
// texts.
constexpr ApmField kItemFields[] = {
    /* 0 */ APM_TEXT(hn_participant, participant_uri, "ParticipantURI", nullptr, Required, nullptr),
    /* 1 */ APM_TEXT(hn_participant, first_name, "FirstName", nullptr, Required, nullptr),
    /* 2 */ APM_TEXT(hn_participant, last_name, "LastName", nullptr, Required, nullptr),
    /* 3 */ APM_TEXT(hn_participant, display_name, "DisplayName", nullptr, Required, nullptr),
    /* 4 */ APM_TEXT(hn_participant, user_name, "UserName", nullptr, Required, nullptr),
    /* 5 */ APM_BOOL(hn_participant, is_moderator, "IsModerator", nullptr, Required, 0),
    /* 6 */ APM_BOOL(hn_participant, is_moderator_muted, "IsModeratorMuted", nullptr, Optional, 0),
    /* 7 */ APM_INT(hn_participant, account_id, "AccountID", nullptr, Optional, 0),
};
constexpr uint8_t kItemReadOrder[] = {5, 6, 0, 1, 2, 3, 4, 7};
constexpr ApmRecordDesc kItem{sizeof(hn_participant), kItemFields, ApmCount(kItemFields), kItemReadOrder,
                              sizeof(kItemReadOrder), nullptr};

// The container is always written and must be there to read.
APM_LIST_HOOKS(kList, Resp, participants, participant_count, "ChannelParticipantsResults", "ChannelParticipantResult",
               true, "//Response/Results/ChannelParticipantsResults/ChannelParticipantResult",
               "//Response/Results/ChannelParticipantsResults", participant, hn_participant_list, kItem);
constexpr ApmField kResponseFields[] = {
    APM_CUSTOM(kList),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_get_acl, kRequest)
APM_RESPONSE_TYPE(account_channel_get_acl, kResponse, false)
