#include "halyn.sip/SipHeader.h"

#include "halyn.system/Stream.h"

using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynSip {

SipHeader::SipHeader() {}

SipHeader::SipHeader(const String &name, const String &value) : m_name(name), m_value(value) {}

bool SipHeader::operator==(const SipHeader &other) const {
    return m_name == other.m_name && m_value == other.m_value;
}

String SipHeader::ToString() const {
    return Object::ToString() + " m_name=" + m_name + " m_value=" + m_value;
}

void AddSipHeader(SipHeaders &headers, const SipHeader &header) {
    headers.insert(static_cast<uint32_t>(headers.size()), header);
}

OStream &operator<<(OStream &stream, const SipHeader &header) {
    return stream << header.ToString();
}

OStream &operator<<(OStream &stream, const SipHeaders &headers) {
    stream << "{";
    for (size_t i = 0; i < headers.size(); ++i) stream << headers.at(i).second.ToString() << " ";
    return stream << "}";
}

}  // namespace HalynSip
