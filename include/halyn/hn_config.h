/* The configuration record an application fills and hands to initialisation.
 * Its layout is binding: applications build it by field order and width
 * (536 bytes on x86-64, every pointer on an 8-byte boundary). */
#ifndef HALYN_HN_CONFIG_H
#define HALYN_HN_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

typedef void *(*hn_malloc_hook_t)(size_t size);
typedef void (*hn_free_hook_t)(void *ptr);
typedef void *(*hn_realloc_hook_t)(void *ptr, size_t size);
typedef void *(*hn_calloc_hook_t)(size_t count, size_t size);
typedef void *(*hn_memalign_hook_t)(size_t alignment, size_t size);
typedef void (*hn_memalign_free_hook_t)(void *ptr);

typedef void (*hn_log_callback_t)(void *cookie, int level, const char *source, const char *message);
typedef void (*hn_notification_callback_t)(void *cookie);

/* Audio hooks: called on the audio thread with the cookie, the session-group
 * handle and the session URI. */
typedef void (*hn_audio_unit_started_hook_t)(void *cookie, const char *session_group_handle, const char *session_uri);
typedef void (*hn_audio_unit_stopped_hook_t)(void *cookie, const char *session_group_handle, const char *session_uri);
typedef void (*hn_captured_audio_hook_t)(void *cookie, const char *session_group_handle, const char *session_uri,
                                         short *pcm_frames, int pcm_frame_count, int sample_rate, int channels);
typedef void (*hn_outgoing_audio_hook_t)(void *cookie, const char *session_group_handle, const char *session_uri,
                                         short *pcm_frames, int pcm_frame_count, int sample_rate, int channels,
                                         int is_speaking);
typedef void (*hn_incoming_audio_hook_t)(void *cookie, const char *session_group_handle, const char *session_uri,
                                         short *pcm_frames, int pcm_frame_count, int sample_rate, int channels,
                                         int is_silence);

/* Datagram hooks: kind 0 is an RTP datagram, kind 1 an RTCP datagram, kind 2 a
 * SIP datagram, kind 3 a keep-alive; the prefix and suffix memory belongs to
 * the application. */
typedef void (*hn_before_send_hook_t)(void *cookie, int kind, const void *data, int32_t length, void **prefix,
                                      int32_t *prefix_length, void **suffix, int32_t *suffix_length);
typedef void (*hn_after_send_hook_t)(void *cookie, int kind, const void *data, int32_t length, void *prefix,
                                     int32_t prefix_length, void *suffix, int32_t suffix_length, int send_result);

typedef struct hn_sdk_config {
    uint32_t version_1;         /* must be 1 */
    uint32_t version_2;         /* must be 1 */
    uint32_t processing_mode;   /* 1 to 2048; also the HTTP pool size. Default 1 */
    uint32_t range_word_1;      /* 1 to 50. Default 4 */
    uint32_t range_word_2;      /* 1 to 50. Default 4 */
    uint32_t spare_word_1;      /* Default 4 */
    uint32_t spare_word_2;      /* Default 0 */
    int32_t max_account_logins; /* concurrent logins of one account per connector. Default 1 */
    char user_agent_tag[3];     /* used only when all three are non-zero; not terminated */
    char reserved_1[261];
    hn_malloc_hook_t malloc_hook; /* set all four plain hooks or none */
    hn_free_hook_t free_hook;
    hn_realloc_hook_t realloc_hook;
    hn_calloc_hook_t calloc_hook;
    hn_memalign_hook_t memalign_hook; /* set both aligned hooks or neither */
    hn_memalign_free_hook_t memalign_free_hook;
    uint32_t pool_at_start; /* non-zero: set the pool allocator up during initialisation */
    char reserved_2[36];
    void *callback_cookie; /* first argument of every callback and hook below */
    hn_log_callback_t log_callback;
    hn_notification_callback_t notification_callback;
    int32_t log_callback_level;
    char reserved_3[4];
    uint32_t silent_capture;
    uint32_t advanced_levels;
    hn_audio_unit_started_hook_t audio_started_hook;
    hn_audio_unit_stopped_hook_t audio_stopped_hook;
    hn_captured_audio_hook_t captured_audio_hook;
    hn_outgoing_audio_hook_t outgoing_audio_hook;
    hn_incoming_audio_hook_t incoming_audio_hook;
    uint32_t capture_buffer_count; /* 20 ms frames. Default 2 */
    uint32_t render_buffer_count;  /* 20 ms frames. Default 4 */
    char reserved_4[4];
    uint32_t access_token_mode;
    uint32_t multiparty_text;
    uint32_t siren14_voiceless_drop; /* Default 1 */
    uint32_t codec_mask;             /* Default 39: PCMU, Siren7, Siren14, Opus */
    char reserved_5[4];
    hn_before_send_hook_t before_send_hook; /* set both datagram hooks or neither */
    hn_after_send_hook_t after_send_hook;
    uint32_t watch_network_changes;
    uint32_t os_proxy_enabled;
    uint32_t persistent_http_enabled;
    uint32_t preferred_sip_port;
    char reserved_6[8];
} hn_sdk_config;

HN_EXTERN_C_END

#endif
