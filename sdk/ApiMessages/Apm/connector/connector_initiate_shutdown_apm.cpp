// Connector shutdown (type 2): the last request of every application.
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_connector_initiate_shutdown;

// Describes the request that shuts a connector down, named by its handle; the response is empty.
// The second row covers a text member of the record that has no element in the XML.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), Required, nullptr),
    APM_TEXT_NOT_CARRIED(Req, reserved),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(connector_initiate_shutdown, kRequest)
APM_EMPTY_RESPONSE_TYPE(connector_initiate_shutdown)
