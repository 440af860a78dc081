// The selectable render devices and the ones in use (type 87).
#include "DeviceListRecord.h"

namespace {

using Req = hn_req_aux_get_render_devices;

struct Traits {
    using Resp = hn_resp_aux_get_render_devices;
    static constexpr hn_device **Resp::*kList = &Resp::render_devices;
    static constexpr int Resp::*kCount = &Resp::render_device_count;
    static constexpr hn_device *Resp::*kSingles[4] = {&Resp::current_render_device, &Resp::effective_render_device,
                                                      &Resp::default_render_device,
                                                      &Resp::default_communication_render_device};
    static constexpr const char *kContainer = "RenderDevices";
    static constexpr const char *kItem = "RenderDevice";
    static constexpr const char *kContainerQuery = "//Response/Results/RenderDevices";
    static constexpr const char *kItemQuery = "//Response/Results/RenderDevices/RenderDevice";
    static constexpr const char *kSingleNames[4] = {"CurrentRenderDevice", "EffectiveRenderDevice",
                                                    "DefaultRenderDevice", "DefaultCommunicationRenderDevice"};
    static constexpr const char *kSingleQueries[4] = {
        "//Response/Results/CurrentRenderDevice", "//Response/Results/EffectiveRenderDevice",
        "//Response/Results/DefaultRenderDevice", "//Response/Results/DefaultCommunicationRenderDevice"};
};

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};
const ApmRecordDesc &kResponse = DeviceListRecord<Traits>::kResponse;

}  // namespace

APM_REQUEST_TYPE(aux_get_render_devices, kRequest)
APM_RESPONSE_TYPE(aux_get_render_devices, kResponse, false)
