// Debug access tokens for testing against the service: a header, the claims
// and their HMAC-SHA256 signature, each in Base64url. Stateless; any thread.
#pragma once

#include <cstddef>

#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"

namespace HalynApi {

// Standard Base64 without line breaks, "+" as "-", "/" as "_", no padding.
HalynSystem::String Base64UrlEncode(const HalynSystem::String &data);
// A JSON string's content: quote, backslash and control characters escaped.
HalynSystem::String JsonEscape(const char *text);

struct DebugTokenClaims {
    const char *issuer;
    unsigned long expiry;
    const char *appId;
    unsigned long long instanceId;
    const char *subject;  // may be null
    const char *from;
    const char *to;  // may be null
};

// 1008 when issuer, app id or from is null, the key is null with a non-zero
// length, or the length is above INT_MAX (what HMAC takes); never cut.
HalynSystem::MethodResult<HalynSystem::String> GenerateDebugToken(const DebugTokenClaims &claims, const char *key,
                                                                  size_t keyLength);

}  // namespace HalynApi
