/* Session groups: their lifecycle (types 6 to 9), focus and transmission,
 * the speaker position, audio injection and call statistics. */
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
    int type;                       /* [0] */
    int loop_mode_duration_seconds; /* [0] */
    char *capture_device_specifier;
    char *render_device_specifier;
    char *alias_username;
    char *sessiongroup_handle; /* NULL lets the library choose */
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
    char *password; /* secret */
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

/* ---- focus, transmission, position, injection, statistics ---- */

/* Put a session of a group in focus (type 10). */
typedef struct hn_req_sessiongroup_set_focus {
    hn_req_base base;
    char *session_handle;
    char *sessiongroup_handle;
} hn_req_sessiongroup_set_focus;
typedef struct hn_resp_sessiongroup_set_focus {
    hn_resp_base base;
} hn_resp_sessiongroup_set_focus;

/* Take a session of a group out of focus (type 11). */
typedef struct hn_req_sessiongroup_unset_focus {
    hn_req_base base;
    char *session_handle;
    char *sessiongroup_handle;
} hn_req_sessiongroup_unset_focus;
typedef struct hn_resp_sessiongroup_unset_focus {
    hn_resp_base base;
} hn_resp_sessiongroup_unset_focus;

/* Reset the focus of every session of a group (type 12). */
typedef struct hn_req_sessiongroup_reset_focus {
    hn_req_base base;
    char *sessiongroup_handle;
} hn_req_sessiongroup_reset_focus;
typedef struct hn_resp_sessiongroup_reset_focus {
    hn_resp_base base;
} hn_resp_sessiongroup_reset_focus;

/* Make one session the only one that transmits (type 13). */
typedef struct hn_req_sessiongroup_set_tx_session {
    hn_req_base base;
    char *session_handle;
    char *sessiongroup_handle;
} hn_req_sessiongroup_set_tx_session;
typedef struct hn_resp_sessiongroup_set_tx_session {
    hn_resp_base base;
} hn_resp_sessiongroup_set_tx_session;

/* Let every session of a group transmit (type 14). */
typedef struct hn_req_sessiongroup_set_tx_all_sessions {
    hn_req_base base;
    char *sessiongroup_handle;
} hn_req_sessiongroup_set_tx_all_sessions;
typedef struct hn_resp_sessiongroup_set_tx_all_sessions {
    hn_resp_base base;
} hn_resp_sessiongroup_set_tx_all_sessions;

/* Let no session of a group transmit (type 15). */
typedef struct hn_req_sessiongroup_set_tx_no_session {
    hn_req_base base;
    char *sessiongroup_handle;
} hn_req_sessiongroup_set_tx_no_session;
typedef struct hn_resp_sessiongroup_set_tx_no_session {
    hn_resp_base base;
} hn_resp_sessiongroup_set_tx_no_session;

/* Call statistics of a session group (type 133). */
typedef struct hn_req_sessiongroup_get_stats {
    hn_req_base base;
    char *sessiongroup_handle;
    int reset_stats; /* not carried in XML */
} hn_req_sessiongroup_get_stats;

/* Place the local speaker in the positional audio of a session (type 106). */
typedef struct hn_req_sessiongroup_set_session_3d_position {
    hn_req_base base;
    char *session_handle;
    char *sessiongroup_handle;
    double speaker_position[3];    /* X, Y, Z */
    double speaker_orientation[3]; /* not carried in XML */
} hn_req_sessiongroup_set_session_3d_position;
typedef struct hn_resp_sessiongroup_set_session_3d_position {
    hn_resp_base base;
} hn_resp_sessiongroup_set_session_3d_position;

/* Audio injection controls: 0 stop ("Stop"), 1 start ("Start"), 2 restart
 * ("Restart", handled as start). */
typedef struct hn_req_sessiongroup_control_audio_injection {
    hn_req_base base;
    int audio_injection_control_type;
    char *sessiongroup_handle;
    char *filename; /* read for start and restart only */
} hn_req_sessiongroup_control_audio_injection;
typedef struct hn_resp_sessiongroup_control_audio_injection {
    hn_resp_base base;
} hn_resp_sessiongroup_control_audio_injection;

/* The results are the call statistics block of hn_call_stats, member for
 * member. */
typedef struct hn_resp_sessiongroup_get_stats {
    hn_resp_base base;
    int insufficient_bandwidth;
    int min_bars;
    int max_bars;
    int current_bars;
    int packet_loss;
    int incoming_received;
    int incoming_expected;
    int incoming_packetloss;
    int incoming_out_of_time;
    int incoming_discarded;
    int outgoing_sent;
    int render_device_buffer_underflows;
    int render_device_buffer_overflows;
    int render_device_other_errors;
    char *call_id;
    int plc_on;
    int plc_synthetic_frames;
    char *codec_name;
    int codec_mode; /* 1 for codec type 1, 2 otherwise */
    double min_latency;
    double max_latency;
    int latency_measurement_count;
    double latency_sum;
    double last_latency;
    int latency_packets_lost;
    double r_factor;
    int latency_packets_sent;
    int latency_packets_dropped;
    int latency_packets_malformed;
    int latency_packets_negative_latency;
    double sample_interval_begin;
    double sample_interval_end;
    int capture_device_packets_consecutively_read_count[5];
    int current_opus_bit_rate;        /* -1 when no Opus encoder is active */
    int current_opus_complexity;      /* -1 when none is active */
    int current_opus_vbr_mode;        /* -1 when none is active */
    int current_opus_bandwidth;       /* -1 when none is active */
    int current_opus_max_packet_size; /* -1 when none is active */
} hn_resp_sessiongroup_get_stats;

HN_EXPORT void hn_req_sessiongroup_set_focus_create(hn_req_sessiongroup_set_focus **req);
HN_EXPORT void hn_req_sessiongroup_unset_focus_create(hn_req_sessiongroup_unset_focus **req);
HN_EXPORT void hn_req_sessiongroup_reset_focus_create(hn_req_sessiongroup_reset_focus **req);
HN_EXPORT void hn_req_sessiongroup_set_tx_session_create(hn_req_sessiongroup_set_tx_session **req);
HN_EXPORT void hn_req_sessiongroup_set_tx_all_sessions_create(hn_req_sessiongroup_set_tx_all_sessions **req);
HN_EXPORT void hn_req_sessiongroup_set_tx_no_session_create(hn_req_sessiongroup_set_tx_no_session **req);
HN_EXPORT void hn_req_sessiongroup_set_session_3d_position_create(hn_req_sessiongroup_set_session_3d_position **req);
HN_EXPORT void hn_req_sessiongroup_control_audio_injection_create(hn_req_sessiongroup_control_audio_injection **req);
HN_EXPORT void hn_req_sessiongroup_get_stats_create(hn_req_sessiongroup_get_stats **req);
HN_EXPORT bool hn_resp_sessiongroup_set_focus_free(hn_resp_sessiongroup_set_focus *resp);
HN_EXPORT bool hn_resp_sessiongroup_unset_focus_free(hn_resp_sessiongroup_unset_focus *resp);
HN_EXPORT bool hn_resp_sessiongroup_reset_focus_free(hn_resp_sessiongroup_reset_focus *resp);
HN_EXPORT bool hn_resp_sessiongroup_set_tx_session_free(hn_resp_sessiongroup_set_tx_session *resp);
HN_EXPORT bool hn_resp_sessiongroup_set_tx_all_sessions_free(hn_resp_sessiongroup_set_tx_all_sessions *resp);
HN_EXPORT bool hn_resp_sessiongroup_set_tx_no_session_free(hn_resp_sessiongroup_set_tx_no_session *resp);
HN_EXPORT bool hn_resp_sessiongroup_set_session_3d_position_free(hn_resp_sessiongroup_set_session_3d_position *resp);
HN_EXPORT bool hn_resp_sessiongroup_get_stats_free(hn_resp_sessiongroup_get_stats *resp);
/* An audio injection response is released with destroy_resp. */

HN_EXTERN_C_END

#endif
