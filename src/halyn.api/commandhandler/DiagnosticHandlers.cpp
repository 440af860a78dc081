// The machine-wide requests that need no connector: the connectivity
// diagnostic, key bindings, idle time-out, application state, and the
// account service's administration calls. All act on the command handler's
// LocalMachine.
#include "Frame.h"
#include "HandlerTexts.h"
#include "halyn.api/Conversions.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.web/Account.h"
#include "halyn/halyn.h"

namespace HalynApi {

using HalynClient::LocalMachine;
using HalynClient::LocalMachinePtr;
using HalynSystem::Bind;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;

namespace {

// The request carries room for this many codes.
constexpr uint32_t kMaxKeyCodes = 10;

// A server text that does not parse goes on as the empty URL: the web
// client then reports it.
HalynSystem::HttpUrl ServerUrl(const char *text) {
    HalynSystem::MethodResult<HalynSystem::HttpUrl> parsed = HalynSystem::HttpUrl::Parse(TextOrEmpty(text));
    return parsed.Failed() ? HalynSystem::HttpUrl() : parsed.GetValue();
}

}  // namespace

// Connectivity: the diagnostic reads its servers and ports from the prelogin
// document, so the request's own echo fields are not passed.

void Handlers::ConnectivityInfo(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(this, command,
                   m_localMachine->BeginRunConnectivityTest(
                       ServerUrl(RequestOf<hn_req_aux_connectivity_info>(command).acct_mgmt_server),
                       Bind(this, &Handlers::OnLocalMachineRunConnectivityTestCompleted),
                       command));
}

void Handlers::OnLocalMachineRunConnectivityTestCompleted(const AsyncResultPtr &result) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    LocalMachinePtr machine = DelegateOf<LocalMachine>(this, command);
    if (machine.IsNull()) return;
    // A failed run reports the empty result's values with its error.
    HalynClient::NetworkDiagnosticResult outcome;
    HalynSystem::MethodResult<HalynClient::NetworkDiagnosticResult> ended = machine->EndRunConnectivityTest(result);
    if (!ended.Failed()) outcome = ended.GetValue();
    hn_resp_aux_connectivity_info &response = ResponseOf<hn_resp_aux_connectivity_info>(command);
    response.well_known_ip = hn_strdup_internal(outcome.m_wellKnownIp.c_str());
    response.stun_server = hn_strdup_internal(outcome.m_stunServer.c_str());
    response.echo_server = hn_strdup_internal(outcome.m_echoServer.c_str());
    response.echo_port = static_cast<int>(outcome.m_echoPort);
    response.timeout = static_cast<int>(outcome.m_echoTimeout.GetTotalMilliseconds());
    response.first_sip_port = static_cast<int>(outcome.m_sipPort);
    response.second_sip_port = static_cast<int>(outcome.m_sipPort2);
    response.rtp_port = static_cast<int>(outcome.m_audioRtpPort);
    response.rtcp_port = static_cast<int>(outcome.m_audioRtcpPort);
    if (ended.Failed()) {
        FailCommand(command, static_cast<int>(ended.GetError()), "");
        return;
    }
    Cvt(outcome.GetTestResults(), &response.test_result_count, &response.test_results);
    PassCommand(command, "");
}

void Handlers::GlobalMonitorKeyboardMouse(const CommandPtr &command) {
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

void Handlers::SetIdleTimeout(const CommandPtr &command) {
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

void Handlers::AuxNotifyApplicationStateChange(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    // All three notification types refresh alike; without a connector there
    // is nothing to refresh.
    if (!m_localMachine.IsNull()) m_localMachine->RefreshRegistrations();
    PassCommand(command, "");
}

// Account service: the grant document authorises the administration calls;
// it and the passwords are masked in every trace of the records.

void Handlers::CreateAccount(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    const hn_req_aux_create_account &request = RequestOf<hn_req_aux_create_account>(command);
    command->SetDelegatedObject(m_localMachine);
    HalynWeb::AccountPtr account = HalynWeb::Account::Create();
    account->SetAccountName(TextOrEmpty(request.username));
    account->SetEmail(TextOrEmpty(request.email));
    account->SetFirstName(TextOrEmpty(request.first_name));
    account->SetLastName(TextOrEmpty(request.last_name));
    LocalMachine::BeginResult begun = m_localMachine->BeginCreateAccount(
        ServerUrl(request.credentials.server_url), account, TextOrEmpty(request.credentials.grant_document),
        TextOrEmpty(request.password),
        Bind(this, &Handlers::OnLocalMachineCreateAccountCompleted),
        command);
    // Only the create request names the bad URL in words.
    if (begun.Failed() && begun.GetError() == HalynSystem::kErrorHttpBadUrl) {
        FailCommand(command, static_cast<int>(begun.GetError()), HandlerTexts::kBadOrMissingUrl);
        return;
    }
    FailIfNotBegun(this, command, begun);
}

void Handlers::ReactivateAccount(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    const hn_req_aux_reactivate_account &request = RequestOf<hn_req_aux_reactivate_account>(command);
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginReactivateAccount(ServerUrl(request.credentials.server_url), TextOrEmpty(request.username),
                                               TextOrEmpty(request.credentials.grant_document),
                                               Bind(this, &Handlers::OnLocalMachineReactivateAccountCompleted),
                                               command));
}

void Handlers::DeactivateAccount(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    const hn_req_aux_deactivate_account &request = RequestOf<hn_req_aux_deactivate_account>(command);
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginDeactivateAccount(ServerUrl(request.credentials.server_url), TextOrEmpty(request.username),
                                               TextOrEmpty(request.credentials.grant_document),
                                               Bind(this, &Handlers::OnLocalMachineDeactivateAccountCompleted),
                                               command));
}

void Handlers::ResetPassword(const CommandPtr &command) {
    const hn_req_aux_reset_password &request = RequestOf<hn_req_aux_reset_password>(command);
    UriCheck user = CheckedSipUri(request.user_uri);
    if (Refused(this, command, user)) return;
    if (IsMissing(request.user_email)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidContent);
        return;
    }
    if (IsMissing(request.server_url)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("server_url", HandlerTexts::kReasonCannotBeEmpty));
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginResetPassword(
            ServerUrl(request.server_url), user.uri, String(request.user_email),
            Bind(this, &Handlers::OnLocalMachineResetPasswordCompleted),
            command));
}

void Handlers::OnLocalMachineCreateAccountCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndCreateAccount);
}
void Handlers::OnLocalMachineReactivateAccountCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndReactivateAccount);
}
void Handlers::OnLocalMachineDeactivateAccountCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndDeactivateAccount);
}
void Handlers::OnLocalMachineResetPasswordCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndResetPassword);
}

HN_ENTRY(aux_connectivity_info, ConnectivityInfo)
HN_ENTRY(aux_global_monitor_keyboard_mouse, GlobalMonitorKeyboardMouse)
HN_ENTRY(aux_set_idle_timeout, SetIdleTimeout)
HN_ENTRY(aux_notify_application_state_change, AuxNotifyApplicationStateChange)
HN_ENTRY(aux_create_account, CreateAccount)
HN_ENTRY(aux_reactivate_account, ReactivateAccount)
HN_ENTRY(aux_deactivate_account, DeactivateAccount)
HN_ENTRY(aux_reset_password, ResetPassword)

}  // namespace HalynApi
