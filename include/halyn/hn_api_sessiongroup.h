/* Session group lifecycle (types 6 to 9): create a group for a logged-in
 * account, end it, add a session on a URI to it and remove one. */
#ifndef HALYN_HN_API_SESSIONGROUP_H
#define HALYN_HN_API_SESSIONGROUP_H

#include <stdbool.h>
#include "hn_api_base.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* How the password of a request is given. Words "ClearText" and
 * "SHA1UserName". */
typedef enum hn_password_hash_algorithm_t {
    password_hash_algorithm_cleartext = 0,
    password_hash_algorithm_sha1_username = 1
} hn_password_hash_algorithm_t;

/* Session group types: 0 normal ("Normal"), 1 playback ("Playback"). */
typedef struct hn_req_sessiongroup_create {
    hn_req_base base;
    char *account_handle;
    int type;                      /* [0] */
    int loop_mode_duration_seconds; /* [0] */
    char *capture_device_specifier;
    char *render_device_specifier;
    char *alias_username;
    char *sessiongroup_handle;     /* NULL lets the library choose */
} hn_req_sessiongroup_create;
typedef struct hn_resp_sessiongroup_create {
    hn_resp_base base;
    char *sessiongroup_handle;
} hn_resp_sessiongroup_create;

typedef struct hn_req_sessiongroup_terminate {
    hn_req_base base;
    char *sessiongroup_handle;
} hn_req_sessiongroup_terminate;
typedef struct hn_resp_sessiongroup_terminate {
    hn_resp_base base;
} hn_resp_sessiongroup_terminate;

typedef struct hn_req_sessiongroup_add_session {
    hn_req_base base;
    char *sessiongroup_handle;
    char *uri;
    char *name;
    char *password;  /* secret */
    int connect_audio;
    hn_password_hash_algorithm_t password_hash_algorithm;
    int session_font_id;
    int connect_text;
    int jitter_compensation; /* ms, 0 to 150; not carried in XML */
    char *session_handle;    /* NULL lets the library choose */
    char *access_token;      /* secret; [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_sessiongroup_add_session;
typedef struct hn_resp_sessiongroup_add_session {
    hn_resp_base base;
    char *session_handle;
} hn_resp_sessiongroup_add_session;

typedef struct hn_req_sessiongroup_remove_session {
    hn_req_base base;
    char *session_handle;
    char *sessiongroup_handle;
} hn_req_sessiongroup_remove_session;
typedef struct hn_resp_sessiongroup_remove_session {
    hn_resp_base base;
} hn_resp_sessiongroup_remove_session;

/* Register the type (handler, record classes, XML forms), then store a new
 * request with its creation defaults in *req (NULL when it cannot be made). */
HN_EXPORT void hn_req_sessiongroup_create_create(hn_req_sessiongroup_create **req);
HN_EXPORT void hn_req_sessiongroup_terminate_create(hn_req_sessiongroup_terminate **req);
HN_EXPORT void hn_req_sessiongroup_add_session_create(hn_req_sessiongroup_add_session **req);
HN_EXPORT void hn_req_sessiongroup_remove_session_create(hn_req_sessiongroup_remove_session **req);
/* Release a response together with its request; true when released. */
HN_EXPORT bool hn_resp_sessiongroup_create_free(hn_resp_sessiongroup_create *resp);
HN_EXPORT bool hn_resp_sessiongroup_terminate_free(hn_resp_sessiongroup_terminate *resp);
HN_EXPORT bool hn_resp_sessiongroup_add_session_free(hn_resp_sessiongroup_add_session *resp);
HN_EXPORT bool hn_resp_sessiongroup_remove_session_free(hn_resp_sessiongroup_remove_session *resp);

HN_EXTERN_C_END

#endif
