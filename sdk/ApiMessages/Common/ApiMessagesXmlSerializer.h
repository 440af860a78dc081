// The XML codec registry (action -> reader and writer of a record type), the
// Request and Response envelopes, and the XML conversions of the C interface.
//
// Thread-safe: registration takes the registry's lock exclusively, lookups
// take it shared, and readers and writers run after it is released.
#pragma once

#include <atomic>
#include <shared_mutex>
#include <vector>

#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"
#include "halyn.system/XmlDocument.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"

using ApmMessageResult = HalynSystem::MethodResult<hn_message_base *>;
// Reader: a new record from the whole text, or an error number.
using ApmFromXmlFunction = ApmMessageResult (*)(const ApiMessageTypeId &type, const char *xml);
// Writer: a library-allocator text, or NULL.
using ApmToXmlFunction = char *(*)(const char *action, const hn_message_base *message);

// {kind, action}; the action is a constant text that outlives the registry.
class ApiMessageXmlSerializerId {
public:
    ApiMessageXmlSerializerId() = default;
    ApiMessageXmlSerializerId(hn_message_type type, const char *tag) : m_type(type), m_tag(tag) {}

    hn_message_type GetType() const { return m_type; }
    const char *GetTag() const { return m_tag; }

    // Kind first (signed), then the action's bytes.
    int Compare(hn_message_type type, const char *tag, size_t length) const;
    bool operator==(const ApiMessageXmlSerializerId &o) const;
    bool operator<(const ApiMessageXmlSerializerId &o) const;

private:
    hn_message_type m_type = msg_none;
    const char *m_tag = "";
};

class ApiMessageXmlSerializerRegistration {
public:
    ApiMessageXmlSerializerRegistration() = default;
    ApiMessageXmlSerializerRegistration(ApmFromXmlFunction fromXml, ApmToXmlFunction toXml,
                                        const ApiMessageXmlSerializerId &id, const ApiMessageTypeId &type)
        : m_fromXml(fromXml), m_toXml(toXml), m_id(id), m_type(type) {}

    ApmFromXmlFunction GetFromXml() const { return m_fromXml; }
    ApmToXmlFunction GetToXml() const { return m_toXml; }
    const ApiMessageXmlSerializerId &GetId() const { return m_id; }
    const ApiMessageTypeId &GetType() const { return m_type; }

private:
    ApmFromXmlFunction m_fromXml = nullptr;
    ApmToXmlFunction m_toXml = nullptr;
    ApiMessageXmlSerializerId m_id;
    ApiMessageTypeId m_type;
};

class ApiMessageSerializer {
public:
    // Created on first use (safe from any thread), with the class factory.
    static ApiMessageSerializer *GetInstance();
    // At uninitialise only, when no other thread converts records.
    static void DestroyInstance();

    // False when {kind, action} is registered already (the first stays).
    bool RegClass(const ApiMessageXmlSerializerRegistration &registration);
    // The record's text by the first registration of its type; NULL when none.
    char *ToXml(const hn_message_base *message);
    // Dispatches the raw text by its root prefix and action to a reader.
    ApmMessageResult FromXml(const char *xml);
    // Round-trip check: "" when reading and writing back gives the same text.
    // The mismatch text holds both documents unmasked: never log it as is.
    HalynSystem::String TestXml(const char *xml);

    static HalynSystem::String CodePageToUTF8(const HalynSystem::String &text);
    static HalynSystem::String UTF8ToCodePage(const HalynSystem::String &text);

    // Request root with requestId and action; the writer appends the fields.
    static HalynSystem::XmlElement PrepareRequestImpl(HalynSystem::XmlDocument &document, const hn_req_base *request,
                                                      const char *action);
    // The whole Response envelope; returns Results for the result fields.
    static HalynSystem::XmlElement PrepareResponseImpl(HalynSystem::XmlDocument &document, const hn_resp_base *response,
                                                       const char *action);
    // Reads the envelope into the response; 0 or the first error.
    // requestOptional: an InputXml without a Request leaves request NULL (a
    // type whose request cannot exist writes its responses that way).
    static uint32_t ResponseCreateCommonImpl(const HalynSystem::XmlDocument &document, hn_resp_base *response,
                                             bool requestOptional = false);

private:
    ApiMessageSerializer();

    static std::atomic<ApiMessageSerializer *> m_pInstance;
    std::shared_mutex m_lock;
    std::vector<ApiMessageXmlSerializerRegistration> m_map;       // by {kind, action}
    std::vector<ApiMessageXmlSerializerRegistration> m_type_map;  // first of each type id
};

void regclassforxml(hn_request_type t, const char *action, ApmFromXmlFunction fromXml, ApmToXmlFunction toXml);
void regclassforxml(hn_response_type t, const char *action, ApmFromXmlFunction fromXml, ApmToXmlFunction toXml);

// Shared reader and writer of every response without result fields.
ApmMessageResult empty_response_from_xml_impl(const ApiMessageTypeId &type, const char *xml);
char *empty_response_to_xml_impl(const char *action, const hn_message_base *message);
// A Request with its two attributes and no fields.
void request_to_xml_impl(const hn_req_base *request, const char *action, char **out);

// A library-allocator copy of the document's compact text.
char *ApmDocumentText(const HalynSystem::XmlDocument &document);

void hn_request_to_xml_internal(void *request, char **xml);
void hn_response_to_xml_internal(void *response, char **xml);
hn_request_type hn_xml_to_request_internal(const char *xml, void **request, char **error);
hn_response_type hn_xml_to_response_internal(const char *xml, void **response, char **error);
