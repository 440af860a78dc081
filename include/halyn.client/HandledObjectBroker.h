// The registry of one apartment's handled objects: handle to plain pointer,
// never a reference of its own. One per apartment, kept in the apartment's
// local data; used on that apartment's thread only.
#pragma once

#include "halyn.client/HandledObject.h"
#include "halyn.client/ObjectHandle.h"
#include "halyn.system/Map.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynClient {

class HandledObjectBroker;
typedef HalynSystem::SmartPtr<HandledObjectBroker> HandledObjectBrokerPtr;

class HandledObjectBroker : public HalynSystem::SharedStaObject {
public:
    // The calling thread's apartment's registry, made on first use; null
    // on a thread that is no apartment.
    static HandledObjectBroker *GetInstance();
    static HandledObjectBrokerPtr Create();

    // False, and nothing entered, when the handle is taken.
    bool RegisterObject(HandledObject *object);
    // Removes the object's entry only when that entry is this very object.
    void UnregisterObject(HandledObject *object);
    // A new reference to the registered object, or null.
    HandledObjectPtr GetObject(const ObjectHandle &handle) const;
    size_t GetCount() const { return m_objects.size(); }

private:
    HandledObjectBroker() {}

    HalynSystem::Map<ObjectHandle, HandledObject *> m_objects;
};

}  // namespace HalynClient
