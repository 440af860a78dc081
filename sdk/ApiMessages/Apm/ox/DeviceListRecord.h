// The response shape the capture- and render-device lists share: a required
// list of devices and four single devices (current, effective, default,
// default communication). Traits names the record, its members and its
// element names; one custom line then writes, reads and frees it.
#pragma once

#include "sdk/ApiMessages/Common/ApmDeviceItem.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

// Turns a device-list response into XML and back through three static hooks, which kCustom bundles
// and kResponse offers as the record's single field. Traits hands over pointers to members, so one
// body serves records with different member names. Its kSingles, kSingleNames and kSingleQueries
// need four entries each, in the same order, because the loops pair them by index. Read stops at
// the first error and leaves what it has built in the record, where Release can find it.
template <class Traits>
struct DeviceListRecord {
    using Resp = typename Traits::Resp;

    // Adapts device_to_xml, which takes a pointer, to the reference that WriteItems hands to its
    // callback.
    static void WriteDevice(const HalynSystem::XmlElement &item, const hn_device &device) {
        device_to_xml(item, &device);
    }

    // A single device left out (no device, or no device text) reads as none.
    static uint32_t ReadSingle(const HalynSystem::XmlElement &start, const char *query, hn_device *&out) {
        HalynSystem::MethodResult<HalynSystem::XmlNode> node = start.XPathGetNode(query);
        // No matching node counts as success and leaves out as it was, so "none" relies on the
        // member being null beforehand.
        if (node.GetError()) return 0;
        HalynSystem::MethodResult<hn_device *> device = device_from_xml(node.GetValue().ToElement());
        // A device that is present but cannot be read does fail the whole response.
        if (device.GetError()) return device.GetError();
        out = device.GetValue();
        return 0;
    }

    static void Write(const void *r, const HalynSystem::XmlElement &at) {
        auto *x = static_cast<const Resp *>(r);
        // The true asks for the container even when the list is empty; Read fails without it.
        WriteItems(at, Traits::kContainer, Traits::kItem, x->*Traits::kList, x->*Traits::kCount, true, WriteDevice);
        for (int i = 0; i < 4; ++i) {
            const hn_device *d = x->*Traits::kSingles[i];
            // A null device or one without device text gets no element at all, which ReadSingle
            // accepts as none.
            if (d && d->device) device_to_xml(AddChildNode(at, Traits::kSingleNames[i]), d);
        }
    }

    static uint32_t Read(void *r, const HalynSystem::XmlElement &start) {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::MethodResult<HalynSystem::XmlNode> holder = start.XPathGetNode(Traits::kContainerQuery);
        // The container itself is required: an empty one gives a list of 0 devices, an absent one
        // is an error.
        if (holder.GetError()) return holder.GetError();
        HalynSystem::XmlNodeSet items = start.XPathGetNodeSet(Traits::kItemQuery).GetValue();
        const int n = static_cast<int>(items.u_get_nb_node_in_set());
        hn_devices_create_internal(n, &(x->*Traits::kList));
        // A null list is accepted for 0 devices; with at least one, the loop below would write
        // through it.
        if (n > 0 && !HN_CHECK(x->*Traits::kList != nullptr, "list != NULL")) return HalynSystem::kErrorNoReason;
        // The count is set before the slots are filled. If the second of 3 devices fails, the
        // record still says 3, and Release passes the full length along with the list.
        x->*Traits::kCount = n;
        for (int i = 0; i < n; ++i) {
            HalynSystem::MethodResult<hn_device *> d =
                device_from_xml(items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement());
            if (d.GetError()) return d.GetError();
            (x->*Traits::kList)[i] = d.GetValue();
        }
        // ReadSingle takes the member by reference, so each device lands directly in the record.
        for (int i = 0; i < 4; ++i)
            if (uint32_t e = ReadSingle(start, Traits::kSingleQueries[i], x->*Traits::kSingles[i])) return e;
        return 0;
    }

    static void Release(void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_devices_free_internal(x->*Traits::kList, x->*Traits::kCount);
        // Clearing the pointer and the count keeps a second Release from seeing memory already
        // freed; the single devices below are treated alike.
        x->*Traits::kList = nullptr;
        x->*Traits::kCount = 0;
        for (hn_device *Resp::*m : Traits::kSingles) {
            if (x->*m) hn_device_free_internal(x->*m);
            x->*m = nullptr;
        }
    }

    // The order is write, read, release.
    static constexpr ApmCustom kCustom{&Write, &Read, &Release};
    static constexpr ApmField kFields[] = {APM_CUSTOM(kCustom)};
    static constexpr ApmRecordDesc kResponse{sizeof(Resp), kFields, ApmCount(kFields), nullptr, 0, nullptr};
};
