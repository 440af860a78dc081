// Account logins (by name and password, by token, anonymous), logout, login
// properties, and the login-state event of every account of the connector.
#include <string>

#include "Frame.h"
#include "HandlerTexts.h"
#include "SessionChecks.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/TraceNames.h"
#include "halyn.client/Buddy.h"
#include "halyn.client/Client.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Time.h"
#include "halyn/halyn.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/HncEventPrims.h"

namespace HalynApi {

// The fields the three logins share, read from their records.
struct LoginFields {
    const char *connectorHandle;
    const char *accountHandle;
    const char *server;
    const char *appToken;
    const char *applicationOverride;
    const char *sourceIp;
    int *enableBuddiesAndPresence;
    int *enablePresencePersistence;
    int answerMode;  // 0 for the anonymous login
    int enableText;
    int frequency;
    int buddyManagementMode;
};

// What BeginLogin takes beyond the shared fields.
struct LoginCall {
    HalynSystem::String accountName;  // for the connector's login set
    HalynSystem::String signInName;
    HalynSystem::String password;
    HalynSystem::String authToken;
    HalynSystem::String displayName;
    HalynSystem::String accessToken;
    bool presence;
    bool busyAnswer;
    bool textEnabled;
};

using HalynClient::Client;
using HalynClient::ClientPtr;
using HalynClient::LoginContext;
using HalynClient::LoginContextPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace {

constexpr uint32_t kHighestBuddyManagementMode = mode_application;
constexpr size_t kShortestAcctName = 3;
constexpr size_t kLongestAcctName = 63;
// Digits of the UTC time kept in a generated anonymous name.
constexpr size_t kMostTimeDigits = 48;

bool IsZeroOrOne(int value) { return value == 0 || value == 1; }

bool IsAllowedFrequency(int value) {
    return value == 0 || value == 5 || value == 10 || value == 50 || value == 100;
}

bool AccessTokenMode() { return __atomic_load_n(&g_hn_sdk_config.access_token_mode, __ATOMIC_RELAXED) != 0; }

// The anonymous account name's failure reason, or null.
const char *AcctNameFault(const char *name) {
    if (IsMissing(name)) return AccessTokenMode() ? HandlerTexts::kReasonAcctNameRequired : nullptr;
    const size_t length = std::strlen(name);
    if (length < kShortestAcctName || length > kLongestAcctName) return HandlerTexts::kReasonAcctNameLength;
    if (std::strstr(name, "  ")) return HandlerTexts::kReasonAcctNameSpaces;
    if (name[0] != '.' || name[length - 1] != '.') return HandlerTexts::kReasonAcctNamePeriods;
    for (const char *p = name; *p; ++p) {
        const char c = *p;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             std::strchr(" =+-_.!~()", c) != nullptr;
        if (!allowed) return HandlerTexts::kReasonAcctNameCharacters;
    }
    return nullptr;
}

// "." + the machine's address + "_" + the UTC time's digits + ".".
String GeneratedAcctName() {
    std::string digits;
    const String now = HalynSystem::DateTime::GetNow().ToUtcString();
    for (size_t i = 0; i < now.size() && digits.size() < kMostTimeDigits; ++i)
        if (now.c_str()[i] >= '0' && now.c_str()[i] <= '9') digits += now.c_str()[i];
    std::string name = ".";
    name += HalynSystem::get_network_address().c_str();
    name += "_" + digits + ".";
    return String(name.c_str());
}

template <class TReq>
LoginFields CommonFields(TReq &r) {
    LoginFields l{};
    l.connectorHandle = r.connector_handle;
    l.accountHandle = r.account_handle;
    l.server = r.acct_mgmt_server;
    l.appToken = r.app_token;
    l.applicationOverride = r.application_override;
    l.sourceIp = r.source_ip;
    l.enableBuddiesAndPresence = &r.enable_buddies_and_presence;
    l.enablePresencePersistence = &r.enable_presence_persistence;
    l.frequency = r.participant_property_frequency;
    l.buddyManagementMode = StoredNumber(r.buddy_management_mode);
    return l;
}

// A failed check: its code and text.
struct Fault {
    int code;
    String text;
};
const Fault kPass{0, String()};

Fault ConnectorMissing() { return {HalynSystem::kResultInvalidArgument, InvalidArgumentMessage("connector_handle")}; }
Fault PresenceFault(const LoginFields &l) {
    if (!IsZeroOrOne(*l.enableBuddiesAndPresence))
        return {HalynSystem::kResultInvalidArgument, String(HandlerTexts::kInvalidPresenceMode)};
    return kPass;
}
Fault TextModeFault(const LoginFields &l) {
    if (!IsZeroOrOne(l.enableText))
        return {HalynSystem::kResultInvalidArgument, String(HandlerTexts::kInvalidTextMode)};
    return kPass;
}
Fault AnswerModeFault(int mode) {
    if (mode < mode_auto_answer || mode > mode_busy_answer)
        return {HalynSystem::kResultInvalidArgument, String(HandlerTexts::kInvalidAutoAnswerMode)};
    if (mode == mode_auto_answer)
        return {HalynSystem::kResultNoLongerSupported, String(HandlerTexts::kAutoAnswerRetired)};
    return kPass;
}
Fault BuddyModeFault(const LoginFields &l) {
    if (!InRange(l.buddyManagementMode, kHighestBuddyManagementMode))
        return {HalynSystem::kResultInvalidArgument,
                InvalidParameter("buddy_management_mode", HandlerTexts::kReasonEnum)};
    return kPass;
}
Fault CrashDumpFault(int autopost) {
    if (!IsZeroOrOne(autopost))
        return {HalynSystem::kResultInvalidArgument,
                InvalidParameter("autopost_crash_dumps", HandlerTexts::kReasonZeroOrOne)};
    return kPass;
}
Fault FrequencyFault(int frequency) {
    if (!IsAllowedFrequency(frequency))
        return {HalynSystem::kResultInvalidArgument,
                InvalidParameter("participant_property_frequency", HandlerTexts::kReasonFrequency)};
    return kPass;
}
Fault ServerFault(const LoginFields &l) {
    if (!IsMissing(l.server) && std::strncmp(l.server, "http", 4) != 0)
        return {HalynSystem::kErrorInvalidArgument, String(HandlerTexts::kBadAccountServer)};
    return kPass;
}
// A text that goes into the SIP headers of the login.
Fault HeaderFault(const char *name, const char *text) {
    Refusal r = CheckHeaderText(name, text);
    return r.Refused() ? Fault{r.code, r.text} : kPass;
}
Fault HandleFault(const LoginFields &l) {
    if (IsNumericHandle(l.accountHandle)) return {HalynSystem::kErrorHandleNumeric, String()};
    return kPass;
}

// The first of the checks that fails, in the order given.
template <class... TChecks>
Fault FirstFault(TChecks... checks) {
    Fault found = kPass;
    // Each check runs only while nothing failed before it.
    (void)std::initializer_list<int>{(found.code == 0 ? (found = checks(), 0) : 0)...};
    return found;
}

}  // namespace

String Handlers::AnonymousPassword() {
    String setting = HalynSystem::ProcessManager::GetEnvVar("HALYN_ANONYMOUS_PASSWORD");
    return setting.empty() ? String(kDefaultAnonymousPassword) : setting;
}

// The steps the three logins share once their fields passed.
void Handlers::StartLogin(const CommandPtr &command, LoginFields &l, LoginCall &call,
                          void (Handlers::*completed)(const AsyncResultPtr &)) {
    if (TakenByRoute(command)) return;
    if (HandleTaken(l.accountHandle)) {
        FailCommand(command, HalynSystem::kErrorHandleTaken, "");
        return;
    }
    ClientPtr client(FindHandled(l.connectorHandle, kConnectorHandleField.className));
    if (client.IsNull()) {
        FailCommand(command, HalynSystem::kResultTargetNotFound, "");
        return;
    }
    const String application = l.applicationOverride ? String(l.applicationOverride) : client->GetApplicationName();
    HalynSystem::MethodResult<LoginContextPtr> added = client->AddLoginContext(
        HalynClient::ObjectHandle(TextOrEmpty(l.accountHandle)), TextOrEmpty(l.server), call.accountName, application,
        TextOrEmpty(l.sourceIp));
    if (added.Failed()) {
        FailCommand(command, static_cast<int>(added.GetError()), "");
        return;
    }
    LoginContextPtr login = added.GetValue();
    m_loginCreatedMs[login->GetObjectHandle().GetValue().c_str()] = ApmNowMs();
    BindToEvents(login, true);
    command->SetDelegatedObject(login);
    HalynClient::PresenceMode presence;
    presence.buddiesAndPresence = call.presence && *l.enableBuddiesAndPresence != 0;
    presence.presencePersistence = call.presence && *l.enablePresencePersistence != 0;
    const hn_req_base &head = *command->GetRespBase()->request;
    LoginContext::BeginResult begun =
        login->BeginLogin(call.signInName, call.password, call.authToken, call.displayName, presence,
                          HalynClient::PresenceStateOnline, call.busyAnswer, call.textEnabled,
                          static_cast<HalynMedia::AudioEventFrequency>(CvtAudioEventFrequency(l.frequency)),
                          Cvt(static_cast<hn_buddy_management_mode>(l.buddyManagementMode)), false, true,
                          call.accessToken, HalynSystem::Bind(this, completed), command, false, TextOrEmpty(l.appToken),
                          TextOrEmpty(head.cookie), head.vcookie);
    if (begun.Failed()) {
        BindToEvents(login, false);
        m_loginCreatedMs.erase(login->GetObjectHandle().GetValue().c_str());
        client->RemoveLoginContext(login);
        FailCommand(command, static_cast<int>(begun.GetError()), "");
    }
}

void Handlers::AccountLogin(const CommandPtr &command) {
    hn_req_account_login &r = RequestOf<hn_req_account_login>(command);
    LoginFields l = CommonFields(r);
    l.answerMode = StoredNumber(r.audio_session_answer_mode);
    l.enableText = StoredNumber(r.enable_text);
    const Fault credentials{HalynSystem::kResultInvalidCredentials, String(HandlerTexts::kInvalidCredentials)};
    Fault fault = FirstFault([&] { return IsMissing(r.account_name) ? credentials : kPass; },
                             [&] { return IsMissing(r.connector_handle) ? ConnectorMissing() : kPass; },
                             [&] { return IsMissing(r.account_password) ? credentials : kPass; },
                             [&] { return PresenceFault(l); }, [&] { return TextModeFault(l); },
                             [&] { return AnswerModeFault(l.answerMode); }, [&] { return BuddyModeFault(l); },
                             [&] { return CrashDumpFault(r.autopost_crash_dumps); },
                             [&] { return FrequencyFault(l.frequency); }, [&] { return ServerFault(l); },
                             [&] { return HeaderFault("application_override", l.applicationOverride); },
                             [&] { return HandleFault(l); });
    if (fault.code) {
        FailCommand(command, fault.code, fault.text);
        return;
    }
    if (AccessTokenMode()) r.enable_buddies_and_presence = r.enable_presence_persistence = 0;
    LoginCall call;
    call.accountName = call.signInName = String(r.account_name);
    call.password = String(r.account_password);
    call.presence = true;
    call.busyAnswer = l.answerMode == mode_busy_answer;
    call.textEnabled = l.enableText != 0;
    StartLogin(command, l, call, &Handlers::OnLoginContextLoginCompleted);
}

void Handlers::AccountAuthTokenLogin(const CommandPtr &command) {
    hn_req_account_authtoken_login &r = RequestOf<hn_req_account_authtoken_login>(command);
    LoginFields l = CommonFields(r);
    l.answerMode = StoredNumber(r.audio_session_answer_mode);
    l.enableText = StoredNumber(r.enable_text);
    Fault fault = FirstFault(
        [&] {
            return IsMissing(r.auth_token)
                       ? Fault{HalynSystem::kResultInvalidCredentials, String(HandlerTexts::kInvalidCredentials)}
                       : kPass;
        },
        [&] { return IsMissing(r.connector_handle) ? ConnectorMissing() : kPass; }, [&] { return PresenceFault(l); },
        [&] { return TextModeFault(l); }, [&] { return BuddyModeFault(l); },
        [&] { return CrashDumpFault(r.autopost_crash_dumps); }, [&] { return FrequencyFault(l.frequency); },
        [&] { return ServerFault(l); }, [&] { return AnswerModeFault(l.answerMode); },
        [&] { return HeaderFault("application_override", l.applicationOverride); }, [&] { return HandleFault(l); });
    if (fault.code) {
        FailCommand(command, fault.code, fault.text);
        return;
    }
    if (AccessTokenMode()) r.enable_buddies_and_presence = r.enable_presence_persistence = 0;
    LoginCall call;
    const char *colon = std::strchr(r.auth_token, ':');
    if (colon) call.accountName = String(r.auth_token, static_cast<size_t>(colon - r.auth_token));
    call.authToken = String(r.auth_token);
    call.presence = true;
    call.busyAnswer = l.answerMode == mode_busy_answer;
    call.textEnabled = l.enableText != 0;
    StartLogin(command, l, call, &Handlers::OnLoginContextAuthTokenLoginCompleted);
}

void Handlers::AccountAnonymousLogin(const CommandPtr &command) {
    hn_req_account_anonymous_login &r = RequestOf<hn_req_account_anonymous_login>(command);
    LoginFields l = CommonFields(r);
    Fault fault = FirstFault(
        [&] { return IsMissing(r.connector_handle) ? ConnectorMissing() : kPass; }, [&] { return PresenceFault(l); },
        [&] { return BuddyModeFault(l); }, [&] { return CrashDumpFault(r.autopost_crash_dumps); },
        [&] { return FrequencyFault(l.frequency); },
        [&] {
            const char *reason = AcctNameFault(r.acct_name);
            return reason ? Fault{HalynSystem::kResultInvalidArgument, InvalidParameter("acct_name", reason)} : kPass;
        },
        [&] { return HeaderFault("display_name", r.display_name); }, [&] { return ServerFault(l); },
        [&] { return HeaderFault("application_override", l.applicationOverride); }, [&] { return HandleFault(l); });
    if (fault.code) {
        FailCommand(command, fault.code, fault.text);
        return;
    }
    // Anonymous accounts have neither buddies nor presence.
    r.enable_buddies_and_presence = r.enable_presence_persistence = 0;
    LoginCall call;
    call.accountName = IsMissing(r.acct_name) ? GeneratedAcctName() : String(r.acct_name);
    call.signInName = call.accountName;
    call.password = AnonymousPassword();
    call.displayName = TextOrEmpty(r.display_name);
    call.accessToken = TextOrEmpty(r.access_token);
    call.presence = false;
    call.busyAnswer = true;
    call.textEnabled = true;
    StartLogin(command, l, call, &Handlers::OnLoginContextAnonymousLoginCompleted);
}

namespace {

char *Copy(const String &text) { return hn_strdup_internal(text.c_str()); }

void Replace(char *&field, const String &text) {
    hn_free(field);
    field = Copy(text);
}

// The fields every login response has, in its own record.
template <class TResp>
void FillCommon(TResp &response, const LoginContextPtr &login, const HalynWeb::LoginConfigurationPtr &config) {
    Replace(response.account_handle, login->GetObjectHandle().GetValue());
    Replace(response.display_name, config->GetDisplayName());
    response.account_id = static_cast<int>(config->GetAccountId());
    Replace(response.uri, config->GetUri().GetUnencodedUri());
    Replace(response.encoded_uri_with_tag, login->GetRegistrationUri().GetFullUri());
}

}  // namespace

template <class TResp>
void Handlers::CompleteLogin(const AsyncResultPtr &result,
                             void (*fill)(TResp &, const LoginContextPtr &, const HalynWeb::LoginConfigurationPtr &)) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    LoginContextPtr login = DelegateOf<LoginContext>(this, command);
    if (login.IsNull()) return;
    HalynSystem::MethodResult<HalynWeb::LoginConfigurationPtr> ended = login->EndLogin(result);
    if (ended.Failed() || ended.GetValue().IsNull()) {
        FailCommand(command, static_cast<int>(ended.Failed() ? ended.GetError() : HalynSystem::kErrorNoReason), "");
        return;
    }
    TResp &response = ResponseOf<TResp>(command);
    FillCommon(response, login, ended.GetValue());
    if (fill) fill(response, login, ended.GetValue());
    response.base.status_code = 200;
    PassCommand(command, "OK");
}

void Handlers::OnLoginContextLoginCompleted(const AsyncResultPtr &result) {
    CompleteLogin<hn_resp_account_login>(
        result, [](hn_resp_account_login &r, const LoginContextPtr &, const HalynWeb::LoginConfigurationPtr &c) {
            Replace(r.buddy_list_uri, c->GetBuddyListUri());
        });
}

void Handlers::OnLoginContextAuthTokenLoginCompleted(const AsyncResultPtr &result) {
    CompleteLogin<hn_resp_account_authtoken_login>(
        result,
        [](hn_resp_account_authtoken_login &r, const LoginContextPtr &, const HalynWeb::LoginConfigurationPtr &c) {
            Replace(r.buddy_list_uri, c->GetBuddyListUri());
            Replace(r.user_name, c->GetUri().GetUnencodedUsername());
        });
}

void Handlers::OnLoginContextAnonymousLoginCompleted(const AsyncResultPtr &result) {
    CompleteLogin<hn_resp_account_anonymous_login>(result, nullptr);
}

void Handlers::AccountLogout(const CommandPtr &command) {
    const hn_req_account_logout &r = RequestOf<hn_req_account_logout>(command);
    if (IsMissing(r.account_handle)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidAccountHandle);
        return;
    }
    if (TakenByRoute(command)) return;
    LoginContextPtr login(FindHandled(r.account_handle, kAccountHandleField.className));
    if (login.IsNull()) {
        FailCommand(command, HalynSystem::kResultTargetNotFound, HandlerTexts::kLogoutAccountNotFound);
        return;
    }
    VoidMethodResult out = login->Logout(false, 0);
    if (out.GetError() == HalynSystem::kErrorAlreadyLoggingOut) {
        FailCommand(command, static_cast<int>(out.GetError()), HandlerTexts::kLogoutUnderway);
        return;
    }
    if (out.Failed()) {
        FailCommand(command, out);
        return;
    }
    command->GetRespBase()->status_code = 200;
    PassCommand(command, "OK");
}

void Handlers::SetLoginProperties(const CommandPtr &command) {
    const hn_req_account_set_login_properties &r = RequestOf<hn_req_account_set_login_properties>(command);
    const int answerMode = StoredNumber(r.audio_session_answer_mode);
    Fault fault = FirstFault(
        [&] {
            return IsMissing(r.account_handle)
                       ? Fault{HalynSystem::kResultInvalidArgument, String(HandlerTexts::kInvalidAccountHandle)}
                       : kPass;
        },
        [&] { return AnswerModeFault(answerMode); },
        [&] { return FrequencyFault(r.participant_property_frequency); });
    if (fault.code) {
        FailCommand(command, fault.code, fault.text);
        return;
    }
    if (TakenByRoute(command)) return;
    LoginContextPtr login(ResolveHandle(this, command, r.account_handle, kAccountHandleField));
    if (login.IsNull()) return;
    VoidMethodResult set = login->SetLoginProperties(
        answerMode == mode_busy_answer,
        static_cast<HalynMedia::AudioEventFrequency>(CvtAudioEventFrequency(r.participant_property_frequency)));
    if (set.Failed()) {
        FailCommand(command, set);
        return;
    }
    PassCommand(command, "");
}

namespace {

hn_evt_buddy_and_group_list_changed *BuddyAndGroupList(const LoginContextPtr &login) {
    hn_evt_buddy_and_group_list_changed *event = nullptr;
    hn_evt_buddy_and_group_list_changed_create_internal(&event);
    if (!event) return nullptr;
    event->account_handle = Copy(login->GetObjectHandle().GetValue());
    const LoginContext::Buddies &buddies = login->GetBuddies();
    if (!buddies.empty()) {
        hn_buddy_list_create(static_cast<int>(buddies.size()), &event->buddies);
        int i = 0;
        for (const auto &entry : buddies) {
            hn_buddy *buddy = hn_buddy_create(&event->buddies[i++]);
            if (!buddy || entry.second.IsNull()) continue;
            buddy->buddy_uri = Copy(entry.second->GetUri().GetUnencodedUri());
            buddy->display_name = Copy(entry.second->GetDisplayName());
            buddy->parent_group_id = static_cast<int>(entry.second->GetGroupId());
            buddy->buddy_data = Copy(entry.second->GetBuddyData());
        }
        event->buddy_count = i;
    }
    const HalynSystem::Map<uint32_t, HalynWeb::BuddyGroupPtr> &groups = login->GetBuddyGroups();
    if (!groups.empty()) {
        hn_group_list_create(static_cast<int>(groups.size()), &event->groups);
        int i = 0;
        for (const auto &entry : groups) {
            hn_group *group = hn_group_create(&event->groups[i++]);
            if (!group || entry.second.IsNull()) continue;
            group->group_id = static_cast<int>(entry.second->GetGroupId());
            group->group_name = Copy(entry.second->GetName());
            group->group_data = Copy(entry.second->GetData());
        }
        event->group_count = i;
    }
    return event;
}

}  // namespace

void Handlers::OnLoginContextStateChanged(const Client::EventLoginStateChanged::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    hn_pool_flush_internal();
    hn_evt_account_login_state_change *event = nullptr;
    hn_evt_account_login_state_change_create_internal(&event);
    if (!event) return;
    const HalynClient::LoginState state = args.GetArgs()->GetState();
    event->account_handle = Copy(login->GetObjectHandle().GetValue());
    event->state = Cvt(state);
    event->request_id = Copy(login->GetCookie());
    event->vcookie = login->GetVCookie();
    SetStatus(args.GetArgs(), event);
    if (args.GetArgs()->GetStatusCode() == 0) {
        const bool settled = state == HalynClient::LoginStateLoggedOut || state == HalynClient::LoginStateLoggedIn;
        event->status_code = settled ? 200 : 0;
        Replace(event->status_string, String(settled ? "OK" : ""));
    } else {
        // The translation's text only: a code it passes comes without one.
        String text;
        TranslateErrorCodes(static_cast<int>(args.GetArgs()->GetStatusCode()), text);
        Replace(event->status_string, text);
    }
    const std::string key = login->GetObjectHandle().GetValue().c_str();
    auto created = m_loginCreatedMs.find(key);
    const uint64_t now = ApmNowMs();
    const int64_t since =
        created != m_loginCreatedMs.end() && now > created->second ? static_cast<int64_t>(now - created->second) : 0;
    RecordRow(LoginStateName(event->state).c_str(), event->status_code, event->status_string, since);
    if (state == HalynClient::LoginStateLoggedOut) m_loginCreatedMs.erase(key);
    PostEvent(event, false);
    if (state == HalynClient::LoginStateLoggedIn && login->GetPresenceMode().presencePersistence) {
        hn_evt_buddy_and_group_list_changed *list = BuddyAndGroupList(login);
        PostEvent(list, true);
    }
}

void Handlers::BindToEvents(const LoginContextPtr &login, bool add) {
    if (login.IsNull()) return;
    // The login-state change comes through the connector. The buddy,
    // presence and message translators join here with their handlers.
    login->_EventAfterSessionGroupAdded().UpdateEventListener(&Handlers::OnLoginContextSessionGroupAdded, this, add);
    login->_EventBeforeSessionGroupRemoved().UpdateEventListener(&Handlers::OnLoginContextSessionGroupRemoved, this,
                                                                 add);
    login->_EventParticipantAdded().UpdateEventListener(&Handlers::OnParticipantAdded, this, add);
    BindToAccountEvents(login, add);
}

HN_ENTRY(account_login, AccountLogin)
HN_ENTRY(account_authtoken_login, AccountAuthTokenLogin)
HN_ENTRY(account_anonymous_login, AccountAnonymousLogin)
HN_ENTRY(account_logout, AccountLogout)
HN_ENTRY(account_set_login_properties, SetLoginProperties)

}  // namespace HalynApi
