/* Configuration, start-up and shutdown, the request and message queues,
 * rate shaping, logging set-up and the library's memory and string routines. */
#ifndef HALYN_HN_SDK_H
#define HALYN_HN_SDK_H

#include <stddef.h>

#include "hn_api_base.h"
#include "hn_config.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Zeroes the first size bytes of config and fills them (up to 536) with the
 * defaults, environment overrides applied. -1 for NULL, else 0. */
HN_EXPORT int hn_get_default_config3(hn_sdk_config *config, size_t size);
HN_EXPORT int hn_get_default_config(hn_sdk_config *config);
HN_EXPORT unsigned int hn_get_available_codecs_mask(void);
HN_EXPORT unsigned int hn_get_default_codecs_mask(void);

/* 0; -1 for NULL; 1085 already initialised; 1008 a bad record (version
 * words, processing mode 1-2048, range words 1-50, datagram hooks in pairs,
 * allocator hooks as sets); or the HTTP layer's start-up error. */
HN_EXPORT int hn_initialize3(const hn_sdk_config *config, size_t size);
HN_EXPORT int hn_initialize2(const hn_sdk_config *config);
/* The last installed configuration with the overrides applied again. */
HN_EXPORT int hn_initialize(void);
/* 1012 when not initialised, else 0 after every thread has stopped. */
HN_EXPORT int hn_uninitialize(void);
/* Last call of the process: 1086 while initialised; else drops the
 * allocator hooks, releases the pool's cache and returns 0. */
HN_EXPORT int hn_on_application_exit(void);
HN_EXPORT const char *hn_get_sdk_version_info(void);

/* Hand a request to the library (it comes back inside its response): 0;
 * 1008 for a bad record; 1012 not initialised (hn_issue_request initialises
 * with the defaults instead). A refused request stays the caller's. */
HN_EXPORT int hn_issue_request(hn_req_base *request);
HN_EXPORT int hn_issue_request2(hn_req_base *request);
/* *pending: requests issued minus responses taken, this one included. */
HN_EXPORT int hn_issue_request3(hn_req_base *request, int *pending);
/* 0 and the oldest message (NULL for a request that could not be
 * dispatched); -1 when the queue is empty; 1008 for NULL; 1012. */
HN_EXPORT int hn_get_message(hn_message_base **message);
/* Returns 0 once a message has been queued, looking again every msecs ms;
 * 1012 before initialisation or when shutdown begins. */
HN_EXPORT int hn_wait_for_message(int msecs);
HN_EXPORT void hn_register_message_notification_handler(void (*handler)(void *), void *cookie);
HN_EXPORT void hn_unregister_message_notification_handler(void (*handler)(void *), void *cookie);

/* Out-of-process route: requests whose SDK handle names a voice-service
 * endpoint go to that process over TCP. Hosts must be loopback unless remote
 * hosts are allowed (HALYN_VOICE_SERVICE_ALLOW_REMOTE=1).
 * hn_set_out_of_process_server_address: a new handle made the default for
 * new requests; 1008 for a NULL or empty or refused host or a port below 1024.
 * hn_alloc_sdk_handle: a new handle in *handle; also 1008 when the host does
 * not resolve. hn_free_sdk_handle: 0, or 1001 for an unknown handle. */
HN_EXPORT int hn_set_out_of_process_server_address(const char *host, unsigned short port);
HN_EXPORT int hn_alloc_sdk_handle(const char *host, unsigned short port, unsigned int *handle);
HN_EXPORT int hn_free_sdk_handle(unsigned int handle);

/* Rate shaping of the queued mode; ignored before the first request. */
HN_EXPORT void hn_set_message_rate_params(unsigned int bucket_size, float messages_per_second, int fill_bucket);
HN_EXPORT void hn_set_default_message_rate_params(void);

/* target: 0 none, 1 log file, 2 callback, 3 both; level -1 removes both. */
typedef void (*hn_log_three_string_callback_t)(const char *source, const char *level, const char *line);
HN_EXPORT void hn_register_logging_initialization(int target, const char *folder, const char *prefix,
                                                  const char *suffix, int level,
                                                  hn_log_three_string_callback_t callback);
HN_EXPORT void hn_unregister_logging_handler(void);

/* Copies with the library allocator (hooks or pool), released by hn_free. */
HN_EXPORT char *hn_strdup(const char *text);
/* Always the pool, whatever hooks are configured; release within this set. */
HN_EXPORT void *hn_allocate(size_t size);
HN_EXPORT void *hn_reallocate(void *p, size_t size);
HN_EXPORT void *hn_calloc(size_t count, size_t size);
HN_EXPORT void hn_unallocate(void *p);
HN_EXPORT void *hn_allocate_aligned(size_t alignment, size_t size);
HN_EXPORT void hn_unallocate_aligned(void *p);

/* Wall-clock microseconds since the Unix epoch (despite the name). */
HN_EXPORT long long hn_get_time_ms(void);

/* Entry points kept for older applications; they do nothing. */
HN_EXPORT int hn_create_account(const char *acct_mgmt_server, const char *admin_name, const char *admin_pw,
                                const char *user_name, const char *user_pw);
HN_EXPORT void *hn_alloc_spurs_jobqueue_handle(void);
HN_EXPORT void hn_free_spurs_jobqueue_handle(void *handle);
HN_EXPORT int hn_queue_job_sync(void *handle, void *job);
HN_EXPORT int hn_queue_job_async(void *handle, void *job);

HN_EXTERN_C_END

#endif
