/*
 * Wraps a message id as plain text and gives it one printed form, which the stream operator takes
 * from ToString.
 */
#include "halyn.sip/SipMessageId.h"

#include "halyn.system/Stream.h"

using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynSip {

SipMessageId::SipMessageId() {}

SipMessageId::SipMessageId(const String &id) : m_id(id) {}

String SipMessageId::ToString() const { return Object::ToString() + "m_id=" + m_id; }

OStream &operator<<(OStream &stream, const SipMessageId &id) { return stream << id.ToString(); }

}  // namespace HalynSip
