#!/usr/bin/env bash
# The entry points of configuration, start-up, the queues, rate shaping,
# logging, memory and the inert functions are all exported by libhalyn.so.
set -euo pipefail
lib=$1
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
missing=0
for name in hn_get_default_config hn_get_default_config3 hn_get_available_codecs_mask hn_get_default_codecs_mask \
    hn_initialize hn_initialize2 hn_initialize3 hn_uninitialize hn_on_application_exit hn_get_sdk_version_info \
    hn_issue_request hn_issue_request2 hn_issue_request3 hn_get_message hn_wait_for_message hn_destroy_message \
    hn_get_response_for hn_register_message_notification_handler hn_unregister_message_notification_handler \
    hn_set_message_rate_params hn_set_default_message_rate_params \
    hn_register_logging_initialization hn_unregister_logging_handler \
    hn_strdup hn_free hn_allocate hn_reallocate hn_calloc hn_unallocate hn_allocate_aligned hn_unallocate_aligned \
    hn_get_time_ms hn_get_http hn_free_http hn_register_all_requests hn_create_account \
    hn_alloc_spurs_jobqueue_handle hn_free_spurs_jobqueue_handle hn_queue_job_sync hn_queue_job_async \
    hn_req_aux_diagnostic_state_dump_create hn_get_error_string hn_get_request_type_string \
    hn_get_response_type_string hn_get_event_type_string hn_request_to_xml hn_response_to_xml \
    hn_xml_to_request hn_xml_to_response hn_event_to_xml hn_xml_to_event hn_get_message_type hn_create_resp \
    destroy_req destroy_resp destroy_evt; do
  if ! grep -qx "$name" <<<"$exported"; then
    echo "not exported: $name" >&2
    missing=1
  fi
done
exit $missing
