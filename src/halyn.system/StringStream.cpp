/*
 * Builds text in memory from values of many types. The Write overloads turn their value into
 * characters and hand them to StringStreamImpl::Append, which owns the growing string, and str
 * returns the result so far. Numbers are formatted in small buffers on the stack, so only the
 * string itself needs heap memory for its text.
 */
#include "halyn.system/StringStream.h"

#include <cstdio>
#include <cstring>

#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/NumberText.h"

namespace HalynSystem {

class StringStreamImpl : public CustomAlloc {
public:
    // String::append grows to exactly the need; the builder reserves ahead
    // geometrically instead, so n small appends cost O(n) in total.
    void Append(const char *bytes, size_t n) {
        if (n == 0) return;
        size_t need = m_text.length() + n;
        // Texts that fit inline need no block. Beyond that the capacity at least doubles: with 40
        // in use, a need of 41 reserves 80.
        if (need > String::kInlineCapacity && need > m_text.capacity()) {
            size_t doubled = 2 * m_text.capacity();
            m_text.reserve(doubled > need ? doubled : need);
        }
        m_text.append(bytes, n);
    }

    String m_text;
};

namespace {

// The format must match T exactly, since the value goes through a variable argument list. The 32
// bytes cover the longest results used here: 20 characters for a 64-bit integer and 18 for a
// pointer with its "0x".
template <class T>
OStream &appendFormatted(StringStreamImpl *impl, OStream &self, const char *format, T value) {
    char text[32];
    int n = std::snprintf(text, sizeof text, format, value);
    // A negative count is an snprintf error and would become a huge size_t.
    if (n > 0) impl->Append(text, static_cast<size_t>(n));
    return self;
}

}  // namespace

StringStream::StringStream() : m_impl(new StringStreamImpl) {}

StringStream::~StringStream() { delete m_impl; }

OStream &StringStream::Write(const char *text) {
    if (text) m_impl->Append(text, std::strlen(text));
    return *this;
}

OStream &StringStream::Write(unsigned int value) { return appendFormatted(m_impl, *this, "%u", value); }

OStream &StringStream::Write(double value) {
    char text[32];
    // The inner call fills the buffer and returns the length, and both happen before Append runs.
    m_impl->Append(text, NumberText::General(text, sizeof text, value));
    return *this;
}

OStream &StringStream::Write(const String &text) {
    m_impl->Append(text.c_str(), text.length());
    return *this;
}

// A null pointer writes nothing, not even "0x0".
OStream &StringStream::Write(const void *pointer) {
    if (!pointer) return *this;
    return appendFormatted(m_impl, *this, "0x%llx",
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
}

OStream &StringStream::Write(bool value) { return appendFormatted(m_impl, *this, "%d", value ? 1 : 0); }
OStream &StringStream::Write(int value) { return appendFormatted(m_impl, *this, "%d", value); }
OStream &StringStream::Write(float value) { return Write(static_cast<double>(value)); }
OStream &StringStream::Write(unsigned long value) { return appendFormatted(m_impl, *this, "%lu", value); }
OStream &StringStream::Write(unsigned short value) { return appendFormatted(m_impl, *this, "%hu", value); }
OStream &StringStream::Write(short value) { return appendFormatted(m_impl, *this, "%hd", value); }

// A zero character is dropped, so it cannot end up inside the text. The overloads that take a
// length do keep zero bytes.
OStream &StringStream::Write(char value) {
    if (value) m_impl->Append(&value, 1);
    return *this;
}

// Written as a character, not as a number: 65 gives "A".
OStream &StringStream::Write(unsigned char value) { return Write(static_cast<char>(value)); }
OStream &StringStream::Write(long long value) { return appendFormatted(m_impl, *this, "%lld", value); }
OStream &StringStream::Write(long value) { return appendFormatted(m_impl, *this, "%ld", value); }
OStream &StringStream::Write(unsigned long long value) { return appendFormatted(m_impl, *this, "%llu", value); }

OStream &StringStream::Write(const void *data, unsigned int length) {
    if (data) m_impl->Append(static_cast<const char *>(data), length);
    return *this;
}

OStream &StringStream::Write(const char *text, unsigned int length) {
    if (text) m_impl->Append(text, length);
    return *this;
}

// Returns a copy, so later writes do not change a text already taken.
String StringStream::str() const { return m_impl->m_text; }

// Replaces what has been written so far; later writes continue after the new text.
void StringStream::str(const String &text) { m_impl->m_text = text; }

void StringStream::str(const char *text) { m_impl->m_text = text; }

}  // namespace HalynSystem
