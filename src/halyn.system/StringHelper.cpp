/*
 * Offers string helpers as static methods that mostly pass the work to the free functions for
 * splitting, trimming, comparing and replacing. The equality tests rest on the matching
 * StringCompare, so the two cannot disagree.
 */
#include "halyn.system/StringHelper.h"

#include <cstring>

#include "halyn.system/StdUtil.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

Vector<String> StringHelper::Split(const String &text, const String &delimiter) { return split(text, delimiter); }

// Both branches stop at the first zero byte, so strings that differ only after it compare as equal
// here, while operator== tells them apart.
int StringHelper::StringCompare(const String &a, const String &b, bool caseInsensitive) {
    return caseInsensitive ? a.nocasecompare(b) : std::strcmp(a.c_str(), b.c_str());
}

bool StringHelper::StringEqual(const String &a, const String &b, bool caseInsensitive) {
    return StringCompare(a, b, caseInsensitive) == 0;
}

int StringHelper::StringCompare(const char *a, const char *b, bool caseInsensitive) {
    if (caseInsensitive) return hnstrcasecmp(a, b);
    // Null is treated as empty text, because strcmp must not be given a null pointer.
    return std::strcmp(a ? a : "", b ? b : "");
}

bool StringHelper::StringEqual(const char *a, const char *b, bool caseInsensitive) {
    return StringCompare(a, b, caseInsensitive) == 0;
}

int StringHelper::StringCompareLiteralCaseInsensitive(const char *a, const char *b) { return hnstrcasecmp(a, b); }

String StringHelper::TrimLeft(const String &text, const String &set) { return trimleft(text, set); }

String StringHelper::TrimRight(const String &text, const String &set) { return trimright(text, set); }

String StringHelper::TrimBoth(const String &text, const String &set) { return trimall(text, set); }

String StringHelper::Replace(const String &text, const char *pattern, const char *replacement) {
    // Passing through c_str cuts the input and the result at their first zero byte. The String
    // overload below keeps the full length.
    String result = replace(String(text.c_str()), String(pattern), String(replacement));
    return String(result.c_str());
}

String StringHelper::Replace(const String &text, const String &pattern, const String &replacement) {
    return replace(text, pattern, replacement);
}

// Accepts decimal digits only: "007" passes, while "-5", "+5", " 5" and empty or null text do not.
// Size is not checked, so a passing text may still overflow an integer.
bool StringHelper::IsInteger(const char *text) {
    if (!text || !*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace HalynSystem
