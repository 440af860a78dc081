// Base64, SHA-1 and HMAC-SHA256 over the bytes of a String. Stateless; any
// thread. A failure of the crypto library or of the allocator gives an empty
// String.
#pragma once

#include "halyn.system/String.h"

namespace HalynSystem {

// Standard Base64 (A-Z, a-z, 0-9, '+', '/', '=' padding), one line, no newline.
String Base64Encode(const String &data);
// Skips every character outside the alphabet ('=' included) and returns the
// complete bytes only.
String Base64Decode(const String &text);
// Base64 of the 20-byte SHA-1 of the bytes: 28 characters ending in '='.
String ComputeSha1Base64(const String &data);
// The 32 raw bytes of HMAC-SHA256(key, message).
String ComputeSha256HMAC(const String &message, const String &key);

class Crypt {
public:
    static String ComputeSha256HMAC(const String &message, const String &key) {
        return HalynSystem::ComputeSha256HMAC(message, key);
    }
    static String ComputeSha1Base64(const String &data) { return HalynSystem::ComputeSha1Base64(data); }
    static String Base64Encode(const String &data) { return HalynSystem::Base64Encode(data); }
    static String Base64Decode(const String &text) { return HalynSystem::Base64Decode(text); }

    Crypt() = delete;
};

}  // namespace HalynSystem
