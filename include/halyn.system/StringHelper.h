// The String helpers most callers reach: comparisons, trimming, splitting and
// replacement. All static, no state; any thread.
#pragma once

#include <cstddef>

#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

class StringHelper {
public:
    // Names the ordering of the SDP attribute map; sorted containers compare
    // with the key's own operators, so it adds no operation.
    struct ci_less {};

    static Vector<String> Split(const String &text, const String &delimiter);
    // strcmp of the texts as zero-terminated texts, or ASCII case-insensitive.
    static int StringCompare(const String &a, const String &b, bool caseInsensitive);
    static bool StringEqual(const String &a, const String &b, bool caseInsensitive);
    static int StringCompare(const char *a, const char *b, bool caseInsensitive);
    static bool StringEqual(const char *a, const char *b, bool caseInsensitive);
    // Equal lengths and equal bytes with A-Z folded to a-z; NUL bytes count
    // like any other and the locale plays no part.
    static bool EqualIgnoringAsciiCase(const char *a, size_t aLength, const char *b, size_t bLength) {
        if (aLength != bLength) return false;
        for (size_t i = 0; i < aLength; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x == y) continue;
            if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
        }
        return true;
    }
    // For enumeration words and booleans written in any case.
    static int StringCompareLiteralCaseInsensitive(const char *a, const char *b);
    static String TrimLeft(const String &text, const String &set);
    static String TrimRight(const String &text, const String &set);
    static String TrimBoth(const String &text, const String &set);
    // The text up to its first 0 byte, every pattern replaced, the result cut
    // at its first 0 byte.
    static String Replace(const String &text, const char *pattern, const char *replacement);
    static String Replace(const String &text, const String &pattern, const String &replacement);
    // Non-null, non-empty and only the digits 0-9 (no sign, no blanks).
    static bool IsInteger(const char *text);
};

}  // namespace HalynSystem
