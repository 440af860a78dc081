// The machine-wide input, idle and application-state requests: synchronous
// calls on the command handler's LocalMachine, no connector needed.
#include "Frame.h"
#include "HandlerTexts.h"
#include "halyn.api/Conversions.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace {
// The request carries room for this many codes.
constexpr uint32_t kMaxKeyCodes = 10;
}  // namespace

void CommandHandler::GlobalMonitorKeyboardMouse(const CommandPtr &command) {
    const hn_req_aux_global_monitor_keyboard_mouse &request =
        RequestOf<hn_req_aux_global_monitor_keyboard_mouse>(command);
    if (IsMissing(request.name)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("name", HandlerTexts::kReasonMustNotBeEmpty));
        return;
    }
    if (!InRange(request.code_count, kMaxKeyCodes)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("code_count", HandlerTexts::kReasonCodeCount));
        return;
    }
    if (TakenByRoute(command)) return;
    HalynSystem::String name(request.name);
    if (request.code_count == 0)
        m_localMachine->ClearKeyBinding(name);
    else
        m_localMachine->SetKeyBinding(name, Cvt(request.codes, request.code_count));
    PassCommand(command, "");
}

void CommandHandler::SetIdleTimeout(const CommandPtr &command) {
    int seconds = RequestOf<hn_req_aux_set_idle_timeout>(command).seconds;
    if (seconds < 0) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("seconds", HandlerTexts::kReasonSeconds));
        return;
    }
    if (TakenByRoute(command)) return;
    m_localMachine->SetIdleTimeout(HalynSystem::TimeSpan(0, 0, static_cast<int64_t>(seconds), 0));
    PassCommand(command, "");
}

void CommandHandler::AuxNotifyApplicationStateChange(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    // The registrations to refresh belong to connectors; a machine without
    // one has nothing to do here.
    PassCommand(command, "");
}

HN_ENTRY(aux_global_monitor_keyboard_mouse, GlobalMonitorKeyboardMouse)
HN_ENTRY(aux_set_idle_timeout, SetIdleTimeout)
HN_ENTRY(aux_notify_application_state_change, AuxNotifyApplicationStateChange)

}  // namespace HalynApi
