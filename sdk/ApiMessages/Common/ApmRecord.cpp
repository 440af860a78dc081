#include "sdk/ApiMessages/Common/ApmRecord.h"

#include "sdk/ApiMessages/Common/ApmCommon.h"

hn_message_base *ApmCreateRequestRecord(const ApmRecordDesc &desc, hn_request_type type) {
    hn_req_base *r = nullptr;
    basic_request_constructor_impl(&r, type, desc.size);
    if (r && desc.defaults) desc.defaults(r);
    return r ? &r->message : nullptr;
}

hn_message_base *ApmCreateResponseRecord(const ApmRecordDesc &desc, hn_response_type type) {
    hn_resp_base *r = nullptr;
    basic_response_constructor_impl(&r, type, desc.size);
    if (r && desc.defaults) desc.defaults(r);
    return r ? &r->message : nullptr;
}

void ApmFreeFields(const ApmRecordDesc &desc, void *record) {
    auto *bytes = static_cast<unsigned char *>(record);
    for (size_t i = 0; i < desc.fieldCount; ++i) {
        const ApmField &f = desc.fields[i];
        if (f.kind == ApmKind::Custom && f.custom->release) f.custom->release(record);
        if (f.kind != ApmKind::Text && f.kind != ApmKind::TextNotCarried) continue;
        char *&text = *reinterpret_cast<char **>(bytes + f.offset);
        hn_free_internal(text);
        text = nullptr;
    }
    if (desc.freeHook) desc.freeHook(record);
}

void ApmDestroyRequestRecord(const ApmRecordDesc &desc, hn_message_base *record) {
    if (!record) return;
    ApmFreeFields(desc, record);
    basic_request_destructor_impl(reinterpret_cast<hn_req_base *>(record));
}

void ApmDestroyResponseRecord(const ApmRecordDesc &desc, hn_message_base *record) {
    if (!record) return;
    ApmFreeFields(desc, record);
    basic_response_destructor_impl(reinterpret_cast<hn_resp_base *>(record));
}
