// A global key binding for the input monitor (type 99).
#include <cstdlib>

#include "halyn.system/Errors.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_aux_global_monitor_keyboard_mouse;

constexpr int kMaxCodes = 10;

// At most ten codes cross in either direction: the writer takes the first
// min(max(code_count, 0), 10), and more than ten Code elements fail the read
// with 3003, so nothing ever touches codes[10].
constexpr ApmCustom kCodes{
    [](const void *r, const XmlElement &at) {
        auto *q = static_cast<const Req *>(r);
        XmlElement codes = AddChildNode(at, "Codes");
        const int n = q->code_count < 0 ? 0 : (q->code_count > kMaxCodes ? kMaxCodes : q->code_count);
        for (int i = 0; i < n; ++i) AddChildNode(codes, "Code", q->codes[i]);
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *q = static_cast<Req *>(r);
        HalynSystem::XmlNodeSet items = start.XPathGetNodeSet("//Request/Codes/Code").GetValue();
        const unsigned int n = items.u_get_nb_node_in_set();
        if (n > static_cast<unsigned int>(kMaxCodes)) return HalynSystem::kErrorNoReason;
        for (unsigned int i = 0; i < n; ++i) {
            HalynSystem::String text = items.XNp_get_node_in_set(i).ToElement().GetText();
            q->codes[i] = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
        }
        q->code_count = static_cast<int>(n);
        return 0;
    },
    nullptr,
};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, name, "Name", APM_REQ_PATH("Name"), Required, nullptr),
    APM_CUSTOM(kCodes),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_global_monitor_keyboard_mouse, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_global_monitor_keyboard_mouse)
