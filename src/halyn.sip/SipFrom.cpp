#include "halyn.sip/SipFrom.h"

#include "halyn.sip/SipHeader.h"

#include "halyn.system/StringHelper.h"

using HalynCore::SipUri;
using HalynSystem::MethodResult;
using HalynSystem::String;

namespace HalynSip {

namespace {

const char kTrimSet[] = "\n\r\t ";
const size_t kShortestNameAddr = 9;

// Inserts a backslash before every occurrence of c; each search resumes just
// after the pair it produced.
String EscapeCharacter(const String &text, char c) {
    String out;
    out.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
        if (text.c_str()[i] == c) out.push_back('\\');
        out.push_back(text.c_str()[i]);
    }
    return out;
}

// Removes the first character of every pair "\\" + c, searching again from the
// same position, so a run of backslashes before c collapses.
String UnescapeBefore(const String &text, char c) {
    String work = text;
    const char pattern[3] = {'\\', c, 0};
    size_t pos = work.find(pattern);
    while (pos != String::npos) {
        work.erase(pos, 1);
        pos = work.find(pattern, pos);
    }
    return work;
}

// An unquoted display name before "<": tokens separated by blanks (RFC 3261
// display-name = *(token LWS)). Empty when the text before "<" is anything
// else; then the whole text goes on as it is.
bool TakeTokenDisplayName(String &rest, String &displayName) {
    size_t open = rest.find("<");
    if (open == String::npos || open == 0) return false;
    String before = HalynSystem::StringHelper::TrimBoth(rest.substr(0, open), kTrimSet);
    if (before.empty()) return false;
    for (size_t i = 0; i < before.length(); ++i) {
        char c = before.c_str()[i];
        if (!IsSipTokenCharacter(c) && c != ' ' && c != '\t') return false;
    }
    displayName = before;
    rest = rest.substr(open);
    return true;
}

}  // namespace

SipFrom::SipFrom() {}

SipFrom::SipFrom(const SipUri &uri, const String &displayName, const String &aliasUserName)
    : m_displayName(displayName), m_aliasUserName(aliasUserName), m_uri(uri) {}

void SipFrom::SetDisplayNameAndSipUnEscape(const String &text) { m_displayName = SipUnEscape(text); }

String SipFrom::GetAliasUserNameCanonical() const {
    if (m_aliasUserName == m_uri.GetUsername()) return String();
    return m_aliasUserName;
}

String SipFrom::GetEscapedAndQuotedDisplayName() const {
    if (m_displayName.empty()) return String();
    return String("\"") + SipEscape(StripControlCharacters(m_displayName)) + "\"";
}

String SipFrom::ToString() const {
    if (m_displayName.empty()) return m_uri.GetFullUri();
    return GetEscapedAndQuotedDisplayName() + "<" + m_uri.GetFullUri() + ">";
}

bool SipFrom::operator==(const SipFrom &other) const {
    return m_uri == other.m_uri && m_displayName == other.m_displayName && m_aliasUserName == other.m_aliasUserName;
}

MethodResult<SipFrom> SipFrom::Parse(const String &text) {
    if (text.empty()) return MethodResult<SipFrom>(SipFrom());
    String rest = HalynSystem::StringHelper::TrimBoth(text, kTrimSet);
    String displayName;
    if (rest.at(0) == '"') {
        size_t close = rest.find("\"", 1);
        if (close == String::npos) return MethodResult<SipFrom>(SipFrom());
        displayName = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
    } else {
        TakeTokenDisplayName(rest, displayName);
    }
    rest = HalynSystem::StringHelper::TrimBoth(rest, kTrimSet);
    if (rest.length() <= kShortestNameAddr) return MethodResult<SipFrom>(SipFrom());
    if (rest.at(0) == '<') {
        // The address ends at the first '>'; header parameters such as
        // ";tag=" follow it and are no part of the URI.
        size_t close = rest.find(">");
        rest = close == String::npos ? rest.substr(1) : rest.substr(1, close - 1);
    }
    MethodResult<SipUri> uri = SipUri::Parse(rest);
    if (uri.GetError() != 0) return MethodResult<SipFrom>(uri.GetError());
    return MethodResult<SipFrom>(SipFrom(uri.GetValue(), displayName, String()));
}

String SipFrom::SipEscape(const String &text) { return EscapeCharacter(EscapeCharacter(text, '\\'), '"'); }

String SipFrom::SipUnEscape(const String &text) { return UnescapeBefore(UnescapeBefore(text, '\\'), '"'); }

String SipFrom::StripControlCharacters(const String &text) {
    String out;
    out.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace HalynSip
