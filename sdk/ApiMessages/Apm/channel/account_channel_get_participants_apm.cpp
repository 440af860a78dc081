// One page of the participants of a channel (type 126).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_channel_get_participants;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelUri", APM_REQ_PATH("ChannelUri"), Required, nullptr),
    APM_INT(Req, page_number, "PageNumber", APM_REQ_PATH("PageNumber"), Required, 0),
    APM_INT(Req, page_size, "PageSize", APM_REQ_PATH("PageSize"), Required, 0),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_channel_get_participants;

// Every flag required; the account optional.
constexpr ApmField kItemFields[] = {
    /* 0 */ APM_TEXT(hn_participant, participant_uri, "ParticipantURI", nullptr, Required, nullptr),
    /* 1 */ APM_TEXT(hn_participant, first_name, "FirstName", nullptr, Required, nullptr),
    /* 2 */ APM_TEXT(hn_participant, last_name, "LastName", nullptr, Required, nullptr),
    /* 3 */ APM_TEXT(hn_participant, display_name, "DisplayName", nullptr, Required, nullptr),
    /* 4 */ APM_TEXT(hn_participant, user_name, "UserName", nullptr, Required, nullptr),
    /* 5 */ APM_BOOL(hn_participant, is_moderator, "IsModerator", nullptr, Required, 0),
    /* 6 */ APM_BOOL(hn_participant, is_moderator_muted, "IsModeratorMuted", nullptr, Required, 0),
    /* 7 */ APM_BOOL(hn_participant, is_moderator_text_muted, "IsModeratorTextMuted", nullptr, Required, 0),
    /* 8 */ APM_BOOL(hn_participant, is_owner, "IsOwner", nullptr, Required, 0),
    /* 9 */ APM_INT(hn_participant, account_id, "AccountID", nullptr, Optional, 0),
};
constexpr ApmRecordDesc kItem{sizeof(hn_participant), kItemFields, ApmCount(kItemFields), nullptr, 0, nullptr};

// The container is always written and must be there to read.
APM_LIST_HOOKS(kList, Resp, participants, participant_count, "ChannelParticipantsResults", "ChannelParticipantResult",
               true, "//Response/Results/ChannelParticipantsResults/ChannelParticipantResult",
               "//Response/Results/ChannelParticipantsResults", participant, hn_participant_list, kItem);
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, page, "Page", APM_RESP_PATH("Page"), Required, 0),
    APM_INT(Resp, from, "From", APM_RESP_PATH("From"), Required, 0),
    APM_INT(Resp, to, "To", APM_RESP_PATH("To"), Required, 0),
    APM_INT(Resp, total, "Total", APM_RESP_PATH("Total"), Required, 0),
    APM_CUSTOM(kList),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_get_participants, kRequest)
APM_RESPONSE_TYPE(account_channel_get_participants, kResponse, false)
