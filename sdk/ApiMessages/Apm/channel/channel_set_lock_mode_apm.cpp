// Lock or unlock a channel (type 116).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_channel_set_lock_mode;

// Only "Lock", letter case counting, locks; a value outside the table is
// not written.
constexpr ApmWord kLockWords[] = {{0, "Unlock"}, {1, "Lock"}};
constexpr ApmWords kLock{kLockWords, 2, nullptr, false, 0, true};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
    APM_WORD(Req, lock_mode, "LockMode", APM_REQ_PATH("LockMode"), Optional, "Unlock", kLock),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(channel_set_lock_mode, kRequest)
APM_EMPTY_RESPONSE_TYPE(channel_set_lock_mode)
