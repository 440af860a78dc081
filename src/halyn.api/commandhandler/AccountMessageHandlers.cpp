// What an account sends outside every session (text messages, SMS,
// application data), its details at the service, and its local list of
// blocked users.
#include <cstdio>
#include <cstring>

#include "AccountRequests.h"
#include "HandlerTexts.h"
#include "halyn.api/RecordConversions.h"
#include "halyn.system/StringHelper.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynClient::LoginContextPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;

namespace {

// A content type: as a header text, and of the form type/subtype[;params].
Refusal CheckContentType(const char *name, const char *text) {
    Refusal r = CheckHeaderText(name, text);
    if (!r.Refused() && !IsContentType(text)) r = Invalid(InvalidParameter(name, T::kReasonContentType));
    return r;
}

const size_t kMaxSmsBytes = 160;

Refusal CheckSendMessage(const hn_req_account_send_message &r, HalynCore::SipUri &uri) {
    Refusal check = CheckAccountHandle(r.account_handle);
    if (check.Refused()) return check;
    UriCheck target = CheckedSipUri(r.uri);
    if (target.Refused()) return target;
    uri = target.uri;
    if (!IsMissing(r.message_header)) {
        check = CheckContentType("message_header", r.message_header);
        if (check.Refused()) return check;
    }
    return CheckHeaderText("alias_username", r.alias_username);
}

Refusal CheckSendSms(const hn_req_account_send_sms &r, HalynCore::SipUri &uri) {
    Refusal check = CheckAccountHandle(r.account_handle);
    if (check.Refused()) return check;
    UriCheck target = CheckedSipUri(r.recipient_uri);
    if (target.Refused()) return Invalid(T::kInvalidRecipient);
    uri = target.uri;
    if (IsMissing(r.content)) return Invalid(T::kInvalidContent);
    size_t length = std::strlen(r.content);
    if (length > kMaxSmsBytes) {
        char text[160];
        std::snprintf(text, sizeof text, T::kSmsTooLongFormat, static_cast<unsigned>(length),
                      static_cast<unsigned>(kMaxSmsBytes));
        return Invalid(text);
    }
    return Refusal();
}

Refusal CheckSendUserAppData(const hn_req_account_send_user_app_data &r, HalynCore::SipUri &uri) {
    Refusal check = CheckAccountHandle(r.account_handle);
    if (check.Refused()) return check;
    UriCheck target = CheckedSipUri(r.uri);
    if (target.Refused()) return target;
    uri = target.uri;
    if (IsMissing(r.content_type)) return Invalid(InvalidParameter("content_type", T::kReasonCannotBeEmpty));
    check = CheckContentType("content_type", r.content_type);
    if (check.Refused()) return check;
    if (!r.content) return Invalid(InvalidParameter("content", T::kReasonCannotBeNull));
    return Refusal();
}

}  // namespace

void Handlers::AccountSendMessage(const CommandPtr &command) {
    const hn_req_account_send_message &r = RequestOf<hn_req_account_send_message>(command);
    HalynCore::SipUri uri;
    if (Refused(this, command, CheckSendMessage(r, uri))) return;
    String contentType(IsMissing(r.message_header) ? "text/plain" : r.message_header);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnAccountSendMessageCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginSendTextMessage(uri, contentType, TextOrEmpty(r.message_body),
                                                           TextOrEmpty(r.alias_username), callback, state);
                   });
}

void Handlers::OnAccountSendMessageCompleted(const AsyncResultPtr &result) {
    CompleteTextMessage(this, result, &LoginContext::EndSendTextMessage);
}

void Handlers::SendSms(const CommandPtr &command) {
    const hn_req_account_send_sms &r = RequestOf<hn_req_account_send_sms>(command);
    HalynCore::SipUri uri;
    if (Refused(this, command, CheckSendSms(r, uri))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextSendSmsCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginSendSms(uri, String(r.content), callback, state);
                   });
}

void Handlers::OnLoginContextSendSmsCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndSendSms);
}

void Handlers::SendUserAppData(const CommandPtr &command) {
    const hn_req_account_send_user_app_data &r = RequestOf<hn_req_account_send_user_app_data>(command);
    HalynCore::SipUri uri;
    // Always carried out here: the route never takes it.
    if (Refused(this, command, CheckSendUserAppData(r, uri))) return;
    LoginContextPtr login = ResolvedAccount(this, command, r.account_handle, false);
    if (login.IsNull()) return;
    FailIfNotBegun(
        this, command,
        login->BeginSendUserAppData(uri, String(r.content_type), String(r.content),
                                    HalynSystem::Bind(this, &Handlers::OnSendUserAppDataCompleted), command));
}

void Handlers::OnSendUserAppDataCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndSendUserAppData);
}

void Handlers::GetAccount(const CommandPtr &command) {
    const hn_req_account_get_account &r = RequestOf<hn_req_account_get_account>(command);
    // The URI field is not read: always the handle's own account.
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextGetAccountCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginGetAccount(callback, state);
                   });
}

void Handlers::OnLoginContextGetAccountCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndGetAccount,
                      [](const CommandPtr &command, const HalynWeb::AccountPtr &account) {
                          if (!account.IsNull())
                              ResponseOf<hn_resp_account_get_account>(command).account = Cvt(*account);
                      });
}

void Handlers::UpdateAccount(const CommandPtr &command) {
    const hn_req_account_update_account &r = RequestOf<hn_req_account_update_account>(command);
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused() && !r.displayname) check = Invalid(T::kDisplayNameNull);
    if (Refused(this, command, check)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextUpdateAccountCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginUpdateAccount(String(r.displayname), callback, state);
                   });
}

void Handlers::OnLoginContextUpdateAccountCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndUpdateAccount);
}

void Handlers::AccountControlCommunications(const CommandPtr &command) {
    const hn_req_account_control_communications &r = RequestOf<hn_req_account_control_communications>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    LoginContextPtr login = ResolvedAccount(this, command, r.account_handle, true);
    if (login.IsNull()) return;
    // Every line must parse, whatever the operation: a bad list changes nothing.
    HalynCore::SipUriSet users;
    for (const String &line : HalynSystem::StringHelper::Split(TextOrEmpty(r.user_uris), "\n")) {
        HalynSystem::MethodResult<HalynCore::SipUri> parsed = HalynCore::SipUri::Parse(line);
        if (parsed.Failed()) {
            FailCommand(command, static_cast<int>(HalynSystem::kErrorNotSipUri), "");
            return;
        }
        users.insert(parsed.GetValue());
    }
    switch (StoredNumber(r.operation)) {
    case control_communications_operation_block:
        login->BlockUsers(users);
        break;
    case control_communications_operation_unblock:
        login->UnblockUsers(users);
        break;
    case control_communications_operation_list: {
        String list;
        for (const HalynCore::SipUri &user : login->GetBlockedUsers()) {
            if (!list.empty()) list += "\n";
            list += user.GetFullUri(false);
        }
        ResponseOf<hn_resp_account_control_communications>(command).blocked_uris = hn_strdup_internal(list.c_str());
        break;
    }
    case control_communications_operation_clear:
        login->ClearBlockedUsers();
        break;
    default:
        break;
    }
    PassCommand(command, "");
}

HN_ENTRY(account_send_message, AccountSendMessage)
HN_ENTRY(account_send_sms, SendSms)
HN_ENTRY(account_send_user_app_data, SendUserAppData)
HN_ENTRY(account_get_account, GetAccount)
HN_ENTRY(account_update_account, UpdateAccount)
HN_ENTRY(account_control_communications, AccountControlCommunications)

}  // namespace HalynApi
