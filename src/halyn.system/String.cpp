/*
 * Implements a byte string with a known length, keeping short texts in an inline buffer and longer
 * ones on the heap. Assignment goes through assign and growth through reserve; between them they
 * keep m_data on the buffer in use. The byte at m_length is a terminating zero, so the data also
 * works as a C string, though the text may hold zeros of its own. Once a heap block exists it
 * stays in use, even for short texts, until a larger one replaces it or the destructor frees it.
 * Comparing and searching work on raw bytes.
 */
#include "halyn.system/String.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "halyn.system/StdUtil.h"
#include "halyn/hn_memory.h"

namespace HalynSystem {

namespace {

// Assignment counts are signed 32-bit, so longer texts are a broken
// precondition, reported the way container bounds are.
[[noreturn]] void preconditionFailed(int line, const char *function, const char *expression) {
    std::fprintf(stderr, "assertion failed: %s:%d (%s), %s\n", __FILE__, line, function, expression);
    std::abort();
}

// Null counts as empty text, which lets the const char * overloads accept it.
size_t textLength(const char *text) { return text ? std::strlen(text) : 0; }

bool inSet(char c, const char *set, size_t setLength) {
    for (size_t i = 0; i < setLength; ++i)
        if (set[i] == c) return true;
    return false;
}

}  // namespace

// A capacity of 0 means there is no heap block; the inline room is not counted in m_capacity.
String::String() : m_length(0), m_data(m_inline), m_heap(nullptr), m_capacity(0) { m_inline[0] = 0; }

String::String(const char *text) : String() { assign(text, textLength(text)); }

String::String(const char *text, size_t length) : String() {
    if (text) assign(text, length);
}

String::String(const String &other) : String() { assign(other.m_data, other.m_length); }

String::~String() {
    if (m_heap) hn_free_internal(m_heap);
}

String &String::operator=(const String &other) {
    if (this != &other) assign(other.m_data, other.m_length);
    return *this;
}

String &String::operator=(const char *text) {
    assign(text, textLength(text));
    return *this;
}

// Replaces the content and copes with a source inside this string's own storage. A null source is
// fine when n is 0, since nothing is then copied.
void String::assign(const char *source, size_t n) {
    if (n > static_cast<size_t>(INT_MAX)) preconditionFailed(__LINE__, __PRETTY_FUNCTION__, "n <= INT_MAX");
    // Inline storage is used only while no heap block exists; otherwise the block would stay
    // allocated beside it.
    if (n <= kInlineCapacity && !m_heap) {
        if (n && source != m_inline) std::memmove(m_inline, source, n);
        m_inline[n] = 0;
        m_data = m_inline;
        m_length = n;
        return;
    }
    if (n == 0) {
        m_heap[0] = 0;
        m_length = 0;
        return;
    }
    if (n > m_capacity) {
        // A first block is made to fit; later ones at least double. With a capacity of 40, a text
        // of 41 gets 80 and a text of 100 gets 100.
        size_t capacity = m_heap ? (2 * m_capacity > n ? 2 * m_capacity : n) : n;
        char *buffer = static_cast<char *>(hn_malloc_internal(capacity + 1));
        // Copy before releasing: the source may be a part of the old buffer.
        std::memcpy(buffer, source, n);
        if (m_heap) hn_free_internal(m_heap);
        m_heap = buffer;
        m_capacity = capacity;
    } else {
        // The source may overlap the target, for example when a string is assigned its own tail,
        // so memcpy would not do.
        std::memmove(m_heap, source, n);
    }
    m_heap[n] = 0;
    m_data = m_heap;
    m_length = n;
}

// Makes room without changing the length or the text, and never shrinks. The new size is exactly
// n, so callers that append often must ask for more themselves.
void String::reserve(size_t n) {
    if (m_capacity >= n) return;
    // Heap blocks are always larger than the inline capacity, so reaching this line with a small n
    // means the text is still inline.
    if (n <= kInlineCapacity) {
        if (n >= m_length) std::memset(m_inline + m_length, 0, n - m_length + 1);
        return;
    }
    char *buffer = static_cast<char *>(hn_malloc_internal(n + 1));
    std::memset(buffer, 0, n + 1);
    std::memcpy(buffer, m_data, m_length);
    if (m_heap) hn_free_internal(m_heap);
    m_heap = buffer;
    m_data = buffer;
    m_capacity = n;
}

// Shrinking keeps the storage and only moves the terminator. Growing must reserve first, or the
// terminator would be written past the buffer.
void String::resize(size_t n) {
    if (n > m_length) reserve(n);
    m_length = n;
    m_data[n] = 0;
}

void String::push_back(char c) { append(&c, 1); }

String &String::operator+=(char c) {
    push_back(c);
    return *this;
}

String &String::append(const char *text, size_t n) {
    if (n == 0) return *this;
    // The addresses are compared as integers because ordering pointers to unrelated objects has no
    // defined result.
    uintptr_t src = reinterpret_cast<uintptr_t>(text), own = reinterpret_cast<uintptr_t>(m_data);
    if (src >= own && src <= own + m_length) {
        // reserve may move the characters the source points into.
        String copy(text, n);
        // The copy has storage of its own, so this second call takes the normal path and the
        // recursion ends.
        return append(copy.m_data, n);
    }
    size_t end = m_length;
    reserve(m_length + n);
    std::memcpy(m_data + end, text, n);
    m_length = end + n;
    m_data[m_length] = 0;
    return *this;
}

String &String::append(const String &text) { return append(text.m_data, text.m_length); }

String &String::operator+=(const char *text) { return append(text, textLength(text)); }

String &String::operator+=(const String &text) { return append(text.m_data, text.m_length); }

namespace {

// Reserves the full length first, so that joining the parts needs at most one allocation in the
// temporary.
String concatenate(const char *a, size_t aLength, const char *b, size_t bLength) {
    String joined;
    joined.reserve(aLength + bLength);
    joined.append(a, aLength);
    joined.append(b, bLength);
    // Assigned afresh so a short result lands in the inline buffer.
    String result(joined.c_str(), joined.length());
    return result;
}

}  // namespace

String String::operator+(const String &rhs) const {
    if (rhs.m_length == 0) return *this;
    return concatenate(m_data, m_length, rhs.m_data, rhs.m_length);
}

String String::operator+(const char *rhs) const {
    size_t n = textLength(rhs);
    if (n == 0) return *this;
    return concatenate(m_data, m_length, rhs, n);
}

String String::operator+(char rhs) const { return concatenate(m_data, m_length, &rhs, 1); }

String operator+(const char *lhs, const String &rhs) {
    if (rhs.empty()) return String(lhs);
    return concatenate(lhs ? lhs : "", textLength(lhs), rhs.c_str(), rhs.length());
}

// Keeps a heap block for later use instead of freeing it.
void String::clear() {
    m_length = 0;
    m_data[0] = 0;
}

// Replaces up to count characters from pos: "abcdef" with (1, 3, "X") becomes "aXef". A pos at or
// past the end changes nothing, so this cannot be used to append. Null text removes the range.
String &String::replace(size_t pos, size_t count, const char *text) {
    if (pos >= m_length) return *this;
    // Compared by subtraction because pos + count would wrap when count is npos.
    if (count > m_length - pos) count = m_length - pos;
    size_t textLen = textLength(text);
    // Built apart because text may point into this string, and its bytes are needed until the new
    // text is complete.
    String result;
    result.reserve(m_length - count + textLen);
    result.append(m_data, pos);
    result.append(text, textLen);
    result.append(m_data + pos + count, m_length - pos - count);
    assign(result.m_data, result.m_length);
    return *this;
}

String &String::erase(size_t pos, size_t count) { return replace(pos, count, ""); }

String String::substr(size_t pos) const { return substr(pos, npos); }

String String::substr(size_t pos, size_t count) const {
    if (pos >= m_length) return String();
    if (count > m_length - pos) count = m_length - pos;
    return String(m_data + pos, count);
}

// An index past the end gives 0 instead of reading outside the text.
char String::at(size_t i) const { return i < m_length ? m_data[i] : 0; }

String String::trimLeft(const String &set) const { return trimleft(*this, set); }
String String::trimRight(const String &set) const { return trimright(*this, set); }
String String::trimAll(const String &set) const { return trimall(*this, set); }

// Orders by bytes first and by length when the shared part is equal, so "ab" comes before "abc".
// Either pointer may be null if its length is 0, since memcmp is then skipped.
int compare(const char *a, size_t aLength, const char *b, size_t bLength) {
    if (aLength && bLength) {
        int r = std::memcmp(a, b, aLength < bLength ? aLength : bLength);
        if (r != 0) return r;
    }
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

int String::compare(const String &other) const {
    // The namespace is spelled out because the member of the same name hides the free function.
    return HalynSystem::compare(m_data, m_length, other.m_data, other.m_length);
}

int String::compare(const char *other) const {
    return HalynSystem::compare(m_data, m_length, other, textLength(other));
}

// Stops at the first zero byte in either text, unlike compare, which goes by the stored lengths.
int String::nocasecompare(const String &other) const { return strcasecmp(m_data, other.m_data); }

bool operator==(const String &a, const String &b) {
    return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}

// A null pointer equals an empty string.
bool operator==(const String &a, const char *b) {
    size_t n = textLength(b);
    return a.length() == n && std::memcmp(a.c_str(), b ? b : "", n) == 0;
}

bool operator==(const char *a, const String &b) { return b == a; }
bool operator!=(const String &a, const String &b) { return !(a == b); }
bool operator!=(const String &a, const char *b) { return !(a == b); }
bool operator!=(const char *a, const String &b) { return !(b == a); }
bool operator<(const String &a, const String &b) { return a.compare(b) < 0; }
bool operator>(const String &a, const String &b) { return a.compare(b) > 0; }

// An empty pattern matches at pos, even when pos is the end of the text.
size_t String::findBytes(const char *pattern, size_t patternLength, size_t pos) const {
    if (pos > m_length) return npos;
    if (patternLength == 0) return pos;
    // The check above keeps m_length - pos from wrapping. This one leaves at least one position to
    // test.
    if (patternLength > m_length - pos) return npos;
    for (size_t i = pos; i + patternLength <= m_length; ++i)
        if (std::memcmp(m_data + i, pattern, patternLength) == 0) return i;
    return npos;
}

size_t String::rfindBytes(const char *pattern, size_t patternLength) const {
    if (patternLength == 0) return m_length;
    if (patternLength > m_length) return npos;
    // Starting one too high and decrementing in the test lets index 0 be tried without an unsigned
    // wrap. For length 5 and pattern length 2, i starts at 4 and the first position tried is 3.
    for (size_t i = m_length - patternLength + 1; i-- > 0;)
        if (std::memcmp(m_data + i, pattern, patternLength) == 0) return i;
    return npos;
}

size_t String::find(const char *pattern) const { return findBytes(pattern, textLength(pattern), 0); }
size_t String::find(const String &pattern) const { return findBytes(pattern.m_data, pattern.m_length, 0); }
size_t String::find(const char *pattern, size_t pos) const { return findBytes(pattern, textLength(pattern), pos); }
size_t String::find(const String &pattern, size_t pos) const {
    return findBytes(pattern.m_data, pattern.m_length, pos);
}

size_t String::find(char c) const {
    for (size_t i = 0; i < m_length; ++i)
        if (m_data[i] == c) return i;
    return npos;
}

size_t String::rfind(const char *pattern) const { return rfindBytes(pattern, textLength(pattern)); }
size_t String::rfind(const String &pattern) const { return rfindBytes(pattern.m_data, pattern.m_length); }

size_t String::find_first_of(const char *set, size_t pos) const {
    size_t setLength = textLength(set);
    if (setLength == 0) return npos;
    for (size_t i = pos; i < m_length; ++i)
        if (inSet(m_data[i], set, setLength)) return i;
    return npos;
}

size_t String::find_first_of(char c, size_t pos) const {
    for (size_t i = pos; i < m_length; ++i)
        if (m_data[i] == c) return i;
    return npos;
}

size_t String::find_last_of(const String &set) const {
    if (set.m_length == 0) return npos;
    for (size_t i = m_length; i-- > 0;)
        if (inSet(m_data[i], set.m_data, set.m_length)) return i;
    return npos;
}

size_t String::find_last_of(char c) const {
    for (size_t i = m_length; i-- > 0;)
        if (m_data[i] == c) return i;
    return npos;
}

// With an empty set the character at pos already qualifies, whereas find_first_of answers npos for
// an empty set.
size_t String::find_first_not_of(const String &set, size_t pos) const {
    if (pos >= m_length) return npos;
    for (size_t i = pos; i < m_length; ++i)
        if (!inSet(m_data[i], set.m_data, set.m_length)) return i;
    return npos;
}

size_t String::find_last_not_of(const String &set, size_t pos) const {
    if (m_length == 0) return npos;
    // Limits pos to the last index, so npos means the whole text. The empty check above keeps
    // m_length - 1 from wrapping.
    size_t start = pos < m_length - 1 ? pos : m_length - 1;
    for (size_t i = start + 1; i-- > 0;)
        if (!inSet(m_data[i], set.m_data, set.m_length)) return i;
    return npos;
}

// Copies the bytes without converting them. A leading zero byte gives an empty result whatever the
// length says; later zeros are kept.
String CodePageToUTF8(const char *text, size_t length) {
    if (!text || length == 0 || text[0] == 0) return String();
    return String(text, length);
}

String UTF8ToCodePage(const char *text, size_t length) { return CodePageToUTF8(text, length); }

}  // namespace HalynSystem
