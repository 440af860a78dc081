/* Account login (types 3, 4, 5, 131, 132): log an account in by name and
 * password, by token or anonymously, log it out, change its answering. */
#ifndef HALYN_HN_API_ACCOUNT_H
#define HALYN_HN_API_ACCOUNT_H

#include <stdbool.h>
#include "hn_api_base.h"
#include "hn_api_entities.h"
#include "hn_api_presence.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Answering of incoming calls; 0 has no word and is written "VerifyAnswer". */
typedef enum hn_session_answer_mode {
    mode_none = 0,
    mode_auto_answer = 1,   /* "AutoAnswer": refused by the handlers */
    mode_verify_answer = 2, /* "VerifyAnswer" */
    mode_busy_answer = 3    /* "BusyAnswer" */
} hn_session_answer_mode;

typedef enum hn_text_mode {
    text_mode_disabled = 0, /* "TextModeDisabled" */
    text_mode_enabled = 1   /* "TextModeEnabled" */
} hn_text_mode;

typedef enum hn_buddy_management_mode {
    mode_auto_accept = 0, /* "AutoAccept" */
    mode_auto_add = 1,    /* "AutoAdd" */
    mode_block = 2,       /* "Block" */
    mode_hide = 3,        /* "Hide" */
    mode_application = 4  /* "Application" */
} hn_buddy_management_mode;

/* Secrets: account_password, auth_token, app_token, access_token. They are
 * written into the XML form as they are; never log that text unmasked. */
typedef struct hn_req_account_login {
    hn_req_base base;
    char *connector_handle;
    char *account_name;
    char *account_password;
    hn_session_answer_mode audio_session_answer_mode; /* [2] */
    hn_text_mode enable_text;                         /* [1] */
    int participant_property_frequency;               /* [100] 0, 5, 10, 50 or 100 */
    int enable_buddies_and_presence;                  /* [0] */
    hn_buddy_management_mode buddy_management_mode;   /* [0] */
    int enable_client_ringback;                       /* [0] */
    int autopost_crash_dumps;                         /* [1] */
    char *acct_mgmt_server;
    char *app_token;
    char *application_override;
    char *source_ip;                 /* not carried in XML */
    int enable_presence_persistence; /* [1] */
    char *account_handle;            /* NULL or empty lets the library choose */
} hn_req_account_login;
typedef struct hn_resp_account_login {
    hn_resp_base base;
    char *account_handle;
    int account_id;
    char *display_name;
    char *uri;
    int number_of_aliases;
    char *buddy_list_uri;
    char *encoded_uri_with_tag;
} hn_resp_account_login;

typedef struct hn_req_account_authtoken_login {
    hn_req_base base;
    char *connector_handle;
    char *auth_token;
    hn_text_mode enable_text;                       /* [1] */
    int participant_property_frequency;             /* [100] */
    int enable_buddies_and_presence;                /* [0] */
    hn_buddy_management_mode buddy_management_mode; /* [0] */
    int autopost_crash_dumps;                       /* [1] */
    char *acct_mgmt_server;
    char *app_token;
    char *application_override;
    hn_session_answer_mode audio_session_answer_mode; /* [2] */
    char *source_ip;                                  /* not carried in XML */
    int enable_presence_persistence;                  /* [1] */
    char *account_handle;
} hn_req_account_authtoken_login;
typedef struct hn_resp_account_authtoken_login {
    hn_resp_base base;
    char *account_handle;
    int account_id;
    char *user_name;
    char *display_name;
    char *uri;
    int number_of_aliases;
    char *buddy_list_uri;
    char *encoded_uri_with_tag;
} hn_resp_account_authtoken_login;

typedef struct hn_req_account_anonymous_login {
    hn_req_base base;
    char *connector_handle;
    char *display_name;
    int participant_property_frequency;             /* [100] */
    int enable_buddies_and_presence;                /* [0] */
    hn_buddy_management_mode buddy_management_mode; /* [0] */
    int autopost_crash_dumps;                       /* [1] */
    char *acct_mgmt_server;
    char *app_token;
    char *application_override;
    char *source_ip;                 /* not carried in XML */
    int enable_presence_persistence; /* [1] */
    char *account_handle;
    char *acct_name;
    char *access_token; /* [a copy of HALYN_USE_ACCESS_TOKENS, or NULL] */
} hn_req_account_anonymous_login;
typedef struct hn_resp_account_anonymous_login {
    hn_resp_base base;
    char *account_handle;
    int account_id;
    char *display_name; /* [""] */
    char *uri;
    char *encoded_uri_with_tag;
} hn_resp_account_anonymous_login;

typedef struct hn_req_account_logout {
    hn_req_base base;
    char *account_handle;
    char *reserved_text; /* owned; never written */
} hn_req_account_logout;
typedef struct hn_resp_account_logout {
    hn_resp_base base;
} hn_resp_account_logout;

typedef struct hn_req_account_set_login_properties {
    hn_req_base base;
    char *account_handle;
    hn_session_answer_mode audio_session_answer_mode; /* [2] */
    int participant_property_frequency;               /* [100] */
} hn_req_account_set_login_properties;
typedef struct hn_resp_account_set_login_properties {
    hn_resp_base base;
} hn_resp_account_set_login_properties;

/* Register the type (handler, record classes, XML forms), then store a new
 * request with its creation defaults in *req (NULL when it cannot be made). */
HN_EXPORT void hn_req_account_login_create(hn_req_account_login **req);
HN_EXPORT void hn_req_account_logout_create(hn_req_account_logout **req);
HN_EXPORT void hn_req_account_set_login_properties_create(hn_req_account_set_login_properties **req);
HN_EXPORT void hn_req_account_anonymous_login_create(hn_req_account_anonymous_login **req);
HN_EXPORT void hn_req_account_authtoken_login_create(hn_req_account_authtoken_login **req);
/* Release a response together with its request; true when released. */
HN_EXPORT bool hn_resp_account_login_free(hn_resp_account_login *resp);
HN_EXPORT bool hn_resp_account_logout_free(hn_resp_account_logout *resp);
HN_EXPORT bool hn_resp_account_set_login_properties_free(hn_resp_account_set_login_properties *resp);
HN_EXPORT bool hn_resp_account_anonymous_login_free(hn_resp_account_anonymous_login *resp);
HN_EXPORT bool hn_resp_account_authtoken_login_free(hn_resp_account_authtoken_login *resp);

/* ---- presence, messages and blocked users (types 73, 74, 84, 128, 134, 136) ---- */

typedef struct hn_req_account_set_presence {
    hn_req_base base;
    char *account_handle;
    hn_buddy_presence_state presence; /* 2 to 7 */
    char *custom_message;
    char *alias_username;
} hn_req_account_set_presence;
typedef struct hn_resp_account_set_presence {
    hn_resp_base base;
} hn_resp_account_set_presence;

/* How a subscription reply treats the subscriber: 0 "None", 1 "Allow",
 * 2 "Block", 3 "Hide". */
typedef enum hn_rule_type { rule_none = 0, rule_allow = 1, rule_block = 2, rule_hide = 3 } hn_rule_type;

typedef struct hn_req_account_send_subscription_reply {
    hn_req_base base;
    char *account_handle;
    hn_rule_type rule_type;
    int auto_accept; /* 0 or 1; a number in XML */
    char *buddy_uri;
    char *subscription_handle;
} hn_req_account_send_subscription_reply;
typedef struct hn_resp_account_send_subscription_reply {
    hn_resp_base base;
} hn_resp_account_send_subscription_reply;

typedef struct hn_req_account_send_sms {
    hn_req_base base;
    char *account_handle;
    char *recipient_uri;
    char *content; /* at most 160 characters */
} hn_req_account_send_sms;
typedef struct hn_resp_account_send_sms {
    hn_resp_base base;
} hn_resp_account_send_sms;

typedef struct hn_req_account_send_user_app_data {
    hn_req_base base;
    char *account_handle;
    char *uri;
    char *content_type;
    char *content;
} hn_req_account_send_user_app_data;
typedef struct hn_resp_account_send_user_app_data {
    hn_resp_base base;
} hn_resp_account_send_user_app_data;

typedef struct hn_req_account_send_message {
    hn_req_base base;
    char *account_handle;
    char *uri;
    char *message_header; /* "text/plain" when NULL or empty */
    char *message_body;
    char *alias_username;
} hn_req_account_send_message;
typedef struct hn_resp_account_send_message {
    hn_resp_base base;
} hn_resp_account_send_message;

/* 0 "Block", 1 "Unblock", 2 "List", 3 "Clear". */
typedef enum hn_control_communications_operation {
    control_communications_operation_block = 0,
    control_communications_operation_unblock = 1,
    control_communications_operation_list = 2,
    control_communications_operation_clear = 3
} hn_control_communications_operation;

/* URI lists are one text with a newline after each URI. */
typedef struct hn_req_account_control_communications {
    hn_req_base base;
    char *account_handle;
    hn_control_communications_operation operation;
    char *user_uris;
} hn_req_account_control_communications;
typedef struct hn_resp_account_control_communications {
    hn_resp_base base;
    char *blocked_uris;
} hn_resp_account_control_communications;

HN_EXPORT void hn_req_account_set_presence_create(hn_req_account_set_presence **req);
HN_EXPORT void hn_req_account_send_subscription_reply_create(hn_req_account_send_subscription_reply **req);
HN_EXPORT void hn_req_account_send_sms_create(hn_req_account_send_sms **req);
HN_EXPORT void hn_req_account_send_user_app_data_create(hn_req_account_send_user_app_data **req);
HN_EXPORT void hn_req_account_send_message_create(hn_req_account_send_message **req);
HN_EXPORT void hn_req_account_control_communications_create(hn_req_account_control_communications **req);
HN_EXPORT bool hn_resp_account_set_presence_free(hn_resp_account_set_presence *resp);
HN_EXPORT bool hn_resp_account_send_subscription_reply_free(hn_resp_account_send_subscription_reply *resp);
HN_EXPORT bool hn_resp_account_send_sms_free(hn_resp_account_send_sms *resp);
HN_EXPORT bool hn_resp_account_send_user_app_data_free(hn_resp_account_send_user_app_data *resp);
/* The responses of account_send_message and account_control_communications
 * are released with destroy_resp. */

/* ---- account data, web calls and voice-font lists (types 82, 83, 104, 107, 108, 130) ---- */

typedef struct hn_req_account_update_account {
    hn_req_base base;
    char *account_handle;
    char *displayname;
} hn_req_account_update_account;
typedef struct hn_resp_account_update_account {
    hn_resp_base base;
} hn_resp_account_update_account;

typedef struct hn_req_account_get_account {
    hn_req_base base;
    char *account_handle;
    char *uri; /* not consulted by the handler */
} hn_req_account_get_account;
typedef struct hn_resp_account_get_account {
    hn_resp_base base;
    hn_account *account; /* owned, or NULL */
} hn_resp_account_get_account;

typedef struct hn_req_account_post_crash_dump {
    hn_req_base base;
    char *account_handle;
    char *crash_dump;
} hn_req_account_post_crash_dump;
typedef struct hn_resp_account_post_crash_dump {
    hn_resp_base base;
} hn_resp_account_post_crash_dump;

typedef struct hn_req_account_get_session_fonts {
    hn_req_base base;
    char *account_handle;
} hn_req_account_get_session_fonts;
typedef struct hn_resp_account_get_session_fonts {
    hn_resp_base base;
    hn_voice_font **session_fonts;
    int session_font_count;
} hn_resp_account_get_session_fonts;

typedef struct hn_req_account_get_template_fonts {
    hn_req_base base;
    char *account_handle;
} hn_req_account_get_template_fonts;
typedef struct hn_resp_account_get_template_fonts {
    hn_resp_base base;
    hn_voice_font **template_fonts;
    int template_font_count;
} hn_resp_account_get_template_fonts;

/* relative_path is relative to the account-management service's address. */
typedef struct hn_req_account_web_call {
    hn_req_base base;
    char *account_handle;
    char *relative_path;
    int parameter_count;
    hn_name_value_pair **parameters;
} hn_req_account_web_call;
typedef struct hn_resp_account_web_call {
    hn_resp_base base;
    char *content_type;
    int content_length; /* bytes in content; no element of its own */
    char *content;
} hn_resp_account_web_call;

HN_EXPORT void hn_req_account_update_account_create(hn_req_account_update_account **req);
HN_EXPORT void hn_req_account_get_account_create(hn_req_account_get_account **req);
HN_EXPORT void hn_req_account_post_crash_dump_create(hn_req_account_post_crash_dump **req);
HN_EXPORT void hn_req_account_get_session_fonts_create(hn_req_account_get_session_fonts **req);
HN_EXPORT void hn_req_account_get_template_fonts_create(hn_req_account_get_template_fonts **req);
HN_EXPORT void hn_req_account_web_call_create(hn_req_account_web_call **req);
HN_EXPORT bool hn_resp_account_update_account_free(hn_resp_account_update_account *resp);
HN_EXPORT bool hn_resp_account_get_account_free(hn_resp_account_get_account *resp);
HN_EXPORT bool hn_resp_account_post_crash_dump_free(hn_resp_account_post_crash_dump *resp);
HN_EXPORT bool hn_resp_account_get_session_fonts_free(hn_resp_account_get_session_fonts *resp);
HN_EXPORT bool hn_resp_account_get_template_fonts_free(hn_resp_account_get_template_fonts *resp);
/* A web call response is released with destroy_resp. */

/* ---- buddies and buddy groups (types 49, 67 to 71) ---- */

typedef struct hn_req_account_buddy_set {
    hn_req_base base;
    char *account_handle;
    char *buddy_uri;
    char *display_name;
    char *buddy_data;
    int group_id;
    char *message; /* at most 256 characters */
} hn_req_account_buddy_set;
typedef struct hn_resp_account_buddy_set {
    hn_resp_base base;
    int account_id;
} hn_resp_account_buddy_set;

typedef struct hn_req_account_buddy_delete {
    hn_req_base base;
    char *account_handle;
    char *buddy_uri;
} hn_req_account_buddy_delete;
typedef struct hn_resp_account_buddy_delete {
    hn_resp_base base;
} hn_resp_account_buddy_delete;

typedef struct hn_req_account_buddygroup_set {
    hn_req_base base;
    char *account_handle;
    int group_id;
    char *group_name;
    char *group_data;
} hn_req_account_buddygroup_set;
typedef struct hn_resp_account_buddygroup_set {
    hn_resp_base base;
    int group_id;
} hn_resp_account_buddygroup_set;

typedef struct hn_req_account_buddygroup_delete {
    hn_req_base base;
    char *account_handle;
    int group_id;
} hn_req_account_buddygroup_delete;
typedef struct hn_resp_account_buddygroup_delete {
    hn_resp_base base;
} hn_resp_account_buddygroup_delete;

typedef struct hn_req_account_list_buddies_and_groups {
    hn_req_base base;
    char *account_handle;
} hn_req_account_list_buddies_and_groups;
typedef struct hn_resp_account_list_buddies_and_groups {
    hn_resp_base base;
    int buddy_count;
    int group_count;
    hn_buddy **buddies;
    hn_group **groups;
} hn_resp_account_list_buddies_and_groups;

typedef struct hn_req_account_buddy_search {
    hn_req_base base;
    char *account_handle;
    int page_number;
    int page_size;
    char *first_name;
    char *last_name;
    char *user_name;
    char *email;
    int begins_with; /* not carried in XML */
    char *display_name;
} hn_req_account_buddy_search;
typedef struct hn_resp_account_buddy_search {
    hn_resp_base base;
    int page;
    int from;
    int to;
    int buddy_count;
    hn_buddy **buddies; /* without account_name */
} hn_resp_account_buddy_search;

HN_EXPORT void hn_req_account_buddy_set_create(hn_req_account_buddy_set **req);
HN_EXPORT void hn_req_account_buddy_delete_create(hn_req_account_buddy_delete **req);
HN_EXPORT void hn_req_account_buddygroup_set_create(hn_req_account_buddygroup_set **req);
HN_EXPORT void hn_req_account_buddygroup_delete_create(hn_req_account_buddygroup_delete **req);
HN_EXPORT void hn_req_account_list_buddies_and_groups_create(hn_req_account_list_buddies_and_groups **req);
HN_EXPORT void hn_req_account_buddy_search_create(hn_req_account_buddy_search **req);
HN_EXPORT bool hn_resp_account_buddy_set_free(hn_resp_account_buddy_set *resp);
HN_EXPORT bool hn_resp_account_buddy_delete_free(hn_resp_account_buddy_delete *resp);
HN_EXPORT bool hn_resp_account_buddygroup_set_free(hn_resp_account_buddygroup_set *resp);
HN_EXPORT bool hn_resp_account_buddygroup_delete_free(hn_resp_account_buddygroup_delete *resp);
HN_EXPORT bool hn_resp_account_list_buddies_and_groups_free(hn_resp_account_list_buddies_and_groups *resp);
HN_EXPORT bool hn_resp_account_buddy_search_free(hn_resp_account_buddy_search *resp);

/* ---- block and auto-accept rules (types 76 to 81) ---- */

typedef struct hn_req_account_create_block_rule {
    hn_req_base base;
    char *account_handle;
    char *block_mask;
    int presence_only; /* 0 or 1 */
} hn_req_account_create_block_rule;
typedef struct hn_resp_account_create_block_rule {
    hn_resp_base base;
} hn_resp_account_create_block_rule;

typedef struct hn_req_account_delete_block_rule {
    hn_req_base base;
    char *account_handle;
    char *block_mask;
} hn_req_account_delete_block_rule;
typedef struct hn_resp_account_delete_block_rule {
    hn_resp_base base;
} hn_resp_account_delete_block_rule;

typedef struct hn_req_account_list_block_rules {
    hn_req_base base;
    char *account_handle;
} hn_req_account_list_block_rules;
typedef struct hn_resp_account_list_block_rules {
    hn_resp_base base;
    int block_rule_count;
    hn_block_rule **block_rules;
} hn_resp_account_list_block_rules;

typedef struct hn_req_account_create_auto_accept_rule {
    hn_req_base base;
    char *account_handle;
    char *auto_accept_mask;
    int auto_add_as_buddy; /* 0 or 1 */
    char *reserved;        /* not carried in XML */
} hn_req_account_create_auto_accept_rule;
typedef struct hn_resp_account_create_auto_accept_rule {
    hn_resp_base base;
} hn_resp_account_create_auto_accept_rule;

typedef struct hn_req_account_delete_auto_accept_rule {
    hn_req_base base;
    char *account_handle;
    char *auto_accept_mask;
} hn_req_account_delete_auto_accept_rule;
typedef struct hn_resp_account_delete_auto_accept_rule {
    hn_resp_base base;
} hn_resp_account_delete_auto_accept_rule;

typedef struct hn_req_account_list_auto_accept_rules {
    hn_req_base base;
    char *account_handle;
} hn_req_account_list_auto_accept_rules;
typedef struct hn_resp_account_list_auto_accept_rules {
    hn_resp_base base;
    int auto_accept_rule_count;
    hn_auto_accept_rule **auto_accept_rules;
} hn_resp_account_list_auto_accept_rules;

HN_EXPORT void hn_req_account_create_block_rule_create(hn_req_account_create_block_rule **req);
HN_EXPORT void hn_req_account_delete_block_rule_create(hn_req_account_delete_block_rule **req);
HN_EXPORT void hn_req_account_list_block_rules_create(hn_req_account_list_block_rules **req);
HN_EXPORT void hn_req_account_create_auto_accept_rule_create(hn_req_account_create_auto_accept_rule **req);
HN_EXPORT void hn_req_account_delete_auto_accept_rule_create(hn_req_account_delete_auto_accept_rule **req);
HN_EXPORT void hn_req_account_list_auto_accept_rules_create(hn_req_account_list_auto_accept_rules **req);
HN_EXPORT bool hn_resp_account_create_block_rule_free(hn_resp_account_create_block_rule *resp);
HN_EXPORT bool hn_resp_account_delete_block_rule_free(hn_resp_account_delete_block_rule *resp);
HN_EXPORT bool hn_resp_account_list_block_rules_free(hn_resp_account_list_block_rules *resp);
HN_EXPORT bool hn_resp_account_create_auto_accept_rule_free(hn_resp_account_create_auto_accept_rule *resp);
HN_EXPORT bool hn_resp_account_delete_auto_accept_rule_free(hn_resp_account_delete_auto_accept_rule *resp);
HN_EXPORT bool hn_resp_account_list_auto_accept_rules_free(hn_resp_account_list_auto_accept_rules *resp);

HN_EXTERN_C_END

#endif
