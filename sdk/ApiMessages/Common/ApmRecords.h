// The per-type functions of every request type whose records exist.
#pragma once

#include "halyn/hn_api_connector.h"
#include "halyn/hn_api_state.h"
#include "halyn/hn_api_account.h"
#include "halyn/hn_api_session.h"
#include "halyn/hn_api_sessiongroup.h"
#include "halyn/hn_api_channel.h"
#include "halyn/hn_api_aux.h"

struct ApmRecordDesc;

// The field tables of a type (tests walk them).
#define HN_RECORD(number, name)                                   \
    const ApmRecordDesc *req_##name##_desc();                     \
    const ApmRecordDesc *resp_##name##_desc();                    \
    void hn_req_##name##_create_internal(hn_req_##name **req);    \
    void hn_resp_##name##_create_internal(hn_resp_##name **resp); \
    bool hn_resp_##name##_free_internal(hn_resp_##name *resp);    \
    bool req_##name##_class_factory_registration();               \
    void req_##name##_serializer_registration();                  \
    bool resp_##name##_class_factory_registration();              \
    void resp_##name##_serializer_registration();
#define HN_RESPONSE_RECORD(number, name) HN_RECORD(number, name)
#define HN_TWIN_RECORD(number, name)              \
    HN_RECORD(number, name)                       \
    void req_##name##_serializer_registration2(); \
    void resp_##name##_serializer_registration2();
#include "sdk/ApiMessages/Common/ApmRecords.def"

// Registers every request and response type with the class factory and the
// XML codec registry. Returns 0.
int register_class_factories();
