// The information of one channel (type 47).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_channel_get_info;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, uri, "URI", APM_REQ_PATH("URI"), Required, nullptr),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_channel_get_info;
using Item = ChannelItem<ApmRead::EmptyIsNull>;

// One item, or none for no channel: an empty list reads as no channel.
constexpr ApmCustom kChannel{
    [](const void *r, const XmlElement &at) {
        XmlElement list = AddChildNode(at, "ChannelListResults");
        if (const hn_channel *c = static_cast<const Resp *>(r)->channel)
            ApmWriteFields(Item::desc, c, AddChildNode(list, "ChannelListResult"));
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::XmlNodeSet items =
            start.XPathGetNodeSet("//Response/Results/ChannelListResults/ChannelListResult").GetValue();
        if (items.u_get_nb_node_in_set() == 0) return 0;
        hn_channel_create_internal(&x->channel);
        if (!HN_CHECK(x->channel != nullptr, "channel != NULL")) return HalynSystem::kErrorNoReason;
        const XmlElement item = items.XNp_get_node_in_set(0).ToElement();
        return ApmReadFieldsIn(Item::desc, x->channel, item, item);
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        if (x->channel) hn_channel_free_internal(x->channel);
        x->channel = nullptr;
    },
};
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kChannel)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_get_info, kRequest)
APM_RESPONSE_TYPE(account_channel_get_info, kResponse, false)
