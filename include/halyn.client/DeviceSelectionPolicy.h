// How the application chooses an audio device: a specific device, the
// system's default, its default communication device, or none. A plain
// value over RenderDeviceId or CaptureDeviceId.
#pragma once

#include <cstdint>

#include "halyn.media/DeviceId.h"

namespace HalynClient {

enum DeviceSelectionPolicyType : uint32_t {
    DeviceSelectionPolicySpecificDevice = 0,
    DeviceSelectionPolicyDefaultSystemDevice = 1,
    DeviceSelectionPolicyDefaultCommunicationDevice = 2,
    DeviceSelectionPolicyNoDevice = 3,
};

constexpr uint32_t DeviceSelectionPolicyMin = 0;
constexpr uint32_t DeviceSelectionPolicyMax = 3;

template <class TDeviceId>
class DeviceSelectionPolicy {
public:
    DeviceSelectionPolicy() : m_type(DeviceSelectionPolicyDefaultSystemDevice) {}
    DeviceSelectionPolicy(DeviceSelectionPolicyType type, const TDeviceId &id) : m_id(id), m_type(type) {}
    DeviceSelectionPolicy(const DeviceSelectionPolicy &other) = default;
    DeviceSelectionPolicy &operator=(const DeviceSelectionPolicy &other) = default;

    DeviceSelectionPolicyType GetType() const { return m_type; }
    // Empty for every type but a specific device.
    const TDeviceId &GetDeviceId() const { return m_id; }

    bool operator==(const DeviceSelectionPolicy &other) const { return m_type == other.m_type && m_id == other.m_id; }
    bool operator!=(const DeviceSelectionPolicy &other) const { return !(*this == other); }

private:
    TDeviceId m_id;
    DeviceSelectionPolicyType m_type;
};

typedef DeviceSelectionPolicy<HalynMedia::RenderDeviceId> RenderDeviceSelectionPolicy;
typedef DeviceSelectionPolicy<HalynMedia::CaptureDeviceId> CaptureDeviceSelectionPolicy;

}  // namespace HalynClient
