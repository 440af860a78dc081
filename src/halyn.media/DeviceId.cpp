#include "halyn.media/DeviceId.h"

#include "halyn.media/DeviceInterfaces.h"
#include "halyn.system/Errors.h"

using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynMedia {

bool DeviceId::operator==(const DeviceId &other) const {
    return m_displayName == other.m_displayName && m_internalName == other.m_internalName;
}

bool DeviceId::operator<(const DeviceId &other) const {
    if (m_displayName == other.m_displayName) return m_internalName < other.m_internalName;
    return m_displayName < other.m_displayName;
}

String DeviceId::ToString() const {
    String s = Object::ToString();
    s += " m_displayName=";
    s += Quote(m_displayName);
    s += " m_internalName=";
    s += Quote(m_internalName);
    return s;
}

CaptureDeviceId::CaptureDeviceId() {}
CaptureDeviceId::CaptureDeviceId(const DeviceId &id, const DeviceFactoryPtr &factory) : m_id(id), m_factory(factory) {}
CaptureDeviceId::CaptureDeviceId(const CaptureDeviceId &other)
    : Object(), m_id(other.m_id), m_factory(other.m_factory) {}
CaptureDeviceId &CaptureDeviceId::operator=(const CaptureDeviceId &other) {
    m_id = other.m_id;
    m_factory = other.m_factory;
    return *this;
}
CaptureDeviceId::~CaptureDeviceId() {}

bool CaptureDeviceId::operator==(const CaptureDeviceId &other) const {
    return m_id == other.m_id && m_factory == other.m_factory;
}

MethodResult<SmartPtr<CaptureDeviceBase>> CaptureDeviceId::Open(uint32_t rate, uint32_t bufferMs) const {
    if (m_factory.IsNull())
        return MethodResult<SmartPtr<CaptureDeviceBase>>::FromError(HalynSystem::kErrorNoDeviceFactory);
    return m_factory->OpenCaptureDevice(m_id, rate, bufferMs, true, true);
}

String CaptureDeviceId::ToString() const {
    String s = Object::ToString();
    s += " m_id=";
    s += m_id.ToString();
    return s;
}

RenderDeviceId::RenderDeviceId() {}
RenderDeviceId::RenderDeviceId(const DeviceId &id, const DeviceFactoryPtr &factory) : m_id(id), m_factory(factory) {}
RenderDeviceId::RenderDeviceId(const RenderDeviceId &other) : Object(), m_id(other.m_id), m_factory(other.m_factory) {}
RenderDeviceId &RenderDeviceId::operator=(const RenderDeviceId &other) {
    m_id = other.m_id;
    m_factory = other.m_factory;
    return *this;
}
RenderDeviceId::~RenderDeviceId() {}

bool RenderDeviceId::operator==(const RenderDeviceId &other) const {
    return m_id == other.m_id && m_factory == other.m_factory;
}

MethodResult<SmartPtr<RenderDeviceBase>> RenderDeviceId::Open(uint32_t rate, uint32_t bufferMs) const {
    if (m_factory.IsNull())
        return MethodResult<SmartPtr<RenderDeviceBase>>::FromError(HalynSystem::kErrorNoDeviceFactory);
    return m_factory->OpenRenderDevice(m_id, rate, bufferMs);
}

String RenderDeviceId::ToString() const {
    String s = Object::ToString();
    s += " m_id=";
    s += m_id.ToString();
    return s;
}

}  // namespace HalynMedia
