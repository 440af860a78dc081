/*
 * Cuts a string into pieces, either in front of each occurrence of a prefix or at a delimiter.
 */
#include "halyn.core/Splitters.h"

using HalynSystem::String;
using HalynSystem::Vector;

namespace HalynCore {

// Text before the first prefix is dropped and each piece keeps its own: x#a#b with # gives #a and
// #b. No match gives no pieces.
Vector<String> PrefixSplitter(const String &text, const String &prefix) {
    Vector<String> pieces;
    size_t p = text.find(prefix);
    if (p == String::npos || prefix.empty()) return pieces;
    for (;;) {
        size_t q = text.find(prefix, p + 1);
        if (q == String::npos) {
            pieces.push_back(text.substr(p));
            return pieces;
        }
        pieces.push_back(text.substr(p, q - p));
        p = q;
    }
}

// Empty pieces are skipped, so a,,b, split at the comma gives a and b. An empty delimiter returns
// the text whole.
Vector<String> DelimSplitter(const String &text, const String &delimiter) {
    Vector<String> pieces;
    if (delimiter.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    size_t s = 0;
    while (s < text.length()) {
        size_t q = text.find(delimiter, s);
        if (q == String::npos) {
            pieces.push_back(text.substr(s));
            break;
        }
        if (q > s) pieces.push_back(text.substr(s, q - s));
        s = q + 1;
    }
    return pieces;
}

}  // namespace HalynCore
