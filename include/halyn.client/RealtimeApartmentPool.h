// The process's one real-time audio apartment ("Halyn Audio", ticking every
// 20 ms), on which voice processors, local voice processors and the audio
// configuration managers are created through proxies. Made on first use on
// the command handler's apartment and released by the Janitor; the
// apartment itself ends with the runtime's shutdown. No lock.
#pragma once

#include "halyn.system/ApartmentId.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynClient {

class RealtimeApartmentPool;
typedef HalynSystem::SmartPtr<RealtimeApartmentPool> RealtimeApartmentPoolPtr;

class RealtimeApartmentPool : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(RealtimeApartmentPool, HalynSystem::SharedStaObject)

    static RealtimeApartmentPool *GetInstance();
    static RealtimeApartmentPoolPtr Create();
    ~RealtimeApartmentPool() override {}

    HalynSystem::ApartmentId GetApartmentId() const { return m_apartmentId; }

private:
    RealtimeApartmentPool();

    HalynSystem::ApartmentId m_apartmentId;
};

}  // namespace HalynClient
