// A direct call of the account-management web service (type 130).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_web_call;

constexpr ApmField kParameterFields[] = {
    APM_TEXT(hn_name_value_pair, name, "Name", nullptr, Required, nullptr),
    APM_TEXT(hn_name_value_pair, value, "Value", nullptr, Required, nullptr),
};
constexpr ApmRecordDesc kParameter{
    sizeof(hn_name_value_pair), kParameterFields, ApmCount(kParameterFields), nullptr, 0, nullptr};
APM_LIST_HOOKS(kParameters, Req, parameters, parameter_count, "Parameters", "Parameter", true,
               "//Request/Parameters/Parameter", "//Request/Parameters", name_value_pair, hn_name_value_pairs,
               kParameter);

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, relative_path, "RelativePath", APM_REQ_PATH("RelativePath"), Required, nullptr),
    APM_CUSTOM(kParameters),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_web_call;

// The body's length is its text's length; it has no element of its own.
constexpr ApmCustom kContent{
    [](const void *r, const XmlElement &at) {
        AddChildNode(at, "Content", safe_str(static_cast<const Resp *>(r)->content));
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::String text;
        if (uint32_t e = start.XPathGetValue(APM_RESP_PATH("Content"), text).GetError()) return e;
        hn_free_internal(x->content);
        x->content = safe_strdup(text.c_str());
        x->content_length = static_cast<int>(text.length());
        return 0;
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_free_internal(x->content);
        x->content = nullptr;
    },
};
constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, content_type, "ContentType", APM_RESP_PATH("ContentType"), Required, nullptr),
    APM_CUSTOM(kContent),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_web_call, kRequest)
APM_RESPONSE_TYPE(account_web_call, kResponse, false)
