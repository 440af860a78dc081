// Reactivate an account (type 102).
#include "sdk/ApiMessages/Common/ApmCredentials.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_reactivate_account;

constexpr ApmField kRequestFields[] = {
    APM_CUSTOM(ApmCredentialsLine<Req>::hooks),
    APM_TEXT(Req, username, "Username", APM_REQ_PATH("Username"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_reactivate_account, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_reactivate_account)
