// EventMessage: the base of every event argument that may cross apartments.
// Its count takes no lock: a payload is deep-copied before it crosses, so each
// copy is only ever touched by one apartment's thread.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynSystem {

class EventMessage : public RefCountedObject {
    HALYN_CLASS_NAME(EventMessage, RefCountedObject)

    EventMessage() : m_refCnt(1) {}
    EventMessage(const EventMessage &) : RefCountedObject(), m_refCnt(1) {}
    EventMessage &operator=(const EventMessage &) { return *this; }  // the count stays

    uint32_t AddRef() override { return ++m_refCnt; }
    // A count below 2 deletes the object and gives 0.
    uint32_t DecRef() override;
    uint32_t GetRefCount() const override { return m_refCnt; }

    // A new independent copy with count 1. Every subclass copies its own
    // fields; one that cannot be copied fails its contract check.
    virtual SmartPtr<EventMessage> DeepCopy() const;

    // The Object text, " m_refCnt=" and the count.
    String ToString() const override;

private:
    uint32_t m_refCnt;
};

typedef SmartPtr<EventMessage> EventMessagePtr;

}  // namespace HalynSystem
