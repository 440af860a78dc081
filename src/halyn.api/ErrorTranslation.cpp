#include <algorithm>
#include <iterator>

#include "halyn.api/CommandHandler.h"
#include "halyn.api/TraceNames.h"

namespace HalynApi {
namespace {

struct Translation {
    int code;
    int publicCode;
    const char *text;  // null: the caller's text stays
};

// Sorted by code. Codes without a row pass unchanged and keep the text.
constexpr Translation kTranslations[] = {
    {404, 404, "Not Found."},
    {3001, 1008, "Invalid Parameter."},
    {3002, 1004, "Invalid State"},
    {3003, 1004, "Internal Error"},
    {3004, 1004, "Invalid Format"},
    {3005, 1018, "Operation Cancelled"},
    {3006, 1001, "The target object of this operation does not exist."},
    {3007, 1017, "Operation not supported."},
    {3008, 1004, "Object already exists."},
    {3009, 1004, "Target object is not related to containing object"},
    {3010, 1010, "Operation failed due to an invalid signature."},
    {3011, 1010, "Operation failed due to an invalid signature."},
    {3012, 1004, "Device Busy"},
    {3013, 1004, "Maximum number of open devices has been exceeded."},
    {3014, 1004, "No resources available to perform this operation."},
    {3015, 1004, "There is an error in the configuration file."},
    {3017, 1004, "No UDP ports are available in the configured range."},
    {3018, 1004, "The requested operation is not valid."},
    {3019, 1002, "Maximum number of connectors exceeded"},
    {3021, 7009, "Unable to open capture device"},
    {3022, 7002, "No capture devices found"},
    {3023, 7006, "Unable to open capture device"},
    {3024, 7005, "Invalid capture device specifier"},
    {3025, 7004, "Render device is in use"},
    {3026, 7003, "Invalid render device specifier"},
    {3027, 7001, "No render devices found"},
    {3028, 1028, "The media disconnect for audio could not be completed because the session does not have audio."},
    {3029, 1052, "The session does not have text, disconnecting text is not allowed."},
    {3030, 1053, "The session already has text, connecting text is not allowed."},
    {3031, 1058, "The session has disconnected due to an RTP timeout."},
    {3032, 1004, "Setting local mute for one's self is not permitted."},
    {3033, 1004, "Setting local volume for one's self is not permitted."},
    {3034, 1059, "Account is misconfigured. Mismatched Web and SER credentials. Please see your customer support rep."},
    {3035, 1060, "Maximum number of active calls exceeded."},
    {3036, 1061, "No Session Ports are available."},
    {3037, 1062, "Invalid Media Format"},
    {3038, 1063, "Invalid Codec Type"},
    {3039, 1043, "Unable to open file"},
    {3040, 1007, "Invalid Operation - Not currently logged in."},
    {3041, 1080, "A font with the specified ID could not be found."},
    {3042, 1001, "The object referred to by the parameter 'buddy_uri' does not exist."},
    {3043, 1001, "The buddy group does not exist."},
    {3044, 1001, "The object referred to by the parameter 'participantUri' does not exist."},
    {3045, 1026, "The media connect call has failed, the session already has audio."},
    {3046, 1053, "The session already has text, connecting text is not allowed."},
    {3047, 1064, "Render device does not exist"},
    {3048, 1065, "Render context does not exist"},
    {3049, 1067, "Render source does not exist"},
    {3050, 1068, "Recording is already active on this session group."},
    {3051, 1069, "The Loop Mode Recording buffer is empty."},
    {3052, 1070, "Error reading file or memory stream."},
    {3058, 1074,
     "A user may not log into the same SDK multiple times. The multi-login feature only supports different users "
     "logging into the SDK at the same time."},
    {3059, 1033, "This request cannot be submitted unless Buddies and Presence are enabled at login."},
    {3060, 1075, "The returned data for this request exceeds the maximum."},
    {3061, 1006, "Account is already logging out."},
    {3062, 1076, "P2P sessions cannot be added to session groups that have active audio connections to a channel."},
    {3063, 1077, "The capture device used for this operation is not valid."},
    {3064, 1078, "Loop Mode Recording has not been enabled for this session group."},
    {3066, 1079, "Text was disabled at login, a session with text is not allowed."},
    {3074, 1008, "Grant Document Invalid"},
    {3075, 1008, "Invalid Content Type or Header."},
    {3079, 1081, "Cross Domain Logins Disabled."},
    {3081, 1087, nullptr},
    {3082, 1088, nullptr},
    {3083, 1089, nullptr},
    {3084, 1090, "This handle has already been taken by another object."},
    {3085, 1091, "Numeric Handles are reserved for internal SDK use."},
    {3086, 1092, "No XLSP Configured"},
    {3087, 1093, "XNetConnect Failed"},
    {3088, 1094, "Request Canceled."},
    {3089, 1095, "Call Terminated No Rtp Received"},
    {3090, 1096, "Call Terminated by Client Due to Timeout"},
    {3093, 1097, "Channel URI too long."},
    {3094, 1008, "Invalid URI."},
    {3095, 1008, "Invalid Channel URI."},
    {3096, 1098, "Call Terminated by the server - banned."},
    {3097, 1099, "Call Terminated by the server - kicked."},
    {3098, 1100, "Call Terminated by the server."},
    {10006, 10006, "couldn't resolve host name"},
    {20200, 20200, "Wrong user credentials."},
    {20202, 20202, "Missing user credentials."},
    {20204, 20204, "Email address does not match email address on record for this user account."},
    {20212, 20212, "Account not allowed to perform operation.: Missing permission MODIFY_CHANNELS"},
    {20213, 20213, "Operation is not allowed. User is not the channel owner."},
    {20300, 20300, "Required parameter(s) missing or invalid."},
    {20302, 20302, "Unable to parse argument.: watcher"},
    {20403, 20403, "Account does not exist."},
    {20405, 20405, "Failed updating account. Account id not found. ( 1100 )"},
    {20411, 20411, "Failed adding buddy. Buddy group not found. ( 1104 )"},
    {20422, 20422, "Failed deleting buddy group.: Group does not exist"},
    {20439, 20439, "Unknown Channel or Folder."},
    {20461, 20461, "Failed updating channel favorites group.: Group does not exist"},
    {20462, 20462, "Failed deleting channel favorites group. Channel favorites group not found. ( 1113 )"},
    {20471, 20471, "Failed adding channel favorite. Channel favorites group not found. ( 1113 )"},
    {20472, 20472, "Failed updating channel favorite. Channel favorite not found. ( 1114 )"},
    {20474, 20474, "Channel favorite not found."},
    {20700, 20700, "Failed retrieving online users for channel."},
    {20710, 20710, "Failed retrieving channel."},
    {20807, 20807, "Attempt to add session for unknown channel."},
    {21600, 21600, "Login Failed. Unknown Account."},
    {30000, 30000, "Error Parsing XML: RootElement() is NULL"},
    {30013, 30013, "Error Parsing XML: Error document empty. row 0 col 0"},
    {60001, 20300, "Required parameter(s) missing or invalid.: pagesize must be from 1 to 200"},
    {60002, 20300, "Required parameter(s) missing or invalid.: chan_id"},
    {60003, 20300, "Required parameter(s) missing or invalid.: chan_desc must be 1 to 127 characters in length"},
    {60004, 20300, "Required parameter(s) missing or invalid.: chan_limit must be a value from 2 to 5000"},
    {60005, 20300, "Required parameter(s) missing or invalid.: chan_max_gain must be from 0 to 5."},
    {60006, 20300, "Required parameter(s) missing or invalid.: chan_dist_model must be 0 1 2 or 3"},
    {60007, 20300, "Required parameter(s) missing or invalid.: fav_id must be > 0"},
    {60008, 20300, "Required parameter(s) missing or invalid.: group_id must be > 0"},
    {60009, 20300, "Channel does not exist."},
    {60010, 20300, "Invalid SIP URI."},
    {60011, 20302, "Invalid SIP URI."},
    {60012, 20441, "Failed to ban / unban user from channel.: ERROR: 439 Unknown Channel or Folder."},
    {60013, 20441, "Failed to ban / unban user from channel.: Cannot ban/unban guest users."},
    {60014, 20441, "Failed to ban / unban user from channel.: Cannot ban/unban users from ephemeral channels"},
    {60015, 20441, "Failed to ban / unban user from channel.: Cannot ban guest users."},
    {60016, 20471, "Failed adding channel favorite. Channel favorite already exists. ( 1207 )"},
    {60017, 404, "Not Found."},
    {60018, 403, "(491) You have entered the wrong password"},
};

struct DefaultText {
    int code;
    const char *text;
};

constexpr DefaultText kDefaultTexts[] = {
    {1000, "Invalid XML"},
    {1001, "The target object of this operation does not exist"},
    {1002, "Maximum number of connectors exceeded"},
    {1003, "The maximum number of session objects has been exceeded"},
    {1004, "The requested operation failed"},
    {1005, "The user is already logged in"},
    {1006, "The user is already logged out"},
    {1007, "The user is not logged in"},
    {1008, "Invalid parameter"},
    {1009, "Invalid username or password"},
    {1010, "Insufficient privilege to perform this operation"},
    {1011, "Session does not exist"},
    {1012, "Not initialized"},
    {1013, nullptr},
    {1014, "Login failed"},
    {1015, "The maximum number of session objects has been exceeded"},
    {1016, "The connector object is not related to the target object.h"},
    {1017, "This operation is not implemented"},
    {1018, "The operation was cancelled"},
    {1019, "Invalid session state"},
    {1020, "Session create already pending"},
    {1021, "Session terminate already pending"},
    {1022, "Unable to add text to this channel"},
    {1023, "Unable to add text to this session"},
    {1024, nullptr},
    {1025, nullptr},
    {1026, "Media Connect failed"},
    {1027, "Session does not have text"},
    {1028, "Session does not have audio"},
    {1029, "Session must have media"},
    {1030, "Session is not 3d"},
    {1031, "Session Group does not exist"},
    {1032, "Request type not supported"},
    {1033, "Request not supported"},
    {1034, "Multichannel denied"},
    {1035, "Media Disconnect not allowed"},
    {1036, "Prelogin info not returned"},
    {1037, "Subscription not found"},
    {1038, "Invalid subscription rule type"},
    {1039, nullptr},
    {1040, "Invalid mask"},
    {1041, "Invalid Connector state"},
    {1042, "Buffer Size too small"},
    {1043, "File Open failed"},
    {1044, "File Corrupt"},
    {1045, "File Write failed"},
    {1046, "Invalid File operation"},
    {1047, "No more frames"},
    {1048, "Unexpected end of file"},
    {1049, "File write exceeds maximum filesize"},
    {1050, "Terminate Session not valid"},
    {1051, "Maximum number of playback session groups exceeded"},
    {1052, "Text Disconnect not allowed"},
    {1053, "Text Connect not allowed"},
    {1054, nullptr},
    {1055, "Session Text disabled"},
    {1056, "Session Group transmit not allowed"},
    {1057, "Call creation failed"},
    {10007, "Failed to connect to server"},
};

}  // namespace

int CommandHandler::TranslateErrorCodes(int code, HalynSystem::String &text) {
    // The HTTP layer's host-lookup failure as a raw platform status.
    if (static_cast<uint32_t>(code) == 0x80438717u) {
        text = HalynSystem::String("couldn't resolve host name");
        return 10006;
    }
    auto at = std::lower_bound(std::begin(kTranslations), std::end(kTranslations), code,
                               [](const Translation &t, int c) { return t.code < c; });
    if (at == std::end(kTranslations) || at->code != code) return code;
    if (at->text) text = HalynSystem::String(at->text);
    return at->publicCode;
}

const char *CommandHandler::DefaultStatusText(int code) {
    auto at = std::lower_bound(std::begin(kDefaultTexts), std::end(kDefaultTexts), code,
                               [](const DefaultText &t, int c) { return t.code < c; });
    if (at == std::end(kDefaultTexts) || at->code != code || !at->text) return "";
    return at->text;
}

HalynSystem::String LoginStateName(int state) {
    switch (state) {
    case 0:
        return "login_state_logged_out";
    case 1:
        return "login_state_logged_in";
    case 2:
        return "login_state_logging_in";
    case 3:
        return "login_state_logging_out";
    case 4:
        return "login_state_resetting";
    case 100:
        return "login_state_error";
    default:
        return HalynSystem::String(std::to_string(state).c_str());
    }
}

HalynSystem::String SessionMediaStateName(int state) {
    switch (state) {
    case 0:
        return "session_media_none";
    case 1:
        return "session_media_disconnected";
    case 2:
        return "session_media_connected";
    case 3:
        return "session_media_ringing";
    case 4:
        return "session_media_hold";
    case 5:
        return "session_media_refer";
    case 6:
        return "session_media_connecting";
    case 7:
        return "session_media_disconnecting";
    default:
        return HalynSystem::String(std::to_string(state).c_str());
    }
}

}  // namespace HalynApi
