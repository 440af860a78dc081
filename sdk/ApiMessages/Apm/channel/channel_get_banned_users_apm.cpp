// The banned users of a channel (type 58).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_channel_get_banned_users;

// Describes the query for a channel's banned users and the list that answers it. The request is
// two required texts. The response is a single custom field, kBannedUsers, whose hooks handle the
// list and apply kBannedUser to its items, so that banned_users and banned_user_count are handled
// together.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_channel_get_banned_users;

// The banned user: six of the participant's fields.
constexpr ApmField kBannedUserFields[] = {
    APM_TEXT(hn_participant, participant_uri, "ParticipantURI", nullptr, Required, nullptr),
    APM_TEXT(hn_participant, first_name, "FirstName", nullptr, Required, nullptr),
    APM_TEXT(hn_participant, last_name, "LastName", nullptr, Required, nullptr),
    APM_TEXT(hn_participant, display_name, "DisplayName", nullptr, Required, nullptr),
    APM_TEXT(hn_participant, user_name, "UserName", nullptr, Required, nullptr),
    APM_INT(hn_participant, account_id, "AccountID", nullptr, Optional, 0),
};
// The size is that of the whole hn_participant although six members have rows; the other members
// of a banned user get no value from the XML.
constexpr ApmRecordDesc kBannedUser{
    sizeof(hn_participant), kBannedUserFields, ApmCount(kBannedUserFields), nullptr, 0, nullptr};

// BannedUsers is always written and must be there to read.
APM_LIST_HOOKS(kBannedUsers, Resp, banned_users, banned_user_count, "BannedUsers", "BannedUser", true,
               "//Response/Results/BannedUsers/BannedUser", "//Response/Results/BannedUsers", participant,
               hn_participant_list, kBannedUser);

// The list has no ordinary row because it fills two members, the pointer and the count; a further
// response field would be added beside it.
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kBannedUsers)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(channel_get_banned_users, kRequest)
APM_RESPONSE_TYPE(channel_get_banned_users, kResponse, false)
