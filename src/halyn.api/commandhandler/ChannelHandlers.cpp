// The account's channel directory: create, update and delete a channel, the
// favourite channels and their groups, one channel's information and a page
// of a search. Each is one web operation of the account.
#include "AccountCalls.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/RecordConversions.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Nullable;
using HalynSystem::String;
typedef LoginContext::CallbackPtr CallbackPtr;
typedef LoginContext::StatePtr StatePtr;

namespace {

// Modes and types as stored numbers, so that a value outside the
// enumeration is never loaded as one: unknown modes are normal, unknown
// types non-positional.
template <class TEnum>
HalynWeb::ChannelMode WebMode(const TEnum &field) {
    int mode = StoredNumber(field);
    return InRange(mode, channel_mode_auditorium) ? Cvt(static_cast<hn_channel_mode>(mode))
                                                  : HalynWeb::ChannelModeNormal;
}
HalynWeb::ChannelType WebType(const hn_channel_type &field) {
    return StoredNumber(field) == channel_type_positional ? HalynWeb::ChannelTypePositionalChannel
                                                          : HalynWeb::ChannelTypeNonPositionalChannel;
}

// The checks create and update share; update lets -1 (NULL for the name)
// stand for no change.
Refusal CheckChannelSettings(const char *name, int limit, int persistent, int isProtected,
                             const char *password, bool update) {
    if (update ? (name && !*name) : IsMissing(name)) return Invalid(T::kMissingName);
    if (limit < (update ? -1 : 0)) return Invalid(T::kMaxParticipants);
    auto flag = [update](int value) { return update ? value >= -1 && value <= 1 : InRange(value, 1); };
    if (!flag(persistent)) return Invalid(T::kInvalidPersistent);
    if (!flag(isProtected)) return Invalid(T::kInvalidProtected);
    if (isProtected == 1 && !password) return Invalid(T::kInvalidChannelPassword);
    return Refusal();
}

}  // namespace

void Handlers::ChannelCreate(const CommandPtr &command) {
    const hn_req_account_channel_create &r = RequestOf<hn_req_account_channel_create>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (Refused(this, command,
                CheckChannelSettings(r.channel_name, r.max_number_of_participants, r.is_persistent, r.is_protected,
                                     r.protected_password, false)))
        return;
    HalynWeb::ChannelPtr channel = HalynWeb::Channel::Create();
    channel->SetClampingDistance(r.clamping_dist);
    channel->SetDescription(TextOrEmpty(r.channel_description));
    channel->SetDistModel(r.dist_model);
    channel->SetEncryptAudio(r.encrypt_audio != 0);
    channel->SetLimit(r.max_number_of_participants);
    channel->SetMaxGain(r.max_gain);
    channel->SetMaxRange(r.max_range);
    channel->SetMode(WebMode(r.channel_mode));
    channel->SetName(String(r.channel_name));
    channel->SetPersistent(Nullable<bool>(r.is_persistent != 0));
    channel->SetProtected(r.is_protected == 1 && !IsMissing(r.protected_password));
    channel->SetRollOff(r.roll_off);
    channel->SetType(WebType(r.channel_type));
    // The password travels whenever the caller gave one, protected or not.
    Nullable<String> password = CvtString(r.protected_password);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextCreateChannelCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelCreate(channel, password, callback, state);
                   });
}

void Handlers::OnLoginContextCreateChannelCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelCreate,
                      [](const CommandPtr &command, const HalynCore::SipUri &uri) {
                          ResponseOf<hn_resp_account_channel_create>(command).channel_uri =
                              hn_strdup_internal(uri.GetUnencodedUri().c_str());
                      });
}

void Handlers::ChannelUpdate(const CommandPtr &command) {
    const hn_req_account_channel_update &r = RequestOf<hn_req_account_channel_update>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (Refused(this, command,
                CheckChannelSettings(r.channel_name, r.max_number_of_participants, r.is_persistent, r.is_protected,
                                     r.protected_password, true)))
        return;
    UriCheck uri = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, uri)) return;
    HalynWeb::ChannelPtr channel = HalynWeb::Channel::Create();
    channel->SetUri(uri.uri);
    // -1 reaches the web client, which sends nothing for it.
    channel->SetClampingDistance(r.clamping_dist);
    channel->SetDistModel(r.dist_model);
    channel->SetLimit(r.max_number_of_participants);
    channel->SetMaxGain(r.max_gain);
    channel->SetMaxRange(r.max_range);
    channel->SetRollOff(r.roll_off);
    if (r.channel_description) channel->SetDescription(String(r.channel_description));
    if (r.encrypt_audio >= 0) channel->SetEncryptAudio(r.encrypt_audio != 0);
    // Always sent: the preset 0 resets the channel to normal.
    channel->SetMode(WebMode(r.channel_mode));
    if (r.channel_name) channel->SetName(String(r.channel_name));
    if (r.is_persistent == 0 || r.is_persistent == 1) channel->SetPersistent(Nullable<bool>(r.is_persistent != 0));
    if (r.is_protected == 0 || r.is_protected == 1) channel->SetProtected(r.is_protected != 0);
    // Unprotecting sends the empty password; otherwise the caller's, if any.
    Nullable<String> password = r.is_protected == 0 ? Nullable<String>(String()) : CvtString(r.protected_password);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelUpdateCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelUpdate(channel, password, callback, state);
                   });
}

void Handlers::OnLoginContextChannelUpdateCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelUpdate);
}

void Handlers::ChannelDelete(const CommandPtr &command) {
    const hn_req_account_channel_delete &r = RequestOf<hn_req_account_channel_delete>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck uri = CheckedChannelUri(r.channel_uri);
    if (Refused(this, command, uri)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelDeleteCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelDelete(uri.uri, callback, state);
                   });
}

void Handlers::OnLoginContextChannelDeleteCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelDelete);
}

void Handlers::ChannelFavoritesGetList(const CommandPtr &command) {
    const hn_req_account_channel_favorites_get_list &r = RequestOf<hn_req_account_channel_favorites_get_list>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelFavoriteGetListCompleted,
                   [](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelFavoriteGetList(callback, state);
                   });
}

void Handlers::OnLoginContextChannelFavoriteGetListCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelFavoriteGetList,
                      [](const CommandPtr &command, const HalynWeb::FavoriteListPtr &list) {
                          if (list.IsNull()) return;
                          auto &response = ResponseOf<hn_resp_account_channel_favorites_get_list>(command);
                          // Both maps are keyed by id: ascending order.
                          response.favorite_count = static_cast<int>(list->GetLeaves().size());
                          response.favorites = Cvt(list->GetLeaves());
                          response.favorite_group_count = static_cast<int>(list->GetContainers().size());
                          response.favorite_groups = Cvt(list->GetContainers());
                      });
}

void Handlers::ChannelFavoriteSet(const CommandPtr &command) {
    const hn_req_account_channel_favorite_set &r = RequestOf<hn_req_account_channel_favorite_set>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (IsMissing(r.channel_favorite_uri)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("channel_favorite_uri", T::kReasonNonNull));
        return;
    }
    UriCheck uri = CheckedChannelUri(r.channel_favorite_uri);
    if (Refused(this, command, uri)) return;
    if (Refused(this, command, r.channel_favorite_group_id < -1 ? Invalid(T::kInvalidFavoriteGroupId) : Refusal()))
        return;
    if (Refused(this, command, r.channel_favorite_id < 0 ? Invalid(T::kInvalidFavoriteId) : Refusal())) return;
    Nullable<String> label = CvtString(r.channel_favorite_label);
    Nullable<String> data = CvtString(r.channel_favorite_data);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelFavoriteSetCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelFavoriteSet(r.channel_favorite_id, r.channel_favorite_group_id,
                                                              Nullable<HalynCore::SipUri>(uri.uri), label, data,
                                                              callback, state);
                   });
}

void Handlers::OnLoginContextChannelFavoriteSetCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelFavoriteSet, [](const CommandPtr &command, uint32_t id) {
        ResponseOf<hn_resp_account_channel_favorite_set>(command).channel_favorite_id = static_cast<int>(id);
    });
}

void Handlers::ChannelFavoriteDelete(const CommandPtr &command) {
    const hn_req_account_channel_favorite_delete &r = RequestOf<hn_req_account_channel_favorite_delete>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    uint32_t id = static_cast<uint32_t>(r.channel_favorite_id);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelFavoriteDeleteCompleted,
                   [id](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelFavoriteDelete(id, callback, state);
                   });
}

void Handlers::OnLoginContextChannelFavoriteDeleteCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelFavoriteDelete);
}

void Handlers::ChannelFavoriteGroupSet(const CommandPtr &command) {
    const hn_req_account_channel_favorite_group_set &r = RequestOf<hn_req_account_channel_favorite_group_set>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (IsMissing(r.channel_favorite_group_name)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("channel_favorite_group_name", T::kReasonNonNull));
        return;
    }
    HalynWeb::ChannelFavoriteGroupPtr group = HalynWeb::ChannelFavoriteGroup::Create();
    group->SetId(static_cast<uint32_t>(r.channel_favorite_group_id));
    group->SetName(String(r.channel_favorite_group_name));
    group->SetApplicationData(TextOrEmpty(r.channel_favorite_group_data));
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelFavoriteGroupSetCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelFavoriteGroupSet(group, callback, state);
                   });
}

void Handlers::OnLoginContextChannelFavoriteGroupSetCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelFavoriteGroupSet,
                      [](const CommandPtr &command, uint32_t id) {
                          ResponseOf<hn_resp_account_channel_favorite_group_set>(command).channel_favorite_group_id =
                              static_cast<int>(id);
                      });
}

void Handlers::ChannelFavoriteGroupDelete(const CommandPtr &command) {
    const hn_req_account_channel_favorite_group_delete &r =
        RequestOf<hn_req_account_channel_favorite_group_delete>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    uint32_t id = static_cast<uint32_t>(r.channel_favorite_group_id);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelFavoriteGroupDeleteCompleted,
                   [id](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelFavoriteGroupDelete(id, callback, state);
                   });
}

void Handlers::OnLoginContextChannelFavoriteGroupDeleteCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndChannelFavoriteGroupDelete);
}

void Handlers::ChannelGetInfo(const CommandPtr &command) {
    const hn_req_account_channel_get_info &r = RequestOf<hn_req_account_channel_get_info>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    UriCheck uri = CheckedChannelUri(r.uri);
    if (Refused(this, command, uri)) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelGetInfoCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelGetInfo(uri.uri, callback, state);
                   });
}

void Handlers::OnLoginContextChannelGetInfoCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelGetInfo,
                      [](const CommandPtr &command, const HalynWeb::ChannelPtr &channel) {
                          if (channel.IsNull()) return;
                          ResponseOf<hn_resp_account_channel_get_info>(command).channel = Cvt(*channel);
                      });
}

void Handlers::ChannelSearch(const CommandPtr &command) {
    const hn_req_account_channel_search &r = RequestOf<hn_req_account_channel_search>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (r.page_number < 1) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter("page_number", T::kReasonPositive));
        return;
    }
    if (!InRange(r.begins_with, 1)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter("begins_with", T::kReasonBoolean));
        return;
    }
    int type = StoredNumber(r.type);
    HalynWeb::ChannelSearchPositionalMatchType match =
        InRange(type, channel_search_type_positional) ? Cvt(static_cast<hn_channel_search_type>(type)) : 0;
    String name = TextOrEmpty(r.name);
    String description = TextOrEmpty(r.description);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextChannelSearchCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginChannelSearch(static_cast<uint32_t>(r.page_number),
                                                         static_cast<uint32_t>(r.page_size), name, description,
                                                         r.active == 1, match, callback, state);
                   });
}

void Handlers::OnLoginContextChannelSearchCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndChannelSearch,
                      [](const CommandPtr &command, const HalynWeb::ChannelPagePtr &page) {
                          if (page.IsNull()) return;
                          auto &response = ResponseOf<hn_resp_account_channel_search>(command);
                          response.page = static_cast<int>(page->GetPage());
                          response.from = static_cast<int>(page->GetFrom());
                          response.to = static_cast<int>(page->GetTo());
                          // Folders are not reported; channels keep the reply's order.
                          response.channel_count = static_cast<int>(page->GetLeaves().size());
                          response.channels = Cvt(*page);
                      });
}

HN_ENTRY(account_channel_create, ChannelCreate)
HN_ENTRY(account_channel_update, ChannelUpdate)
HN_ENTRY(account_channel_delete, ChannelDelete)
HN_ENTRY(account_channel_favorites_get_list, ChannelFavoritesGetList)
HN_ENTRY(account_channel_favorite_set, ChannelFavoriteSet)
HN_ENTRY(account_channel_favorite_delete, ChannelFavoriteDelete)
HN_ENTRY(account_channel_favorite_group_set, ChannelFavoriteGroupSet)
HN_ENTRY(account_channel_favorite_group_delete, ChannelFavoriteGroupDelete)
HN_ENTRY(account_channel_get_info, ChannelGetInfo)
HN_ENTRY(account_channel_search, ChannelSearch)

}  // namespace HalynApi
