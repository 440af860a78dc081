#include "halyn.system/Errors.h"
#include "halyn.system/HttpUrl.h"

#include <cstdlib>

#include "halyn.system/StringHelper.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace {

const char kHttp[] = "http://";
const char kHttps[] = "https://";
const char kHexDigits[] = "0123456789ABCDEF";
// Shown in place of secret parameter values in trace texts.
const char kMasked[] = "***";
// A parameter whose name holds one of these (in any letter case) carries a
// credential, flagged or not: "pwd", "auth_token", "chan_passwd", "sip_ha1"...
bool IsSecretName(const String &name) {
    static const char *const kWords[] = {"pass", "pwd", "token", "secret", "ha1", "key", "cookie"};
    String lower(name);
    for (size_t i = 0; i < lower.length(); ++i) {
        char c = lower.data()[i];
        if (c >= 'A' && c <= 'Z') const_cast<char *>(lower.data())[i] = static_cast<char>(c - 'A' + 'a');
    }
    for (const char *word : kWords)
        if (lower.find(word) != String::npos) return true;
    return false;
}

constexpr unsigned char kNotHex = 0xFF;

struct CodecTables {
    unsigned char hexValue[256];
    bool keep[256];
    CodecTables() {
        for (int c = 0; c < 256; ++c) {
            hexValue[c] = kNotHex;
            keep[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }
        for (int c = '0'; c <= '9'; ++c) hexValue[c] = static_cast<unsigned char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) hexValue[c] = static_cast<unsigned char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) hexValue[c] = static_cast<unsigned char>(c - 'a' + 10);
    }
};

const CodecTables &Tables() {
    static const CodecTables tables;
    return tables;
}

}  // namespace

HttpUrl::HttpUrl() {}

HttpUrl::HttpUrl(const HttpUrl &other)
    : Object(), m_base(other.m_base), m_parameters(other.m_parameters), m_flaggedNames(other.m_flaggedNames) {}

HttpUrl &HttpUrl::operator=(const HttpUrl &other) {
    if (this != &other) {
        m_base = other.m_base;
        m_parameters = other.m_parameters;
        m_flaggedNames = other.m_flaggedNames;
    }
    return *this;
}

HttpUrl::~HttpUrl() {}

bool HttpUrl::operator==(const HttpUrl &other) const {
    return m_base == other.m_base && m_parameters == other.m_parameters;
}

MethodResult<HttpUrl> HttpUrl::Parse(const String &text) {
    Vector<String> parts = StringHelper::Split(text, "?");
    HttpUrl url;
    if (parts.size() == 0) return MethodResult<HttpUrl>(url);
    if (parts.size() > 2) return MethodResult<HttpUrl>::FromError(kErrorNotParsed);
    url.m_base = parts[0];
    if (parts.size() == 1) return MethodResult<HttpUrl>(url);
    Vector<String> pieces = StringHelper::Split(parts[1], "&");
    for (size_t i = 0; i < pieces.size(); ++i) {
        Vector<String> nameValue = StringHelper::Split(pieces[i], "=");
        if (nameValue.size() == 0) continue;
        if (nameValue.size() > 2) return MethodResult<HttpUrl>::FromError(kErrorNotParsed);
        url.m_parameters[nameValue[0]] = nameValue.size() == 2 ? nameValue[1] : String();
    }
    return MethodResult<HttpUrl>(url);
}

void HttpUrl::SetParameterValue(const String &name, const String &value, bool flagged) {
    m_parameters[name] = value;
    if (flagged) m_flaggedNames.insert(name);
}

void HttpUrl::SetParameterValue(const String &name, const char *value) { m_parameters[name] = String(value); }

namespace {

template <class T>
String NumberText(T value) {
    StringStream text;
    text << value;
    return text.str();
}

}  // namespace

void HttpUrl::SetParameterValue(const String &name, int value) { m_parameters[name] = NumberText(value); }

void HttpUrl::SetParameterValue(const String &name, unsigned int value) { m_parameters[name] = NumberText(value); }

void HttpUrl::SetParameterValue(const String &name, long long value) { m_parameters[name] = NumberText(value); }

void HttpUrl::SetParameterValue(const String &name, unsigned long long value) {
    m_parameters[name] = NumberText(value);
}

void HttpUrl::SetParameterValue(const String &name, double value) { m_parameters[name] = NumberText(value); }

void HttpUrl::SetParameterValue(const String &name, bool value) { m_parameters[name] = String(value ? "1" : "0"); }

String HttpUrl::GetParameterValue(const String &name) const {
    size_t found = m_parameters.bsearch(name);
    if (found == m_parameters.size()) return String();
    return m_parameters.at(found).second;
}

void HttpUrl::ClearParameterValue(const String &name) {
    m_parameters.erase(name);
    m_flaggedNames.erase(name);
}

void HttpUrl::Clear() {
    m_base.clear();
    m_parameters.clear();
}

String HttpUrl::RenderParameters(bool allParameters, bool masked) const {
    StringStream list;
    const char *separator = "";
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const Pair<String, String> &parameter = m_parameters.at(i);
        bool flagged = m_flaggedNames.contains(parameter.first);
        if (!allParameters && !flagged) continue;
        list << separator << EncodeName(parameter.first) << "=";
        if (masked && (flagged || IsSecretName(parameter.first)))
            list << kMasked;
        else
            list << m_UriEncode(parameter.second);
        separator = "&";
    }
    return list.str();
}

MethodResult<String> HttpUrl::GetUrlEncodedParameterList(bool allParameters) const {
    return MethodResult<String>(RenderParameters(allParameters, false));
}

MethodResult<String> HttpUrl::ToStringWithParameters(bool allParameters) const {
    String list = RenderParameters(allParameters, false);
    if (list.empty()) return MethodResult<String>(m_base);
    return MethodResult<String>(m_base + "?" + list);
}

String HttpUrl::ToStringWithoutParameters() const { return m_base; }

// A password written into the authority ("user:password@host") is a secret too.
static String MaskedBase(const String &base) {
    size_t scheme = base.find("://");
    if (scheme == String::npos) return base;
    size_t start = scheme + 3;
    size_t end = base.find_first_of("/?#", start);
    String authority = base.substr(start, (end == String::npos ? base.length() : end) - start);
    size_t at = authority.find_last_of('@');
    if (at == String::npos) return base;
    size_t colon = authority.find_first_of(':');
    if (colon > at) return base;
    return base.substr(0, start + colon + 1) + kMasked + base.substr(start + at);
}

String HttpUrl::ToString() const {
    String base = MaskedBase(m_base);
    String list = RenderParameters(true, true);
    if (list.empty()) return base;
    return base + "?" + list;
}

bool HttpUrl::BeginsWith(const char *prefix) const { return m_base.find(prefix) == 0; }

bool HttpUrl::IsValid() const { return !m_base.empty(); }

bool HttpUrl::IsSecure() const { return BeginsWith(kHttps); }

bool HttpUrl::IsRelative() const { return !BeginsWith(kHttp) && !BeginsWith(kHttps); }

String HttpUrl::GetHost() const {
    if (IsRelative()) return m_base;
    size_t start = BeginsWith(kHttps) ? sizeof kHttps - 1 : sizeof kHttp - 1;
    size_t stop = m_base.find_first_of(":/", start);
    if (stop == String::npos) return m_base.substr(start);
    return m_base.substr(start, stop - start);
}

String HttpUrl::GetProtocolAndHost() const {
    String host = GetHost();
    if (host.empty()) return host;
    return String(IsSecure() ? kHttps : kHttp) + host;
}

int HttpUrl::GetPort() const {
    if (IsRelative()) return 80;
    bool secure = IsSecure();
    int fallback = secure ? 443 : 80;
    String rest = m_base.substr(secure ? sizeof kHttps - 1 : sizeof kHttp - 1);
    size_t slash = rest.find('/');
    if (slash != String::npos) rest = rest.substr(0, slash);
    size_t colon = rest.find(':');
    if (colon == String::npos) return fallback;
    String digits = rest.substr(colon + 1);
    char *end = nullptr;
    long value = std::strtol(digits.c_str(), &end, 10);
    uint32_t low = static_cast<uint32_t>(static_cast<unsigned long>(value));
    if (end == digits.c_str() || low == 0) return fallback;
    return static_cast<int>(low);
}

String HttpUrl::GetPath() const {
    if (IsRelative()) return m_base;
    size_t scheme = m_base.find("://");
    size_t slash = m_base.find("/", scheme + 3);
    if (slash == String::npos) return String("/");
    return m_base.substr(slash);
}

void HttpUrl::AddPathComponent(const String &component) {
    bool baseEndsInSlash = !m_base.empty() && m_base.at(m_base.length() - 1) == '/';
    bool componentBeginsWithSlash = !component.empty() && component.at(0) == '/';
    if (baseEndsInSlash) {
        m_base += componentBeginsWithSlash ? component.substr(1) : component;
    } else {
        if (!componentBeginsWithSlash) m_base += "/";
        m_base += component;
    }
}

HttpUrl HttpUrl::GetParentUrl() const {
    size_t slash = m_base.find_last_of('/');
    if (slash == String::npos || slash == 0) return HttpUrl();
    MethodResult<HttpUrl> parent = Parse(m_base.substr(0, slash));
    if (parent.Failed()) return HttpUrl();
    return parent.GetValue();
}

MethodResult<String> HttpUrl::UrlEncode(const String &text) { return MethodResult<String>(m_UriEncode(text)); }

MethodResult<String> HttpUrl::UrlDecode(const String &text) { return MethodResult<String>(m_UriDecode(text)); }

// Names are percent-encoded like values, so a name holding "&" or "=" cannot
// add a parameter of its own; the unreserved marks of RFC 3986 ("-", ".",
// "_", "~") stay as they are, so the names in use go out unchanged.
String HttpUrl::EncodeName(const String &name) {
    bool plain = true;
    for (size_t i = 0; i < name.length() && plain; ++i) {
        unsigned char c = static_cast<unsigned char>(name.data()[i]);
        plain = Tables().keep[c] || c == '-' || c == '.' || c == '_' || c == '~';
    }
    if (plain) return name;
    StringStream out;
    size_t start = 0;
    for (size_t i = 0; i <= name.length(); ++i) {
        unsigned char c = i < name.length() ? static_cast<unsigned char>(name.data()[i]) : 0;
        bool unreserved = c == '-' || c == '.' || c == '_' || c == '~';
        if (i < name.length() && !unreserved) continue;
        out << m_UriEncode(name.substr(start, i - start));
        if (i < name.length()) out << static_cast<char>(c);
        start = i + 1;
    }
    return out.str();
}

String HttpUrl::m_UriEncode(const String &text) {
    const CodecTables &tables = Tables();
    String out;
    out.reserve(text.length() * 3);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.length(); ++i) {
        unsigned char c = in[i];
        if (tables.keep[c]) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
            out.append(escape, 3);
        }
    }
    return out;
}

String HttpUrl::m_UriDecode(const String &text) {
    const CodecTables &tables = Tables();
    String out;
    out.reserve(text.length());
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.length();
    size_t i = 0;
    while (i + 3 <= n) {
        if (in[i] == '%' && tables.hexValue[in[i + 1]] != kNotHex && tables.hexValue[in[i + 2]] != kNotHex) {
            out.push_back(static_cast<char>(tables.hexValue[in[i + 1]] * 16 + tables.hexValue[in[i + 2]]));
            i += 3;
        } else {
            out.push_back(static_cast<char>(in[i]));
            ++i;
        }
    }
    if (i < n) out.append(text.data() + i, n - i);
    return out;
}

}  // namespace HalynSystem
