#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"

#include "halyn.system/Errors.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"
#include "sdk/ApiMessages/Common/ApmXmlOut.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"

using namespace HalynSystem;

std::atomic<ApiMessageSerializer *> ApiMessageSerializer::m_pInstance{nullptr};

namespace {

std::mutex g_serializerCreation;

struct RootPrefix {
    const char *text;
    hn_message_type kind;
    const char *attribute;  // name, equals sign and opening quote
};

constexpr RootPrefix kRootPrefixes[] = {
    {"<Request", msg_request, "action=\""},
    {"<Response", msg_response, "action=\""},
    {"<Event", msg_event, "type=\""},
};

int CompareTag(const char *a, const char *b, size_t bLength) {
    size_t aLength = std::strlen(a);
    int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0) return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

void ReleaseAnyRecord(hn_message_base *m) {
    if (!m) return;
    if (m->type == msg_request)
        destroy_req_internal(reinterpret_cast<hn_req_base *>(m), false);
    else if (m->type == msg_response)
        destroy_resp_internal(reinterpret_cast<hn_resp_base *>(m), false);
    // Events are never registered here, so no reader hands one out.
}

char *ErrorText(uint32_t code) {
    StringStream s;
    s << "Error " << code;
    return hn_strdup_internal(s.str().c_str());
}

}  // namespace

int ApiMessageXmlSerializerId::Compare(hn_message_type type, const char *tag, size_t length) const {
    if (static_cast<int>(m_type) != static_cast<int>(type))
        return static_cast<int>(m_type) < static_cast<int>(type) ? -1 : 1;
    return CompareTag(m_tag, tag, length);
}

bool ApiMessageXmlSerializerId::operator==(const ApiMessageXmlSerializerId &o) const {
    return Compare(o.m_type, o.m_tag, std::strlen(o.m_tag)) == 0;
}

bool ApiMessageXmlSerializerId::operator<(const ApiMessageXmlSerializerId &o) const {
    return Compare(o.m_type, o.m_tag, std::strlen(o.m_tag)) < 0;
}

ApiMessageSerializer::ApiMessageSerializer() {
    m_map.reserve(256);
    m_type_map.reserve(256);
}

ApiMessageSerializer *ApiMessageSerializer::GetInstance() {
    ApiMessageSerializer *p = m_pInstance.load(std::memory_order_acquire);
    if (p) return p;
    ApiMessageClassFactory::GetInstance();
    std::lock_guard<std::mutex> guard(g_serializerCreation);
    p = m_pInstance.load(std::memory_order_relaxed);
    if (!p) {
        p = new (std::nothrow) ApiMessageSerializer();
        if (!HN_CHECK(p != nullptr, "m_pInstance != NULL")) return nullptr;
        m_pInstance.store(p, std::memory_order_release);
    }
    return p;
}

void ApiMessageSerializer::DestroyInstance() {
    std::lock_guard<std::mutex> guard(g_serializerCreation);
    delete m_pInstance.exchange(nullptr, std::memory_order_acq_rel);
}

bool ApiMessageSerializer::RegClass(const ApiMessageXmlSerializerRegistration &registration) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    const ApiMessageXmlSerializerId &id = registration.GetId();
    auto i = std::lower_bound(
        m_map.begin(), m_map.end(), id,
        [](const ApiMessageXmlSerializerRegistration &r, const ApiMessageXmlSerializerId &k) { return r.GetId() < k; });
    if (i != m_map.end() && i->GetId() == id) return false;
    try {
        m_map.insert(i, registration);
        const ApiMessageTypeId &type = registration.GetType();
        auto t = std::lower_bound(
            m_type_map.begin(), m_type_map.end(), type,
            [](const ApiMessageXmlSerializerRegistration &r, const ApiMessageTypeId &k) { return r.GetType() < k; });
        if (t == m_type_map.end() || t->GetType() != type) m_type_map.insert(t, registration);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

char *ApiMessageSerializer::ToXml(const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "msg != NULL")) return nullptr;
    ApiMessageTypeId type(message);
    ApiMessageXmlSerializerRegistration r;
    bool found = false;
    {
        std::shared_lock<std::shared_mutex> guard(m_lock);
        auto i = std::lower_bound(
            m_type_map.begin(), m_type_map.end(), type,
            [](const ApiMessageXmlSerializerRegistration &x, const ApiMessageTypeId &k) { return x.GetType() < k; });
        found = i != m_type_map.end() && i->GetType() == type;
        if (found) r = *i;
    }
    // Logged outside the lock: the application's log callback may register.
    if (!HN_CHECK(found, "i != m_type_map.end()")) return nullptr;
    return r.GetToXml() ? r.GetToXml()(r.GetId().GetTag(), message) : nullptr;
}

ApmMessageResult ApiMessageSerializer::FromXml(const char *xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);

    // The earliest of the three prefixes decides: a Response carries a
    // Request inside InputXml, so no prefix may be searched for first.
    const RootPrefix *found = nullptr;
    const char *at = nullptr;
    for (const RootPrefix &p : kRootPrefixes) {
        const char *pos = std::strstr(xml, p.text);
        if (pos && (!at || pos < at)) {
            at = pos;
            found = &p;
        }
    }
    if (!found) return ApmMessageResult::FromError(HalynSystem::kErrorNotParsed);

    const char *tag = "";
    size_t tagLength = 0;
    if (const char *a = std::strstr(at + std::strlen(found->text), found->attribute)) {
        const char *start = a + std::strlen(found->attribute);
        if (const char *end = std::strchr(start, '"')) {
            tag = start;
            tagLength = static_cast<size_t>(end - start);
        }
    }

    ApiMessageXmlSerializerRegistration r;
    {
        std::shared_lock<std::shared_mutex> guard(m_lock);
        auto i =
            std::lower_bound(m_map.begin(), m_map.end(), 0, [&](const ApiMessageXmlSerializerRegistration &x, int) {
                return x.GetId().Compare(found->kind, tag, tagLength) < 0;
            });
        if (i == m_map.end() || i->GetId().Compare(found->kind, tag, tagLength) != 0)
            return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
        r = *i;
    }
    if (!r.GetFromXml()) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    return r.GetFromXml()(r.GetType(), xml);
}

String ApiMessageSerializer::TestXml(const char *xml) {
    if (!xml) return String();
    ApmMessageResult read = FromXml(xml);
    if (read.Failed()) {
        StringStream s;
        s << "FromXml Failed Error " << read.GetError();
        return s.str();
    }
    hn_message_base *record = read.GetValue();
    char *written = ToXml(record);
    String result;
    if (!written) {
        result = "ToXml() failed to create xml.";
    } else if (!*written) {
        result = "ToXml() returned zero length xml.";
    } else if (std::strcmp(xml, written) != 0) {
        result = String("Xml failed to match: oldxml='") + xml + "', newxml='" + written + "'";
    }
    hn_free_internal(written);
    ReleaseAnyRecord(record);
    return result;
}

String ApiMessageSerializer::CodePageToUTF8(const String &text) {
    return HalynSystem::CodePageToUTF8(text.c_str(), text.length());
}

String ApiMessageSerializer::UTF8ToCodePage(const String &text) {
    return HalynSystem::UTF8ToCodePage(text.c_str(), text.length());
}

XmlElement ApiMessageSerializer::PrepareRequestImpl(XmlDocument &document, const hn_req_base *request,
                                                    const char *action) {
    XmlElement root = AddChildNode(document, "Request");
    root.SetAttribute("requestId", String(request ? safe_str(request->cookie) : ""));
    root.SetAttribute("action", String(action));
    return root;
}

XmlElement ApiMessageSerializer::PrepareResponseImpl(XmlDocument &document, const hn_resp_base *response,
                                                     const char *action) {
    XmlElement root = AddChildNode(document, "Response");
    const hn_req_base *request = response->request;
    root.SetAttribute("requestId", String(request ? safe_str(request->cookie) : ""));
    root.SetAttribute("action", String(action));
    AddChildNode(root, "ReturnCode", response->return_code);
    XmlElement results = AddChildNode(root, "Results");
    AddChildNode(results, "StatusCode", response->status_code);
    AddChildNode(results, "StatusString", response->status_string);
    if (response->extended_status_info && *response->extended_status_info)
        AddChildNode(results, "ExtendedStatusInfo", response->extended_status_info);

    XmlElement input = AddChildNode(root, "InputXml");
    char *reqxml = nullptr;
    hn_request_to_xml_internal(const_cast<hn_req_base *>(request), &reqxml);
    if (HN_CHECK(reqxml != nullptr, "reqxml != NULL")) {
        XmlDocument inner;
        VoidMethodResult vr = Parse(inner, String(reqxml));
        if (HN_CHECK(!vr.Failed(), "!VFAILED(vr)")) input.LinkEndChild(inner.RootElement().Clone());
    }
    hn_free_internal(reqxml);
    return results;
}

uint32_t ApiMessageSerializer::ResponseCreateCommonImpl(const XmlDocument &document, hn_resp_base *response,
                                                        bool requestOptional) {
    uint32_t e = XPathGetValue(document, "//Response/ReturnCode/text()", response->return_code).GetError();
    if (e) return e;
    e = XPathGetValue(document, "//Response/Results/StatusCode/text()", response->status_code).GetError();
    if (e) return e;
    e = XPathGetValue(document, "//Response/Results/StatusString/text()", response->status_string).GetError();
    if (e) return e;

    MethodResult<XmlNode> node = XPathGetNode(document, "//Response/InputXml/Request");
    if (node.Failed() && requestOptional) {
        hn_free_internal(response->extended_status_info);
        response->extended_status_info = hn_strdup_internal("");
        return 0;
    }
    if (node.Failed()) return node.GetError();
    String requestText = XmlToString(node.GetValue());
    void *request = nullptr;
    hn_xml_to_request_internal(requestText.c_str(), &request, nullptr);
    if (!HN_CHECK(request != nullptr, "response->request != NULL")) return HalynSystem::kErrorNoReason;
    // A response owns a request of the type it answers: readers and writers
    // take the request as that type, so any other is refused here.
    auto *read = static_cast<hn_req_base *>(request);
    if (static_cast<int>(read->type) != static_cast<int>(response->type)) {
        ApiMessageClassFactory::GetInstance()->Destroy(&read->message, false);
        return HalynSystem::kErrorUnsupportedRequestType;
    }
    response->request = read;

    e = XPathGetValue(document, "//Response/@requestId", response->request->cookie).GetError();
    if (e) return e;

    hn_free_internal(response->extended_status_info);
    response->extended_status_info = hn_strdup_internal("");
    return 0;
}

void regclassforxml(hn_request_type t, const char *action, ApmFromXmlFunction fromXml, ApmToXmlFunction toXml) {
    if (ApiMessageSerializer *s = ApiMessageSerializer::GetInstance())
        s->RegClass(ApiMessageXmlSerializerRegistration(fromXml, toXml, ApiMessageXmlSerializerId(msg_request, action),
                                                        ApiMessageTypeId(t)));
}

void regclassforxml(hn_response_type t, const char *action, ApmFromXmlFunction fromXml, ApmToXmlFunction toXml) {
    if (ApiMessageSerializer *s = ApiMessageSerializer::GetInstance())
        s->RegClass(ApiMessageXmlSerializerRegistration(fromXml, toXml, ApiMessageXmlSerializerId(msg_response, action),
                                                        ApiMessageTypeId(t)));
}

char *ApmDocumentText(const XmlDocument &document) { return hn_strdup_internal(XmlToString(document).c_str()); }

ApmMessageResult empty_response_from_xml_impl(const ApiMessageTypeId &type, const char *xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    XmlDocument document;
    VoidMethodResult parsed = Parse(document, String(xml));
    if (parsed.Failed()) return ApmMessageResult::FromError(parsed.GetError());
    hn_message_base *record = ApiMessageClassFactory::GetInstance()->Create(type);
    if (!record) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    uint32_t e = ApiMessageSerializer::ResponseCreateCommonImpl(document, reinterpret_cast<hn_resp_base *>(record));
    if (e) {
        ApiMessageClassFactory::GetInstance()->Destroy(record, false);
        return ApmMessageResult::FromError(e);
    }
    return ApmMessageResult(record);
}

char *empty_response_to_xml_impl(const char *action, const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "r != NULL")) return hn_strdup_internal("");
    ApmXmlOut out;
    ApmResponseEnvelope(reinterpret_cast<const hn_resp_base *>(message), action, out, nullptr, nullptr);
    return hn_strdup_internal(out.Text().c_str());
}

void request_to_xml_impl(const hn_req_base *request, const char *action, char **out) {
    if (!out) return;
    XmlDocument document;
    ApiMessageSerializer::PrepareRequestImpl(document, request, action);
    *out = ApmDocumentText(document);
}

void hn_request_to_xml_internal(void *request, char **xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return;
    if (!HN_CHECK(request != nullptr, "request != NULL")) return;
    auto *base = static_cast<hn_req_base *>(request);
    if (!HN_CHECK(ApmKindOf(&base->message) == msg_request, "base->message.type == msg_request")) return;
    ApiMessageSerializer *s = ApiMessageSerializer::GetInstance();
    *xml = s ? s->ToXml(&base->message) : nullptr;
}

void hn_response_to_xml_internal(void *response, char **xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return;
    if (!HN_CHECK(response != nullptr, "response != NULL")) return;
    auto *base = static_cast<hn_resp_base *>(response);
    if (!HN_CHECK(ApmKindOf(&base->message) == msg_response, "base->message.type == msg_response")) return;
    ApiMessageSerializer *s = ApiMessageSerializer::GetInstance();
    *xml = s ? s->ToXml(&base->message) : nullptr;
}

namespace {

template <typename Result>
Result XmlToRecord(const char *xml, void **out, char **error, hn_message_type kind, const char *kindCheck) {
    if (error) *error = nullptr;
    ApiMessageSerializer *s = ApiMessageSerializer::GetInstance();
    ApmMessageResult read = s ? s->FromXml(xml) : ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    if (read.Failed()) {
        if (error) *error = ErrorText(read.GetError());
        return static_cast<Result>(0);
    }
    hn_message_base *msg = read.GetValue();
    if (!HN_CHECK(msg->type == kind, kindCheck)) {
        ReleaseAnyRecord(msg);
        return static_cast<Result>(0);
    }
    *out = msg;
    return static_cast<Result>(ApiMessageTypeId(msg).GetNumber());
}

}  // namespace

hn_request_type hn_xml_to_request_internal(const char *xml, void **request, char **error) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return req_none;
    if (!HN_CHECK(request != nullptr, "request != NULL")) return req_none;
    return XmlToRecord<hn_request_type>(xml, request, error, msg_request, "msg->type == msg_request");
}

hn_response_type hn_xml_to_response_internal(const char *xml, void **response, char **error) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return resp_none;
    if (!HN_CHECK(response != nullptr, "response != NULL")) return resp_none;
    return XmlToRecord<hn_response_type>(xml, response, error, msg_response, "msg->type == msg_response");
}

hn_message_type hn_get_message_type_internal(const char *xml) {
    XmlDocument document;
    if (Parse(document, String(xml)).Failed()) return msg_none;
    String root = document.RootElement().Value();
    if (root == "Request") return msg_request;
    if (root == "Response") return msg_response;
    if (root == "Event") return msg_event;
    return msg_none;
}
