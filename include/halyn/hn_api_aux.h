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

HN_EXTERN_C_END

#endif
