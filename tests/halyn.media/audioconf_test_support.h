// Device ids for the audio configuration tests, from a factory that counts
// its live instances, so a test can tell when every holder of an id is gone.
#pragma once

#include <atomic>
#include <string>

#include "halyn.media/DeviceId.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.system/Errors.h"

namespace HalynTest {

inline std::atomic<int> &LiveFactories() {
    static std::atomic<int> live{0};
    return live;
}

class CountedFactory : public HalynMedia::LegacyCaptureDeviceFactory {
public:
    static HalynSystem::SmartPtr<CountedFactory> Create() {
        return HalynSystem::SmartPtr<CountedFactory>::FromNew(new CountedFactory());
    }
    ~CountedFactory() override { --LiveFactories(); }

    HalynSystem::MethodResult<HalynMedia::CaptureDevicePtr> OpenCaptureDevice(const HalynMedia::DeviceId &, uint32_t,
                                                                              uint32_t, bool, bool) override {
        return HalynSystem::MethodResult<HalynMedia::CaptureDevicePtr>::FromError(HalynSystem::kErrorDeviceOpenFailed);
    }
    HalynMedia::DeviceIdList GetCaptureDeviceNames() const override { return HalynMedia::DeviceIdList(); }
    HalynMedia::DeviceId GetDefaultCaptureDevice(bool) const override { return HalynMedia::DeviceId(); }
    HalynSystem::MethodResult<HalynMedia::DeviceId> GetCaptureDeviceId(const HalynSystem::String &) const override {
        return HalynMedia::DeviceId();
    }

private:
    CountedFactory() { ++LiveFactories(); }
};

inline HalynMedia::CaptureDeviceId Mic(const char *name, const HalynMedia::DeviceFactoryPtr &factory) {
    return HalynMedia::CaptureDeviceId(HalynMedia::DeviceId(name, name), factory);
}
inline HalynMedia::RenderDeviceId Speaker(const char *name, const HalynMedia::DeviceFactoryPtr &factory) {
    return HalynMedia::RenderDeviceId(HalynMedia::DeviceId(name, name), factory);
}

// The internal name, or "-" for an empty id.
template <class Id>
std::string NameOf(const Id &id) {
    return id.IsEmpty() ? "-" : std::string(id.GetId().GetInternalName().c_str());
}

}  // namespace HalynTest
