// Moderating a channel through the account: mute, ban, kick, mute all and
// lock; moderators, access list and owner; the member lists. Each is one
// web operation of the account.
#include "AccountCalls.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/RecordConversions.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynCore::SipUri;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;
typedef LoginContext::CallbackPtr CallbackPtr;
typedef LoginContext::StatePtr StatePtr;

namespace {

Refusal CheckMute(int muteLevel, const hn_mute_scope &scope) {
    if (!InRange(muteLevel, 1)) return Invalid(T::kInvalidMuteLevel);
    if (!InRange(StoredNumber(scope), 2)) return Invalid(T::kInvalidScope);
    return Refusal();
}

// After the mute checks the scope is one of the enumeration's values.
HalynCore::MuteScope ClientScope(const hn_mute_scope &scope) {
    return CvtMuteScope(static_cast<hn_mute_scope>(StoredNumber(scope)));
}

// The operations that take a channel and a second URI.
typedef LoginContext::BeginResult (LoginContext::*TwoUriBegin)(const SipUri &, const SipUri &, const CallbackPtr &,
                                                               const StatePtr &);

// channelFirst: the channel field is checked before the second URI.
void BeginTwoUris(Handlers *handler, const CommandPtr &command, const char *accountHandle, const char *channelText,
                  const char *userText, bool channelFirst, TwoUriBegin begin, AccountCompletion completion) {
    if (Refused(handler, command, CheckAccountHandle(accountHandle))) return;
    UriCheck channel, user;
    if (channelFirst) {
        channel = CheckedChannelUri(channelText);
        if (Refused(handler, command, channel)) return;
        user = CheckedSipUri(userText);
        if (Refused(handler, command, user)) return;
    } else {
        user = CheckedSipUri(userText);
        if (Refused(handler, command, user)) return;
        channel = CheckedChannelUri(channelText);
        if (Refused(handler, command, channel)) return;
    }
    BeginOnAccount(handler, command, accountHandle, completion,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return (account.*begin)(channel.uri, user.uri, callback, state);
                   });
}

typedef LoginContext::BeginResult (LoginContext::*ListBegin)(const SipUri &, const CallbackPtr &, const StatePtr &);

void BeginMemberList(Handlers *handler, const CommandPtr &command, const char *accountHandle, const char *channelText,
                     ListBegin begin, AccountCompletion completion) {
    if (Refused(handler, command, CheckAccountHandle(accountHandle))) return;
    UriCheck channel = CheckedChannelUri(channelText);
    if (Refused(handler, command, channel)) return;
    BeginOnAccount(handler, command, accountHandle, completion,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return (account.*begin)(channel.uri, callback, state);
                   });
}

// A page's entries into the response's list and count.
template <class TPagePtr>
void FillMembers(const TPagePtr &page, int &count, hn_participant **&list) {
    if (page.IsNull()) return;
    count = static_cast<int>(page->GetLeaves().size());
    list = CvtToParticipant(*page);
}

}  // namespace

void Handlers::ChannelMuteUser(const CommandPtr &command) {
    const hn_req_channel_mute_user &r = RequestOf<hn_req_channel_mute_user>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    UriCheck user = CheckedSipUri(r.participant_uri);
    if (Refused(this, command, user)) return;
    if (Refused(this, command, CheckMute(r.mute_level, r.scope))) return;
    String token = TextOrEmpty(r.access_token);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelMuteUserCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelMuteUser(ClientScope(r.scope), channel.uri, user.uri,
                                                           r.mute_level != 0, token, callback, state);
                   });
}

void Handlers::OnLoginContextChannelMuteUserCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelMuteUser);
}

void Handlers::ChannelBanUser(const CommandPtr &command) {
    const hn_req_channel_ban_user &r = RequestOf<hn_req_channel_ban_user>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    UriCheck user = CheckedSipUri(r.participant_uri);
    if (Refused(this, command, user)) return;
    if (Refused(this, command, InRange(r.ban_level, 1) ? Refusal() : Invalid(T::kInvalidBanLevel))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelBanUserCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelBanUser(channel.uri, user.uri, r.ban_level != 0, callback, state);
                   });
}

void Handlers::OnLoginContextChannelBanUserCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelBanUser);
}

void Handlers::ChannelKickUser(const CommandPtr &command) {
    const hn_req_channel_kick_user &r = RequestOf<hn_req_channel_kick_user>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    UriCheck user = CheckedSipUri(r.participant_uri);
    if (Refused(this, command, user)) return;
    String token = TextOrEmpty(r.access_token);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelKickUserCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelKickUser(channel.uri, user.uri, token, callback, state);
                   });
}

void Handlers::OnLoginContextChannelKickUserCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelKickUser);
}

void Handlers::ChannelMuteAllUsers(const CommandPtr &command) {
    const hn_req_channel_mute_all_users &r = RequestOf<hn_req_channel_mute_all_users>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    if (Refused(this, command, CheckMute(r.mute_level, r.scope))) return;
    String token = TextOrEmpty(r.access_token);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelMuteAllUsersCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelMuteAllUsers(ClientScope(r.scope), channel.uri, r.mute_level != 0,
                                                               token, callback, state);
                   });
}

void Handlers::OnLoginContextChannelMuteAllUsersCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelMuteAllUsers);
}

void Handlers::ChannelSetLockMode(const CommandPtr &command) {
    const hn_req_channel_set_lock_mode &r = RequestOf<hn_req_channel_set_lock_mode>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    if (!InRange(r.lock_mode, 1)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter("lock_mode", T::kReasonInvalid));
        return;
    }
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextSetChannelLockMode,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginSetChannelLockMode(channel.uri, r.lock_mode == 1, callback, state);
                   });
}

void Handlers::OnLoginContextSetChannelLockMode(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndSetChannelLockMode);
}

void Handlers::ChannelAddModerator(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_add_moderator>(command);
    BeginTwoUris(this, command, r.account_handle, r.channel_uri, r.moderator_uri, true,
                 &LoginContext::BeginChannelAddModerator, &Handlers::OnLoginContextChannelAddModeratorCompleted);
}

void Handlers::OnLoginContextChannelAddModeratorCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelAddModerator);
}

void Handlers::ChannelRemoveModerator(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_remove_moderator>(command);
    BeginTwoUris(this, command, r.account_handle, r.channel_uri, r.moderator_uri, true,
                 &LoginContext::BeginChannelRemoveModerator, &Handlers::OnLoginContextChannelRemoveModeratorCompleted);
}

void Handlers::OnLoginContextChannelRemoveModeratorCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelRemoveModerator);
}

void Handlers::ChannelAddAcl(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_add_acl>(command);
    BeginTwoUris(this, command, r.account_handle, r.channel_uri, r.acl_uri, false, &LoginContext::BeginChannelAddAcl,
                 &Handlers::OnLoginContextChannelAddAclCompleted);
}

void Handlers::OnLoginContextChannelAddAclCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelAddAcl);
}

void Handlers::ChannelRemoveAcl(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_remove_acl>(command);
    BeginTwoUris(this, command, r.account_handle, r.channel_uri, r.acl_uri, false, &LoginContext::BeginChannelRemoveAcl,
                 &Handlers::OnLoginContextChannelRemoveAclCompleted);
}

void Handlers::OnLoginContextChannelRemoveAclCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelRemoveAcl);
}

void Handlers::SetChannelOwner(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_change_owner>(command);
    BeginTwoUris(this, command, r.account_handle, r.channel_uri, r.new_owner_uri, true,
                 &LoginContext::BeginChangeChannelOwner, &Handlers::OnLoginContextSetChannelOwnerCompleted);
}

void Handlers::OnLoginContextSetChannelOwnerCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChangeChannelOwner);
}

void Handlers::ChannelGetModerators(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_get_moderators>(command);
    BeginMemberList(this, command, r.account_handle, r.channel_uri, &LoginContext::BeginChannelGetModerators,
                    &Handlers::OnLoginContextChannelGetModeratorsCompleted);
}

void Handlers::OnLoginContextChannelGetModeratorsCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelGetModerators,
                      [](const CommandPtr &command, const HalynWeb::ModeratorPagePtr &page) {
                          auto &response = ResponseOf<hn_resp_account_channel_get_moderators>(command);
                          FillMembers(page, response.moderator_count, response.moderators);
                      });
}

void Handlers::ChannelGetAcl(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_get_acl>(command);
    BeginMemberList(this, command, r.account_handle, r.channel_uri, &LoginContext::BeginChannelGetAcl,
                    &Handlers::OnLoginContextChannelGetAclCompleted);
}

void Handlers::OnLoginContextChannelGetAclCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelGetAcl,
                      [](const CommandPtr &command, const HalynWeb::AccountPagePtr &page) {
                          auto &response = ResponseOf<hn_resp_account_channel_get_acl>(command);
                          FillMembers(page, response.participant_count, response.participants);
                      });
}

void Handlers::ChannelGetBannedUsers(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_channel_get_banned_users>(command);
    BeginMemberList(this, command, r.account_handle, r.channel_uri, &LoginContext::BeginChannelGetBannedUsers,
                    &Handlers::OnLoginContextChannelGetBannedUsersCompleted);
}

void Handlers::OnLoginContextChannelGetBannedUsersCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelGetBannedUsers,
                      [](const CommandPtr &command, const HalynWeb::AccountPagePtr &page) {
                          auto &response = ResponseOf<hn_resp_channel_get_banned_users>(command);
                          FillMembers(page, response.banned_user_count, response.banned_users);
                      });
}

void Handlers::GetChannelParticipants(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_account_channel_get_participants>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck channel = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, channel)) return;
    if (r.page_number < 1) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter("page_number", T::kReasonPositive));
        return;
    }
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextGetChannelParticipantsCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelGetParticipants(channel.uri, static_cast<uint32_t>(r.page_number),
                                                                  static_cast<uint32_t>(r.page_size), callback,
                                                                  state);
                   });
}

void Handlers::OnLoginContextGetChannelParticipantsCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelGetParticipants,
                      [](const CommandPtr &command, const HalynWeb::ParticipantPagePtr &page) {
                          auto &response = ResponseOf<hn_resp_account_channel_get_participants>(command);
                          FillMembers(page, response.participant_count, response.participants);
                          if (page.IsNull()) return;
                          response.page = static_cast<int>(page->GetPage());
                          response.from = static_cast<int>(page->GetFrom());
                          response.to = static_cast<int>(page->GetTo());
                          response.total = static_cast<int>(page->GetTotal());
                      });
}

HN_ENTRY(channel_mute_user, ChannelMuteUser)
HN_ENTRY(channel_ban_user, ChannelBanUser)
HN_ENTRY(channel_kick_user, ChannelKickUser)
HN_ENTRY(channel_mute_all_users, ChannelMuteAllUsers)
HN_ENTRY(channel_set_lock_mode, ChannelSetLockMode)
HN_ENTRY(account_channel_add_moderator, ChannelAddModerator)
HN_ENTRY(account_channel_remove_moderator, ChannelRemoveModerator)
HN_ENTRY(account_channel_add_acl, ChannelAddAcl)
HN_ENTRY(account_channel_remove_acl, ChannelRemoveAcl)
HN_ENTRY(account_channel_change_owner, SetChannelOwner)
HN_ENTRY(account_channel_get_moderators, ChannelGetModerators)
HN_ENTRY(account_channel_get_acl, ChannelGetAcl)
HN_ENTRY(channel_get_banned_users, ChannelGetBannedUsers)
HN_ENTRY(account_channel_get_participants, GetChannelParticipants)

}  // namespace HalynApi
