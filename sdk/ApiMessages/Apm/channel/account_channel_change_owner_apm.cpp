// Hand a channel to another owner (type 125).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_channel_change_owner;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelUri", APM_REQ_PATH("ChannelUri"), Required, nullptr),
    APM_TEXT(Req, new_owner_uri, "NewOwnerUri", APM_REQ_PATH("NewOwnerUri"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_change_owner, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_channel_change_owner)
