// Delete a channel (type 36).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_channel_delete;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_delete, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_channel_delete)
