// Session group add session (type 8): a new session on a URI in the group.
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_sessiongroup_add_session;
using Resp = hn_resp_sessiongroup_add_session;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Req, uri, "URI", APM_REQ_PATH("URI"), Required, nullptr),
    APM_TEXT(Req, name, "Name", APM_REQ_PATH("Name"), Required, nullptr),
    // "1" reads as 0 here, unlike ConnectText's common boolean reading.
    ApmReadAs(APM_BOOL(Req, connect_audio, "ConnectAudio", APM_REQ_PATH("ConnectAudio"), Required, 0),
              ApmRead::TrueICase),
    APM_BOOL(Req, connect_text, "ConnectText", APM_REQ_PATH("ConnectText"), Optional, 0),
    APM_INT(Req, session_font_id, "VoiceFontID", APM_REQ_PATH("VoiceFontID"), Optional, 0),
    ApmSecret(APM_TEXT(Req, password, "Password", APM_REQ_PATH("Password"), Required, nullptr)),
    APM_WORD(Req, password_hash_algorithm, "PasswordHashAlgorithm", APM_REQ_PATH("PasswordHashAlgorithm"), Required,
             nullptr, kApmPasswordHashWords),
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Optional, nullptr),
    // Read or not, the creation default is released.
    ApmSecret(APM_TEXT(Req, access_token, "AccessToken", APM_REQ_PATH("AccessToken"), Optional, nullptr)),
};

void RequestDefaults(void *record) { static_cast<Req *>(record)->access_token = default_token(); }

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, session_handle, "SessionHandle", APM_RESP_PATH("SessionHandle"), Required, nullptr),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(sessiongroup_add_session, kRequest)
APM_RESPONSE_TYPE(sessiongroup_add_session, kResponse, false)
