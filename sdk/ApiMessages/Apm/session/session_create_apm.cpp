// Session create (type 16): a session on a URI, in a new session group.
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_create;
using Resp = hn_resp_session_create;

// 1 only for "true" in any letter case ("1" reads as 0); written "true" only
// above 0.
#define APM_TRUE_ONLY(m, name, def)                                                                      \
    ApmWriteAs(ApmReadAs(APM_BOOL(Req, m, name, APM_REQ_PATH(name), Optional, def), ApmRead::TrueICase), \
               ApmWrite::Positive)

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Req, uri, "URI", APM_REQ_PATH("URI"), Required, nullptr),
    /* 2 */ APM_TEXT(Req, name, "Name", APM_REQ_PATH("Name"), Required, nullptr),
    /* 3 */ ApmSecret(APM_TEXT(Req, password, "Password", APM_REQ_PATH("Password"), Optional, "")),
    /* 4 */ APM_TRUE_ONLY(connect_audio, "ConnectAudio", 1),
    /* 5 */ APM_TRUE_ONLY(connect_text, "ConnectText", 1),
    /* 6 */ APM_INT(Req, session_font_id, "VoiceFontID", APM_REQ_PATH("VoiceFontID"), Optional, 0),
    /* 7 */ APM_TRUE_ONLY(join_audio, "JoinAudio", 1),
    /* 8 */ APM_TRUE_ONLY(join_text, "JoinText", 0),
    /* 9 */
    APM_WORD(Req, password_hash_algorithm, "PasswordHashAlgorithm", APM_REQ_PATH("PasswordHashAlgorithm"), Optional,
             "ClearText", kApmPasswordHashWords),
    /* 10 */ APM_TEXT(Req, alias_username, "AliasUserName", APM_REQ_PATH("AliasUserName"), Optional, nullptr),
    /* 11 */
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Optional, nullptr),
    /* 12 */ APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Optional, nullptr),
    /* 13 */ ApmSecret(APM_TEXT(Req, access_token, "AccessToken", APM_REQ_PATH("AccessToken"), Optional, nullptr)),
};
// The four truth elements together, then the font.
constexpr uint8_t kRequestReadOrder[] = {0, 1, 2, 3, 4, 5, 7, 8, 6, 9, 10, 11, 12, 13};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->connect_audio = 1;
    r->join_audio = 1;
    r->connect_text = 1;
    r->access_token = default_token();
}

const ApmRecordDesc kRequest{
    sizeof(Req),    kRequestFields, ApmCount(kRequestFields), kRequestReadOrder, sizeof(kRequestReadOrder),
    RequestDefaults};

constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, sessiongroup_handle, "SessionGroupHandle", APM_RESP_PATH("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Resp, session_handle, "SessionHandle", APM_RESP_PATH("SessionHandle"), Required, nullptr),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_create, kRequest)
APM_RESPONSE_TYPE(session_create, kResponse, false)
