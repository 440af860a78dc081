// Send a typing or hand notification (type 75).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_send_notification;

// Words ignoring letter case; an unknown word fails the read, a value outside
// the table writes no element.
constexpr ApmWord kNotificationWords[] = {{0, "NotTyping"}, {1, "Typing"}, {2, "HandLowered"}, {3, "HandRaised"}};
constexpr ApmWords kNotification{kNotificationWords, 4, nullptr, false, 0, false, true};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_WORD(Req, notification_type, "NotificationType", APM_REQ_PATH("NotificationType"), Required, nullptr,
             kNotification),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_send_notification, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_send_notification)
