// The application went into or out of the background (type 135).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_notify_application_state_change;

// Compared with letter case; another text keeps the value, a value outside
// the table writes no element.
constexpr ApmWord kStateWords[] = {
    {application_state_before_background, "BeforeBackground"},
    {application_state_after_foreground, "AfterForeground"},
    {application_state_periodic_background_idle, "PeriodicBackgroundIdle"},
};
constexpr ApmWords kState{kStateWords, 3, nullptr, true, 0, true};

constexpr ApmField kRequestFields[] = {
    APM_WORD(Req, application_state_notification_type, "ApplicationStateNotificationType",
             APM_REQ_PATH("ApplicationStateNotificationType"), Required, nullptr, kState),
};

void RequestDefaults(void *record) {
    static_cast<Req *>(record)->application_state_notification_type = application_state_periodic_background_idle;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(aux_notify_application_state_change, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_notify_application_state_change)
