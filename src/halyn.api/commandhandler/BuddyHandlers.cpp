// The buddy list, the buddy groups, the account's own presence and the
// answers to watchers. Each checks its fields, then acts on the account's
// login context; the login context posts the buddy and group events itself.
#include <cstring>

#include "AccountRequests.h"
#include "HandlerTexts.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/RecordConversions.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynClient::LoginContextPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;

LoginContextPtr ResolvedAccount(CommandHandler *handler, const CommandPtr &command, const char *accountHandle,
                                bool routed) {
    if (routed && handler->TakenByRoute(command)) return LoginContextPtr();
    LoginContextPtr login(ResolveHandle(handler, command, accountHandle, kAccountHandleField));
    if (!login.IsNull()) command->SetDelegatedObject(login);
    return login;
}

namespace {

// A buddy or watcher URI: the syntax check with the parse and the byte
// check, failing with the field's own text.
Refusal CheckBuddyUri(const char *text, HalynCore::SipUri &uri) {
    UriCheck check = CheckedSipUri(text);
    if (check.Refused()) return Invalid(T::kInvalidBuddyUri);
    uri = check.uri;
    return Refusal();
}

const size_t kMaxBuddyMessageBytes = 256;

}  // namespace

void Handlers::BuddySet(const CommandPtr &command) {
    const hn_req_account_buddy_set &r = RequestOf<hn_req_account_buddy_set>(command);
    HalynCore::SipUri uri;
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused()) check = CheckBuddyUri(r.buddy_uri, uri);
    // The message is only checked: the service keeps none.
    if (!check.Refused() && r.message && std::strlen(r.message) > kMaxBuddyMessageBytes)
        check = Invalid(InvalidParameter("message", T::kReasonBuddyMessageLength));
    if (Refused(this, command, check)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextSetBuddyCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginSetBuddy(uri, TextOrEmpty(r.display_name), TextOrEmpty(r.buddy_data),
                                                    static_cast<uint32_t>(r.group_id), callback, state);
                   });
}

void Handlers::OnLoginContextSetBuddyCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndSetBuddy,
                      [](const CommandPtr &, const HalynClient::BuddyPtr &) {});
}

void Handlers::BuddyDelete(const CommandPtr &command) {
    const hn_req_account_buddy_delete &r = RequestOf<hn_req_account_buddy_delete>(command);
    HalynCore::SipUri uri;
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused()) check = CheckBuddyUri(r.buddy_uri, uri);
    if (Refused(this, command, check)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextDeleteBuddyCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginRemoveBuddy(uri, callback, state);
                   });
}

void Handlers::OnLoginContextDeleteBuddyCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndRemoveBuddy);
}

void Handlers::BuddyGroupSet(const CommandPtr &command) {
    const hn_req_account_buddygroup_set &r = RequestOf<hn_req_account_buddygroup_set>(command);
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused() && IsMissing(r.group_name))
        check = Invalid(InvalidParameter("group_name", T::kReasonCannotBeNull));
    if (Refused(this, command, check)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextSetBuddyGroupCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginSetBuddyGroup(static_cast<uint32_t>(r.group_id), TextOrEmpty(r.group_name),
                                                         TextOrEmpty(r.group_data), callback, state);
                   });
}

void Handlers::OnLoginContextSetBuddyGroupCompleted(const AsyncResultPtr &result) {
    // A new group's id is the one the service gave it.
    CompleteOnAccount(this, result, &LoginContext::EndSetBuddyGroup,
                      [](const CommandPtr &command, const HalynWeb::BuddyGroupPtr &group) {
                          if (!group.IsNull())
                              ResponseOf<hn_resp_account_buddygroup_set>(command).group_id =
                                  static_cast<int>(group->GetGroupId());
                      });
}

void Handlers::BuddyGroupDelete(const CommandPtr &command) {
    const hn_req_account_buddygroup_delete &r = RequestOf<hn_req_account_buddygroup_delete>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextDeleteBuddyGroupCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginRemoveBuddyGroup(static_cast<uint32_t>(r.group_id), callback, state);
                   });
}

void Handlers::OnLoginContextDeleteBuddyGroupCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndRemoveBuddyGroup);
}

void Handlers::ListBuddiesAndGroups(const CommandPtr &command) {
    const hn_req_account_list_buddies_and_groups &r = RequestOf<hn_req_account_list_buddies_and_groups>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextListBuddiesAndGroupsCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginListBuddiesAndGroups(callback, state);
                   });
}

void Handlers::OnLoginContextListBuddiesAndGroupsCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndListBuddiesAndGroups,
                      [](const CommandPtr &command, const HalynWeb::BuddyContainerPtr &lists) {
                          if (!lists.Get()) return;
                          hn_resp_account_list_buddies_and_groups &response =
                              ResponseOf<hn_resp_account_list_buddies_and_groups>(command);
                          // Empty lists stay NULL with count 0.
                          if (!lists->GetLeaves().empty()) {
                              response.buddies = Cvt(lists->GetLeaves());
                              response.buddy_count = response.buddies ? static_cast<int>(lists->GetLeaves().size()) : 0;
                          }
                          if (!lists->GetContainers().empty()) {
                              response.groups = Cvt(lists->GetContainers());
                              response.group_count =
                                  response.groups ? static_cast<int>(lists->GetContainers().size()) : 0;
                          }
                      });
}

void Handlers::SetPresence(const CommandPtr &command) {
    const hn_req_account_set_presence &r = RequestOf<hn_req_account_set_presence>(command);
    int presence = StoredNumber(r.presence);
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused() && (static_cast<uint32_t>(presence) < buddy_presence_online ||
                             static_cast<uint32_t>(presence) > buddy_presence_outtolunch))
        check = Invalid(T::kInvalidPresenceState);
    if (!check.Refused()) check = CheckHeaderText("alias_username", r.alias_username);
    if (!check.Refused()) check = CheckHeaderText("custom_message", r.custom_message);
    if (Refused(this, command, check)) return;
    LoginContextPtr login = ResolvedAccount(this, command, r.account_handle, true);
    if (login.IsNull()) return;
    HalynSystem::VoidMethodResult set =
        login->SetPresence(TextOrEmpty(r.alias_username), Cvt(static_cast<hn_buddy_presence_state>(presence)),
                           TextOrEmpty(r.custom_message));
    if (set.Failed()) {
        FailCommand(command, static_cast<int>(set.GetError()), "");
        return;
    }
    PassCommand(command, "");
}

void Handlers::SendSubscriptionReply(const CommandPtr &command) {
    const hn_req_account_send_subscription_reply &r = RequestOf<hn_req_account_send_subscription_reply>(command);
    int ruleType = StoredNumber(r.rule_type);
    HalynCore::SipUri uri;
    Refusal check = CheckAccountHandle(r.account_handle);
    if (!check.Refused() && IsMissing(r.subscription_handle)) check = Invalid(T::kInvalidSubscriptionHandle);
    if (!check.Refused()) check = CheckBuddyUri(r.buddy_uri, uri);
    if (!check.Refused() && !InRange(r.auto_accept, 1))
        check = Invalid(InvalidParameter("auto_accept", T::kReasonAutoAccept));
    if (!check.Refused() &&
        (static_cast<uint32_t>(ruleType) < rule_allow || static_cast<uint32_t>(ruleType) > rule_hide))
        check = Invalid(T::kInvalidRuleType);
    if (Refused(this, command, check)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextSendSubscriptionReplyCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginSendSubscriptionReply(String(r.subscription_handle), r.auto_accept != 0,
                                                                 Cvt(static_cast<hn_rule_type>(ruleType)), uri,
                                                                 callback, state);
                   });
}

void Handlers::OnLoginContextSendSubscriptionReplyCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndSendSubscriptionReply);
}

HN_ENTRY(account_buddy_set, BuddySet)
HN_ENTRY(account_buddy_delete, BuddyDelete)
HN_ENTRY(account_buddygroup_set, BuddyGroupSet)
HN_ENTRY(account_buddygroup_delete, BuddyGroupDelete)
HN_ENTRY(account_list_buddies_and_groups, ListBuddiesAndGroups)
HN_ENTRY(account_set_presence, SetPresence)
HN_ENTRY(account_send_subscription_reply, SendSubscriptionReply)

}  // namespace HalynApi
