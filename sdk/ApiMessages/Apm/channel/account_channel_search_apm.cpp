// One page of a channel search (type 48).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

namespace {

using Req = hn_req_account_channel_search;
using Resp = hn_resp_account_channel_search;

// Both word fields read an unknown word as 0 and write other values "All".
constexpr ApmWord kSearchTypeWords[] = {{0, "All"}, {1, "NonPositional"}, {2, "Positional"}};
constexpr ApmWords kSearchType{kSearchTypeWords, 3, "All", false, 0};
constexpr ApmWord kModerationWords[] = {{0, "All"}, {1, "CurrentUser"}};
constexpr ApmWords kModeration{kModerationWords, 2, "All", false, 0};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, page_number, "PageNumber", APM_REQ_PATH("PageNumber"), Required, 0),
    APM_INT(Req, page_size, "PageSize", APM_REQ_PATH("PageSize"), Required, 0),
    APM_TEXT(Req, name, "Name", APM_REQ_PATH("Name"), Required, nullptr),
    APM_TEXT(Req, description, "Description", APM_REQ_PATH("Description"), Required, nullptr),
    APM_INT(Req, active, "Active", APM_REQ_PATH("Active"), Required, 0),
    APM_BOOL(Req, begins_with, "BeginsWith", APM_REQ_PATH("BeginsWith"), Optional, 0),
    APM_WORD(Req, type, "Type", APM_REQ_PATH("Type"), Required, nullptr, kSearchType),
    APM_WORD(Req, moderation_type, "ModerationType", APM_REQ_PATH("ModerationType"), Required, nullptr, kModeration),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

// An empty Host stays an empty text here.
using Item = ChannelItem<ApmRead::Common>;
APM_LIST_HOOKS(kChannels, Resp, channels, channel_count, "ChannelListResults", "ChannelListResult", true,
               "//Response/Results/ChannelListResults/ChannelListResult", nullptr, channel, hn_channel_list,
               Item::desc);

constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, page, "Page", APM_RESP_PATH("Page"), Required, 0),
    APM_INT(Resp, from, "From", APM_RESP_PATH("From"), Required, 0),
    APM_INT(Resp, to, "To", APM_RESP_PATH("To"), Required, 0),
    APM_CUSTOM(kChannels),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_search, kRequest)
APM_RESPONSE_TYPE(account_channel_search, kResponse, false)
