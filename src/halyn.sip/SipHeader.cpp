#include "halyn.sip/SipHeader.h"

#include "halyn.system/Stream.h"

using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynSip {

SipHeader::SipHeader() {}

SipHeader::SipHeader(const String &name, const String &value) : m_name(name), m_value(value) {}

bool SipHeader::operator==(const SipHeader &other) const { return m_name == other.m_name && m_value == other.m_value; }

String SipHeader::ToString() const { return Object::ToString() + " m_name=" + m_name + " m_value=" + m_value; }

void AddSipHeader(SipHeaders &headers, const SipHeader &header) {
    headers.insert(static_cast<uint32_t>(headers.size()), header);
}

bool IsSipTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '!':
    case '%':
    case '*':
    case '_':
    case '+':
    case '`':
    case '\'':
    case '~':
        return true;
    default:
        return false;
    }
}

bool IsSipToken(const String &text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.length(); ++i) {
        if (!IsSipTokenCharacter(text.c_str()[i])) return false;
    }
    return true;
}

namespace {

bool HasLineBreakOrNul(const String &text) {
    for (size_t i = 0; i < text.length(); ++i) {
        char c = text.c_str()[i];
        if (c == '\r' || c == '\n' || c == '\0') return true;
    }
    return false;
}

String Trimmed(const String &text) { return text.trimAll(" \t"); }

}  // namespace

bool IsSendableSipHeader(const SipHeader &header) {
    return IsSipToken(header.GetName()) && !HasLineBreakOrNul(header.GetValue());
}

bool IsSendableContentType(const String &text) {
    if (HasLineBreakOrNul(text)) return false;
    size_t semicolon = text.find(';');
    String type = semicolon == String::npos ? text : text.substr(0, semicolon);
    size_t slash = type.find('/');
    if (slash == String::npos) return false;
    if (!IsSipToken(Trimmed(type.substr(0, slash))) || !IsSipToken(Trimmed(type.substr(slash + 1)))) return false;
    // Each parameter is token=value; the value itself is left to the parser.
    while (semicolon != String::npos) {
        size_t next = text.find(";", semicolon + 1);
        String parameter =
            next == String::npos ? text.substr(semicolon + 1) : text.substr(semicolon + 1, next - semicolon - 1);
        size_t equals = parameter.find('=');
        if (equals == String::npos || !IsSipToken(Trimmed(parameter.substr(0, equals)))) return false;
        semicolon = next;
    }
    return true;
}

OStream &operator<<(OStream &stream, const SipHeader &header) { return stream << header.ToString(); }

OStream &operator<<(OStream &stream, const SipHeaders &headers) {
    stream << "{";
    for (size_t i = 0; i < headers.size(); ++i) stream << headers.at(i).second.ToString() << " ";
    return stream << "}";
}

}  // namespace HalynSip
