// The exported C functions of the event records, each forwarding to its
// internal function; no exception crosses this boundary.
#include "halyn/hn_api_events.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/HncEventPrims.h"

#define APM_GUARD(failure, ...) \
    try {                       \
        __VA_ARGS__;            \
    } catch (...) {             \
        failure;                \
    }

// The create and free of a type, as its export flags say.
#define APM_EVT_CREATE_N(name)
#define APM_EVT_CREATE_Y(name)                                                         \
    HN_EXPORT void hn_evt_##name##_create(hn_evt_##name **event) {                     \
        APM_GUARD(if (event) *event = nullptr, hn_evt_##name##_create_internal(event)) \
    }
#define APM_EVT_CREATE_C(name)                                                         \
    HN_EXPORT void hn_evt_##name##_captured_create(hn_evt_##name **event) {            \
        APM_GUARD(if (event) *event = nullptr, hn_evt_##name##_create_internal(event)) \
    }
#define APM_EVT_FREE_N(name)
#define APM_EVT_FREE_Y(name)                                     \
    HN_EXPORT void hn_evt_##name##_free(hn_evt_##name *event) {  \
        APM_GUARD((void)0, hn_evt_##name##_free_internal(event)) \
    }

extern "C" {

#define HN_EVT(number, name, xml, statusInfo, create, free) APM_EVT_CREATE_##create(name) APM_EVT_FREE_##free(name)
#include "sdk/ApiMessages/Common/ApmTypes.def"

HN_EXPORT void destroy_evt(hn_evt_base *event){APM_GUARD((void)0, destroy_evt_internal(event))}

HN_EXPORT void hn_destroy_message(hn_message_base *message) {
    if (!message) return;
    APM_GUARD((void)0, switch (message->type) {
        case msg_request:
            destroy_req_internal(reinterpret_cast<hn_req_base *>(message), false);
            break;
        case msg_response:
            destroy_resp_internal(reinterpret_cast<hn_resp_base *>(message), false);
            break;
        default:
            destroy_evt_internal(reinterpret_cast<hn_evt_base *>(message));
            break;
    })
}

HN_EXPORT void hn_event_to_xml(void *event, char **xml){APM_GUARD((void)0, hn_event_to_xml_internal(event, xml))}

HN_EXPORT hn_event_type hn_xml_to_event(const char *xml, void **event, char **error) {
    APM_GUARD(return evt_none, return hn_xml_to_event_internal(xml, event, error))
}

}  // extern "C"
