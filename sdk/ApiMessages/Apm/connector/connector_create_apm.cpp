// Connector create (type 1): the first request of every application.
#include <cstdlib>

#include "sdk/ApiMessages/Common/ApmTypeMacros.h"
#include "halyn.system/SdkConfig.h"

namespace {

using Req = hn_req_connector_create;
using Resp = hn_resp_connector_create;

// Describes the request that creates a connector and the response that returns its handle. Word
// tables turn three enums into XML text, the field table sets the writing order, and
// kRequestReadOrder sets the order for reading. Start values come from two places: RequestDefaults
// fills a record in the program, while the fallback in an Optional row stands for an element
// absent from the XML. The two can differ, so a changed default has to be looked at in both.
constexpr ApmWord kAttemptStunWords[] = {
    {attempt_stun_unspecified, "AttemptStunUnspecified"},
    {attempt_stun_on, "AttemptStunOn"},
    {attempt_stun_off, "AttemptStunOff"},
};
// Outside the table: no element; an unknown word keeps the field's value.
constexpr ApmWords kAttemptStun{kAttemptStunWords, 3, nullptr, true, 0};

constexpr ApmWord kModeWords[] = {{connector_mode_normal, "Normal"}, {connector_mode_legacy, "Legacy"}};
// An unknown word reads as connector_mode_normal and a value outside the table is written
// "Normal". An absent Mode element is another case: its row names "Legacy" as the fallback.
constexpr ApmWords kMode{kModeWords, 2, "Normal", false, connector_mode_normal};

// These words are the XML text itself. If one is renamed, a document with the former word no
// longer matches and falls back to session_handle_type_unique through kHandleType.
constexpr ApmWord kHandleTypeWords[] = {
    {session_handle_type_unique, "Unique"},
    {session_handle_type_legacy, "Legacy"},
    {session_handle_type_heirarchical_numeric, "HeirarchicalNumeric"},
    {session_handle_type_heirarchical_unique, "HeirarchicalUnique"},
};
// As with the mode, the fallback for an unknown word ("Unique") is not the one for an absent
// element ("Legacy", row 12).
constexpr ApmWords kHandleType{kHandleTypeWords, 4, "Unique", false, session_handle_type_unique};

// Looks the mask up at the time of the call. The constexpr table cannot hold a value known only at
// run time, so row 23 takes this function instead of a number, and RequestDefaults calls it too.
unsigned int CodecMask() { return g_hn_sdk_config.codec_mask; }

// Writing order. The log texts are local file names: on this platform the
// code-page conversion is a copy, so they pass as they are.
constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, client_name, "ClientName", APM_REQ_PATH("ClientName"), Required, nullptr),
    /* 1 */
    APM_WORD(Req, attempt_stun, "AttemptStun", APM_REQ_PATH("AttemptStun"), Optional, "AttemptStunUnspecified",
             kAttemptStun),
    /* 2 */ APM_WORD(Req, mode, "Mode", APM_REQ_PATH("Mode"), Optional, "Legacy", kMode),
    /* 3 */
    APM_TEXT(Req, acct_mgmt_server, "AccountManagementServer", APM_REQ_PATH("AccountManagementServer"), Required,
             nullptr),
    /* 4 */ APM_INT(Req, minimum_port, "MinimumPort", APM_REQ_PATH("MinimumPort"), Optional, 22860),
    /* 5 */ APM_INT(Req, maximum_port, "MaximumPort", APM_REQ_PATH("MaximumPort"), Optional, 22892),
    /* 6 */ APM_OPEN("Logging"),
    /* 7 */ APM_TEXT(Req, log_folder, "Folder", APM_REQ_PATH("Logging/Folder"), Required, nullptr),
    /* 8 */
    APM_TEXT(Req, log_filename_prefix, "FileNamePrefix", APM_REQ_PATH("Logging/FileNamePrefix"), Required, nullptr),
    /* 9 */
    APM_TEXT(Req, log_filename_suffix, "FileNameSuffix", APM_REQ_PATH("Logging/FileNameSuffix"), Required, nullptr),
    /* 10 */ APM_INT(Req, log_level, "LogLevel", APM_REQ_PATH("Logging/LogLevel"), Required, 0),
    /* 11 */ APM_CLOSE(),
    /* 12 */
    APM_WORD(Req, session_handle_type, "SessionHandleType", APM_REQ_PATH("SessionHandleType"), Optional, "Legacy",
             kHandleType),
    /* 13 */ APM_TEXT(Req, application, "Application", APM_REQ_PATH("Application"), Optional, ""),
    /* 14 */ APM_INT(Req, max_calls, "MaxCalls", APM_REQ_PATH("MaxCalls"), Optional, 3),
    /* 15 */
    APM_BOOL(Req, allow_cross_domain_logins, "AllowCrossDomainLogins", APM_REQ_PATH("AllowCrossDomainLogins"), Optional,
             1),
    /* 16 */ APM_INT(Req, default_codec, "DefaultCodec", APM_REQ_PATH("DefaultCodec"), Optional, 1),
    /* 17 */ APM_TEXT(Req, user_agent_id, "UserAgentId", APM_REQ_PATH("UserAgentId"), Optional, ""),
    /* 18 */ APM_TEXT(Req, media_probe_server, "MediaProbeServer", APM_REQ_PATH("MediaProbeServer"), Optional, ""),
    /* 19 */ APM_TEXT(Req, http_proxy_server, "HttpProxyServer", APM_REQ_PATH("HttpProxyServer"), Optional, ""),
    /* 20 */
    APM_INT(Req, http_proxy_server_port, "HttpProxyServerPort", APM_REQ_PATH("HttpProxyServerPort"), Optional, 0),
    /* 21 */
    APM_NUMBER_BOOL(Req, enable_duplicate_participant_uris, "EnableDuplicateParticipantUris",
                    APM_REQ_PATH("EnableDuplicateParticipantUris"), Optional, 0),
    /* 22 */ APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), EmptyIsNull, nullptr),
    /* 23 */
    APM_UINT(Req, configured_codecs, "ConfiguredCodecs", APM_REQ_PATH("ConfiguredCodecs"), Optional, 0, CodecMask),
};

// The two required texts first, then the rest in writing order.
constexpr uint8_t kRequestReadOrder[] = {0, 3, 1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// The environment is asked again on each call, so the handle type follows the variable as it
// stands when the record gets its defaults. Members not named here, such as the ports and the
// mode, get no value from this function.
void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    // Set with any value, the empty text included.
    r->session_handle_type =
        std::getenv("HALYN_HANDLE_TYPE_LEGACY") ? session_handle_type_legacy : session_handle_type_unique;
    // A record filled here starts with 4 calls, whereas the MaxCalls row gives 3 as its fallback
    // for an absent element.
    r->max_calls = 4;
    r->allow_cross_domain_logins = 1;
    r->default_codec = 1;
    // Same source as the fallback of row 23, so a new record and a document without
    // ConfiguredCodecs agree on the mask.
    r->configured_codecs = CodecMask();
}

// The read order has 22 entries for 24 rows: 6 and 11 open and close the Logging element and hold
// no value to read. The log rows find their elements through paths such as "Logging/Folder", so
// reading does not depend on the open and close rows.
const ApmRecordDesc kRequest{
    sizeof(Req),    kRequestFields, ApmCount(kRequestFields), kRequestReadOrder, sizeof(kRequestReadOrder),
    RequestDefaults};

// Both texts are required. The handle is what later connector requests, such as shutdown or
// microphone mute, send back as ConnectorHandle.
constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, version_id, "VersionID", APM_RESP_PATH("VersionID"), Required, nullptr),
    APM_TEXT(Resp, connector_handle, "ConnectorHandle", APM_RESP_PATH("ConnectorHandle"), Required, nullptr),
};

// No separate read order and no defaults: both rows are plain texts taken in table order.
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(connector_create, kRequest)
APM_RESPONSE_TYPE(connector_create, kResponse, false)
