// The details of the logged-in account (type 83).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_get_account;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    // An empty URI reads as NULL.
    APM_TEXT(Req, uri, "URI", APM_REQ_PATH("URI"), EmptyIsNull, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_get_account;

#define ITEM(m, name, need, def) APM_TEXT(hn_account, m, name, nullptr, need, def)
constexpr ApmField kAccountFields[] = {
    ITEM(uri, "URI", Required, nullptr),
    ITEM(first_name, "FirstName", Required, nullptr),
    ITEM(last_name, "LastName", Required, nullptr),
    ITEM(user_name, "UserName", Required, nullptr),
    ITEM(display_name, "DisplayName", Required, nullptr),
    ITEM(email, "Email", Required, nullptr),
    ITEM(phone, "Phone", Required, nullptr),
    ITEM(carrier, "Carrier", Optional, ""),
    ITEM(created_date, "CreatedDate", Optional, ""),
};
#undef ITEM
constexpr ApmRecordDesc kAccountItem{sizeof(hn_account), kAccountFields, ApmCount(kAccountFields), nullptr, 0, nullptr};

// Account is always written; a read with return code 0 always sets it.
constexpr ApmCustom kAccount{
    [](const void *r, const XmlElement &at) {
        XmlElement account = AddChildNode(at, "Account");
        if (const hn_account *a = static_cast<const Resp *>(r)->account) ApmWriteFields(kAccountItem, a, account);
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        hn_account_create_internal(&x->account);
        if (!HN_CHECK(x->account != nullptr, "account != NULL")) return HalynSystem::kErrorNoReason;
        HalynSystem::MethodResult<HalynSystem::XmlNode> node = start.XPathGetNode("//Response/Results/Account");
        if (node.GetError()) return node.GetError();
        const XmlElement account = node.GetValue().ToElement();
        return ApmReadFieldsIn(kAccountItem, x->account, account, account);
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        if (x->account) hn_account_free_internal(x->account);
        x->account = nullptr;
    },
};
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kAccount)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_get_account, kRequest)
APM_RESPONSE_TYPE(account_get_account, kResponse, false)
