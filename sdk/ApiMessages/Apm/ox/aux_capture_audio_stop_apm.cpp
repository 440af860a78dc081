// Stop recording and hand the recording over (type 98).
#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_aux_capture_audio_stop;
using Resp = hn_resp_aux_capture_audio_stop;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

// The recording never crosses XML: the empty reader and writer serve this
// response, and only its release knows the buffer.
ApmRecordDesc MakeResponse() {
    ApmRecordDesc d{sizeof(Resp), nullptr, 0, nullptr, 0, nullptr};
    d.freeHook = [](void *r) { hn_free_audioBuffer_internal(&static_cast<Resp *>(r)->audio_buffer); };
    return d;
}
const ApmRecordDesc kResponse = MakeResponse();

hn_message_base *create_response(const ApiMessageTypeId &) {
    return ApmCreateResponseRecord(kResponse, resp_aux_capture_audio_stop);
}
void destroy_response(hn_message_base *r) { ApmDestroyResponseRecord(kResponse, r); }

}  // namespace

APM_REQUEST_TYPE(aux_capture_audio_stop, kRequest)
APM_RESPONSE_COMMON(aux_capture_audio_stop)
bool resp_aux_capture_audio_stop_class_factory_registration() {
    return register_class_impl(resp_aux_capture_audio_stop, create_response, destroy_response);
}
void resp_aux_capture_audio_stop_serializer_registration() {
    regclassforxml(resp_aux_capture_audio_stop, APM_ACTION(aux_capture_audio_stop), empty_response_from_xml_impl,
                   empty_response_to_xml_impl);
}
const ApmRecordDesc *resp_aux_capture_audio_stop_desc() { return &kResponse; }
