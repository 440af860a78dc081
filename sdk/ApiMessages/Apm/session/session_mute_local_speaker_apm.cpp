// Mute the rendering of a session (type 22).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_mute_local_speaker;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    // Read as 1 only for "true" in any letter case, and as 1 when missing.
    ApmReadAs(APM_BOOL(Req, mute_level, "MuteLevel", APM_REQ_PATH("MuteLevel"), Optional, 1), ApmRead::TrueICase),
    APM_WORD(Req, scope, "Scope", APM_REQ_PATH("Scope"), Required, nullptr, kApmMuteScopeWords),
};

void RequestDefaults(void *record) { static_cast<Req *>(record)->scope = mute_scope_audio; }

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(session_mute_local_speaker, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_mute_local_speaker)
