// How long the user may stay away from keyboard and mouse (type 100).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_set_idle_timeout;

constexpr ApmField kRequestFields[] = {
    APM_INT(Req, seconds, "Seconds", APM_REQ_PATH("Seconds"), Required, 0),
};

void RequestDefaults(void *record) { static_cast<Req *>(record)->seconds = 300; }

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(aux_set_idle_timeout, kRequest)
APM_EMPTY_RESPONSE_TYPE(aux_set_idle_timeout)
