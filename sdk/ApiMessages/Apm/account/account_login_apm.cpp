// Account login by name and password (type 3).
#include "sdk/ApiMessages/Apm/account/account_login_words.h"

namespace {

using Req = hn_req_account_login;
using Resp = hn_resp_account_login;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), Required, nullptr),
    APM_TEXT(Req, account_name, "AccountName", APM_REQ_PATH("AccountName"), Required, nullptr),
    ApmSecret(APM_TEXT(Req, account_password, "AccountPassword", APM_REQ_PATH("AccountPassword"), Required, nullptr)),
    APM_WORD(Req, enable_text, "EnableText", APM_REQ_PATH("EnableText"), Optional, "TextModeEnabled", kTextMode),
    APM_WORD(Req, audio_session_answer_mode, "AudioSessionAnswerMode", APM_REQ_PATH("AudioSessionAnswerMode"), Optional,
             "VerifyAnswer", kAnswer),
    // Always empty: nothing backs it and the reader skips it.
    APM_CONSTANT("AccountURI", nullptr),
    ApmReadAs(APM_INT(Req, participant_property_frequency, "ParticipantPropertyFrequency",
                      APM_REQ_PATH("ParticipantPropertyFrequency"), Optional, 0),
              ApmRead::Keep),
    APM_EXACT_TRUE(enable_buddies_and_presence, "EnableBuddiesAndPresence"),
    APM_WORD(Req, buddy_management_mode, "BuddyManagementMode", APM_REQ_PATH("BuddyManagementMode"), Optional,
             "AutoAccept", kManagement),
    APM_EXACT_TRUE(enable_client_ringback, "EnableClientRingback"),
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
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->audio_session_answer_mode = mode_verify_answer;
    r->enable_text = text_mode_enabled;
    r->participant_property_frequency = 100;
    r->autopost_crash_dumps = 1;
    r->enable_presence_persistence = 1;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

// Texts other than the handle read as empty texts when missing.
constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, account_handle, "AccountHandle", APM_RESP_PATH("AccountHandle"), Required, nullptr),
    APM_TEXT(Resp, display_name, "DisplayName", APM_RESP_PATH("DisplayName"), Optional, ""),
    APM_INT(Resp, account_id, "AccountID", APM_RESP_PATH("AccountID"), Optional, 0),
    APM_TEXT(Resp, uri, "Uri", APM_RESP_PATH("Uri"), Optional, ""),
    APM_INT(Resp, number_of_aliases, "NumberOfAliases", APM_RESP_PATH("NumberOfAliases"), Optional, 0),
    APM_TEXT(Resp, buddy_list_uri, "BuddyListUri", APM_RESP_PATH("BuddyListUri"), Optional, ""),
    APM_TEXT(Resp, encoded_uri_with_tag, "EncodedUriWithTag", APM_RESP_PATH("EncodedUriWithTag"), Optional, ""),
};

const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_login, kRequest)
APM_RESPONSE_TYPE(account_login, kResponse, false)
