// The functions every request type has, generated from its field tables.
// Used once per type file, each its own translation unit.
#pragma once

#include <cstring>

#include "halyn.system/Errors.h"

#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmRecords.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

#define APM_ACTION(name) ApmActionOf(req_##name)

// Request side: create_request/destroy_request, the reader and writer, the
// internal create and the two registrations.
#define APM_REQUEST_TYPE(name, desc)                                                              \
    namespace {                                                                                   \
    hn_message_base *create_request(const ApiMessageTypeId &type) {                               \
        if (!HN_CHECK(type.IsTypeOf(req_##name), "type.IsTypeOf(req_" #name ")")) return nullptr; \
        return ApmCreateRequestRecord(desc, req_##name);                                          \
    }                                                                                             \
    void destroy_request(hn_message_base *r) {                                                    \
        if (!HN_CHECK(r != nullptr, "r != NULL")) return;                                         \
        ApmDestroyRequestRecord(desc, r);                                                         \
    }                                                                                             \
    ApmMessageResult req_from_xml(const ApiMessageTypeId &type, const char *xml) {                \
        return ApmRequestFromXml(desc, type, xml);                                                \
    }                                                                                             \
    char *req_to_xml(const char *action, const hn_message_base *r) {                              \
        return ApmRequestToXml(desc, APM_ACTION(name), action, r);                                \
    }                                                                                             \
    }                                                                                             \
    void hn_req_##name##_create_internal(hn_req_##name **req) {                                   \
        if (!HN_CHECK(req != nullptr, "req != NULL")) return;                                     \
        *req = reinterpret_cast<hn_req_##name *>(                                                 \
            ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(req_##name)));         \
    }                                                                                             \
    bool req_##name##_class_factory_registration() {                                              \
        return register_class_impl(req_##name, create_request, destroy_request);                  \
    }                                                                                             \
    void req_##name##_serializer_registration() {                                                 \
        regclassforxml(req_##name, APM_ACTION(name), req_from_xml, req_to_xml);                   \
    }                                                                                             \
    const ApmRecordDesc *req_##name##_desc() { return &desc; }

// The parts both response forms share.
#define APM_RESPONSE_COMMON(name)                                                                                \
    void hn_resp_##name##_create_internal(hn_resp_##name **resp) {                                               \
        if (!HN_CHECK(resp != nullptr, "resp != NULL")) return;                                                  \
        *resp = reinterpret_cast<hn_resp_##name *>(                                                              \
            ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(resp_##name)));                       \
    }                                                                                                            \
    bool hn_resp_##name##_free_internal(hn_resp_##name *resp) {                                                  \
        return ApiMessageClassFactory::GetInstance()->Destroy(reinterpret_cast<hn_message_base *>(resp), false); \
    }

// Response with result fields. checkAction: whether its writer refuses a
// foreign action.
#define APM_RESPONSE_TYPE(name, desc, checkAction)                                                                    \
    namespace {                                                                                                       \
    hn_message_base *create_response(const ApiMessageTypeId &) { return ApmCreateResponseRecord(desc, resp_##name); } \
    void destroy_response(hn_message_base *r) { ApmDestroyResponseRecord(desc, r); }                                  \
    ApmMessageResult resp_from_xml(const ApiMessageTypeId &type, const char *xml) {                                   \
        return ApmResponseFromXml(desc, type, xml);                                                                   \
    }                                                                                                                 \
    char *resp_to_xml(const char *action, const hn_message_base *r) {                                                 \
        return ApmResponseToXml(desc, (checkAction) ? APM_ACTION(name) : nullptr, action, r);                         \
    }                                                                                                                 \
    }                                                                                                                 \
    APM_RESPONSE_COMMON(name)                                                                                         \
    bool resp_##name##_class_factory_registration() {                                                                 \
        return register_class_impl(resp_##name, create_response, destroy_response);                                   \
    }                                                                                                                 \
    void resp_##name##_serializer_registration() {                                                                    \
        regclassforxml(resp_##name, APM_ACTION(name), resp_from_xml, resp_to_xml);                                    \
    }                                                                                                                 \
    const ApmRecordDesc *resp_##name##_desc() { return &desc; }

// Response without result fields: the shared empty pair, sized for the type.
#define APM_EMPTY_RESPONSE_TYPE(name)                                                                            \
    namespace {                                                                                                  \
    const ApmRecordDesc kEmptyResponse{sizeof(hn_resp_##name), nullptr, 0, nullptr, 0, nullptr};                 \
    hn_message_base *create_empty_response(const ApiMessageTypeId &type) {                                       \
        return ApmCreateResponseRecord(kEmptyResponse, static_cast<hn_response_type>(type));                     \
    }                                                                                                            \
    void destroy_empty_response(hn_message_base *r) {                                                            \
        basic_response_destructor_impl(reinterpret_cast<hn_resp_base *>(r));                                     \
    }                                                                                                            \
    }                                                                                                            \
    APM_RESPONSE_COMMON(name)                                                                                    \
    bool resp_##name##_class_factory_registration() {                                                            \
        return register_class_impl(resp_##name, create_empty_response, destroy_empty_response);                  \
    }                                                                                                            \
    void resp_##name##_serializer_registration() {                                                               \
        regclassforxml(resp_##name, APM_ACTION(name), empty_response_from_xml_impl, empty_response_to_xml_impl); \
    }                                                                                                            \
    const ApmRecordDesc *resp_##name##_desc() { return &kEmptyResponse; }

// Twin types: one request type under two actions, the primary and its "Un"
// twin; the record's flag picks the one written (nonzero: primary). The
// reader serves both; desc's read hook sets the flag from the action. The
// twin registrations come after the primary ones, so writing always goes
// through the primary registration.
#define APM_TWIN_REQUEST_TYPE(name, desc, flag, twinAction)                                                    \
    namespace {                                                                                                \
    hn_message_base *create_request(const ApiMessageTypeId &type) {                                            \
        if (!HN_CHECK(type.IsTypeOf(req_##name), "type.IsTypeOf(req_" #name ")")) return nullptr;              \
        return ApmCreateRequestRecord(desc, req_##name);                                                       \
    }                                                                                                          \
    void destroy_request(hn_message_base *r) {                                                                 \
        if (!HN_CHECK(r != nullptr, "r != NULL")) return;                                                      \
        ApmDestroyRequestRecord(desc, r);                                                                      \
    }                                                                                                          \
    ApmMessageResult req_from_xml(const ApiMessageTypeId &type, const char *xml) {                             \
        return ApmRequestFromXml(desc, type, xml);                                                             \
    }                                                                                                          \
    char *req_to_xml(const char *action, const hn_message_base *r) {                                           \
        if (!HN_CHECK(r != nullptr, "r != NULL")) return nullptr;                                              \
        if (!HN_CHECK(action && std::strcmp(action, APM_ACTION(name)) == 0, "actionName == ACTION_NAME"))      \
            return nullptr;                                                                                    \
        const char *chosen = reinterpret_cast<const hn_req_##name *>(r)->flag ? APM_ACTION(name) : twinAction; \
        return ApmRequestToXml(desc, chosen, chosen, r);                                                       \
    }                                                                                                          \
    }                                                                                                          \
    void hn_req_##name##_create_internal(hn_req_##name **req) {                                                \
        if (!HN_CHECK(req != nullptr, "req != NULL")) return;                                                  \
        *req = reinterpret_cast<hn_req_##name *>(                                                              \
            ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(req_##name)));                      \
    }                                                                                                          \
    bool req_##name##_class_factory_registration() {                                                           \
        return register_class_impl(req_##name, create_request, destroy_request);                               \
    }                                                                                                          \
    void req_##name##_serializer_registration() {                                                              \
        regclassforxml(req_##name, APM_ACTION(name), req_from_xml, req_to_xml);                                \
    }                                                                                                          \
    const ApmRecordDesc *req_##name##_desc() { return &desc; }                                                 \
    void req_##name##_serializer_registration2() { regclassforxml(req_##name, twinAction, req_from_xml, req_to_xml); }

// The twin's response: no results; written under the action of the request
// it owns (the primary one when it owns none), and read back setting that
// request's flag from the whole action.
#define APM_TWIN_RESPONSE_TYPE(name, flag, twinAction)                                                              \
    namespace {                                                                                                     \
    uint32_t twin_response_hook(void *r, const HalynSystem::XmlElement &root) {                                     \
        HalynSystem::String action;                                                                                 \
        if (uint32_t e = root.XPathGetValue("//Response/@action", action).GetError()) return e;                     \
        hn_req_base *base = static_cast<hn_resp_base *>(r)->request;                                                \
        if (!base) return 0;                                                                                        \
        if (base->type != req_##name) return HalynSystem::kErrorUnsupportedRequestType;                             \
        reinterpret_cast<hn_req_##name *>(base)->flag = std::strcmp(action.c_str(), APM_ACTION(name)) == 0 ? 1 : 0; \
        return 0;                                                                                                   \
    }                                                                                                               \
    ApmRecordDesc MakeTwinResponse() {                                                                              \
        ApmRecordDesc d{sizeof(hn_resp_##name), nullptr, 0, nullptr, 0, nullptr};                                   \
        d.readHook = twin_response_hook;                                                                            \
        return d;                                                                                                   \
    }                                                                                                               \
    const ApmRecordDesc kTwinResponse = MakeTwinResponse();                                                         \
    hn_message_base *create_response(const ApiMessageTypeId &) {                                                    \
        return ApmCreateResponseRecord(kTwinResponse, resp_##name);                                                 \
    }                                                                                                               \
    void destroy_response(hn_message_base *r) { ApmDestroyResponseRecord(kTwinResponse, r); }                       \
    ApmMessageResult resp_from_xml(const ApiMessageTypeId &type, const char *xml) {                                 \
        return ApmResponseFromXml(kTwinResponse, type, xml);                                                        \
    }                                                                                                               \
    char *resp_to_xml(const char *, const hn_message_base *r) {                                                     \
        if (!HN_CHECK(r != nullptr, "r != NULL")) return nullptr;                                                   \
        const hn_req_base *base = reinterpret_cast<const hn_resp_base *>(r)->request;                               \
        /* only a request of this type has the flag */                                                              \
        bool twin = base && base->type == req_##name && !reinterpret_cast<const hn_req_##name *>(base)->flag;       \
        const char *chosen = twin ? twinAction : APM_ACTION(name);                                                  \
        return ApmResponseToXml(kTwinResponse, nullptr, chosen, r);                                                 \
    }                                                                                                               \
    }                                                                                                               \
    APM_RESPONSE_COMMON(name)                                                                                       \
    bool resp_##name##_class_factory_registration() {                                                               \
        return register_class_impl(resp_##name, create_response, destroy_response);                                 \
    }                                                                                                               \
    void resp_##name##_serializer_registration() {                                                                  \
        regclassforxml(resp_##name, APM_ACTION(name), resp_from_xml, resp_to_xml);                                  \
    }                                                                                                               \
    const ApmRecordDesc *resp_##name##_desc() { return &kTwinResponse; }                                            \
    void resp_##name##_serializer_registration2() {                                                                 \
        regclassforxml(resp_##name, twinAction, resp_from_xml, resp_to_xml);                                        \
    }

// The flag of a twin request from the middle part of its action: 1 when it
// is middle exactly, else 0. Used by the twins' read hooks.
inline int ApmTwinFlag(const HalynSystem::XmlElement &root, const char *middle, uint32_t &error) {
    HalynSystem::String action;
    error = root.XPathGetValue("//Request/@action", action).GetError();
    if (error) return 0;
    const char *a = action.c_str();
    const char *first = std::strchr(a, '.');
    if (!first) return 0;
    const char *second = std::strchr(first + 1, '.');
    size_t n = second ? static_cast<size_t>(second - first - 1) : std::strlen(first + 1);
    return std::strlen(middle) == n && std::strncmp(first + 1, middle, n) == 0 ? 1 : 0;
}
