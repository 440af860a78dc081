#include "halyn.client/RealtimeApartmentPool.h"

#include "halyn.system/Janitor.h"
#include "halyn.system/MessageRouter.h"

namespace HalynClient {

namespace {

struct PoolHolder : HalynSystem::CustomAlloc {
    PoolHolder() : pool(RealtimeApartmentPool::Create()) {}
    RealtimeApartmentPoolPtr pool;
};

PoolHolder *s_instance = nullptr;

}  // namespace

RealtimeApartmentPool::RealtimeApartmentPool()
    : m_apartmentId(HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn Audio", true, 0, -1)) {}

RealtimeApartmentPoolPtr RealtimeApartmentPool::Create() {
    return RealtimeApartmentPoolPtr::FromNew(new RealtimeApartmentPool());
}

RealtimeApartmentPool *RealtimeApartmentPool::GetInstance() {
    return HalynSystem::GetOrCreateSingleton(s_instance)->pool.Get();
}

}  // namespace HalynClient
