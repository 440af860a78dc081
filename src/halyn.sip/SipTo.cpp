#include "halyn.sip/SipTo.h"

#include "halyn.sip/SipFrom.h"

using HalynCore::SipUri;
using HalynSystem::String;

namespace HalynSip {

SipTo::SipTo() {}

SipTo::SipTo(const SipUri &uri) : m_uri(uri) {}

SipTo::SipTo(const SipUri &uri, const String &displayName, const SipToParameters &parameters)
    : m_displayName(displayName), m_uri(uri), m_parameters(parameters) {}

String SipTo::ToString() const {
    String out;
    if (!m_displayName.empty()) {
        // Escaped like a From name: a quote or line break in it would
        // otherwise end the header.
        out += "\"";
        out += SipFrom::SipEscape(SipFrom::StripControlCharacters(m_displayName));
        out += "\"";
    }
    out += "<";
    out += m_uri.GetFullUri();
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        out += ";";
        out += m_parameters[i];
    }
    out += ">";
    return out;
}

String SipTo::GetValue() const { return ToString(); }

bool SipTo::operator==(const SipTo &other) const {
    return m_uri == other.m_uri && m_displayName == other.m_displayName && m_parameters == other.m_parameters;
}

}  // namespace HalynSip
