// Anonymous account login under a display name (type 131).
#include "sdk/ApiMessages/Apm/account/account_login_words.h"

namespace {

using Req = hn_req_account_anonymous_login;
using Resp = hn_resp_account_anonymous_login;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), Required, nullptr),
    APM_TEXT(Req, display_name, "DisplayName", APM_REQ_PATH("DisplayName"), Required, nullptr),
    ApmReadAs(APM_INT(Req, participant_property_frequency, "ParticipantPropertyFrequency",
                      APM_REQ_PATH("ParticipantPropertyFrequency"), Optional, 0),
              ApmRead::Keep),
    APM_EXACT_TRUE(enable_buddies_and_presence, "EnableBuddiesAndPresence"),
    APM_WORD(Req, buddy_management_mode, "BuddyManagementMode", APM_REQ_PATH("BuddyManagementMode"), Optional,
             "AutoAccept", kManagement),
    // Read 0 when missing, though a new record holds 1.
    APM_BOOL(Req, autopost_crash_dumps, "AutopostCrashDumps", APM_REQ_PATH("AutopostCrashDumps"), Optional, 0),
    APM_TEXT(Req, acct_mgmt_server, "AccountManagementServer", APM_REQ_PATH("AccountManagementServer"), Optional, ""),
    ApmSecret(APM_TEXT(Req, app_token, "AppToken", APM_REQ_PATH("AppToken"), Optional, "")),
    APM_TEXT(Req, application_override, "ApplicationOverride", APM_REQ_PATH("ApplicationOverride"), Optional, ""),
    APM_TEXT_NOT_CARRIED(Req, source_ip),
    APM_BOOL(Req, enable_presence_persistence, "EnablePresencePersistence", APM_REQ_PATH("EnablePresencePersistence"),
             Optional, 1),
    // An empty handle lets the library choose, as NULL does.
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), EmptyIsNull, nullptr),
    APM_TEXT(Req, acct_name, "AcctName", APM_REQ_PATH("AcctName"), Optional, ""),
    // Read or not, the creation default is released.
    ApmSecret(APM_TEXT(Req, access_token, "AccessToken", APM_REQ_PATH("AccessToken"), Optional, "")),
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->participant_property_frequency = 100;
    r->autopost_crash_dumps = 1;
    r->enable_presence_persistence = 1;
    r->access_token = default_token();
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

// Texts other than the handle read as empty texts when missing.
constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, account_handle, "AccountHandle", APM_RESP_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Resp, display_name, "DisplayName", APM_RESP_PATH("DisplayName"), Optional, ""),
    APM_INT(Resp, account_id, "AccountID", APM_RESP_PATH("AccountID"), Optional, 0),
    APM_TEXT(Resp, uri, "Uri", APM_RESP_PATH("Uri"), Optional, ""),
    APM_TEXT(Resp, encoded_uri_with_tag, "EncodedUriWithTag", APM_RESP_PATH("EncodedUriWithTag"), Optional, ""),
};

void ResponseDefaults(void *record) { static_cast<Resp *>(record)->display_name = hn_strdup_internal(""); }

const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, ResponseDefaults};

}  // namespace

APM_REQUEST_TYPE(account_anonymous_login, kRequest)
APM_RESPONSE_TYPE(account_anonymous_login, kResponse, false)
