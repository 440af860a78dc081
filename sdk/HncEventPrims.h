// Event records: one description per live type (record layout, XML type
// name, field table), their creation with presets, their release, and the
// XML writer and reader over the description. No state of its own beyond
// constant tables: any thread may call these on records it holds.
#pragma once

#include "halyn.system/String.h"
#include "halyn/hn_api_events.h"
#include "sdk/ApiMessages/Common/ApmRecord.h"

struct ApmEventDesc {
    hn_event_type type;
    const char *xmlName;
    bool statusInfo;  // the writer adds ExtendedStatusInfo
    const ApmRecordDesc *record;
};

// The description of a live type; NULL for any other number.
const ApmEventDesc *ApmFindEvent(int type);
// By XML type name, compared exactly; NULL when none matches.
const ApmEventDesc *ApmFindEventByName(const char *name);

// A zero-filled record with its head stamped and its presets; NULL (after a
// logged check) when the allocator has nothing.
hn_evt_base *ApmCreateEvent(const ApmEventDesc &desc);
// Releases the record's texts and nested data, its status info, the record.
void ApmDestroyEvent(const ApmEventDesc &desc, hn_evt_base *event);

// The field tables of every live type, by name (HncEventFields).
#define HN_EVT(number, name, ...) extern const ApmRecordDesc kEvt_##name;
#include "sdk/ApiMessages/Common/ApmTypes.def"

#define HN_EVT(number, name, ...)                                \
    void hn_evt_##name##_create_internal(hn_evt_##name **event); \
    void hn_evt_##name##_free_internal(hn_evt_##name *event);
#include "sdk/ApiMessages/Common/ApmTypes.def"

void destroy_evt_internal(hn_evt_base *event);
void internal_hn_free_internal(void *text);

void hn_event_to_xml_internal(void *event, char **xml);
hn_event_type hn_xml_to_event_internal(const char *xml, void **event, char **error);
hn_event_type hn_xml_to_event_internal_typesafe(const char *xml, hn_evt_base **event, char **error);
// The XML of any record by its kind; empty for another kind or no text.
HalynSystem::String to_string(hn_message_base *message);
