#include "halyn.client/HandledObjectBroker.h"

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageRouter.h"

namespace HalynClient {

namespace {
const char kLocalDataCategory[] = "HalynClient::HandledObjectBroker";
const char kLocalDataName[] = "Instance";
}  // namespace

HandledObjectBrokerPtr HandledObjectBroker::Create() {
    return HandledObjectBrokerPtr::FromNew(new HandledObjectBroker());
}

HandledObjectBroker *HandledObjectBroker::GetInstance() {
    if (!HalynSystem::MessageRouter::IsActive()) return nullptr;
    HalynSystem::SmartPtr<HalynSystem::Apartment> apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (!apartment) return nullptr;
    HalynSystem::SmartPtr<HalynSystem::SharedStaObject> held =
        apartment->GetLocalData(kLocalDataCategory, kLocalDataName);
    if (held) return static_cast<HandledObjectBroker *>(held.Get());
    HandledObjectBrokerPtr made = Create();
    apartment->SetLocalData(kLocalDataCategory, kLocalDataName,
                            HalynSystem::SmartPtr<HalynSystem::SharedStaObject>(made));
    // The apartment's local data holds the one reference.
    return made.Get();
}

bool HandledObjectBroker::RegisterObject(HandledObject *object) {
    if (!object) return false;
    if (m_objects.contains(object->GetObjectHandle())) return false;
    m_objects.insert(object->GetObjectHandle(), object);
    return true;
}

void HandledObjectBroker::UnregisterObject(HandledObject *object) {
    if (!object) return;
    auto found = m_objects.find(object->GetObjectHandle());
    // A duplicate that never got in must not take the first owner's entry.
    if (found == m_objects.end() || found->second != object) return;
    m_objects.erase(found);
}

HandledObjectPtr HandledObjectBroker::GetObject(const ObjectHandle &handle) const {
    auto found = m_objects.find(handle);
    if (found == m_objects.end()) return HandledObjectPtr();
    return HandledObjectPtr(found->second);
}

}  // namespace HalynClient
