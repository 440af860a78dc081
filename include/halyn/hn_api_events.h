/* Event records: what the library tells the application without a request
 * asking for it. Each record is the event head followed by its fields; every
 * text is owned (library allocator) or NULL, and a record owns the nested
 * records and arrays it points to. Release a record with destroy_evt,
 * hn_destroy_message or its type's free function. */
#ifndef HALYN_HN_API_EVENTS_H
#define HALYN_HN_API_EVENTS_H

#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_api_presence.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Buddy and buddy group changes. Words "Set" and "Delete". */
typedef enum hn_change_type_t { change_type_set = 1, change_type_delete = 2 } hn_change_type_t;

typedef enum hn_audio_device_hot_swap_event_type_t {
    audio_device_hot_swap_event_type_disabled = 0,
    audio_device_hot_swap_event_type_render_device_changed = 1,
    audio_device_hot_swap_event_type_capture_device_changed = 2,
    audio_device_hot_swap_event_type_device_added = 3,
    audio_device_hot_swap_event_type_device_removed = 4
} hn_audio_device_hot_swap_event_type_t;

/* Statistics of a call (library allocator, owned by the record that points
 * to it). The render-device counters, the capture histogram and the Opus
 * encoder values have no XML element. */
typedef struct hn_call_stats {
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
} hn_call_stats;

/* Login states: 0 logged out, 1 logged in, 2 logging in, 3 logging out. */
typedef struct hn_evt_account_login_state_change {
    hn_evt_base base;
    int state;
    char *account_handle;
    int status_code;
    char *status_string;
    char *request_id;
    void *vcookie; /* the login request's vcookie; never released or written */
} hn_evt_account_login_state_change;

typedef struct hn_evt_buddy_presence {
    hn_evt_base base;
    int reserved;
    char *account_handle;
    char *buddy_uri;
    hn_buddy_presence_state presence;
    char *custom_message;
    char *display_name;
    char *application;
    char *contact;
    char *priority;
    char *id;
} hn_evt_buddy_presence;

typedef struct hn_evt_subscription {
    hn_evt_base base;
    char *account_handle;
    char *buddy_uri;
    char *subscription_handle;
    int subscription_type; /* 0 presence, the only kind produced */
    char *display_name;
    char *application;
    char *message;
} hn_evt_subscription;

/* Notification types: 0 not typing, 1 typing, 2 hand lowered, 3 hand raised. */
typedef struct hn_evt_session_notification {
    hn_evt_base base;
    int reserved;
    char *session_handle;
    char *participant_uri;
    int notification_type;
    char *encoded_uri_with_tag;
    int is_current_user;
} hn_evt_session_notification;

typedef struct hn_evt_message {
    hn_evt_base base;
    int reserved;
    char *sessiongroup_handle;
    char *session_handle;
    char *participant_uri;
    char *message_header;
    char *message_body;
    char *display_name;
    char *application;
    char *alias_username; /* not carried in XML */
    char *encoded_uri_with_tag;
    int is_current_user;
} hn_evt_message;

typedef struct hn_evt_aux_audio_properties {
    hn_evt_base base;
    int reserved;
    int mic_is_active;
    int mic_volume;
    double mic_energy;
    int speaker_volume;
    double speaker_energy;
    int speaker_is_active;
    double fast_energy_meter;
    double noise_floor_meter;
    double speech_threshold_meter;
} hn_evt_aux_audio_properties;

typedef struct hn_evt_buddy_changed {
    hn_evt_base base;
    char *account_handle;
    hn_change_type_t change_type; /* [1] */
    char *buddy_uri;
    char *display_name;
    char *buddy_data;
    int group_id;
    int account_id;
} hn_evt_buddy_changed;

typedef struct hn_evt_buddy_group_changed {
    hn_evt_base base;
    char *account_handle;
    hn_change_type_t change_type; /* [1] */
    int group_id;
    char *group_name;
    char *group_data;
} hn_evt_buddy_group_changed;

/* Lists made and released with hn_buddy_list_* and hn_group_list_*; an empty
 * list is NULL with count 0. */
typedef struct hn_evt_buddy_and_group_list_changed {
    hn_evt_base base;
    char *account_handle;
    int buddy_count;
    hn_buddy **buddies;
    int group_count;
    hn_group **groups;
} hn_evt_buddy_and_group_list_changed;

typedef struct hn_evt_keyboard_mouse {
    hn_evt_base base;
    char *name;
    int is_down;
} hn_evt_keyboard_mouse;

typedef struct hn_evt_idle_state_changed {
    hn_evt_base base;
    int is_idle;
} hn_evt_idle_state_changed;

/* Media states: 0 none, 1 disconnected, 2 connected, 3 ringing, 4 hold,
 * 5 refer, 6 connecting, 7 disconnecting. */
typedef struct hn_evt_media_stream_updated {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    int status_code;
    char *status_string;
    int state; /* [1] */
    int incoming;
    char *durable_media_id;
    char *media_probe_server;
    hn_call_stats *call_stats; /* owned, or NULL */
} hn_evt_media_stream_updated;

/* Text states: 0 disconnected, 1 connected, 2 connecting, 3 disconnecting. */
typedef struct hn_evt_text_stream_updated {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    int enabled;
    int state;
    int incoming;
    int status_code;
    char *status_string;
} hn_evt_text_stream_updated;

typedef struct hn_evt_sessiongroup_added {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *account_handle;
    int type; /* 0 normal, 1 playback */
    char *alias_username;
} hn_evt_sessiongroup_added;

typedef struct hn_evt_sessiongroup_removed {
    hn_evt_base base;
    char *sessiongroup_handle;
} hn_evt_sessiongroup_removed;

typedef struct hn_evt_session_added {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *uri;
    int is_channel;
    int incoming;
    char *channel_name;
    char *display_name;
    char *application;
    char *alias_username;
} hn_evt_session_added;

typedef struct hn_evt_session_removed {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *uri;
} hn_evt_session_removed;

/* Leave reasons: 0 left, 1 timed out, 2 kicked, 3 banned. */
typedef struct hn_evt_participant_added {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *participant_uri;
    char *account_name;
    char *participant_display_name; /* always the same text as display_name */
    int participant_type;
    char *application;
    int is_anonymous_login;
    char *display_name;
    char *alias_username;
    char *encoded_uri_with_tag;
    int is_current_user;
} hn_evt_participant_added;

typedef struct hn_evt_participant_removed {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *participant_uri;
    char *account_name;
    int reason;
    char *alias_username;
    char *encoded_uri_with_tag;
    int is_current_user;
} hn_evt_participant_removed;

/* Roles: 0 user, 1 moderator, 2 owner. Diagnostic codes: 1 speaking while
 * the microphone is muted, 2 speaking while its volume is zero. */
typedef struct hn_evt_participant_updated {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *participant_uri;
    int is_moderator_muted;
    int is_speaking;
    int volume;
    double energy;
    int active_media; /* bit 1 audio, bit 2 text */
    int is_muted_for_me;
    int is_text_muted_for_me;
    int is_moderator_text_muted;
    int type;
    int *diagnostic_states; /* owned, library allocator */
    int diagnostic_state_count;
    char *alias_username;
    char *encoded_uri_with_tag;
    int is_current_user;
} hn_evt_participant_updated;

typedef struct hn_evt_sessiongroup_playback_frame_played {
    hn_evt_base base;
    char *sessiongroup_handle;
    int first_frame;
    int current_frame;
    int total_frames;
} hn_evt_sessiongroup_playback_frame_played;

typedef struct hn_evt_session_updated {
    hn_evt_base base;
    char *sessiongroup_handle;
    char *session_handle;
    char *uri;
    int is_muted;
    int volume;
    int transmit_enabled;
    int is_focused;
    double speaker_position[3]; /* X, Y, Z */
    int session_font_id;
    int is_text_muted;
    int is_ad_playing;
} hn_evt_session_updated;

/* Playback modes: 0 normal, 1 skip silence. */
typedef struct hn_evt_sessiongroup_updated {
    hn_evt_base base;
    char *sessiongroup_handle;
    int in_delayed_playback;
    double current_playback_speed;
    int current_playback_mode;
    int playback_paused;
    int loop_buffer_capacity;
    int first_loop_frame;
    int total_loop_frames_captured;
    int last_loop_frame_played;
    char *current_recording_filename;
    int total_recorded_frames;
    long long first_frame_timestamp_us;
} hn_evt_sessiongroup_updated;

/* What finished: 0 none, 1 auxiliary buffer capture, 2 auxiliary buffer
 * playback, 3 audio injection into a session group. */
typedef struct hn_evt_media_completion {
    hn_evt_base base;
    char *sessiongroup_handle;
    int media_completion_type;
} hn_evt_media_completion;

typedef struct hn_evt_server_app_data {
    hn_evt_base base;
    char *account_handle;
    char *content_type;
    char *content;
} hn_evt_server_app_data;

typedef struct hn_evt_user_app_data {
    hn_evt_base base;
    char *account_handle;
    char *from_uri;
    char *content_type;
    char *content;
} hn_evt_user_app_data;

/* Message types: 1 offline, 2 administrator, 3 sessionless. */
typedef struct hn_evt_network_message {
    hn_evt_base base;
    char *account_handle;
    int network_message_type;
    char *content_type;
    char *content;
    char *sender_uri;
    char *sender_display_name;
    char *sender_alias_username;
    char *receiver_alias_username;
} hn_evt_network_message;

typedef struct hn_evt_voice_service_connection_state_changed {
    hn_evt_base base;
    int connected;
    char *platform;
    char *version;
    char *data_directory;
    int network_test_run;
    int network_test_completed;
    int network_test_state;
    int network_is_down;
} hn_evt_voice_service_connection_state_changed;

/* Publication states: 0 success, 1 transient error, 2 permanent error. */
typedef struct hn_evt_publication_state_changed {
    hn_evt_base base;
    char *account_handle;
    char *alias_username;
    int state;
    hn_buddy_presence_state presence;
    char *custom_message;
    int status_code;
    char *status_string;
} hn_evt_publication_state_changed;

/* relevant_device: the device now in use for types 1 and 2, else NULL. */
typedef struct hn_evt_audio_device_hot_swap {
    hn_evt_base base;
    hn_audio_device_hot_swap_event_type_t event_type;
    hn_device *relevant_device; /* owned, or NULL */
} hn_evt_audio_device_hot_swap;

/* Create: a new record with its presets in *event (NULL when none can be
 * made). Free: releases the record and everything it owns. */
HN_EXPORT void hn_evt_buddy_presence_create(hn_evt_buddy_presence **event);
HN_EXPORT void hn_evt_subscription_create(hn_evt_subscription **event);
HN_EXPORT void hn_evt_session_notification_create(hn_evt_session_notification **event);
HN_EXPORT void hn_evt_message_create(hn_evt_message **event);
HN_EXPORT void hn_evt_aux_audio_properties_create(hn_evt_aux_audio_properties **event);
HN_EXPORT void hn_evt_buddy_changed_create(hn_evt_buddy_changed **event);
HN_EXPORT void hn_evt_buddy_group_changed_create(hn_evt_buddy_group_changed **event);
HN_EXPORT void hn_evt_buddy_and_group_list_changed_create(hn_evt_buddy_and_group_list_changed **event);
HN_EXPORT void hn_evt_keyboard_mouse_create(hn_evt_keyboard_mouse **event);
HN_EXPORT void hn_evt_idle_state_changed_create(hn_evt_idle_state_changed **event);
HN_EXPORT void hn_evt_media_stream_updated_create(hn_evt_media_stream_updated **event);
HN_EXPORT void hn_evt_text_stream_updated_create(hn_evt_text_stream_updated **event);
HN_EXPORT void hn_evt_sessiongroup_added_create(hn_evt_sessiongroup_added **event);
HN_EXPORT void hn_evt_sessiongroup_removed_create(hn_evt_sessiongroup_removed **event);
HN_EXPORT void hn_evt_session_added_create(hn_evt_session_added **event);
HN_EXPORT void hn_evt_session_removed_create(hn_evt_session_removed **event);
HN_EXPORT void hn_evt_participant_added_create(hn_evt_participant_added **event);
HN_EXPORT void hn_evt_participant_removed_create(hn_evt_participant_removed **event);
HN_EXPORT void hn_evt_participant_updated_create(hn_evt_participant_updated **event);
HN_EXPORT void hn_evt_sessiongroup_playback_frame_played_captured_create(
    hn_evt_sessiongroup_playback_frame_played **event);
HN_EXPORT void hn_evt_session_updated_create(hn_evt_session_updated **event);
HN_EXPORT void hn_evt_sessiongroup_updated_create(hn_evt_sessiongroup_updated **event);
HN_EXPORT void hn_evt_media_completion_create(hn_evt_media_completion **event);
HN_EXPORT void hn_evt_server_app_data_create(hn_evt_server_app_data **event);
HN_EXPORT void hn_evt_user_app_data_create(hn_evt_user_app_data **event);
HN_EXPORT void hn_evt_voice_service_connection_state_changed_create(
    hn_evt_voice_service_connection_state_changed **event);

HN_EXPORT void hn_evt_account_login_state_change_free(hn_evt_account_login_state_change *event);
HN_EXPORT void hn_evt_buddy_presence_free(hn_evt_buddy_presence *event);
HN_EXPORT void hn_evt_subscription_free(hn_evt_subscription *event);
HN_EXPORT void hn_evt_session_notification_free(hn_evt_session_notification *event);
HN_EXPORT void hn_evt_message_free(hn_evt_message *event);
HN_EXPORT void hn_evt_aux_audio_properties_free(hn_evt_aux_audio_properties *event);
HN_EXPORT void hn_evt_buddy_changed_free(hn_evt_buddy_changed *event);
HN_EXPORT void hn_evt_buddy_group_changed_free(hn_evt_buddy_group_changed *event);
HN_EXPORT void hn_evt_buddy_and_group_list_changed_free(hn_evt_buddy_and_group_list_changed *event);
HN_EXPORT void hn_evt_keyboard_mouse_free(hn_evt_keyboard_mouse *event);
HN_EXPORT void hn_evt_idle_state_changed_free(hn_evt_idle_state_changed *event);
HN_EXPORT void hn_evt_media_stream_updated_free(hn_evt_media_stream_updated *event);
HN_EXPORT void hn_evt_text_stream_updated_free(hn_evt_text_stream_updated *event);
HN_EXPORT void hn_evt_sessiongroup_added_free(hn_evt_sessiongroup_added *event);
HN_EXPORT void hn_evt_sessiongroup_removed_free(hn_evt_sessiongroup_removed *event);
HN_EXPORT void hn_evt_session_added_free(hn_evt_session_added *event);
HN_EXPORT void hn_evt_session_removed_free(hn_evt_session_removed *event);
HN_EXPORT void hn_evt_participant_added_free(hn_evt_participant_added *event);
HN_EXPORT void hn_evt_participant_removed_free(hn_evt_participant_removed *event);
HN_EXPORT void hn_evt_participant_updated_free(hn_evt_participant_updated *event);
HN_EXPORT void hn_evt_sessiongroup_playback_frame_played_free(hn_evt_sessiongroup_playback_frame_played *event);
HN_EXPORT void hn_evt_session_updated_free(hn_evt_session_updated *event);
HN_EXPORT void hn_evt_sessiongroup_updated_free(hn_evt_sessiongroup_updated *event);
HN_EXPORT void hn_evt_media_completion_free(hn_evt_media_completion *event);
HN_EXPORT void hn_evt_server_app_data_free(hn_evt_server_app_data *event);
HN_EXPORT void hn_evt_user_app_data_free(hn_evt_user_app_data *event);

/* Releases any event record by its type; a record of another kind, or of
 * an unknown type, is left untouched. */
HN_EXPORT void destroy_evt(hn_evt_base *event);
/* Releases a request, a response or an event by the record's kind. */
HN_EXPORT void hn_destroy_message(hn_message_base *message);
/* The event's XML in *xml (library allocator; release with hn_free). *xml
 * must hold NULL on entry; a NULL or unknown event leaves it NULL. */
HN_EXPORT void hn_event_to_xml(void *event, char **xml);
/* A new event from xml in *event; returns its type, or 0 when none is handed
 * out, with "Error N" in *error when error is not NULL. */
HN_EXPORT hn_event_type hn_xml_to_event(const char *xml, void **event, char **error);

HN_EXTERN_C_END

#endif
