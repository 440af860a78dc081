/* Channels: moderation. */
#ifndef HALYN_HN_API_CHANNEL_H
#define HALYN_HN_API_CHANNEL_H

#include <stdbool.h>
#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_api_session.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* The three twin types: the flag (mute_level, ban_level) picks the action,
 * nonzero the primary ("Channel.MuteUser.1"), 0 its twin
 * ("Channel.UnMuteUser.1"); it has no element of its own. */
typedef struct hn_req_channel_mute_user {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    char *participant_uri;
    int mute_level; /* 1 mute, 0 unmute */
    hn_mute_scope scope;
    char *access_token; /* secret; [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_channel_mute_user;
typedef struct hn_resp_channel_mute_user {
    hn_resp_base base;
} hn_resp_channel_mute_user;

typedef struct hn_req_channel_ban_user {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    char *participant_uri;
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

typedef struct hn_req_channel_mute_all_users {
    hn_req_base base;
    char *account_handle;
    char *channel_name;
    char *channel_uri;
    int mute_level; /* 1 mute, 0 unmute */
    hn_mute_scope scope;
    char *access_token; /* secret; [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_channel_mute_all_users;
typedef struct hn_resp_channel_mute_all_users {
    hn_resp_base base;
} hn_resp_channel_mute_all_users;

/* ---- functions ---- */
HN_EXPORT void hn_req_channel_mute_user_create(hn_req_channel_mute_user **req);
HN_EXPORT void hn_req_channel_ban_user_create(hn_req_channel_ban_user **req);
HN_EXPORT void hn_req_channel_get_banned_users_create(hn_req_channel_get_banned_users **req);
HN_EXPORT void hn_req_channel_kick_user_create(hn_req_channel_kick_user **req);
HN_EXPORT void hn_req_channel_mute_all_users_create(hn_req_channel_mute_all_users **req);
HN_EXPORT void hn_req_channel_set_lock_mode_create(hn_req_channel_set_lock_mode **req);
HN_EXPORT bool hn_resp_channel_mute_user_free(hn_resp_channel_mute_user *resp);
HN_EXPORT bool hn_resp_channel_ban_user_free(hn_resp_channel_ban_user *resp);
HN_EXPORT bool hn_resp_channel_get_banned_users_free(hn_resp_channel_get_banned_users *resp);
HN_EXPORT bool hn_resp_channel_kick_user_free(hn_resp_channel_kick_user *resp);
HN_EXPORT bool hn_resp_channel_mute_all_users_free(hn_resp_channel_mute_all_users *resp);
HN_EXPORT bool hn_resp_channel_set_lock_mode_free(hn_resp_channel_set_lock_mode *resp);

HN_EXTERN_C_END

#endif
