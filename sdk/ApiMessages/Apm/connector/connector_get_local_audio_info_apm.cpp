// Report of the local microphone and speaker (type 65).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_connector_get_local_audio_info;
using Resp = hn_resp_connector_get_local_audio_info;

// Describes the query for the state of the local microphone and speaker. The request names the
// connector by its handle, and the response brings back a volume and a mute flag for each of the
// two devices, all four required.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, connector_handle, "ConnectorHandle", APM_REQ_PATH("ConnectorHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

// The two flags read as 1 only for "true" (any letter case); "1" reads as 0.
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, speaker_volume, "SpeakerVolume", APM_RESP_PATH("SpeakerVolume"), Required, 0),
    ApmReadAs(APM_BOOL(Resp, is_speaker_muted, "IsSpeakerMuted", APM_RESP_PATH("IsSpeakerMuted"), Required, 0),
              ApmRead::TrueICase),
    APM_INT(Resp, mic_volume, "MicVolume", APM_RESP_PATH("MicVolume"), Required, 0),
    ApmReadAs(APM_BOOL(Resp, is_mic_muted, "IsMicMuted", APM_RESP_PATH("IsMicMuted"), Required, 0), ApmRead::TrueICase),
};
// The response has no start values of its own. Its rows are numbers and flags, so no custom
// release is attached as there is for the device lists.
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(connector_get_local_audio_info, kRequest)
APM_RESPONSE_TYPE(connector_get_local_audio_info, kResponse, true)
