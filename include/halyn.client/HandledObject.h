// The base of every object the exported interface names by handle: it takes
// its handle at construction and enters itself in its apartment's registry,
// leaving it when destroyed or unregistered. Lives on one apartment (the
// command handler's); no lock.
#pragma once

#include "halyn.client/ObjectHandle.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynClient {

class HandledObject : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(HandledObject, HalynSystem::SharedStaObject)

    // The handle is requested when that is not empty, else one generated
    // under parent. A handle already registered stays with its first owner:
    // this object then carries it unregistered.
    HandledObject(const ObjectHandle &parent, const ObjectHandle &requested);
    ~HandledObject() override;

    // Frees the handle early while the object lives on; nothing when not
    // registered.
    void UnregisterObject();

    const ObjectHandle &GetObjectHandle() const { return m_handle; }
    bool GetIsRegistered() const { return m_registered; }

private:
    ObjectHandle m_handle;
    bool m_registered;
};

typedef HalynSystem::SmartPtr<HandledObject> HandledObjectPtr;

}  // namespace HalynClient
