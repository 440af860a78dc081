// The XML form of the event records: the Event envelope around the fields
// of the record's description.
#include <cstdio>

#include "halyn/hn_memory.h"
#include "halyn.system/Errors.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"
#include "sdk/ApiMessages/Common/ApmXmlOut.h"
#include "sdk/HncEventPrims.h"

using namespace HalynSystem;

namespace {

constexpr const char *kReaderFunction =
    "hn_event_type hn_xml_to_event_internal_typesafe(const char *, hn_evt_base_t **, char **)";

char *ErrorText(uint32_t code) {
    char text[32];
    std::snprintf(text, sizeof(text), "Error %u", code);
    return hn_strdup_internal(text);
}

}  // namespace

void hn_event_to_xml_internal(void *event, char **xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return;
    // Never free what the caller left there: it may not be ours.
    if (!HN_CHECK(*xml == nullptr, "*xml == NULL")) *xml = nullptr;
    if (!event) return;
    auto *e = static_cast<const hn_evt_base *>(event);
    const ApmEventDesc *desc = ApmFindEvent(e->type);
    if (!desc) return;
    ApmXmlOut out;
    out.Open("Event");
    out.Attribute("type", desc->xmlName);
    if (desc->statusInfo && e->extended_status_info && *e->extended_status_info)
        out.Element("ExtendedStatusInfo", e->extended_status_info);
    ApmWriteFieldsOut(*desc->record, e, out);
    out.Close();
    *xml = hn_strdup_internal(out.Text().c_str());
}

hn_event_type hn_xml_to_event_internal_typesafe(const char *xml, hn_evt_base **event, char **error) {
    if (error) *error = nullptr;
    if (!event) return evt_none;
    *event = nullptr;
    uint32_t code = 0;
    XmlDocument document;
    VoidMethodResult parsed = Parse(document, String(xml ? xml : ""));
    if (parsed.Failed()) code = parsed.GetError();
    String type;
    if (!code) code = XPathGetValue(document, "//Event/@type", type).GetError();
    const ApmEventDesc *desc = code ? nullptr : ApmFindEventByName(type.c_str());
    if (!code && !desc) code = HalynSystem::kErrorUnknownEventType;
    hn_evt_base *record = nullptr;
    if (!code) {
        record = ApmCreateEvent(*desc);
        if (!record) code = HalynSystem::kErrorNoReason;
    }
    if (!code) {
        XmlElement root = document.RootElement();
        code = ApmReadFieldsIn(*desc->record, record, root, root);
    }
    if (!code) {
        if (desc->record->rawReadHook) desc->record->rawReadHook(record, xml);
        String info;
        XPathGetValueDefault(document, "//Event/ExtendedStatusInfo/text()", info, "");
        record->extended_status_info = hn_strdup_internal(info.c_str());
        if (!record->extended_status_info) code = HalynSystem::kErrorNoReason;
    }
    if (code) {
        if (record) ApmDestroyEvent(*desc, record);
        if (error) *error = ErrorText(code);
        Log::Assert("(*eventt) != NULL", kReaderFunction, __LINE__, true);
        return evt_none;
    }
    *event = record;
    return record->type;
}

hn_event_type hn_xml_to_event_internal(const char *xml, void **event, char **error) {
    hn_evt_base *record = nullptr;
    hn_event_type type = hn_xml_to_event_internal_typesafe(xml, event ? &record : nullptr, error);
    if (event) *event = record;
    return type;
}

String to_string(hn_message_base *message) {
    if (!message) return String();
    char *xml = nullptr;
    switch (message->type) {
    case msg_request:
        hn_request_to_xml_internal(message, &xml);
        break;
    case msg_response:
        hn_response_to_xml_internal(message, &xml);
        break;
    case msg_event:
        hn_event_to_xml_internal(message, &xml);
        break;
    default:
        break;
    }
    String text(xml ? xml : "");
    hn_free_internal(xml);
    return text;
}
