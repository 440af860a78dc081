// The selectable capture devices and the ones in use (type 88).
#include "DeviceListRecord.h"

namespace {

using Req = hn_req_aux_get_capture_devices;

struct Traits {
    using Resp = hn_resp_aux_get_capture_devices;
    static constexpr hn_device **Resp::*kList = &Resp::capture_devices;
    static constexpr int Resp::*kCount = &Resp::capture_device_count;
    static constexpr hn_device *Resp::*kSingles[4] = {&Resp::current_capture_device, &Resp::effective_capture_device,
                                                      &Resp::default_capture_device,
                                                      &Resp::default_communication_capture_device};
    static constexpr const char *kContainer = "CaptureDevices";
    static constexpr const char *kItem = "CaptureDevice";
    static constexpr const char *kContainerQuery = "//Response/Results/CaptureDevices";
    static constexpr const char *kItemQuery = "//Response/Results/CaptureDevices/CaptureDevice";
    static constexpr const char *kSingleNames[4] = {"CurrentCaptureDevice", "EffectiveCaptureDevice",
                                                    "DefaultCaptureDevice", "DefaultCommunicationCaptureDevice"};
    static constexpr const char *kSingleQueries[4] = {
        "//Response/Results/CurrentCaptureDevice", "//Response/Results/EffectiveCaptureDevice",
        "//Response/Results/DefaultCaptureDevice", "//Response/Results/DefaultCommunicationCaptureDevice"};
};

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};
const ApmRecordDesc &kResponse = DeviceListRecord<Traits>::kResponse;

}  // namespace

APM_REQUEST_TYPE(aux_get_capture_devices, kRequest)
APM_RESPONSE_TYPE(aux_get_capture_devices, kResponse, false)
