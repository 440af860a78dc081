// Device identities: the platform's stable name and the display name of one
// audio device, and the same bound to the factory that enumerated it so the
// id alone can open the device. Plain values, copied between apartments.
#pragma once

#include <cstdint>

#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"

namespace HalynMedia {

class DeviceFactoryBase;
class CaptureDeviceBase;
class RenderDeviceBase;

class DeviceId : public HalynSystem::Object {
    HALYN_CLASS_NAME(DeviceId, HalynSystem::Object)

    DeviceId() {}
    DeviceId(const HalynSystem::String &internalName, const HalynSystem::String &displayName)
        : m_internalName(internalName), m_displayName(displayName) {}
    DeviceId(const DeviceId &other) = default;
    DeviceId &operator=(const DeviceId &other) = default;
    ~DeviceId() override {}

    const HalynSystem::String &GetInternalName() const { return m_internalName; }
    void SetInternalName(const HalynSystem::String &name) { m_internalName = name; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &name) { m_displayName = name; }

    bool IsEmpty() const { return m_internalName.empty() && m_displayName.empty(); }
    bool operator==(const DeviceId &other) const;
    bool operator!=(const DeviceId &other) const { return !(*this == other); }
    // By display name, then by internal name.
    bool operator<(const DeviceId &other) const;

    // "DeviceId m_displayName='...' m_internalName='...'"
    HalynSystem::String ToString() const override;

private:
    HalynSystem::String m_internalName;
    HalynSystem::String m_displayName;
};

typedef HalynSystem::SmartPtr<DeviceFactoryBase> DeviceFactoryPtr;

class CaptureDeviceId : public HalynSystem::Object {
    HALYN_CLASS_NAME(CaptureDeviceId, HalynSystem::Object)

    CaptureDeviceId();
    CaptureDeviceId(const DeviceId &id, const DeviceFactoryPtr &factory);
    CaptureDeviceId(const CaptureDeviceId &other);
    CaptureDeviceId &operator=(const CaptureDeviceId &other);
    ~CaptureDeviceId() override;

    const DeviceId &GetId() const { return m_id; }
    const DeviceFactoryPtr &GetDeviceFactory() const { return m_factory; }
    // No factory; an id with a factory and an empty DeviceId is not empty.
    bool IsEmpty() const { return m_factory.IsNull(); }
    // Same device from the very same factory object.
    bool operator==(const CaptureDeviceId &other) const;
    bool operator!=(const CaptureDeviceId &other) const { return !(*this == other); }

    // 3063 without a factory; else the factory opens it with echo
    // cancellation and gain control.
    HalynSystem::MethodResult<HalynSystem::SmartPtr<CaptureDeviceBase>> Open(uint32_t rate, uint32_t bufferMs) const;

    HalynSystem::String ToString() const override;

private:
    DeviceId m_id;
    DeviceFactoryPtr m_factory;
};

class RenderDeviceId : public HalynSystem::Object {
    HALYN_CLASS_NAME(RenderDeviceId, HalynSystem::Object)

    RenderDeviceId();
    RenderDeviceId(const DeviceId &id, const DeviceFactoryPtr &factory);
    RenderDeviceId(const RenderDeviceId &other);
    RenderDeviceId &operator=(const RenderDeviceId &other);
    ~RenderDeviceId() override;

    const DeviceId &GetId() const { return m_id; }
    const DeviceFactoryPtr &GetDeviceFactory() const { return m_factory; }
    bool IsEmpty() const { return m_factory.IsNull(); }
    bool operator==(const RenderDeviceId &other) const;
    bool operator!=(const RenderDeviceId &other) const { return !(*this == other); }

    // 3063 without a factory; else the factory's OpenRenderDevice.
    HalynSystem::MethodResult<HalynSystem::SmartPtr<RenderDeviceBase>> Open(uint32_t rate, uint32_t bufferMs) const;

    HalynSystem::String ToString() const override;

private:
    DeviceId m_id;
    DeviceFactoryPtr m_factory;
};

}  // namespace HalynMedia
