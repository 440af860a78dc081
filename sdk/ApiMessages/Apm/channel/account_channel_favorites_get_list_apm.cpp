// The favorite channels and groups of the account (type 42).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_channel_favorites_get_list;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_channel_favorites_get_list;

constexpr ApmField kGroupFields[] = {
    APM_INT(hn_channel_favorite_group, favorite_group_id, "FavoriteGroupID", nullptr, Required, 0),
    APM_TEXT(hn_channel_favorite_group, favorite_group_name, "FavoriteGroupName", nullptr, Required, nullptr),
    APM_TEXT(hn_channel_favorite_group, favorite_group_data, "FavoriteGroupData", nullptr, Required, nullptr),
    APM_TEXT(hn_channel_favorite_group, favorite_group_modified, "FavoriteGroupModified", nullptr, Required, nullptr),
};
constexpr ApmRecordDesc kGroup{
    sizeof(hn_channel_favorite_group), kGroupFields, ApmCount(kGroupFields), nullptr, 0, nullptr};

#define FT(m, name, need, def) APM_TEXT(hn_channel_favorite, m, name, nullptr, need, def)
#define FI(m, name, need) APM_INT(hn_channel_favorite, m, name, nullptr, need, 0)
// The two flags are plain numbers here, not boolean words.
constexpr ApmField kFavoriteFields[] = {
    FI(favorite_id, "FavoriteID", Required),
    FI(favorite_group_id, "FavoriteGroupID", Required),
    FT(favorite_display_name, "FavoriteDisplayName", Required, nullptr),
    FT(favorite_data, "FavoriteData", Required, nullptr),
    FT(channel_uri, "ChannelURI", Required, nullptr),
    FT(channel_description, "ChannelDescription", Required, nullptr),
    FI(channel_limit, "ChannelLimit", Required),
    FI(channel_capacity, "ChannelCapacity", Required),
    FT(channel_modified, "ChannelModified", Required, nullptr),
    FT(channel_owner_user_name, "ChannelOwnerUserName", Required, nullptr),
    FT(channel_owner, "ChannelOwner", Optional, ""),
    FT(channel_owner_display_name, "ChannelOwnerDisplayName", Optional, ""),
    FI(channel_active_participants, "ChannelActiveParticipants", Optional),
    FI(channel_is_persistent, "ChannelIsPersistent", Required),
    FI(channel_is_protected, "ChannelIsProtected", Required),
    FI(channel_size, "ChannelSize", Required),
};
#undef FT
#undef FI
constexpr ApmRecordDesc kFavorite{
    sizeof(hn_channel_favorite), kFavoriteFields, ApmCount(kFavoriteFields), nullptr, 0, nullptr};

// Both containers are always written; a missing one reads as an empty list.
APM_LIST_HOOKS(kGroups, Resp, favorite_groups, favorite_group_count, "FavoriteGroups", "FavoriteGroup", true,
               "//Response/Results/FavoriteGroups/FavoriteGroup", nullptr, channel_favorite_group,
               hn_channel_favorite_group_list, kGroup);
APM_LIST_HOOKS(kFavorites, Resp, favorites, favorite_count, "Favorites", "Favorite", true,
               "//Response/Results/Favorites/Favorite", nullptr, channel_favorite, hn_channel_favorite_list, kFavorite);
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kGroups), APM_CUSTOM(kFavorites)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_favorites_get_list, kRequest)
APM_RESPONSE_TYPE(account_channel_favorites_get_list, kResponse, false)
