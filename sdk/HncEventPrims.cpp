// Creation, presets and release of the event records, by their description.
#include "sdk/HncEventPrims.h"

#include <cstring>

#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"

namespace {

// By type number; the ApmTypes.def list is in type order.
constexpr ApmEventDesc kEvents[] = {
#define HN_EVT(number, name, xml, statusInfo, ...) {evt_##name, xml, statusInfo, &kEvt_##name},
#include "sdk/ApiMessages/Common/ApmTypes.def"
};

}  // namespace

const ApmEventDesc *ApmFindEvent(int type) {
    size_t low = 0, high = sizeof(kEvents) / sizeof(kEvents[0]);
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (kEvents[mid].type == type) return &kEvents[mid];
        if (kEvents[mid].type < type)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

const ApmEventDesc *ApmFindEventByName(const char *name) {
    if (!name) return nullptr;
    for (const ApmEventDesc &d : kEvents)
        if (std::strcmp(d.xmlName, name) == 0) return &d;
    return nullptr;
}

hn_evt_base *ApmCreateEvent(const ApmEventDesc &desc) {
    auto *e = static_cast<hn_evt_base *>(ApmAllocRecord(desc.record->size));
    if (!e) return nullptr;
    e->message.type = msg_event;
    e->message.sdk_handle = 0;
    e->message.create_time_ms = ApmNowMs();
    e->message.last_step_time_ms = e->message.create_time_ms;
    e->type = desc.type;
    if (desc.record->defaults) desc.record->defaults(e);
    return e;
}

void ApmDestroyEvent(const ApmEventDesc &desc, hn_evt_base *event) {
    if (!event) return;
    ApmFreeFields(*desc.record, event);
    hn_free_internal(event->extended_status_info);
    hn_free_internal(event);
}

#define HN_EVT(number, name, ...)                                                              \
    void hn_evt_##name##_create_internal(hn_evt_##name **event) {                              \
        if (!event) return;                                                                    \
        *event = reinterpret_cast<hn_evt_##name *>(ApmCreateEvent(*ApmFindEvent(evt_##name))); \
    }                                                                                          \
    void hn_evt_##name##_free_internal(hn_evt_##name *event) {                                 \
        ApmDestroyEvent(*ApmFindEvent(evt_##name), reinterpret_cast<hn_evt_base *>(event));    \
    }
#include "sdk/ApiMessages/Common/ApmTypes.def"

void destroy_evt_internal(hn_evt_base *event) {
    if (!event || event->message.type != msg_event) return;
    const ApmEventDesc *desc = ApmFindEvent(event->type);
    if (!desc) {
        HalynSystem::Log::Assert("\"Attempting to free event with invalid type\"",
                                 "void destroy_evt_internal(hn_evt_base_t *)", __LINE__, true);
        return;
    }
    ApmDestroyEvent(*desc, event);
}

void internal_hn_free_internal(void *text) { hn_free_internal(text); }
