#include "halyn.api/DebugToken.h"

#include <climits>
#include <cstdio>

#include "halyn.system/Crypt.h"
#include "halyn.system/Errors.h"
#include "halyn.system/StringStream.h"

using HalynSystem::MethodResult;
using HalynSystem::String;

namespace HalynApi {

String Base64UrlEncode(const String &data) {
    const String b = HalynSystem::Base64Encode(data);
    const char *text = b.c_str();
    String out;
    for (size_t i = 0; i < b.length(); ++i) {
        char c = text[i];
        if (c == '=') break;
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

String JsonEscape(const char *text) {
    String out;
    for (const char *p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

MethodResult<String> GenerateDebugToken(const DebugTokenClaims &c, const char *key, size_t keyLength) {
    if (!c.issuer || !c.appId || !c.from || (!key && keyLength != 0) || keyLength > static_cast<size_t>(INT_MAX))
        return MethodResult<String>::FromError(HalynSystem::kResultInvalidArgument);
    HalynSystem::StringStream claims;
    claims << "{\"iss\":\"" << JsonEscape(c.issuer) << "\",\"exp\":" << static_cast<unsigned long long>(c.expiry)
           << ",\"hna\":\"" << JsonEscape(c.appId) << "\",\"hni\":" << c.instanceId;
    if (c.subject) claims << ",\"sub\":\"" << JsonEscape(c.subject) << "\"";
    claims << ",\"f\":\"" << JsonEscape(c.from) << "\"";
    if (c.subject || c.to) claims << ",\"t\":\"" << JsonEscape(c.to) << "\"";
    claims << "}";
    const String signingInput = Base64UrlEncode("{}") + "." + Base64UrlEncode(claims.str());
    // An empty key still needs a pointer for HMAC.
    const String signature = HalynSystem::ComputeSha256HMAC(signingInput, key ? String(key, keyLength) : String());
    if (signature.length() != 32) return MethodResult<String>::FromError(HalynSystem::kResultOperationFailed);
    return MethodResult<String>(signingInput + "." + Base64UrlEncode(signature));
}

}  // namespace HalynApi
