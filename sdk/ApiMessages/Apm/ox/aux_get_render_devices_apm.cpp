// The selectable render devices and the ones in use (type 87).
#include "sdk/ApiMessages/Common/ApmDeviceItem.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_aux_get_render_devices;
using Resp = hn_resp_aux_get_render_devices;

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
    &Resp::current_render_device, &Resp::effective_render_device, &Resp::default_render_device,
    &Resp::default_communication_render_device};
const char *const kSingleNames[] = {"CurrentRenderDevice", "EffectiveRenderDevice", "DefaultRenderDevice",
                                    "DefaultCommunicationRenderDevice"};
const char *const kSingleQueries[] = {"//Response/Results/CurrentRenderDevice", "//Response/Results/EffectiveRenderDevice",
                                      "//Response/Results/DefaultRenderDevice",
                                      "//Response/Results/DefaultCommunicationRenderDevice"};

// The list container is required; a single device the writer left out (no
// device, or no device text) reads back as NULL.
constexpr ApmCustom kDevices{
    [](const void *r, const XmlElement &at) {
        auto *x = static_cast<const Resp *>(r);
        WriteItems(at, "RenderDevices", "RenderDevice", x->render_devices, x->render_device_count, true, WriteDevice);
        for (int i = 0; i < 4; ++i) {
            const hn_device *d = x->*kSingles[i];
            if (d && d->device) device_to_xml(AddChildNode(at, kSingleNames[i]), d);
        }
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::MethodResult<HalynSystem::XmlNode> holder = start.XPathGetNode("//Response/Results/RenderDevices");
        if (holder.GetError()) return holder.GetError();
        HalynSystem::XmlNodeSet items =
            start.XPathGetNodeSet("//Response/Results/RenderDevices/RenderDevice").GetValue();
        const int n = static_cast<int>(items.u_get_nb_node_in_set());
        hn_devices_create_internal(n, &x->render_devices);
        if (n > 0 && !HN_CHECK(x->render_devices != nullptr, "list != NULL")) return HalynSystem::kErrorNoReason;
        x->render_device_count = n;
        for (int i = 0; i < n; ++i) {
            HalynSystem::MethodResult<hn_device *> d =
                device_from_xml(items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement());
            if (d.GetError()) return d.GetError();
            x->render_devices[i] = d.GetValue();
        }
        for (int i = 0; i < 4; ++i)
            if (uint32_t e = ReadDevice(start, kSingleQueries[i], x->*kSingles[i])) return e;
        return 0;
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_devices_free_internal(x->render_devices, x->render_device_count);
        x->render_devices = nullptr;
        x->render_device_count = 0;
        for (hn_device *Resp::*m : kSingles) {
            if (x->*m) hn_device_free_internal(x->*m);
            x->*m = nullptr;
        }
    },
};
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kDevices)};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(aux_get_render_devices, kRequest)
APM_RESPONSE_TYPE(aux_get_render_devices, kResponse, false)
