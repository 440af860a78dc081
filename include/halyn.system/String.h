// The one text type of the library: a byte string (UTF-8 by convention) that
// keeps up to 33 bytes inside the object and longer texts in a heap buffer
// taken from the library allocator. Lengths, positions and comparisons are in
// bytes. A String is a value without a lock: one thread uses an object at a
// time; copies are independent. Strings allocated on their own (and arrays
// of them) come from the library allocator too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halyn.system/MemoryAllocator.h"

namespace HalynSystem {

class String : public CustomAlloc {
public:
    // What every search returns when it finds nothing. Deliberately 32 bits of
    // ones held in a 64-bit position, not the all-ones 64-bit value.
    static constexpr size_t npos = 0xFFFFFFFFu;
    // Texts up to this many bytes need no allocation.
    static constexpr size_t kInlineCapacity = 33;

    String();
    String(const char *text);                 // up to the first 0 byte; null gives ""
    String(const char *text, size_t length);  // exactly length bytes, 0 bytes included
    String(const String &other);
    ~String();

    String &operator=(const String &other);
    String &operator=(const char *text);

    // Read directly, no copy. c_str() is always terminated.
    const char *c_str() const { return m_data; }
    const char *data() const { return m_data; }
    size_t length() const { return m_length; }
    size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    // Characters the heap buffer holds; 0 while the text lives inline.
    size_t capacity() const { return m_capacity; }
    // Positions are plain indices.
    size_t begin() const { return 0; }
    size_t end() const { return m_length; }

    // Growth and editing. reserve grows to exactly n; only assignment doubles.
    void reserve(size_t n);
    void resize(size_t n);
    void push_back(char c);
    String &operator+=(char c);
    String &append(const char *text, size_t n);
    String &append(const String &text);
    String &operator+=(const char *text);
    String &operator+=(const String &text);
    String operator+(const String &rhs) const;
    String operator+(const char *rhs) const;
    String operator+(char rhs) const;
    void clear();  // keeps the buffers
    String &replace(size_t pos, size_t count, const char *text);
    String &erase(size_t pos, size_t count);
    String substr(size_t pos) const;
    String substr(size_t pos, size_t count) const;
    // The byte at i; 0 at and beyond the length.
    char at(size_t i) const;
    // trimleft, trimright and trimall (StdUtil.h) of this text; set is a set
    // of bytes.
    String trimLeft(const String &set) const;
    String trimRight(const String &set) const;
    String trimAll(const String &set) const;
    void Coalesce() {}

    // Three-way byte comparison; see the free compare below.
    int compare(const String &other) const;
    int compare(const char *other) const;
    // ASCII case-insensitive, as zero-terminated texts (stops at a 0 byte).
    int nocasecompare(const String &other) const;

    // Searches: a position or npos.
    size_t find(const char *pattern) const;
    size_t find(const String &pattern) const;
    size_t find(const char *pattern, size_t pos) const;
    size_t find(const String &pattern, size_t pos) const;
    size_t find(char c) const;
    size_t rfind(const char *pattern) const;
    size_t rfind(const String &pattern) const;
    size_t find_first_of(const char *set, size_t pos = 0) const;
    size_t find_first_of(char c, size_t pos = 0) const;
    size_t find_last_of(const String &set) const;
    size_t find_last_of(char c) const;
    size_t find_first_not_of(const String &set, size_t pos = 0) const;
    size_t find_last_not_of(const String &set, size_t pos = npos) const;

private:
    void assign(const char *source, size_t n);
    size_t findBytes(const char *pattern, size_t patternLength, size_t pos) const;
    size_t rfindBytes(const char *pattern, size_t patternLength) const;

    size_t m_length;    // bytes held, terminator not counted
    char *m_data;       // m_inline or m_heap; m_data[m_length] is 0
    char *m_heap;       // kept once allocated, until destruction
    size_t m_capacity;  // characters m_heap holds (capacity + 1 bytes); 0 without one
    char m_inline[kInlineCapacity + 1];
};

// Bytes of the shorter length decide, as memcmp's own value (not clamped to
// -1/1); otherwise the shorter text is smaller (-1, 0 or 1). This is the order
// of every Map and Set keyed by String.
int compare(const char *a, size_t aLength, const char *b, size_t bLength);

bool operator==(const String &a, const String &b);
bool operator==(const String &a, const char *b);
bool operator==(const char *a, const String &b);
bool operator!=(const String &a, const String &b);
bool operator!=(const String &a, const char *b);
bool operator!=(const char *a, const String &b);
bool operator<(const String &a, const String &b);
bool operator>(const String &a, const String &b);
String operator+(const char *lhs, const String &rhs);

// No conversion takes place on this platform: a copy of the length bytes;
// null, a length of 0 or a first byte of 0 give the empty string.
String CodePageToUTF8(const char *text, size_t length);
String UTF8ToCodePage(const char *text, size_t length);

}  // namespace HalynSystem
