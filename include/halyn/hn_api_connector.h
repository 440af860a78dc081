/* Connector create (type 1) and connector shutdown (type 2): the first and the
 * last request of every application. */
#ifndef HALYN_HN_API_CONNECTOR_H
#define HALYN_HN_API_CONNECTOR_H

#include <stdbool.h>

#include "hn_api_base.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

typedef enum hn_attempt_stun {
    attempt_stun_unspecified = 0,
    attempt_stun_on = 1,
    attempt_stun_off = 2
} hn_attempt_stun;

/* Only normal mode is served; the handler refuses legacy mode. */
typedef enum hn_connector_mode { connector_mode_normal = 0, connector_mode_legacy = 1 } hn_connector_mode;

/* How object handles are formed: durable for unique and heirarchical unique,
 * hierarchical for both heirarchical kinds. */
typedef enum hn_session_handle_type {
    session_handle_type_unique = 0,
    session_handle_type_legacy = 1,
    session_handle_type_heirarchical_numeric = 2,
    session_handle_type_heirarchical_unique = 3
} hn_session_handle_type;

/* Creation defaults in brackets; every text is owned and NULL at creation. */
typedef struct hn_req_connector_create {
    hn_req_base base;
    char *client_name;
    char *acct_mgmt_server;       /* http or https URL of the account service */
    int minimum_port;             /* [0] 0 leaves the media port range to the library */
    int maximum_port;             /* [0] */
    hn_attempt_stun attempt_stun; /* [0] */
    hn_connector_mode mode;       /* [0] */
    char *log_folder;
    char *log_filename_prefix;
    char *log_filename_suffix;
    int log_level; /* [0] */
    /* [1 when HALYN_HANDLE_TYPE_LEGACY is set, with any value; else 0] */
    hn_session_handle_type session_handle_type;
    char *application;
    int max_calls;                 /* [4] simultaneous calls, 2 to 10000 */
    int allow_cross_domain_logins; /* [1] */
    int default_codec;             /* [1] */
    char *user_agent_id;           /* at most three alphanumeric characters */
    char *media_probe_server;
    char *http_proxy_server;
    int http_proxy_server_port;            /* [0] */
    int enable_duplicate_participant_uris; /* [0] */
    char *connector_handle;                /* NULL lets the library choose */
    unsigned int configured_codecs;        /* [the configuration's codec mask] */
} hn_req_connector_create;

typedef struct hn_resp_connector_create {
    hn_resp_base base;
    char *connector_handle;
    char *version_id;
} hn_resp_connector_create;

typedef struct hn_req_connector_initiate_shutdown {
    hn_req_base base;
    char *connector_handle;
    char *reserved; /* owned; nothing sets or writes it */
} hn_req_connector_initiate_shutdown;

typedef struct hn_resp_connector_initiate_shutdown {
    hn_resp_base base;
    void *reserved; /* always NULL; never released */
} hn_resp_connector_initiate_shutdown;

/* Local microphone and speaker (types 61 to 64): value is the mute state
 * (1 mute, 0 unmute) or the volume (0 to 100). */
typedef struct hn_req_connector_mute_local_mic {
    hn_req_base base;
    char *connector_handle;
    int value;
} hn_req_connector_mute_local_mic;
typedef struct hn_req_connector_mute_local_speaker {
    hn_req_base base;
    char *connector_handle;
    int value;
} hn_req_connector_mute_local_speaker;
typedef struct hn_req_connector_set_local_mic_volume {
    hn_req_base base;
    char *connector_handle;
    int value;
} hn_req_connector_set_local_mic_volume;
typedef struct hn_req_connector_set_local_speaker_volume {
    hn_req_base base;
    char *connector_handle;
    int value;
} hn_req_connector_set_local_speaker_volume;
typedef struct hn_resp_connector_mute_local_mic {
    hn_resp_base base;
} hn_resp_connector_mute_local_mic;
typedef struct hn_resp_connector_mute_local_speaker {
    hn_resp_base base;
} hn_resp_connector_mute_local_speaker;
typedef struct hn_resp_connector_set_local_mic_volume {
    hn_resp_base base;
} hn_resp_connector_set_local_mic_volume;
typedef struct hn_resp_connector_set_local_speaker_volume {
    hn_resp_base base;
} hn_resp_connector_set_local_speaker_volume;
/* Report of both devices (type 65). */
typedef struct hn_req_connector_get_local_audio_info {
    hn_req_base base;
    char *connector_handle;
} hn_req_connector_get_local_audio_info;
typedef struct hn_resp_connector_get_local_audio_info {
    hn_resp_base base;
    int speaker_volume;
    int is_speaker_muted;
    int mic_volume;
    int is_mic_muted;
} hn_resp_connector_get_local_audio_info;
/* Register the type (handler, record classes, XML forms), then store a new
 * request with its creation defaults in *req (NULL when it cannot be made). */
HN_EXPORT void hn_req_connector_create_create(hn_req_connector_create **req);
HN_EXPORT void hn_req_connector_initiate_shutdown_create(hn_req_connector_initiate_shutdown **req);
HN_EXPORT void hn_req_connector_mute_local_mic_create(hn_req_connector_mute_local_mic **req);
HN_EXPORT void hn_req_connector_mute_local_speaker_create(hn_req_connector_mute_local_speaker **req);
HN_EXPORT void hn_req_connector_set_local_mic_volume_create(hn_req_connector_set_local_mic_volume **req);
HN_EXPORT void hn_req_connector_set_local_speaker_volume_create(hn_req_connector_set_local_speaker_volume **req);
HN_EXPORT void hn_req_connector_get_local_audio_info_create(hn_req_connector_get_local_audio_info **req);

/* Release a response together with its request; true when released. */
HN_EXPORT bool hn_resp_connector_create_free(hn_resp_connector_create *resp);
HN_EXPORT bool hn_resp_connector_initiate_shutdown_free(hn_resp_connector_initiate_shutdown *resp);
HN_EXPORT bool hn_resp_connector_mute_local_mic_free(hn_resp_connector_mute_local_mic *resp);
HN_EXPORT bool hn_resp_connector_mute_local_speaker_free(hn_resp_connector_mute_local_speaker *resp);
HN_EXPORT bool hn_resp_connector_set_local_mic_volume_free(hn_resp_connector_set_local_mic_volume *resp);
HN_EXPORT bool hn_resp_connector_set_local_speaker_volume_free(hn_resp_connector_set_local_speaker_volume *resp);
HN_EXPORT bool hn_resp_connector_get_local_audio_info_free(hn_resp_connector_get_local_audio_info *resp);

HN_EXTERN_C_END

#endif
