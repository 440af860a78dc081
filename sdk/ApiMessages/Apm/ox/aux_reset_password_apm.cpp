// Ask for a password reset (type 105).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_reset_password;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, user_uri, "UserUri", APM_REQ_PATH("UserUri"), Required, nullptr),
    APM_TEXT(Req, user_email, "UserEmail", APM_REQ_PATH("UserEmail"), Required, nullptr),
    APM_TEXT(Req, server_url, "ServerUrl", APM_REQ_PATH("ServerUrl"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_reset_password, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_reset_password)
