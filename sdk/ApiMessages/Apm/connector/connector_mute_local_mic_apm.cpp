// Local microphone mute (type 61): value 1 mutes, 0 unmutes.
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_connector_mute_local_mic;

// Describes the request that mutes or unmutes the local microphone of the connector named by its
// handle; the response is empty.
constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), Required, nullptr),
    /* 1 */ APM_BOOL(Req, value, "Value", APM_REQ_PATH("Value"), Required, 0),
};
// Row indices: Value is read before ConnectorHandle, the reverse of the writing order, so both
// numbers matter when a row is added.
constexpr uint8_t kRequestReadOrder[] = {1, 0};

const ApmRecordDesc kRequest{
    sizeof(Req), kRequestFields, ApmCount(kRequestFields), kRequestReadOrder, sizeof(kRequestReadOrder), nullptr};

}  // namespace

APM_REQUEST_TYPE(connector_mute_local_mic, kRequest)
APM_EMPTY_RESPONSE_TYPE(connector_mute_local_mic)
