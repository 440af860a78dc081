/*
 * Reference-counted message that deletes itself when its last reference is dropped.
 */
#include "halyn.system/EventMessage.h"

#include "halyn.system/StringStream.h"

namespace HalynSystem {

uint32_t EventMessage::DecRef() {
    // Counts of 0 and 1 both end here, so the unsigned counter cannot wrap below zero.
    if (m_refCnt < 2) {
        delete this;
        return 0;
    }
    return --m_refCnt;
}

// Returns a fresh message; nothing is copied from this one.
SmartPtr<EventMessage> EventMessage::DeepCopy() const { return SmartPtr<EventMessage>::FromNew(new EventMessage()); }

String EventMessage::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_refCnt=" << m_refCnt;
    return text.str();
}

}  // namespace HalynSystem
