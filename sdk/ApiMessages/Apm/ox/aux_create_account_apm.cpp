// Create an account on the account-management service (type 101).
#include "sdk/ApiMessages/Common/ApmCredentials.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_create_account;

constexpr ApmField kRequestFields[] = {
    APM_CUSTOM(ApmCredentialsLine<Req>::hooks),
    // After the administrator block, the account texts in alphabetical order.
    APM_TEXT(Req, username, "Username", APM_REQ_PATH("Username"), Required, nullptr),
    APM_TEXT(Req, age, "Age", APM_REQ_PATH("Age"), Required, nullptr),
    APM_TEXT(Req, display_name, "DisplayName", APM_REQ_PATH("DisplayName"), Required, nullptr),
    APM_TEXT(Req, email, "EMail", APM_REQ_PATH("EMail"), Required, nullptr),
    APM_TEXT(Req, ext_id, "ExtId", APM_REQ_PATH("ExtId"), Required, nullptr),
    APM_TEXT(Req, ext_profile, "ExtProfile", APM_REQ_PATH("ExtProfile"), Required, nullptr),
    APM_TEXT(Req, first_name, "FirstName", APM_REQ_PATH("FirstName"), Required, nullptr),
    APM_TEXT(Req, gender, "Gender", APM_REQ_PATH("Gender"), Required, nullptr),
    APM_TEXT(Req, lang, "Lang", APM_REQ_PATH("Lang"), Required, nullptr),
    APM_TEXT(Req, last_name, "LastName", APM_REQ_PATH("LastName"), Required, nullptr),
    APM_TEXT(Req, number, "Number", APM_REQ_PATH("Number"), Required, nullptr),
    ApmSecret(APM_TEXT(Req, password, "Password", APM_REQ_PATH("Password"), Required, nullptr)),
    APM_TEXT(Req, phone, "Phone", APM_REQ_PATH("Phone"), Required, nullptr),
    APM_TEXT(Req, time_zone, "TimeZone", APM_REQ_PATH("TimeZone"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_create_account, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_create_account)
