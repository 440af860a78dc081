/*
 * Parses, checks, compares and prints SIP addresses held as a username, a host and a tag. The
 * username is stored with spaces and at signs percent-encoded: the three-argument constructor
 * encodes on the way in and the unencoded getters reverse it on the way out. Both Parse overloads
 * go through ParseImpl, while IsUri is a separate character-by-character test of the raw text that
 * builds no object. The Uri helpers classify an address by the prefix of its username alone.
 */
#include "halyn.core/SipUri.h"

#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/StringHelper.h"
#include "halyn.system/StringStream.h"

using HalynSystem::MethodResult;
using HalynSystem::String;
using HalynSystem::StringHelper;

namespace HalynCore {

namespace {

const size_t kMaxChannelUriLength = 1024;

const char kUserCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_.!~*'()&=+$,;?/% @";
const char kUpperHexDigits[] = "1234567890ABCDEF";

// The match is case-sensitive, so SIP: in capitals is not taken as the scheme and stays in the
// text.
bool StartsWithSip(const String &text) { return std::strncmp(text.c_str(), "sip:", 4) == 0; }

// Bytes that would let a URI end a SIP header line or its angle brackets.
bool IsHeaderBreaking(unsigned char c) { return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"'; }

// A space is allowed in the user part, since encoding turns it into %20, but not in the host,
// which is stored as given.
bool IsSafeUriText(const String &user, const String &host) {
    for (size_t i = 0; i < user.length(); ++i)
        if (IsHeaderBreaking(static_cast<unsigned char>(user.c_str()[i]))) return false;
    for (size_t i = 0; i < host.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(host.c_str()[i]);
        if (IsHeaderBreaking(c) || c == ' ') return false;
    }
    return true;
}

// strchr also finds the terminating NUL of the set, so a zero byte has to be refused before the
// search.
bool InSet(const char *set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// With a base, text without an at sign is taken as a bare username on the base's host; without
// one, such text is an error. Empty text succeeds and gives a blank SipUri.
MethodResult<SipUri> ParseImpl(const String &text, const SipUri *base) {
    if (text.empty()) return MethodResult<SipUri>(SipUri());
    String work = StartsWithSip(text) ? text.substr(4) : text;
    // Splitting at the last at sign lets the user part contain others: a@b@h gives user a@b,
    // stored as a%40b, and host h.
    size_t at = work.rfind("@");
    if (at == String::npos) {
        if (!base) return MethodResult<SipUri>(HalynSystem::kErrorNotParsed);
        if (!IsSafeUriText(work, String())) return MethodResult<SipUri>(HalynSystem::kErrorNotParsed);
        return MethodResult<SipUri>(SipUri(work, base->GetHost(), String()));
    }
    String user = work.substr(0, at);
    String host = work.substr(at + 1);
    if (user.empty() || host.empty()) return MethodResult<SipUri>(HalynSystem::kErrorNotParsed);
    if (!IsSafeUriText(user, host)) return MethodResult<SipUri>(HalynSystem::kErrorNotParsed);
    return MethodResult<SipUri>(SipUri(user, host, String()));
}

bool HasPrefix(const String &text, const char *prefix) {
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool SipUri::s_tagsEnabled = false;

SipUri::SipUri() {}

SipUri::SipUri(const String &userName, const String &host, const String &tag)
    : m_username(EncodeUsername(userName)), m_host(host), m_tag(tag) {}

String SipUri::GetUnencodedUsername() const { return UnencodeUsername(m_username); }

void SipUri::SetUsernameFromUnencoded(const String &plain) { m_username = EncodeUsername(plain); }

void SipUri::Clear() {
    m_username.clear();
    m_host.clear();
    m_tag.clear();
}

String SipUri::GetFullUri() const {
    if (!IsValid()) return String();
    return String("sip:") + m_username + "@" + m_host;
}

String SipUri::GetFullUri(bool) const { return GetFullUri(); }

String SipUri::GetUnencodedUri() const {
    if (!IsValid()) return String();
    return String("sip:") + GetUnencodedUsername() + "@" + m_host;
}

String SipUri::GetDomain() const {
    // A host of h:5060 gives domain h here and 5060 from GetPort; with no colon the whole host is
    // the domain and the port is empty.
    size_t colon = m_host.find(':');
    return colon == String::npos ? m_host : m_host.substr(0, colon);
}

String SipUri::GetPort() const {
    size_t colon = m_host.find(':');
    return colon == String::npos ? String() : m_host.substr(colon + 1);
}

String SipUri::ToString() const { return String("SipUri(") + " m_username=" + m_username + " m_host=" + m_host + ")"; }

bool SipUri::operator==(const SipUri &other) const {
    return m_host.nocasecompare(other.m_host) == 0 && m_username.nocasecompare(other.m_username) == 0;
}

// Orders by username, then host, then tag, ignoring case. The tag counts here but not in ==, so an
// ordered container keeps URIs that differ only in tag as separate keys.
bool SipUri::operator<(const SipUri &other) const {
    int c = m_username.nocasecompare(other.m_username);
    if (c != 0) return c < 0;
    c = m_host.nocasecompare(other.m_host);
    if (c != 0) return c < 0;
    return m_tag.nocasecompare(other.m_tag) < 0;
}

MethodResult<SipUri> SipUri::Parse(const String &text) { return ParseImpl(text, nullptr); }

MethodResult<SipUri> SipUri::Parse(const String &text, const SipUri &base) { return ParseImpl(text, &base); }

bool SipUri::IsUri(const String &text) {
    if (text.empty()) return false;
    String work = StartsWithSip(text) ? text.substr(4) : text;
    size_t at = work.rfind("@");
    if (at == String::npos) return false;
    const char *user = work.c_str();
    for (size_t i = 0; i < at; ++i) {
        if (!InSet(kUserCharacters, user[i])) return false;
        if (user[i] == '%') {
            // Both hex digits must lie before the at sign: in %4@h the at sign is at index 2,
            // which i + 2 reaches, so the text is refused.
            if (i + 2 >= at) return false;
            // Only capital hex digits pass: %2F is accepted and %2f is not.
            if (!InSet(kUpperHexDigits, user[i + 1]) || !InSet(kUpperHexDigits, user[i + 2])) return false;
            i += 2;
        }
    }
    // The host is free text, but nothing in it may end the header it goes into.
    String host = work.substr(at + 1);
    if (!IsSafeUriText(String(), host)) return false;
    size_t lastAt = text.rfind("@");
    // lastAt counts from the start of text, scheme included, so 6 means at least two characters
    // after sip:. Text without the scheme gets through the checks above but fails here.
    return StartsWithSip(text) && lastAt != String::npos && lastAt >= 6;
}

// Length is tested before syntax, so overlong text reports the length error even if it is also
// malformed. error may be null; otherwise it receives 0 on success.
bool SipUri::IsValidChannelUri(const String &text, int *error) {
    int code = 0;
    if (text.length() > kMaxChannelUriLength)
        code = static_cast<int>(HalynSystem::kErrorChannelUriTooLong);
    else if (!IsUri(text))
        code = static_cast<int>(HalynSystem::kErrorChannelUriInvalid);
    if (error) *error = code;
    return code == 0;
}

// A percent sign is left alone, so encoding twice does no harm: a b becomes a%20b and stays that
// way on a second pass.
String SipUri::EncodeUsername(const String &text) {
    // Most names need no encoding; skip the two replacement passes for them.
    if (text.find(' ') == String::npos && text.find('@') == String::npos) return text;
    return StringHelper::Replace(StringHelper::Replace(text, String(" "), String("%20")), String("@"), String("%40"));
}

String SipUri::UnencodeUsername(const String &text) {
    if (text.find('%') == String::npos) return text;
    return StringHelper::Replace(StringHelper::Replace(text, String("%20"), String(" ")), String("%40"), String("@"));
}

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipUri &uri) { return stream << uri.ToString(); }

// The hyphen matters: confctl-7 matches here, while a name starting with confctl_ntfy matches
// IsEDialNotifier instead.
bool Uri::IsChannel(const SipUri &uri) { return HasPrefix(uri.GetUsername(), "confctl-"); }

bool Uri::IsEDialNotifier(const SipUri &uri) { return HasPrefix(uri.GetUsername(), "confctl_ntfy"); }

bool Uri::IsRegistrar(const SipUri &uri) { return HasPrefix(uri.GetUsername(), "registrar"); }

bool Uri::IsPSTN(const SipUri &uri) {
    return HasPrefix(uri.GetUsername(), "*") || HasPrefix(uri.GetUsername(), "dialout-pstn");
}

}  // namespace HalynCore
