#include "halyn.media/DeviceInterfaces.h"

#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.system/Errors.h"

using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynMedia {

SmartPtr<CircularMediaBuffer> RenderDeviceBase::GetBuffer() const { return SmartPtr<CircularMediaBuffer>(); }

MethodResult<RenderDevicePtr> LegacyCaptureDeviceFactory::OpenRenderDevice(const DeviceId &, uint32_t, uint32_t) {
    return MethodResult<RenderDevicePtr>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}
DeviceIdList LegacyCaptureDeviceFactory::GetRenderDeviceNames() const { return DeviceIdList(); }
DeviceId LegacyCaptureDeviceFactory::GetDefaultRenderDevice(bool) const { return DeviceId(); }
MethodResult<DeviceId> LegacyCaptureDeviceFactory::GetRenderDeviceId(const String &) const {
    return MethodResult<DeviceId>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}
MethodResult<AudioUnitPtr> LegacyCaptureDeviceFactory::OpenAudioUnit(const DeviceId &, uint32_t, const DeviceId &,
                                                                     uint32_t, uint32_t, bool, bool) {
    return MethodResult<AudioUnitPtr>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}

MethodResult<CaptureDevicePtr> LegacyRenderDeviceFactory::OpenCaptureDevice(const DeviceId &, uint32_t, uint32_t, bool,
                                                                            bool) {
    return MethodResult<CaptureDevicePtr>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}
DeviceIdList LegacyRenderDeviceFactory::GetCaptureDeviceNames() const { return DeviceIdList(); }
DeviceId LegacyRenderDeviceFactory::GetDefaultCaptureDevice(bool) const { return DeviceId(); }
MethodResult<DeviceId> LegacyRenderDeviceFactory::GetCaptureDeviceId(const String &) const {
    return MethodResult<DeviceId>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}
MethodResult<AudioUnitPtr> LegacyRenderDeviceFactory::OpenAudioUnit(const DeviceId &, uint32_t, const DeviceId &,
                                                                    uint32_t, uint32_t, bool, bool) {
    return MethodResult<AudioUnitPtr>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}

}  // namespace HalynMedia
