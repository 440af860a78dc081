// The exported C functions of the records. Each forwards to its internal
// function; no exception crosses this boundary (the XML layer can throw
// std::bad_alloc), failures give the function's failure value.
#include <new>

#include "halyn/hn_api.h"
#include "halyn/hn_api_connector.h"
#include "halyn/hn_api_entities.h"
#include "halyn/hn_api_http.h"
#include "halyn/hn_api_state.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"
#include "halyn.system/Errors.h"
#include "sdk/ApiMessages/Common/ApmErrors.h"
#include "sdk/ApiMessages/Common/ApmHooks.h"
#include "sdk/ApiMessages/Common/ApmHttp.h"
#include "sdk/ApiMessages/Common/ApmRecords.h"
#include "sdk/ApiMessages/Common/ApmRegistration.h"
#include "sdk/ApiMessages/Common/ApmStateRecords.h"

#define APM_GUARD(failure, ...) \
    try {                       \
        __VA_ARGS__;            \
    } catch (...) {             \
        failure;                \
    }

namespace {

// The lazy registration of one type: handler, request class and codec,
// response class and codec.
#define HN_RECORD(number, name)                                                  \
    void register_##name() {                                                     \
        std::lock_guard<std::mutex> guard(ApmRegistrationLock());                \
        ApmSetCommandProcessingFunction(req_##name, ApmFindHandler(req_##name)); \
        req_##name##_class_factory_registration();                               \
        req_##name##_serializer_registration();                                  \
        resp_##name##_class_factory_registration();                              \
        resp_##name##_serializer_registration();                                 \
    }
// Twins: the common sequence, then the binding and the class registrations
// again and the twin actions.
#define HN_TWIN_RECORD(number, name)                                             \
    void register_##name() {                                                     \
        std::lock_guard<std::mutex> guard(ApmRegistrationLock());                \
        ApmSetCommandProcessingFunction(req_##name, ApmFindHandler(req_##name)); \
        req_##name##_class_factory_registration();                               \
        req_##name##_serializer_registration();                                  \
        resp_##name##_class_factory_registration();                              \
        resp_##name##_serializer_registration();                                 \
        ApmSetCommandProcessingFunction(req_##name, ApmFindHandler(req_##name)); \
        req_##name##_class_factory_registration();                               \
        resp_##name##_class_factory_registration();                              \
        req_##name##_serializer_registration2();                                 \
        resp_##name##_serializer_registration2();                                \
    }
#include "sdk/ApiMessages/Common/ApmRecords.def"

}  // namespace

extern "C" {

#define HN_RECORD_NO_FREE(number, name)                                                             \
    HN_EXPORT void hn_req_##name##_create(hn_req_##name **req) {                                    \
        APM_GUARD(if (req) *req = nullptr, register_##name(); hn_req_##name##_create_internal(req)) \
    }
#define HN_RECORD(number, name)                                              \
    HN_RECORD_NO_FREE(number, name)                                          \
    HN_EXPORT bool hn_resp_##name##_free(hn_resp_##name *resp) {             \
        APM_GUARD(return false, return hn_resp_##name##_free_internal(resp)) \
    }
#define HN_RECORD_FREE_REGISTERS(number, name)                                                  \
    HN_RECORD_NO_FREE(number, name)                                                             \
    HN_EXPORT bool hn_resp_##name##_free(hn_resp_##name *resp) {                                \
        APM_GUARD(return false, register_##name(); return hn_resp_##name##_free_internal(resp)) \
    }
#include "sdk/ApiMessages/Common/ApmRecords.def"

// Without any registration: the request side stays unregistered, so the
// create stores NULL.
#define HN_RESPONSE_RECORD(number, name)                                         \
    HN_EXPORT void hn_req_##name##_create(hn_req_##name **req) {                 \
        APM_GUARD(if (req) *req = nullptr, hn_req_##name##_create_internal(req)) \
    }                                                                            \
    HN_EXPORT bool hn_resp_##name##_free(hn_resp_##name *resp) {                 \
        APM_GUARD(return false, return hn_resp_##name##_free_internal(resp))     \
    }
#include "sdk/ApiMessages/Common/ApmRecords.def"

HN_EXPORT char *hn_string_create_internal(const char *text, char **out) {
    if (!out) return nullptr;
    *out = safe_strdup(text);
    return *out;
}

HN_EXPORT void hn_string_free_internal(char *text) { hn_free_internal(text); }

HN_EXPORT void hn_cookie_create(const char *value, char **cookie) { hn_cookie_create_internal(value, cookie); }
HN_EXPORT void hn_cookie_free(char **cookie) { hn_cookie_free_internal(cookie); }
HN_EXPORT void hn_string_list_create(int count, char ***list) { hn_string_list_create_internal(count, list); }
HN_EXPORT void hn_string_list_free(char **list) { hn_string_list_free_internal(list); }

HN_EXPORT void destroy_req(hn_req_base *request){APM_GUARD((void)0, destroy_req_internal(request, false))} HN_EXPORT
    void destroy_resp(hn_resp_base *response){APM_GUARD((void)0, destroy_resp_internal(response, false))}

HN_EXPORT hn_resp_base *hn_get_response_for(const hn_req_base *request) {
    if (!request) return nullptr;
    return hn_create_resp(static_cast<hn_response_type>(request->type));
}

HN_EXPORT hn_resp_base *hn_create_resp(hn_response_type type) {
    APM_GUARD(return nullptr, ApiMessageClassFactory *f = ApiMessageClassFactory::GetInstance();
              return f ? reinterpret_cast<hn_resp_base *>(f->Create(ApiMessageTypeId(type))) : nullptr)
}

HN_EXPORT int hn_register_all_requests(void) {
    APM_GUARD(return 0, std::lock_guard<std::mutex> guard(ApmRegistrationLock()); register_class_factories();
              register_command_handlers(); return 0)
}

HN_EXPORT void hn_request_to_xml(void *request,
                                 char **xml){APM_GUARD((void)0, hn_request_to_xml_internal(request, xml))}

HN_EXPORT
    void hn_response_to_xml(void *response, char **xml){APM_GUARD((void)0, hn_response_to_xml_internal(response, xml))}

HN_EXPORT hn_request_type hn_xml_to_request(const char *xml, void **request, char **error){
    APM_GUARD(return req_none, return hn_xml_to_request_internal(xml, request, error))}

HN_EXPORT hn_response_type hn_xml_to_response(const char *xml, void **response, char **error){
    APM_GUARD(return resp_none, return hn_xml_to_response_internal(xml, response, error))}

HN_EXPORT hn_message_type
    hn_get_message_type(const char *xml){APM_GUARD(return msg_none, return hn_get_message_type_internal(xml))}

HN_EXPORT const char *hn_get_request_type_string(hn_request_type type) {
    return hn_get_request_type_string_internal(type);
}
HN_EXPORT const char *hn_get_response_type_string(hn_response_type type) {
    return hn_get_response_type_string_internal(type);
}
HN_EXPORT const char *hn_get_event_type_string(hn_event_type type) { return hn_get_event_type_string_internal(type); }
HN_EXPORT const char *hn_get_error_string(int code) { return hn_get_error_string_internal(code); }

HN_EXPORT void hn_free(void *text) { hn_free_internal(text); }

#define APM_EXPORT_ENTITY(entity)                                                                                 \
    HN_EXPORT hn_##entity *hn_##entity##_create(hn_##entity **out) { return hn_##entity##_create_internal(out); } \
    HN_EXPORT void hn_##entity##_free(hn_##entity *record) { hn_##entity##_free_internal(record); }
APM_ENTITIES(APM_EXPORT_ENTITY)
#undef APM_EXPORT_ENTITY

HN_EXPORT hn_connectivity_test_result *hn_connectivity_test_result_create(hn_connectivity_test_result **out,
                                                                          ND_TEST_TYPE test_type) {
    return hn_connectivity_test_result_create_internal(out, test_type);
}
HN_EXPORT void hn_connectivity_test_result_free(hn_connectivity_test_result *record) {
    hn_connectivity_test_result_free_internal(record);
}

#define APM_EXPORT_LIST(entity, listname)                                                                       \
    HN_EXPORT void listname##_create(int count, hn_##entity ***out) { listname##_create_internal(count, out); } \
    HN_EXPORT void listname##_free(hn_##entity **list, int count) { listname##_free_internal(list, count); }
APM_LISTS(APM_EXPORT_LIST)
#undef APM_EXPORT_LIST

#define APM_EXPORT_STATE(x)                                                                            \
    HN_EXPORT void hn_state_##x##_create(hn_state_##x **out) { hn_state_##x##_create_internal(out); }  \
    HN_EXPORT void hn_state_##x##_free(hn_state_##x *record) { hn_state_##x##_free_internal(record); } \
    HN_EXPORT void hn_state_##x##_list_create(int n, hn_state_##x ***out) {                            \
        hn_state_##x##_list_create_internal(n, out);                                                   \
    }                                                                                                  \
    HN_EXPORT void hn_state_##x##_list_free(hn_state_##x **list, int n) { hn_state_##x##_list_free_internal(list, n); }
APM_STATE_RECORDS(APM_EXPORT_STATE)
#undef APM_EXPORT_STATE

HN_EXPORT int hn_get_http(const char *url, unsigned int *status, char **content, unsigned long *content_length,
                          char **content_type, unsigned long *content_type_length) {
    try {
        return hn_get_http_internal(url, status, content, content_length, content_type, content_type_length);
    } catch (...) {
        hn_free_http_internal(content, content_type);
        return static_cast<int>(HalynSystem::kErrorNoReason);
    }
}
HN_EXPORT void hn_free_http(char **content, char **content_type) { hn_free_http_internal(content, content_type); }

}  // extern "C"
