/* The aux family: account administration on the account-management service,
 * connectivity tests, input and idle monitoring, audio devices, levels and
 * local audio tests. */
#ifndef HALYN_HN_API_AUX_H
#define HALYN_HN_API_AUX_H

#include <stdbool.h>
#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* ---- account administration (types 101 to 103, 105) ---- */

/* The administrator block and the password are secrets. */
typedef struct hn_req_aux_create_account {
    hn_req_base base;
    hn_generic_credentials credentials;
    char *username;
    char *password; /* secret */
    char *email;
    char *number;
    char *display_name;
    char *first_name;
    char *last_name;
    char *phone;
    char *lang;
    char *age;
    char *gender;
    char *time_zone;
    char *ext_profile;
    char *ext_id;
} hn_req_aux_create_account;
typedef struct hn_resp_aux_create_account {
    hn_resp_base base;
} hn_resp_aux_create_account;

typedef struct hn_req_aux_reactivate_account {
    hn_req_base base;
    hn_generic_credentials credentials;
    char *username;
} hn_req_aux_reactivate_account;
typedef struct hn_resp_aux_reactivate_account {
    hn_resp_base base;
} hn_resp_aux_reactivate_account;

typedef struct hn_req_aux_deactivate_account {
    hn_req_base base;
    hn_generic_credentials credentials;
    char *username;
} hn_req_aux_deactivate_account;
typedef struct hn_resp_aux_deactivate_account {
    hn_resp_base base;
} hn_resp_aux_deactivate_account;

typedef struct hn_req_aux_reset_password {
    hn_req_base base;
    char *user_uri;
    char *user_email;
    char *server_url;
} hn_req_aux_reset_password;
typedef struct hn_resp_aux_reset_password {
    hn_resp_base base;
} hn_resp_aux_reset_password;

HN_EXPORT void hn_req_aux_create_account_create(hn_req_aux_create_account **req);
HN_EXPORT void hn_req_aux_reactivate_account_create(hn_req_aux_reactivate_account **req);
HN_EXPORT void hn_req_aux_deactivate_account_create(hn_req_aux_deactivate_account **req);
HN_EXPORT void hn_req_aux_reset_password_create(hn_req_aux_reset_password **req);
HN_EXPORT bool hn_resp_aux_create_account_free(hn_resp_aux_create_account *resp);
HN_EXPORT bool hn_resp_aux_reactivate_account_free(hn_resp_aux_reactivate_account *resp);
HN_EXPORT bool hn_resp_aux_deactivate_account_free(hn_resp_aux_deactivate_account *resp);
HN_EXPORT bool hn_resp_aux_reset_password_free(hn_resp_aux_reset_password *resp);

/* ---- connectivity test (type 86) ---- */

typedef struct hn_req_aux_connectivity_info {
    hn_req_base base;
    char *well_known_ip;
    char *stun_server;
    char *echo_server;
    int echo_port; /* [50505] */
    int timeout;   /* [10000] */
    char *acct_mgmt_server;
} hn_req_aux_connectivity_info;
typedef struct hn_resp_aux_connectivity_info {
    hn_resp_base base;
    int test_result_count;
    hn_connectivity_test_result **test_results;
    char *well_known_ip;
    char *stun_server;
    char *echo_server;
    int echo_port;
    int timeout; /* ms */
    int first_sip_port;
    int second_sip_port;
    int rtp_port;
    int rtcp_port;
} hn_resp_aux_connectivity_info;

HN_EXPORT void hn_req_aux_connectivity_info_create(hn_req_aux_connectivity_info **req);
HN_EXPORT bool hn_resp_aux_connectivity_info_free(hn_resp_aux_connectivity_info *resp);

/* ---- key bindings, idle time-out and application state (types 99, 100, 135) ---- */

/* Only the first code_count (0 to 10) codes are in use; 0 removes the
 * binding called name. */
typedef struct hn_req_aux_global_monitor_keyboard_mouse {
    hn_req_base base;
    char *name;
    int code_count;
    int codes[10];
} hn_req_aux_global_monitor_keyboard_mouse;
typedef struct hn_resp_aux_global_monitor_keyboard_mouse {
    hn_resp_base base;
} hn_resp_aux_global_monitor_keyboard_mouse;

typedef struct hn_req_aux_set_idle_timeout {
    hn_req_base base;
    int seconds; /* [300] */
} hn_req_aux_set_idle_timeout;
typedef struct hn_resp_aux_set_idle_timeout {
    hn_resp_base base;
} hn_resp_aux_set_idle_timeout;

/* 0 "BeforeBackground", 1 "AfterForeground", 2 "PeriodicBackgroundIdle". */
typedef enum hn_application_state_notification_type {
    application_state_before_background = 0,
    application_state_after_foreground = 1,
    application_state_periodic_background_idle = 2
} hn_application_state_notification_type;

typedef struct hn_req_aux_notify_application_state_change {
    hn_req_base base;
    hn_application_state_notification_type application_state_notification_type; /* [2] */
} hn_req_aux_notify_application_state_change;
typedef struct hn_resp_aux_notify_application_state_change {
    hn_resp_base base;
} hn_resp_aux_notify_application_state_change;

HN_EXPORT void hn_req_aux_global_monitor_keyboard_mouse_create(hn_req_aux_global_monitor_keyboard_mouse **req);
HN_EXPORT void hn_req_aux_set_idle_timeout_create(hn_req_aux_set_idle_timeout **req);
HN_EXPORT void hn_req_aux_notify_application_state_change_create(hn_req_aux_notify_application_state_change **req);
HN_EXPORT bool hn_resp_aux_global_monitor_keyboard_mouse_free(hn_resp_aux_global_monitor_keyboard_mouse *resp);
HN_EXPORT bool hn_resp_aux_set_idle_timeout_free(hn_resp_aux_set_idle_timeout *resp);
/* An application state response is released with hn_destroy_message. */

/* ---- audio devices (types 87 to 90) ---- */

typedef struct hn_req_aux_get_render_devices {
    hn_req_base base;
} hn_req_aux_get_render_devices;
/* A single device that is NULL, or has no device text, is not written and
 * reads back as NULL. */
typedef struct hn_resp_aux_get_render_devices {
    hn_resp_base base;
    int render_device_count;
    hn_device **render_devices;
    hn_device *current_render_device;
    hn_device *effective_render_device;
    hn_device *default_render_device;
    hn_device *default_communication_render_device;
} hn_resp_aux_get_render_devices;

/* A device text, "Default System Device", "Default Communication Device" or
 * "No Device"; NULL or empty selects the system default. */
typedef struct hn_req_aux_set_render_device {
    hn_req_base base;
    char *render_device_specifier;
} hn_req_aux_set_render_device;
typedef struct hn_resp_aux_set_render_device {
    hn_resp_base base;
} hn_resp_aux_set_render_device;

typedef struct hn_req_aux_get_capture_devices {
    hn_req_base base;
} hn_req_aux_get_capture_devices;
/* A single device that is NULL, or has no device text, is not written and
 * reads back as NULL. */
typedef struct hn_resp_aux_get_capture_devices {
    hn_resp_base base;
    int capture_device_count;
    hn_device **capture_devices;
    hn_device *current_capture_device;
    hn_device *effective_capture_device;
    hn_device *default_capture_device;
    hn_device *default_communication_capture_device;
} hn_resp_aux_get_capture_devices;

/* A device text, "Default System Device", "Default Communication Device" or
 * "No Device"; NULL or empty selects the system default. */
typedef struct hn_req_aux_set_capture_device {
    hn_req_base base;
    char *capture_device_specifier;
} hn_req_aux_set_capture_device;
typedef struct hn_resp_aux_set_capture_device {
    hn_resp_base base;
} hn_resp_aux_set_capture_device;

HN_EXPORT void hn_req_aux_get_render_devices_create(hn_req_aux_get_render_devices **req);
HN_EXPORT void hn_req_aux_get_capture_devices_create(hn_req_aux_get_capture_devices **req);
HN_EXPORT void hn_req_aux_set_render_device_create(hn_req_aux_set_render_device **req);
HN_EXPORT void hn_req_aux_set_capture_device_create(hn_req_aux_set_capture_device **req);
HN_EXPORT bool hn_resp_aux_get_render_devices_free(hn_resp_aux_get_render_devices *resp);
HN_EXPORT bool hn_resp_aux_get_capture_devices_free(hn_resp_aux_get_capture_devices *resp);
HN_EXPORT bool hn_resp_aux_set_render_device_free(hn_resp_aux_set_render_device *resp);
HN_EXPORT bool hn_resp_aux_set_capture_device_free(hn_resp_aux_set_capture_device *resp);

/* ---- audio levels and voice activity detection (types 91 to 94, 120, 121) ---- */

/* The capture device volume (type 91). */
typedef struct hn_req_aux_get_mic_level {
    hn_req_base base;
} hn_req_aux_get_mic_level;
typedef struct hn_resp_aux_get_mic_level {
    hn_resp_base base;
    int level;
} hn_resp_aux_get_mic_level;

/* The render device volume (type 92). */
typedef struct hn_req_aux_get_speaker_level {
    hn_req_base base;
} hn_req_aux_get_speaker_level;
typedef struct hn_resp_aux_get_speaker_level {
    hn_resp_base base;
    int level;
} hn_resp_aux_get_speaker_level;

/* Set the capture device volume (type 93). */
typedef struct hn_req_aux_set_mic_level {
    hn_req_base base;
    int level;
} hn_req_aux_set_mic_level;
typedef struct hn_resp_aux_set_mic_level {
    hn_resp_base base;
} hn_resp_aux_set_mic_level;

/* Set the render device volume (type 94). */
typedef struct hn_req_aux_set_speaker_level {
    hn_req_base base;
    int level;
} hn_req_aux_set_speaker_level;
typedef struct hn_resp_aux_set_speaker_level {
    hn_resp_base base;
} hn_resp_aux_set_speaker_level;

/* Set the voice activity detection (type 120). */
typedef struct hn_req_aux_set_vad_properties {
    hn_req_base base;
    int vad_hangover;
    int vad_sensitivity;
    int vad_noise_floor;
    int vad_auto;
} hn_req_aux_set_vad_properties;
typedef struct hn_resp_aux_set_vad_properties {
    hn_resp_base base;
} hn_resp_aux_set_vad_properties;

/* The voice activity detection settings (type 121). */
typedef struct hn_req_aux_get_vad_properties {
    hn_req_base base;
} hn_req_aux_get_vad_properties;
typedef struct hn_resp_aux_get_vad_properties {
    hn_resp_base base;
    int vad_hangover;
    int vad_sensitivity;
    int vad_noise_floor;
    int vad_auto;
} hn_resp_aux_get_vad_properties;

HN_EXPORT void hn_req_aux_get_mic_level_create(hn_req_aux_get_mic_level **req);
HN_EXPORT void hn_req_aux_get_speaker_level_create(hn_req_aux_get_speaker_level **req);
HN_EXPORT void hn_req_aux_set_mic_level_create(hn_req_aux_set_mic_level **req);
HN_EXPORT void hn_req_aux_set_speaker_level_create(hn_req_aux_set_speaker_level **req);
HN_EXPORT void hn_req_aux_set_vad_properties_create(hn_req_aux_set_vad_properties **req);
HN_EXPORT void hn_req_aux_get_vad_properties_create(hn_req_aux_get_vad_properties **req);
HN_EXPORT bool hn_resp_aux_get_mic_level_free(hn_resp_aux_get_mic_level *resp);
HN_EXPORT bool hn_resp_aux_get_speaker_level_free(hn_resp_aux_get_speaker_level *resp);
HN_EXPORT bool hn_resp_aux_set_mic_level_free(hn_resp_aux_set_mic_level *resp);
HN_EXPORT bool hn_resp_aux_set_speaker_level_free(hn_resp_aux_set_speaker_level *resp);
HN_EXPORT bool hn_resp_aux_set_vad_properties_free(hn_resp_aux_set_vad_properties *resp);
HN_EXPORT bool hn_resp_aux_get_vad_properties_free(hn_resp_aux_get_vad_properties *resp);

/* ---- local audio tests (types 95 to 98, 109, 110, 117) ---- */

typedef struct hn_req_aux_render_audio_start {
    hn_req_base base;
    char *sound_file_path;
    int loop;       /* bool; read as 1 only for "true" */
    char *font_str; /* not carried in XML */
} hn_req_aux_render_audio_start;
typedef struct hn_resp_aux_render_audio_start {
    hn_resp_base base;
} hn_resp_aux_render_audio_start;

typedef struct hn_req_aux_render_audio_stop {
    hn_req_base base;
} hn_req_aux_render_audio_stop;
typedef struct hn_resp_aux_render_audio_stop {
    hn_resp_base base;
} hn_resp_aux_render_audio_stop;

typedef struct hn_req_aux_render_audio_modify {
    hn_req_base base;
    char *font_str;
} hn_req_aux_render_audio_modify;
typedef struct hn_resp_aux_render_audio_modify {
    hn_resp_base base;
} hn_resp_aux_render_audio_modify;

typedef struct hn_req_aux_capture_audio_start {
    hn_req_base base;
    int duration;              /* [-1]; unused */
    int loop_to_render_device; /* a number in XML */
} hn_req_aux_capture_audio_start;
typedef struct hn_resp_aux_capture_audio_start {
    hn_resp_base base;
} hn_resp_aux_capture_audio_start;

typedef struct hn_req_aux_capture_audio_stop {
    hn_req_base base;
} hn_req_aux_capture_audio_stop;
/* The recording, owned by the response (copy it with hn_copy_audioBuffer to
 * keep it); never carried in XML. The other four stay NULL. */
typedef struct hn_resp_aux_capture_audio_stop {
    hn_resp_base base;
    void *audio_buffer;
    void *reserved1;
    void *reserved2;
    void *reserved3;
    void *reserved4;
} hn_resp_aux_capture_audio_stop;

typedef struct hn_req_aux_start_buffer_capture {
    hn_req_base base;
} hn_req_aux_start_buffer_capture;
typedef struct hn_resp_aux_start_buffer_capture {
    hn_resp_base base;
} hn_resp_aux_start_buffer_capture;

typedef struct hn_req_aux_play_audio_buffer {
    hn_req_base base;
    char *account_handle;
    int template_font_id; /* [-1] */
    char *font_delta;
} hn_req_aux_play_audio_buffer;
typedef struct hn_resp_aux_play_audio_buffer {
    hn_resp_base base;
} hn_resp_aux_play_audio_buffer;

HN_EXPORT void hn_req_aux_render_audio_start_create(hn_req_aux_render_audio_start **req);
HN_EXPORT void hn_req_aux_render_audio_stop_create(hn_req_aux_render_audio_stop **req);
HN_EXPORT void hn_req_aux_render_audio_modify_create(hn_req_aux_render_audio_modify **req);
HN_EXPORT void hn_req_aux_capture_audio_start_create(hn_req_aux_capture_audio_start **req);
HN_EXPORT void hn_req_aux_capture_audio_stop_create(hn_req_aux_capture_audio_stop **req);
HN_EXPORT void hn_req_aux_start_buffer_capture_create(hn_req_aux_start_buffer_capture **req);
HN_EXPORT void hn_req_aux_play_audio_buffer_create(hn_req_aux_play_audio_buffer **req);
HN_EXPORT bool hn_resp_aux_render_audio_start_free(hn_resp_aux_render_audio_start *resp);
HN_EXPORT bool hn_resp_aux_render_audio_stop_free(hn_resp_aux_render_audio_stop *resp);
HN_EXPORT bool hn_resp_aux_render_audio_modify_free(hn_resp_aux_render_audio_modify *resp);
HN_EXPORT bool hn_resp_aux_capture_audio_start_free(hn_resp_aux_capture_audio_start *resp);
HN_EXPORT bool hn_resp_aux_capture_audio_stop_free(hn_resp_aux_capture_audio_stop *resp);
HN_EXPORT bool hn_resp_aux_start_buffer_capture_free(hn_resp_aux_start_buffer_capture *resp);
HN_EXPORT bool hn_resp_aux_play_audio_buffer_free(hn_resp_aux_play_audio_buffer *resp);

/* Audio buffer handles. A copy of the buffer behind the handle, NULL for a
 * NULL handle or one without buffer. */
HN_EXPORT void *hn_copy_audioBuffer(void *audio_buffer);
/* Seconds of audio; 0.0 for a NULL handle or buffer. */
HN_EXPORT double hn_get_audioBuffer_duration(void *audio_buffer);
/* Releases the handle and sets *audio_buffer to NULL. */
HN_EXPORT void hn_free_audioBuffer(void **audio_buffer);
/* 0 when the 16-bit mono PCM buffer was written as a WAV file, else 1. */
HN_EXPORT int hn_export_audioBuffer_to_wav_file(void *audio_buffer, const char *file_path);

HN_EXTERN_C_END

#endif
