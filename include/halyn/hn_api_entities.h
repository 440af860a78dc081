/* The small records that responses, events and a few requests carry in lists:
 * participants, channels, favourites, voice fonts, rules, connectivity test
 * results, accounts, devices, buddies and groups, name and value pairs, and
 * administrator credentials.
 *
 * A record and a list array come from the general heap; its texts come from
 * the library allocator (hn_strdup) and belong to the record. A list is an
 * array of record pointers whose count the owning record keeps. */
#ifndef HALYN_HN_API_ENTITIES_H
#define HALYN_HN_API_ENTITIES_H

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Mode of a channel; written as a lower-case word. */
typedef enum hn_channel_mode {
    channel_mode_none = 0,
    channel_mode_normal = 1,
    channel_mode_presentation = 2,
    channel_mode_lecture = 3,
    channel_mode_open = 4,
    channel_mode_auditorium = 5
} hn_channel_mode;

/* Kind of voice font: "Root" or "User"; anything else is written "None". */
typedef enum hn_font_type { font_type_none = 0, font_type_root = 1, font_type_user = 2 } hn_font_type;

typedef enum hn_device_type {
    device_type_specific_device = 0,       /* the device named by its id */
    device_type_default_system_device = 1, /* the system's current default */
    device_type_null_device = 2,           /* no device */
    device_type_default_communication_device = 3
} hn_device_type;

/* The test a connectivity result belongs to. */
typedef enum ND_TEST_TYPE {
    ND_TEST_LOCATE_INTERFACE = 0,
    ND_TEST_PING_GATEWAY = 1,
    ND_TEST_DNS = 2,
    ND_TEST_STUN = 3,
    ND_TEST_ECHO = 4,
    ND_TEST_ECHO_SIP_FIRST_PORT = 5,
    ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_REQUEST = 6,
    ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_RESPONSE = 7,
    ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST = 8,
    ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_RESPONSE = 9,
    ND_TEST_ECHO_SIP_SECOND_PORT = 10,
    ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_REQUEST = 11,
    ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE = 12,
    ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST = 13,
    ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_RESPONSE = 14,
    ND_TEST_ECHO_MEDIA = 15,
    ND_TEST_ECHO_MEDIA_LARGE_PACKET = 16,
} ND_TEST_TYPE;

/* Outcome of one connectivity test: 0 success, 1 not run. */
typedef enum ND_ERROR {
    ND_E_NO_ERROR = 0,
    ND_E_TEST_NOT_RUN = 1,
    ND_E_NO_INTERFACE = 2,
    ND_E_NO_INTERFACE_WITH_GATEWAY = 3,
    ND_E_NO_INTERFACE_WITH_ROUTE = 4,
    ND_E_TIMEOUT = 5,
    ND_E_CANT_ICMP = 6,
    ND_E_CANT_RESOLVE_HALYN_UDP_SERVER = 7,
    ND_E_CANT_RESOLVE_ROOT_DNS_SERVER = 8,
    ND_E_CANT_CONVERT_LOCAL_IP_ADDRESS = 9,
    ND_E_CANT_CONTACT_STUN_SERVER_ON_UDP_PORT_3478 = 10,
    ND_E_CANT_CREATE_TCP_SOCKET = 11,
    ND_E_CANT_LOAD_ICMP_LIBRARY = 12,
    ND_E_CANT_FIND_SENDECHO2_PROCADDR = 13,
    ND_E_CANT_CONNECT_TO_ECHO_SERVER = 14,
    ND_E_ECHO_SERVER_LOGIN_SEND_FAILED = 15,
    ND_E_ECHO_SERVER_LOGIN_RECV_FAILED = 16,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS = 17,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS = 18,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID = 19,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT = 20,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTP = 21,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTCP = 22,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTP = 23,
    ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTCP = 24,
    ND_E_ECHO_SERVER_CANT_ALLOCATE_SIP_SOCKET = 25,
    ND_E_ECHO_SERVER_CANT_ALLOCATE_MEDIA_SOCKET = 26,
    ND_E_ECHO_SERVER_SIP_UDP_SEND_FAILED = 27,
    ND_E_ECHO_SERVER_SIP_UDP_RECV_FAILED = 28,
    ND_E_ECHO_SERVER_SIP_TCP_SEND_FAILED = 29,
    ND_E_ECHO_SERVER_SIP_TCP_RECV_FAILED = 30,
    ND_E_ECHO_SERVER_SIP_NO_UDP_OR_TCP = 31,
    ND_E_ECHO_SERVER_SIP_NO_UDP = 32,
    ND_E_ECHO_SERVER_SIP_NO_TCP = 33,
    ND_E_ECHO_SERVER_SIP_MALFORMED_TCP_PACKET = 34,
    ND_E_ECHO_SERVER_SIP_UDP_DIFFERENT_LENGTH = 35,
    ND_E_ECHO_SERVER_SIP_UDP_DATA_DIFFERENT = 36,
    ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT = 37,
    ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE = 38,
    ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT = 39,
    ND_E_ECHO_SERVER_TCP_SET_ASYNC_FAILED = 40,
    ND_E_ECHO_SERVER_UDP_SET_ASYNC_FAILED = 41,
    ND_E_ECHO_SERVER_CANT_RESOLVE_NAME = 42,
} ND_ERROR;

/* A channel participant, moderator, access-list entry or banned user. */
typedef struct hn_participant {
    char *participant_uri;
    char *first_name;
    char *last_name;
    char *display_name;
    char *user_name;
    int is_moderator;
    int is_moderator_muted;
    int is_moderator_text_muted;
    int reserved; /* always 0 */
    int is_owner;
    int account_id;
} hn_participant;

/* A channel of the directory. Negative distances and gains mean "not set". */
typedef struct hn_channel {
    char *channel_name;
    char *description;
    char *host;
    int channel_id;
    int limit;
    int capacity;
    char *modified;
    char *owner;
    char *owner_user_name;
    int is_persistent;
    int is_protected;
    int size;
    int type;
    hn_channel_mode channel_mode;
    char *channel_uri;
    int max_range;
    int clamping_dist;
    double roll_off;
    double max_gain;
    int dist_model;
    int encrypt_audio;
    char *owner_display_name;
    int active_participants;
} hn_channel;

typedef struct hn_channel_favorite {
    int favorite_id;
    int favorite_group_id;
    char *favorite_display_name;
    char *favorite_data;
    char *channel_uri;
    char *channel_description;
    int channel_limit;
    int channel_capacity;
    char *channel_modified;
    char *channel_owner_user_name;
    int channel_is_persistent;
    int channel_is_protected;
    int channel_size;
    char *channel_owner;
    char *channel_owner_display_name;
    int channel_active_participants;
} hn_channel_favorite;

typedef struct hn_channel_favorite_group {
    int favorite_group_id;
    char *favorite_group_name;
    char *favorite_group_data;
    char *favorite_group_modified;
} hn_channel_favorite_group;

/* A session or template voice font. status: 1 free, 2 not free. */
typedef struct hn_voice_font {
    int id;
    int parent_id;
    hn_font_type type;
    char *name;
    char *description;
    char *expiration_date;
    int expired;
    char *font_delta;
    char *font_rules;
    int status;
} hn_voice_font;

typedef struct hn_block_rule {
    char *block_mask;
    int presence_only;
} hn_block_rule;

typedef struct hn_auto_accept_rule {
    char *auto_accept_mask;
    int auto_add_as_buddy;
    void *reserved; /* always NULL; never released */
} hn_auto_accept_rule;

/* Two texts without further meaning to the library. */
typedef struct hn_user_channel {
    char *first_text;
    char *second_text;
} hn_user_channel;

typedef struct hn_connectivity_test_result {
    ND_TEST_TYPE test_type;
    ND_ERROR error_code;
    char *info;
} hn_connectivity_test_result;

typedef struct hn_account {
    char *uri;
    char *first_name;
    char *last_name;
    char *user_name;
    char *display_name;
    char *email;
    char *phone;
    char *carrier;
    char *created_date;
} hn_account;

typedef struct hn_device {
    char *device; /* the device id */
    char *display_name;
    hn_device_type type;
} hn_device;

typedef struct hn_buddy {
    char *buddy_uri;
    char *display_name;
    int parent_group_id;
    char *buddy_data;
    int account_id;
    char *account_name;
} hn_buddy;

typedef struct hn_group {
    int group_id;
    char *group_name;
    char *group_data;
} hn_group;

typedef struct hn_name_value_pair {
    char *name;
    char *value;
} hn_name_value_pair;

/* Administrator credentials, held by value inside the account-administration
 * requests; the request's release frees the four texts. */
typedef struct hn_generic_credentials {
    char *admin_username;
    char *admin_password;
    char *grant_document;
    char *server_url;
} hn_generic_credentials;

/* Create: a new record with every field 0 or NULL (a connectivity result holds
 * the given test and ND_E_TEST_NOT_RUN), stored in *out and returned.
 * Free: releases the record's texts, then the record; NULL is ignored.
 * List create: for count > 0 an array of count NULL slots in *out; otherwise
 * *out is left as it was. List free: for a non-NULL list and count >= 1,
 * releases every non-NULL slot of the first count, then the array. */
HN_EXPORT hn_participant *hn_participant_create(hn_participant **out);
HN_EXPORT void hn_participant_free(hn_participant *record);
HN_EXPORT void hn_participant_list_create(int count, hn_participant ***out);
HN_EXPORT void hn_participant_list_free(hn_participant **list, int count);

HN_EXPORT hn_channel *hn_channel_create(hn_channel **out);
HN_EXPORT void hn_channel_free(hn_channel *record);
HN_EXPORT void hn_channel_list_create(int count, hn_channel ***out);
HN_EXPORT void hn_channel_list_free(hn_channel **list, int count);

HN_EXPORT hn_channel_favorite *hn_channel_favorite_create(hn_channel_favorite **out);
HN_EXPORT void hn_channel_favorite_free(hn_channel_favorite *record);
HN_EXPORT void hn_channel_favorite_list_create(int count, hn_channel_favorite ***out);
HN_EXPORT void hn_channel_favorite_list_free(hn_channel_favorite **list, int count);

HN_EXPORT hn_channel_favorite_group *hn_channel_favorite_group_create(hn_channel_favorite_group **out);
HN_EXPORT void hn_channel_favorite_group_free(hn_channel_favorite_group *record);
HN_EXPORT void hn_channel_favorite_group_list_create(int count, hn_channel_favorite_group ***out);
HN_EXPORT void hn_channel_favorite_group_list_free(hn_channel_favorite_group **list, int count);

HN_EXPORT hn_voice_font *hn_voice_font_create(hn_voice_font **out);
HN_EXPORT void hn_voice_font_free(hn_voice_font *record);
HN_EXPORT void hn_voice_font_list_create(int count, hn_voice_font ***out);
HN_EXPORT void hn_voice_font_list_free(hn_voice_font **list, int count);

HN_EXPORT hn_block_rule *hn_block_rule_create(hn_block_rule **out);
HN_EXPORT void hn_block_rule_free(hn_block_rule *record);
HN_EXPORT void hn_block_rules_create(int count, hn_block_rule ***out);
HN_EXPORT void hn_block_rules_free(hn_block_rule **list, int count);

HN_EXPORT hn_auto_accept_rule *hn_auto_accept_rule_create(hn_auto_accept_rule **out);
HN_EXPORT void hn_auto_accept_rule_free(hn_auto_accept_rule *record);
HN_EXPORT void hn_auto_accept_rules_create(int count, hn_auto_accept_rule ***out);
HN_EXPORT void hn_auto_accept_rules_free(hn_auto_accept_rule **list, int count);

HN_EXPORT hn_user_channel *hn_user_channel_create(hn_user_channel **out);
HN_EXPORT void hn_user_channel_free(hn_user_channel *record);
HN_EXPORT void hn_user_channels_create(int count, hn_user_channel ***out);
HN_EXPORT void hn_user_channels_free(hn_user_channel **list, int count);

HN_EXPORT hn_connectivity_test_result *hn_connectivity_test_result_create(hn_connectivity_test_result **out,
                                                                          ND_TEST_TYPE test_type);
HN_EXPORT void hn_connectivity_test_result_free(hn_connectivity_test_result *record);
HN_EXPORT void hn_connectivity_test_results_create(int count, hn_connectivity_test_result ***out);
HN_EXPORT void hn_connectivity_test_results_free(hn_connectivity_test_result **list, int count);

HN_EXPORT hn_account *hn_account_create(hn_account **out);
HN_EXPORT void hn_account_free(hn_account *record);

HN_EXPORT hn_device *hn_device_create(hn_device **out);
HN_EXPORT void hn_device_free(hn_device *record);
HN_EXPORT void hn_devices_create(int count, hn_device ***out);
HN_EXPORT void hn_devices_free(hn_device **list, int count);

HN_EXPORT hn_buddy *hn_buddy_create(hn_buddy **out);
HN_EXPORT void hn_buddy_free(hn_buddy *record);
HN_EXPORT void hn_buddy_list_create(int count, hn_buddy ***out);
HN_EXPORT void hn_buddy_list_free(hn_buddy **list, int count);

HN_EXPORT hn_group *hn_group_create(hn_group **out);
HN_EXPORT void hn_group_free(hn_group *record);
HN_EXPORT void hn_group_list_create(int count, hn_group ***out);
HN_EXPORT void hn_group_list_free(hn_group **list, int count);

HN_EXPORT hn_name_value_pair *hn_name_value_pair_create(hn_name_value_pair **out);
HN_EXPORT void hn_name_value_pair_free(hn_name_value_pair *record);
HN_EXPORT void hn_name_value_pairs_create(int count, hn_name_value_pair ***out);
HN_EXPORT void hn_name_value_pairs_free(hn_name_value_pair **list, int count);

HN_EXTERN_C_END

#endif
