// The selectable capture devices and the ones in use (type 88).
#include "sdk/ApiMessages/Common/ApmDeviceItem.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_aux_get_capture_devices;
using Resp = hn_resp_aux_get_capture_devices;

const ApmRecordDesc kRequest{sizeof(Req), nullptr, 0, nullptr, 0, nullptr};

void WriteDevice(const XmlElement &item, const hn_device &device) { device_to_xml(item, &device); }

uint32_t ReadDevice(const XmlElement &start, const char *query, hn_device *&out) {
    HalynSystem::MethodResult<HalynSystem::XmlNode> node = start.XPathGetNode(query);
    if (node.GetError()) return 0;  // left out for a missing device: reads as none
    HalynSystem::MethodResult<hn_device *> device = device_from_xml(node.GetValue().ToElement());
    if (device.GetError()) return device.GetError();
    out = device.GetValue();
    return 0;
}

hn_device *Resp::*const kSingles[] = {
    &Resp::current_capture_device, &Resp::effective_capture_device, &Resp::default_capture_device,
    &Resp::default_communication_capture_device};
const char *const kSingleNames[] = {"CurrentCaptureDevice", "EffectiveCaptureDevice", "DefaultCaptureDevice",
                                    "DefaultCommunicationCaptureDevice"};
const char *const kSingleQueries[] = {"//Response/Results/CurrentCaptureDevice", "//Response/Results/EffectiveCaptureDevice",
                                      "//Response/Results/DefaultCaptureDevice",
                                      "//Response/Results/DefaultCommunicationCaptureDevice"};

// The list container is required; a single device the writer left out (no
// device, or no device text) reads back as NULL.
constexpr ApmCustom kDevices{
    [](const void *r, const XmlElement &at) {
        auto *x = static_cast<const Resp *>(r);
        WriteItems(at, "CaptureDevices", "CaptureDevice", x->capture_devices, x->capture_device_count, true, WriteDevice);
        for (int i = 0; i < 4; ++i) {
            const hn_device *d = x->*kSingles[i];
            if (d && d->device) device_to_xml(AddChildNode(at, kSingleNames[i]), d);
        }
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::MethodResult<HalynSystem::XmlNode> holder = start.XPathGetNode("//Response/Results/CaptureDevices");
        if (holder.GetError()) return holder.GetError();
        HalynSystem::XmlNodeSet items =
            start.XPathGetNodeSet("//Response/Results/CaptureDevices/CaptureDevice").GetValue();
        const int n = static_cast<int>(items.u_get_nb_node_in_set());
        hn_devices_create_internal(n, &x->capture_devices);
        if (n > 0 && !HN_CHECK(x->capture_devices != nullptr, "list != NULL")) return HalynSystem::kErrorNoReason;
        x->capture_device_count = n;
        for (int i = 0; i < n; ++i) {
            HalynSystem::MethodResult<hn_device *> d =
                device_from_xml(items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement());
            if (d.GetError()) return d.GetError();
            x->capture_devices[i] = d.GetValue();
        }
        for (int i = 0; i < 4; ++i)
            if (uint32_t e = ReadDevice(start, kSingleQueries[i], x->*kSingles[i])) return e;
        return 0;
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_devices_free_internal(x->capture_devices, x->capture_device_count);
        x->capture_devices = nullptr;
        x->capture_device_count = 0;
        for (hn_device *Resp::*m : kSingles) {
            if (x->*m) hn_device_free_internal(x->*m);
            x->*m = nullptr;
        }
    },
};
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kDevices)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_get_capture_devices, kRequest)
APM_RESPONSE_TYPE(aux_get_capture_devices, kResponse, false)
