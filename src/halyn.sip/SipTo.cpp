/*
 * Builds the text of a SIP To value: quoted display name, URI, then parameters inside the angle
 * brackets. ToString and GetValue share Text and differ only in whether the values of secret
 * parameters are masked.
 */
#include "halyn.sip/SipTo.h"

#include <strings.h>

#include "halyn.sip/SipFrom.h"

using HalynCore::SipUri;
using HalynSystem::String;

namespace HalynSip {

SipTo::SipTo() {}

SipTo::SipTo(const SipUri &uri) : m_uri(uri) {}

SipTo::SipTo(const SipUri &uri, const String &displayName, const SipToParameters &parameters)
    : m_displayName(displayName), m_uri(uri), m_parameters(parameters) {}

bool IsSecretUriParameter(const char *text) {
    // The compared lengths take in the equals sign and case is ignored, so "PASSWD=x" matches but
    // "passwdx=1" does not.
    return strncasecmp(text, "passwd=", 7) == 0 || strncasecmp(text, "alg=", 4) == 0;
}

String SipTo::ToString() const { return Text(true); }

String SipTo::Text(bool masked) const {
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
        const String &parameter = m_parameters[i];
        if (masked && IsSecretUriParameter(parameter.c_str())) {
            // Keeps the name and its equals sign: "passwd=abc" becomes "passwd=" followed by
            // kMaskedSecret.
            out += parameter.substr(0, parameter.find('=') + 1);
            out += kMaskedSecret;
        } else {
            out += parameter;
        }
    }
    out += ">";
    return out;
}

String SipTo::GetValue() const { return Text(false); }

bool SipTo::operator==(const SipTo &other) const {
    return m_uri == other.m_uri && m_displayName == other.m_displayName && m_parameters == other.m_parameters;
}

}  // namespace HalynSip
