/* The diagnostic state dump (type 129): the library's object tree at one
 * moment (connectors, their accounts, each account's buddies with their
 * presence contacts, buddy groups and session groups, the sessions of each
 * group and their participants) and the audio devices in use.
 *
 * State records and their list arrays come from the general heap, like the
 * entity records; their texts come from the library allocator (hn_strdup)
 * and belong to the record. A list is an array of record pointers holding
 * exactly its count of entries, NULL when the count is 0. Releasing a record
 * releases its texts and its lists with everything below them.
 *
 * Only the response of type 129 exists: its request cannot be created. */
#ifndef HALYN_HN_API_STATE_H
#define HALYN_HN_API_STATE_H

#include <stdbool.h>

#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_api_presence.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Fields named is_* and has_* hold 0 or 1; every field is 0 or NULL after
 * creation unless it says otherwise. */

typedef struct hn_state_participant {
    char *uri;
    char *display_name;
    int has_audio;
    int has_text;
    int is_audio_muted_for_me;
    int reserved; /* always 0 */
    int is_audio_moderator_muted;
    int is_text_moderator_muted;
    int is_hand_raised;
    int is_typing;
    int is_speaking;
    int volume;
    double energy;
    int type; /* 0 user, 1 moderator, 2 owner */
    int is_anonymous_login;
} hn_state_participant;

typedef struct hn_state_session {
    char *session_handle;
    char *uri;
    char *name;
    int is_audio_muted_for_me;
    int is_text_muted_for_me;
    int is_transmit_enabled;
    int is_focused;
    int volume; /* [44] */
    int session_font_id;
    int has_audio;
    int has_text;
    int is_incoming;
    int is_positional;
    int is_connected;
    int participant_count;
    hn_state_participant **participants;
    char *durable_media_id;
} hn_state_session;

typedef struct hn_state_sessiongroup {
    char *sessiongroup_handle;
    int session_count;
    hn_state_session **sessions;
    int in_delayed_playback;
    double current_playback_speed;
    int current_playback_mode; /* 0 normal; any other value skips silence */
    int playback_paused;
    int loop_buffer_capacity;
    int first_loop_frame;
    int total_loop_frames_captured;
    int last_loop_frame_played;
    char *current_recording_filename;
    int total_recorded_frames;
} hn_state_sessiongroup;

typedef struct hn_state_buddy_contact {
    hn_buddy_presence_state presence;
    char *display_name;
    char *application;
    char *custom_message;
    char *contact_name;
    char *priority; /* as text */
    char *id;
} hn_state_buddy_contact;

typedef struct hn_state_buddy {
    char *buddy_uri;
    char *display_name;
    int parent_group_id;
    char *buddy_data;
    int buddy_contact_count;
    hn_state_buddy_contact **buddy_contacts;
} hn_state_buddy;

typedef struct hn_state_buddy_group {
    int group_id;
    char *group_name;
    char *group_data;
} hn_state_buddy_group;

typedef struct hn_state_account {
    char *account_handle;
    char *account_uri;
    char *account_display_name;
    int is_anonymous_login;
    int sessiongroup_count;
    int state;
    hn_state_sessiongroup **sessiongroups;
    int buddy_count;
    int buddy_group_count;
    hn_state_buddy **buddies;
    hn_state_buddy_group **buddy_groups;
} hn_state_account;

typedef struct hn_state_connector {
    char *connector_handle;
    int account_count;
    hn_state_account **accounts;
    int mic_vol;
    int mic_mute;
    int speaker_vol;
    int speaker_mute;
} hn_state_connector;

/* Per record: create stores a new record in *out (NULL when the heap has
 * nothing); free releases it with its texts and lists (NULL is ignored).
 * List create stores an array of n NULL entries in *out for n > 0 and leaves
 * *out untouched otherwise; list free releases the non-NULL entries among
 * the first n and the array (nothing for a NULL list or n < 1). */
HN_EXPORT void hn_state_participant_create(hn_state_participant **out);
HN_EXPORT void hn_state_participant_free(hn_state_participant *record);
HN_EXPORT void hn_state_participant_list_create(int n, hn_state_participant ***out);
HN_EXPORT void hn_state_participant_list_free(hn_state_participant **list, int n);

HN_EXPORT void hn_state_session_create(hn_state_session **out);
HN_EXPORT void hn_state_session_free(hn_state_session *record);
HN_EXPORT void hn_state_session_list_create(int n, hn_state_session ***out);
HN_EXPORT void hn_state_session_list_free(hn_state_session **list, int n);

HN_EXPORT void hn_state_sessiongroup_create(hn_state_sessiongroup **out);
HN_EXPORT void hn_state_sessiongroup_free(hn_state_sessiongroup *record);
HN_EXPORT void hn_state_sessiongroup_list_create(int n, hn_state_sessiongroup ***out);
HN_EXPORT void hn_state_sessiongroup_list_free(hn_state_sessiongroup **list, int n);

HN_EXPORT void hn_state_account_create(hn_state_account **out);
HN_EXPORT void hn_state_account_free(hn_state_account *record);
HN_EXPORT void hn_state_account_list_create(int n, hn_state_account ***out);
HN_EXPORT void hn_state_account_list_free(hn_state_account **list, int n);

HN_EXPORT void hn_state_connector_create(hn_state_connector **out);
HN_EXPORT void hn_state_connector_free(hn_state_connector *record);
HN_EXPORT void hn_state_connector_list_create(int n, hn_state_connector ***out);
HN_EXPORT void hn_state_connector_list_free(hn_state_connector **list, int n);

HN_EXPORT void hn_state_buddy_create(hn_state_buddy **out);
HN_EXPORT void hn_state_buddy_free(hn_state_buddy *record);
HN_EXPORT void hn_state_buddy_list_create(int n, hn_state_buddy ***out);
HN_EXPORT void hn_state_buddy_list_free(hn_state_buddy **list, int n);

HN_EXPORT void hn_state_buddy_contact_create(hn_state_buddy_contact **out);
HN_EXPORT void hn_state_buddy_contact_free(hn_state_buddy_contact *record);
HN_EXPORT void hn_state_buddy_contact_list_create(int n, hn_state_buddy_contact ***out);
HN_EXPORT void hn_state_buddy_contact_list_free(hn_state_buddy_contact **list, int n);

HN_EXPORT void hn_state_buddy_group_create(hn_state_buddy_group **out);
HN_EXPORT void hn_state_buddy_group_free(hn_state_buddy_group *record);
HN_EXPORT void hn_state_buddy_group_list_create(int n, hn_state_buddy_group ***out);
HN_EXPORT void hn_state_buddy_group_list_free(hn_state_buddy_group **list, int n);

/* Extent of a dump: the whole tree, or the sessions only. */
typedef enum hn_diagnostic_dump_level {
    diagnostic_dump_level_all = 0,     /* "All" */
    diagnostic_dump_level_sessions = 1 /* "Sessions" */
} hn_diagnostic_dump_level;

typedef struct hn_req_aux_diagnostic_state_dump {
    hn_req_base base;
    hn_diagnostic_dump_level level; /* [0] */
} hn_req_aux_diagnostic_state_dump;

typedef struct hn_resp_aux_diagnostic_state_dump {
    hn_resp_base base;
    int connector_count;
    hn_state_connector **connectors;
    /* Owned; NULL when not known. */
    hn_device *current_render_device;
    hn_device *effective_render_device;
    hn_device *current_capture_device;
    hn_device *effective_capture_device;
} hn_resp_aux_diagnostic_state_dump;

/* The request cannot be created: *req always becomes NULL. */
HN_EXPORT void hn_req_aux_diagnostic_state_dump_create(hn_req_aux_diagnostic_state_dump **req);

/* Release a response together with its request; true when released. */
HN_EXPORT bool hn_resp_aux_diagnostic_state_dump_free(hn_resp_aux_diagnostic_state_dump *resp);

HN_EXTERN_C_END

#endif
