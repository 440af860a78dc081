// Registration of every type at once, and the lock every registration
// sequence runs under.
#include <mutex>

#include "sdk/ApiMessages/Common/ApmRecords.h"
#include "sdk/ApiMessages/Common/ApmRegistration.h"

std::mutex &ApmRegistrationLock() {
    static std::mutex lock;
    return lock;
}

int register_class_factories() {
    // Requests first, then responses, type by type.
#define HN_RECORD(number, name)                \
    req_##name##_class_factory_registration(); \
    req_##name##_serializer_registration();
#define HN_TWIN_RECORD(number, name) \
    HN_RECORD(number, name)          \
    req_##name##_serializer_registration2();
#include "sdk/ApiMessages/Common/ApmRecords.def"
#define HN_RECORD(number, name)                 \
    resp_##name##_class_factory_registration(); \
    resp_##name##_serializer_registration();
#define HN_TWIN_RECORD(number, name) \
    HN_RECORD(number, name)          \
    resp_##name##_serializer_registration2();
#define HN_RESPONSE_RECORD(number, name) HN_RECORD(number, name)
#include "sdk/ApiMessages/Common/ApmRecords.def"
    return 0;
}
