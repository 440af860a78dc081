/* Channels: moderation, administration, favourites, search and lists. */
#ifndef HALYN_HN_API_CHANNEL_H
#define HALYN_HN_API_CHANNEL_H

#include <stdbool.h>
#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_api_session.h"
#include "hn_export.h"

/* Request and response structs for channel operations: moderation, upkeep of channels, favourites,
   search, moderators, access lists and participant lists. Each operation is a pair: a request that
   starts with hn_req_base and a response that starts with hn_resp_base. A caller obtains the
   request from its _create function, fills in the fields, and ends by giving the response to the
   matching _free function. Lists in responses are arrays of entity record pointers with a count
   beside them. Values in square brackets are creation defaults. */
HN_EXTERN_C_BEGIN

/* The three twin types: the flag (mute_level, ban_level) picks the action,
 * nonzero the primary ("Channel.MuteUser.1"), 0 its twin
 * ("Channel.UnMuteUser.1"); it has no element of its own. */
typedef struct hn_req_channel_mute_user {
    /* Keep base as the first member here and in the other pairs: C lets a pointer to a struct be
       converted to a pointer to its first member, and a field placed ahead of it would break that. */
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    char *participant_uri;
    int mute_level; /* 1 mute, 0 unmute */
    hn_mute_scope scope;
    char *access_token; /* secret; [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_channel_mute_user;
/* No fields of its own, so the outcome can only be read from base. It still has its own type, so
   the compiler can reject a response passed to another operation's free function. */
typedef struct hn_resp_channel_mute_user {
    hn_resp_base base;
} hn_resp_channel_mute_user;

typedef struct hn_req_channel_ban_user {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    char *participant_uri;
    /* By the twin rule any nonzero value selects the ban, so 2 acts like 1. A value left at 0
       selects the unban, so set this field explicitly. */
    int ban_level; /* 1 ban, 0 unban */
} hn_req_channel_ban_user;
typedef struct hn_resp_channel_ban_user {
    hn_resp_base base;
} hn_resp_channel_ban_user;

/* The banned users of a channel (type 58). */
typedef struct hn_req_channel_get_banned_users {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
} hn_req_channel_get_banned_users;
typedef struct hn_resp_channel_get_banned_users {
    hn_resp_base base;
    /* Number of slots in banned_users. hn_participant_list_create allocates nothing for a count of
       0, so test the count before touching the array. */
    int banned_user_count;
    hn_participant **banned_users; /* of the six fields carried */
} hn_resp_channel_get_banned_users;

/* Remove a participant from a channel (type 59). */
typedef struct hn_req_channel_kick_user {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    char *participant_uri;
    char *access_token; /* secret */
} hn_req_channel_kick_user;
typedef struct hn_resp_channel_kick_user {
    hn_resp_base base;
} hn_resp_channel_kick_user;

/* Lock or unlock a channel (type 116). */
typedef struct hn_req_channel_set_lock_mode {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    int lock_mode; /* 0 unlock ("Unlock"), 1 lock ("Lock") */
} hn_req_channel_set_lock_mode;
typedef struct hn_resp_channel_set_lock_mode {
    hn_resp_base base;
} hn_resp_channel_set_lock_mode;

/* The single-user mute request without participant_uri: it addresses the channel as a whole. */
typedef struct hn_req_channel_mute_all_users {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    /* The flag also decides the direction for everyone: 0 selects the unmute action, not "no
       change". */
    int mute_level; /* 1 mute, 0 unmute */
    hn_mute_scope scope;
    char *access_token; /* secret; [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_channel_mute_all_users;
typedef struct hn_resp_channel_mute_all_users {
    hn_resp_base base;
} hn_resp_channel_mute_all_users;

/* ---- functions ---- */
HN_EXPORT void hn_req_channel_mute_user_create(hn_req_channel_mute_user **req);
/* The functions take the address of the caller's pointer because the new request is handed back
   through it. */
HN_EXPORT void hn_req_channel_ban_user_create(hn_req_channel_ban_user **req);
HN_EXPORT void hn_req_channel_get_banned_users_create(hn_req_channel_get_banned_users **req);
HN_EXPORT void hn_req_channel_kick_user_create(hn_req_channel_kick_user **req);
HN_EXPORT void hn_req_channel_mute_all_users_create(hn_req_channel_mute_all_users **req);
HN_EXPORT void hn_req_channel_set_lock_mode_create(hn_req_channel_set_lock_mode **req);
HN_EXPORT bool hn_resp_channel_mute_user_free(hn_resp_channel_mute_user *resp);
HN_EXPORT bool hn_resp_channel_ban_user_free(hn_resp_channel_ban_user *resp);
/* The banned user records and their texts belong to the response. Copy whatever must outlive this
   call. */
HN_EXPORT bool hn_resp_channel_get_banned_users_free(hn_resp_channel_get_banned_users *resp);
HN_EXPORT bool hn_resp_channel_kick_user_free(hn_resp_channel_kick_user *resp);
HN_EXPORT bool hn_resp_channel_mute_all_users_free(hn_resp_channel_mute_all_users *resp);
HN_EXPORT bool hn_resp_channel_set_lock_mode_free(hn_resp_channel_set_lock_mode *resp);

/* ---- channel create, update, delete, information and owner (types 34 to 36, 47, 125) ---- */

/* 0 "channel", 2 "positional"; other values have no word. */
typedef enum hn_channel_type { channel_type_normal = 0, channel_type_positional = 2 } hn_channel_type;

/* Negative distances and gains leave the service's defaults. */
typedef struct hn_req_account_channel_create {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_description;
    /* The enum skips 1, so a loop or table over channel types must not assume consecutive values. */
    hn_channel_type channel_type;
    int is_persistent;        /* bool */
    int is_protected;         /* bool */
    char *protected_password; /* secret */
    int capacity;
    int max_number_of_participants;
    /* The default is 1, not 0. A request zeroed by hand would carry channel_mode_none instead, one
       reason to start from the _create function. */
    hn_channel_mode channel_mode; /* [channel_mode_normal] */
    /* Only negative values mean "use the service's default", so 0 counts as a real setting. With
       max_range set to 50 and the other four left at their defaults, only the range departs from
       the service's choice. */
    int max_range;                /* [-1] */
    int clamping_dist;            /* [-1] */
    double roll_off;              /* [-1.0] */
    double max_gain;              /* [-1.0] */
    int dist_model;               /* [-1] */
    int encrypt_audio;
} hn_req_account_channel_create;
typedef struct hn_resp_account_channel_create {
    hn_resp_base base;
    /* The key to the new channel: the update, delete and change-owner requests below each take it
       as channel_uri. */
    char *channel_uri;
} hn_resp_account_channel_create;

/* NULL texts and -1 numbers leave the setting unchanged. */
typedef struct hn_req_account_channel_update {
    hn_req_base base;
    char *account_handle;
    /* Selects the channel; the fields after it are its new settings. There is no channel_type
       among them, so this request cannot turn a normal channel into a positional one. */
    char *channel_uri;
    char *channel_name;
    char *channel_description;
    /* Three states, not a bool: -1 unchanged, 0 off, 1 on. A plain truth test would take the
       untouched -1 for "on". */
    int is_persistent;              /* [-1] */
    int is_protected;               /* [-1] */
    char *protected_password;       /* secret */
    /* To change the capacity alone to 50, store 50 here and leave the other numbers at -1 and the
       setting texts NULL. */
    int capacity;                   /* [-1] */
    int max_number_of_participants; /* [-1] */
    hn_channel_mode channel_mode;
    int max_range;     /* [-1] */
    int clamping_dist; /* [-1] */
    double roll_off;   /* [-1.0] */
    double max_gain;   /* [-1.0] */
    int dist_model;    /* [-1] */
    int encrypt_audio; /* [-1] */
} hn_req_account_channel_update;
/* The changed channel is not returned; a get-info request is the way to read the resulting
   settings. */
typedef struct hn_resp_account_channel_update {
    hn_resp_base base;
} hn_resp_account_channel_update;

typedef struct hn_req_account_channel_delete {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
} hn_req_account_channel_delete;
typedef struct hn_resp_account_channel_delete {
    hn_resp_base base;
} hn_resp_account_channel_delete;

typedef struct hn_req_account_channel_get_info {
    hn_req_base base;
    char *account_handle;
    /* Named uri here, not channel_uri as in the neighbouring requests, so code that is copied or
       generated across these types must allow for it. */
    char *uri;
} hn_req_account_channel_get_info;
typedef struct hn_resp_account_channel_get_info {
    hn_resp_base base;
    /* Test for NULL before reading. Negative distances and gains in the record mean "not set", and
       in an update request they mean "unchanged", so those numbers can be carried over as they
       are. Texts belong to this record, so give another request its own copies. */
    hn_channel *channel; /* owned, or NULL */
} hn_resp_account_channel_get_info;

typedef struct hn_req_account_channel_change_owner {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    char *new_owner_uri;
} hn_req_account_channel_change_owner;
typedef struct hn_resp_account_channel_change_owner {
    hn_resp_base base;
} hn_resp_account_channel_change_owner;

/* The doubled word is intended: the first "create" is the operation on a channel, the second is
   the constructor of the request. */
HN_EXPORT void hn_req_account_channel_create_create(hn_req_account_channel_create **req);
HN_EXPORT void hn_req_account_channel_update_create(hn_req_account_channel_update **req);
HN_EXPORT void hn_req_account_channel_delete_create(hn_req_account_channel_delete **req);
HN_EXPORT void hn_req_account_channel_get_info_create(hn_req_account_channel_get_info **req);
HN_EXPORT void hn_req_account_channel_change_owner_create(hn_req_account_channel_change_owner **req);
HN_EXPORT bool hn_resp_account_channel_create_free(hn_resp_account_channel_create *resp);
HN_EXPORT bool hn_resp_account_channel_update_free(hn_resp_account_channel_update *resp);
HN_EXPORT bool hn_resp_account_channel_delete_free(hn_resp_account_channel_delete *resp);
/* Since the response owns its channel, do not also pass that channel to hn_channel_free. */
HN_EXPORT bool hn_resp_account_channel_get_info_free(hn_resp_account_channel_get_info *resp);
HN_EXPORT bool hn_resp_account_channel_change_owner_free(hn_resp_account_channel_change_owner *resp);

/* ---- channel favorites (types 42 to 46) ---- */

typedef struct hn_req_account_channel_favorites_get_list {
    hn_req_base base;
    char *account_handle;
} hn_req_account_channel_favorites_get_list;
typedef struct hn_resp_account_channel_favorites_get_list {
    hn_resp_base base;
    /* Bounds favorite_groups only; favorite_count bounds favorites. The two lists differ in
       length, so swapping the counts can read past an array. */
    int favorite_group_count;
    int favorite_count;
    hn_channel_favorite_group **favorite_groups;
    /* A flat list: the group records hold no favourites. Match favorite_group_id instead, so a
       favourite with group id 7 goes with the record in favorite_groups whose id is 7. */
    hn_channel_favorite **favorites;
} hn_resp_account_channel_favorites_get_list;

typedef struct hn_req_account_channel_favorite_set {
    hn_req_base base;
    char *account_handle;
    int channel_favorite_id;
    char *channel_favorite_label;
    char *channel_favorite_uri;
    char *channel_favorite_data;
    /* Starts at -1, not 0, so a request zeroed by hand differs from a created one. */
    int channel_favorite_group_id; /* [-1] */
} hn_req_account_channel_favorite_set;
typedef struct hn_resp_account_channel_favorite_set {
    hn_resp_base base;
    /* Keep this id: the delete request identifies a favourite by it and has no URI field. */
    int channel_favorite_id;
} hn_resp_account_channel_favorite_set;

typedef struct hn_req_account_channel_favorite_delete {
    hn_req_base base;
    char *account_handle;
    int channel_favorite_id;
} hn_req_account_channel_favorite_delete;
typedef struct hn_resp_account_channel_favorite_delete {
    hn_resp_base base;
} hn_resp_account_channel_favorite_delete;

typedef struct hn_req_account_channel_favorite_group_set {
    hn_req_base base;
    char *account_handle;
    int channel_favorite_group_id;
    char *channel_favorite_group_name;
    char *channel_favorite_group_data;
} hn_req_account_channel_favorite_group_set;
typedef struct hn_resp_account_channel_favorite_group_set {
    hn_resp_base base;
    /* The id to place in channel_favorite_group_id of a favourite-set request, so a new group has
       to be set before favourites can be filed under it. */
    int channel_favorite_group_id;
} hn_resp_account_channel_favorite_group_set;

typedef struct hn_req_account_channel_favorite_group_delete {
    hn_req_base base;
    char *account_handle;
    /* Favourite ids and group ids are both plain int, so the compiler will not notice one passed
       for the other. */
    int channel_favorite_group_id;
} hn_req_account_channel_favorite_group_delete;
typedef struct hn_resp_account_channel_favorite_group_delete {
    hn_resp_base base;
} hn_resp_account_channel_favorite_group_delete;

HN_EXPORT void hn_req_account_channel_favorites_get_list_create(hn_req_account_channel_favorites_get_list **req);
HN_EXPORT void hn_req_account_channel_favorite_set_create(hn_req_account_channel_favorite_set **req);
HN_EXPORT void hn_req_account_channel_favorite_delete_create(hn_req_account_channel_favorite_delete **req);
HN_EXPORT void hn_req_account_channel_favorite_group_set_create(hn_req_account_channel_favorite_group_set **req);
HN_EXPORT void hn_req_account_channel_favorite_group_delete_create(hn_req_account_channel_favorite_group_delete **req);
HN_EXPORT bool hn_resp_account_channel_favorites_get_list_free(hn_resp_account_channel_favorites_get_list *resp);
HN_EXPORT bool hn_resp_account_channel_favorite_set_free(hn_resp_account_channel_favorite_set *resp);
HN_EXPORT bool hn_resp_account_channel_favorite_delete_free(hn_resp_account_channel_favorite_delete *resp);
HN_EXPORT bool hn_resp_account_channel_favorite_group_set_free(hn_resp_account_channel_favorite_group_set *resp);
HN_EXPORT bool hn_resp_account_channel_favorite_group_delete_free(hn_resp_account_channel_favorite_group_delete *resp);

/* ---- channel search (type 48) ---- */

/* 0 "All", 1 "NonPositional", 2 "Positional". */
typedef enum hn_channel_search_type {
    /* Do not cast from hn_channel_type: positional is 2 in both enums, but channel_type_normal is
       0, which here means "All" and not "NonPositional". */
    channel_search_type_all = 0,
    channel_search_type_non_positional = 1,
    channel_search_type_positional = 2
} hn_channel_search_type;

typedef struct hn_req_account_channel_search {
    hn_req_base base;
    char *account_handle;
    int page_number; /* from 1 */
    /* Pages count from 1, so with a size of 25 page 3 follows the first (3 - 1) * 25 = 50 entries. */
    int page_size;
    char *name;
    char *description;
    int active;
    hn_channel_search_type type;
    int moderation_type; /* 0 "All", 1 "CurrentUser" */
    int begins_with;     /* bool */
} hn_req_account_channel_search;
typedef struct hn_resp_account_channel_search {
    hn_resp_base base;
    int page;
    int from;
    int to;
    /* Length of channels; loop on this and not on from and to. There is no overall total here,
       unlike in the participant list response. */
    int channel_count;
    hn_channel **channels;
} hn_resp_account_channel_search;

HN_EXPORT void hn_req_account_channel_search_create(hn_req_account_channel_search **req);
HN_EXPORT bool hn_resp_account_channel_search_free(hn_resp_account_channel_search *resp);

/* ---- channel moderators, access lists and participant lists (types 50 to 55, 126) ---- */

typedef struct hn_req_account_channel_add_moderator {
    hn_req_base base;
    char *account_handle;
    /* The URI comes before the name here, while the mute, ban and kick requests put the name
       first. Both are char pointers, so a positional initializer copied from those types would
       swap them silently. */
    char *channel_uri;
    char *channel_name;
    char *moderator_uri;
} hn_req_account_channel_add_moderator;
typedef struct hn_resp_account_channel_add_moderator {
    hn_resp_base base;
} hn_resp_account_channel_add_moderator;

typedef struct hn_req_account_channel_remove_moderator {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    char *channel_name;
    char *moderator_uri;
} hn_req_account_channel_remove_moderator;
typedef struct hn_resp_account_channel_remove_moderator {
    hn_resp_base base;
} hn_resp_account_channel_remove_moderator;

typedef struct hn_req_account_channel_get_moderators {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
} hn_req_account_channel_get_moderators;
typedef struct hn_resp_account_channel_get_moderators {
    hn_resp_base base;
    int moderator_count;
    /* Moderators use the general hn_participant record, so the same list functions serve them,
       banned users, access lists and participants. */
    hn_participant **moderators;
} hn_resp_account_channel_get_moderators;

typedef struct hn_req_account_channel_add_acl {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    /* The entry to add; channel_uri above is the channel whose list changes. Both are plain texts,
       so swapping them still compiles. */
    char *acl_uri;
} hn_req_account_channel_add_acl;
typedef struct hn_resp_account_channel_add_acl {
    hn_resp_base base;
} hn_resp_account_channel_add_acl;

typedef struct hn_req_account_channel_remove_acl {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    char *acl_uri;
} hn_req_account_channel_remove_acl;
typedef struct hn_resp_account_channel_remove_acl {
    hn_resp_base base;
} hn_resp_account_channel_remove_acl;

/* Has no page fields, in contrast to the participants request below. */
typedef struct hn_req_account_channel_get_acl {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
} hn_req_account_channel_get_acl;
typedef struct hn_resp_account_channel_get_acl {
    hn_resp_base base;
    int participant_count;
    hn_participant **participants;
} hn_resp_account_channel_get_acl;

typedef struct hn_req_account_channel_get_participants {
    hn_req_base base;
    char *account_handle;
    char *channel_uri;
    int page_number; /* from 1 */
    int page_size;
} hn_req_account_channel_get_participants;
typedef struct hn_resp_account_channel_get_participants {
    hn_resp_base base;
    /* The number of records held in participants, and the only safe loop limit; total is a
       separate figure and not the length of this array. */
    int participant_count;
    hn_participant **participants;
    int page;
    int from;
    int to;
    int total;
} hn_resp_account_channel_get_participants;

HN_EXPORT void hn_req_account_channel_add_moderator_create(hn_req_account_channel_add_moderator **req);
HN_EXPORT void hn_req_account_channel_remove_moderator_create(hn_req_account_channel_remove_moderator **req);
HN_EXPORT void hn_req_account_channel_get_moderators_create(hn_req_account_channel_get_moderators **req);
HN_EXPORT void hn_req_account_channel_add_acl_create(hn_req_account_channel_add_acl **req);
HN_EXPORT void hn_req_account_channel_remove_acl_create(hn_req_account_channel_remove_acl **req);
HN_EXPORT void hn_req_account_channel_get_acl_create(hn_req_account_channel_get_acl **req);
HN_EXPORT void hn_req_account_channel_get_participants_create(hn_req_account_channel_get_participants **req);
HN_EXPORT bool hn_resp_account_channel_add_moderator_free(hn_resp_account_channel_add_moderator *resp);
HN_EXPORT bool hn_resp_account_channel_remove_moderator_free(hn_resp_account_channel_remove_moderator *resp);
/* Like the access list and participant list versions below, this response carries an array, so
   pointers into it must not be used afterwards. */
HN_EXPORT bool hn_resp_account_channel_get_moderators_free(hn_resp_account_channel_get_moderators *resp);
HN_EXPORT bool hn_resp_account_channel_add_acl_free(hn_resp_account_channel_add_acl *resp);
HN_EXPORT bool hn_resp_account_channel_remove_acl_free(hn_resp_account_channel_remove_acl *resp);
HN_EXPORT bool hn_resp_account_channel_get_acl_free(hn_resp_account_channel_get_acl *resp);
HN_EXPORT bool hn_resp_account_channel_get_participants_free(hn_resp_account_channel_get_participants *resp);

/* Keep new declarations above this line, within the block opened at the top, so that C and C++
   callers agree on their linkage. */
HN_EXTERN_C_END

#endif
