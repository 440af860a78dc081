/* The heads shared by every request, response and event record of the C
 * interface, and the numbering of their kinds and types.
 *
 * A record is its head followed by the fields of its type. Records are
 * allocated by the library, zero-filled, and own their texts; an application
 * releases a request it never issued with destroy_req and a response with
 * destroy_resp (which releases the response's request too). */
#ifndef HALYN_HN_API_BASE_H
#define HALYN_HN_API_BASE_H

#include "hn_export.h"

HN_EXTERN_C_BEGIN

typedef enum hn_message_type { msg_none = 0, msg_request = 1, msg_response = 2, msg_event = 3 } hn_message_type;

/* Live types only; the numbers between them are retired and have no records.
 * A request must lie strictly between req_none and req_max to be issued. The
 * response of a request carries the request's type number. */
typedef enum hn_request_type {
    req_none = 0,
    req_connector_create = 1,
    req_connector_initiate_shutdown = 2,
    req_account_login = 3,
    req_account_logout = 4,
    req_account_set_login_properties = 5,
    req_sessiongroup_create = 6,
    req_sessiongroup_terminate = 7,
    req_sessiongroup_add_session = 8,
    req_sessiongroup_remove_session = 9,
    req_sessiongroup_set_focus = 10,
    req_sessiongroup_unset_focus = 11,
    req_sessiongroup_reset_focus = 12,
    req_sessiongroup_set_tx_session = 13,
    req_sessiongroup_set_tx_all_sessions = 14,
    req_sessiongroup_set_tx_no_session = 15,
    req_session_create = 16,
    req_session_media_connect = 18,
    req_session_media_disconnect = 19,
    req_session_terminate = 21,
    req_session_mute_local_speaker = 22,
    req_session_set_local_speaker_volume = 23,
    req_session_channel_invite_user = 25,
    req_session_set_participant_volume_for_me = 26,
    req_session_set_participant_mute_for_me = 27,
    req_session_set_3d_position = 28,
    req_session_set_voice_font = 29,
    req_account_channel_create = 34,
    req_account_channel_update = 35,
    req_account_channel_delete = 36,
    req_account_channel_favorites_get_list = 42,
    req_account_channel_favorite_set = 43,
    req_account_channel_favorite_delete = 44,
    req_account_channel_favorite_group_set = 45,
    req_account_channel_favorite_group_delete = 46,
    req_account_channel_get_info = 47,
    req_account_channel_search = 48,
    req_account_buddy_search = 49,
    req_account_channel_add_moderator = 50,
    req_account_channel_remove_moderator = 51,
    req_account_channel_get_moderators = 52,
    req_account_channel_add_acl = 53,
    req_account_channel_remove_acl = 54,
    req_account_channel_get_acl = 55,
    req_channel_mute_user = 56,
    req_channel_ban_user = 57,
    req_channel_get_banned_users = 58,
    req_channel_kick_user = 59,
    req_channel_mute_all_users = 60,
    req_connector_mute_local_mic = 61,
    req_connector_mute_local_speaker = 62,
    req_connector_set_local_mic_volume = 63,
    req_connector_set_local_speaker_volume = 64,
    req_connector_get_local_audio_info = 65,
    req_account_buddy_set = 67,
    req_account_buddy_delete = 68,
    req_account_buddygroup_set = 69,
    req_account_buddygroup_delete = 70,
    req_account_list_buddies_and_groups = 71,
    req_session_send_message = 72,
    req_account_set_presence = 73,
    req_account_send_subscription_reply = 74,
    req_session_send_notification = 75,
    req_account_create_block_rule = 76,
    req_account_delete_block_rule = 77,
    req_account_list_block_rules = 78,
    req_account_create_auto_accept_rule = 79,
    req_account_delete_auto_accept_rule = 80,
    req_account_list_auto_accept_rules = 81,
    req_account_update_account = 82,
    req_account_get_account = 83,
    req_account_send_sms = 84,
    req_aux_connectivity_info = 86,
    req_aux_get_render_devices = 87,
    req_aux_get_capture_devices = 88,
    req_aux_set_render_device = 89,
    req_aux_set_capture_device = 90,
    req_aux_get_mic_level = 91,
    req_aux_get_speaker_level = 92,
    req_aux_set_mic_level = 93,
    req_aux_set_speaker_level = 94,
    req_aux_render_audio_start = 95,
    req_aux_render_audio_stop = 96,
    req_aux_capture_audio_start = 97,
    req_aux_capture_audio_stop = 98,
    req_aux_global_monitor_keyboard_mouse = 99,
    req_aux_set_idle_timeout = 100,
    req_aux_create_account = 101,
    req_aux_reactivate_account = 102,
    req_aux_deactivate_account = 103,
    req_account_post_crash_dump = 104,
    req_aux_reset_password = 105,
    req_sessiongroup_set_session_3d_position = 106,
    req_account_get_session_fonts = 107,
    req_account_get_template_fonts = 108,
    req_aux_start_buffer_capture = 109,
    req_aux_play_audio_buffer = 110,
    req_session_text_connect = 114,
    req_session_text_disconnect = 115,
    req_channel_set_lock_mode = 116,
    req_aux_render_audio_modify = 117,
    req_session_send_dtmf = 118,
    req_aux_set_vad_properties = 120,
    req_aux_get_vad_properties = 121,
    req_sessiongroup_control_audio_injection = 124,
    req_account_channel_change_owner = 125,
    req_account_channel_get_participants = 126,
    req_account_send_user_app_data = 128,
    req_aux_diagnostic_state_dump = 129,
    req_account_web_call = 130,
    req_account_anonymous_login = 131,
    req_account_authtoken_login = 132,
    req_sessiongroup_get_stats = 133,
    req_account_send_message = 134,
    req_aux_notify_application_state_change = 135,
    req_account_control_communications = 136,
    req_max = 137
} hn_request_type;

typedef enum hn_response_type {
    resp_none = 0,
    resp_connector_create = 1,
    resp_connector_initiate_shutdown = 2,
    resp_account_login = 3,
    resp_account_logout = 4,
    resp_account_set_login_properties = 5,
    resp_sessiongroup_create = 6,
    resp_sessiongroup_terminate = 7,
    resp_sessiongroup_add_session = 8,
    resp_sessiongroup_remove_session = 9,
    resp_sessiongroup_set_focus = 10,
    resp_sessiongroup_unset_focus = 11,
    resp_sessiongroup_reset_focus = 12,
    resp_sessiongroup_set_tx_session = 13,
    resp_sessiongroup_set_tx_all_sessions = 14,
    resp_sessiongroup_set_tx_no_session = 15,
    resp_session_create = 16,
    resp_session_media_connect = 18,
    resp_session_media_disconnect = 19,
    resp_session_terminate = 21,
    resp_session_mute_local_speaker = 22,
    resp_session_set_local_speaker_volume = 23,
    resp_session_channel_invite_user = 25,
    resp_session_set_participant_volume_for_me = 26,
    resp_session_set_participant_mute_for_me = 27,
    resp_session_set_3d_position = 28,
    resp_session_set_voice_font = 29,
    resp_account_channel_create = 34,
    resp_account_channel_update = 35,
    resp_account_channel_delete = 36,
    resp_account_channel_favorites_get_list = 42,
    resp_account_channel_favorite_set = 43,
    resp_account_channel_favorite_delete = 44,
    resp_account_channel_favorite_group_set = 45,
    resp_account_channel_favorite_group_delete = 46,
    resp_account_channel_get_info = 47,
    resp_account_channel_search = 48,
    resp_account_buddy_search = 49,
    resp_account_channel_add_moderator = 50,
    resp_account_channel_remove_moderator = 51,
    resp_account_channel_get_moderators = 52,
    resp_account_channel_add_acl = 53,
    resp_account_channel_remove_acl = 54,
    resp_account_channel_get_acl = 55,
    resp_channel_mute_user = 56,
    resp_channel_ban_user = 57,
    resp_channel_get_banned_users = 58,
    resp_channel_kick_user = 59,
    resp_channel_mute_all_users = 60,
    resp_connector_mute_local_mic = 61,
    resp_connector_mute_local_speaker = 62,
    resp_connector_set_local_mic_volume = 63,
    resp_connector_set_local_speaker_volume = 64,
    resp_connector_get_local_audio_info = 65,
    resp_account_buddy_set = 67,
    resp_account_buddy_delete = 68,
    resp_account_buddygroup_set = 69,
    resp_account_buddygroup_delete = 70,
    resp_account_list_buddies_and_groups = 71,
    resp_session_send_message = 72,
    resp_account_set_presence = 73,
    resp_account_send_subscription_reply = 74,
    resp_session_send_notification = 75,
    resp_account_create_block_rule = 76,
    resp_account_delete_block_rule = 77,
    resp_account_list_block_rules = 78,
    resp_account_create_auto_accept_rule = 79,
    resp_account_delete_auto_accept_rule = 80,
    resp_account_list_auto_accept_rules = 81,
    resp_account_update_account = 82,
    resp_account_get_account = 83,
    resp_account_send_sms = 84,
    resp_aux_connectivity_info = 86,
    resp_aux_get_render_devices = 87,
    resp_aux_get_capture_devices = 88,
    resp_aux_set_render_device = 89,
    resp_aux_set_capture_device = 90,
    resp_aux_get_mic_level = 91,
    resp_aux_get_speaker_level = 92,
    resp_aux_set_mic_level = 93,
    resp_aux_set_speaker_level = 94,
    resp_aux_render_audio_start = 95,
    resp_aux_render_audio_stop = 96,
    resp_aux_capture_audio_start = 97,
    resp_aux_capture_audio_stop = 98,
    resp_aux_global_monitor_keyboard_mouse = 99,
    resp_aux_set_idle_timeout = 100,
    resp_aux_create_account = 101,
    resp_aux_reactivate_account = 102,
    resp_aux_deactivate_account = 103,
    resp_account_post_crash_dump = 104,
    resp_aux_reset_password = 105,
    resp_sessiongroup_set_session_3d_position = 106,
    resp_account_get_session_fonts = 107,
    resp_account_get_template_fonts = 108,
    resp_aux_start_buffer_capture = 109,
    resp_aux_play_audio_buffer = 110,
    resp_session_text_connect = 114,
    resp_session_text_disconnect = 115,
    resp_channel_set_lock_mode = 116,
    resp_aux_render_audio_modify = 117,
    resp_session_send_dtmf = 118,
    resp_aux_set_vad_properties = 120,
    resp_aux_get_vad_properties = 121,
    resp_sessiongroup_control_audio_injection = 124,
    resp_account_channel_change_owner = 125,
    resp_account_channel_get_participants = 126,
    resp_account_send_user_app_data = 128,
    resp_aux_diagnostic_state_dump = 129,
    resp_account_web_call = 130,
    resp_account_anonymous_login = 131,
    resp_account_authtoken_login = 132,
    resp_sessiongroup_get_stats = 133,
    resp_account_send_message = 134,
    resp_aux_notify_application_state_change = 135,
    resp_account_control_communications = 136,
    resp_max = 137
} hn_response_type;

typedef enum hn_event_type {
    evt_none = 0,
    evt_account_login_state_change = 2,
    evt_buddy_presence = 7,
    evt_subscription = 8,
    evt_session_notification = 9,
    evt_message = 10,
    evt_aux_audio_properties = 11,
    evt_buddy_changed = 15,
    evt_buddy_group_changed = 16,
    evt_buddy_and_group_list_changed = 17,
    evt_keyboard_mouse = 18,
    evt_idle_state_changed = 19,
    evt_media_stream_updated = 20,
    evt_text_stream_updated = 21,
    evt_sessiongroup_added = 22,
    evt_sessiongroup_removed = 23,
    evt_session_added = 24,
    evt_session_removed = 25,
    evt_participant_added = 26,
    evt_participant_removed = 27,
    evt_participant_updated = 28,
    evt_sessiongroup_playback_frame_played = 30,
    evt_session_updated = 31,
    evt_sessiongroup_updated = 32,
    evt_media_completion = 33,
    evt_server_app_data = 35,
    evt_user_app_data = 36,
    evt_network_message = 38,
    evt_voice_service_connection_state_changed = 39,
    evt_publication_state_changed = 40,
    evt_audio_device_hot_swap = 41,
    evt_max = 42
} hn_event_type;

/* Head of every record. */
typedef struct hn_message_base {
    hn_message_type type;
    /* Requests: where the request runs, taken from the default SDK handle at
     * creation (0 = in this process). Responses and events: 0. */
    unsigned int sdk_handle;
    /* Milliseconds since the Unix epoch; last_step_time_ms starts equal. */
    unsigned long long create_time_ms;
    unsigned long long last_step_time_ms;
} hn_message_base;

typedef struct hn_req_base {
    hn_message_base message;
    hn_request_type type;
    /* Request id chosen by the application (XML attribute requestId). */
    char *cookie;
    /* The application's own value: never released, never written to XML. */
    void *vcookie;
} hn_req_base;

typedef struct hn_resp_base {
    hn_message_base message;
    hn_response_type type;
    int return_code; /* 0 success, 1 failure */
    int status_code; /* error code of a failure, else 0 */
    char *status_string;
    hn_req_base *request; /* owned: released with the response */
    char *extended_status_info;
} hn_resp_base;

typedef struct hn_evt_base {
    hn_message_base message;
    hn_event_type type;
    char *extended_status_info;
} hn_evt_base;

HN_EXTERN_C_END

#endif
