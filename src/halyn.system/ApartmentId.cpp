/*
 * Draws apartment ids and message handler ids from the one IdFactory, and prints both as bare
 * values on a stream.
 */
#include "halyn.system/ApartmentId.h"

#include "halyn.system/IdFactory.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

ApartmentId ApartmentId::GetNext() { return ApartmentId(IdFactory::GetNextId()); }

String ApartmentId::ToString() const {
    StringStream text;
    text << GetNameOfClass() << " m_id=" << m_id;
    return text.str();
}

OStream &operator<<(OStream &stream, const ApartmentId &id) { return stream << id.GetValue(); }

// Default constructed, this marks a message without a handler; Apartment posts its own messages
// under it.
const MessageHandlerId MessageHandlerId::InvalidMessageHandlerId;

MessageHandlerId MessageHandlerId::GetNextId() { return MessageHandlerId(IdFactory::GetNextId()); }

OStream &operator<<(OStream &stream, const MessageHandlerId &id) { return stream << id.GetValue(); }

}  // namespace HalynSystem
