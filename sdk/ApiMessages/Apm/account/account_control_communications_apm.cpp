// Block, unblock, list or clear blocked users (type 136).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_control_communications;

// Compared with letter case; any other word reads as 2 (List), a value
// outside the table writes an empty element.
constexpr ApmWord kOperationWords[] = {{0, "Block"}, {1, "Unblock"}, {2, "List"}, {3, "Clear"}};
constexpr ApmWords kOperation{kOperationWords, 4, "", false, 2, true};

// The users travel as one newline-joined text.
constexpr ApmCustom kUserUris{
    [](const void *r, const HalynSystem::XmlElement &at) {
        ApmWriteUriList(at, "UserUris", "UserUri", static_cast<const Req *>(r)->user_uris);
    },
    [](void *r, const HalynSystem::XmlElement &start) -> uint32_t {
        return ApmReadUriList(start, "//Request/UserUris/UserUri", static_cast<Req *>(r)->user_uris);
    },
    [](void *r) {
        auto *x = static_cast<Req *>(r);
        hn_free_internal(x->user_uris);
        x->user_uris = nullptr;
    },
};

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_CUSTOM(kUserUris),
    /* 2 */ APM_WORD(Req, operation, "Operation", APM_REQ_PATH("Operation"), Required, nullptr, kOperation),
};
constexpr uint8_t kReadOrder[] = {0, 2, 1};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), nullptr};

using Resp = hn_resp_account_control_communications;
constexpr ApmCustom kBlockedUris{
    [](const void *r, const HalynSystem::XmlElement &at) {
        ApmWriteUriList(at, "BlockedUris", "BlockedUri", static_cast<const Resp *>(r)->blocked_uris);
    },
    [](void *r, const HalynSystem::XmlElement &start) -> uint32_t {
        return ApmReadUriList(start, "//Response/Results/BlockedUris/BlockedUri", static_cast<Resp *>(r)->blocked_uris);
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_free_internal(x->blocked_uris);
        x->blocked_uris = nullptr;
    },
};
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kBlockedUris)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_control_communications, kRequest)
APM_RESPONSE_TYPE(account_control_communications, kResponse, false)
