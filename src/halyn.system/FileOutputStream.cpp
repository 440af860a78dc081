/*
 * Output stream over a C FILE that is held in a private object. A Write of a single value puts its
 * text and a newline, while the forms taking a length put the raw bytes and nothing else. Output
 * goes through Printf or Bytes, which do nothing while no file is open, so writes after a failed
 * open or a Close are dropped silently. IsOpen is the way to find out whether Open succeeded.
 */
#include "halyn.system/FileOutputStream.h"

#include <cstdint>
#include <cstdio>

#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/NumberText.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

class FileOutputStreamImpl : public CustomAlloc {
public:
    virtual ~FileOutputStreamImpl() { Close(); }

    // Can be called repeatedly: the pointer is reset, so fclose runs once per opened file, and the
    // destructor relies on that.
    void Close() {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }

    // The value goes through C varargs, so T must match the conversion in format exactly; callers
    // cast where it would not.
    template <class T>
    void Printf(const char *format, T value) {
        if (m_file) std::fprintf(m_file, format, value);
    }

    void Bytes(const void *data, size_t length) {
        if (m_file && data && length) std::fwrite(data, 1, length, m_file);
    }

    FILE *m_file = nullptr;
};

FileOutputStream::FileOutputStream() : m_impl(new FileOutputStreamImpl) {}

FileOutputStream::~FileOutputStream() { delete m_impl; }

void FileOutputStream::Open(const String &path) {
    m_impl->Close();
    // Creates or truncates the file. The "e" asks for close-on-exec, so programs started later do
    // not inherit the descriptor.
    m_impl->m_file = std::fopen(path.c_str(), "wbe");
}

// Hands back the result code of open_private_file, which Open has no counterpart for.
int FileOutputStream::OpenPrivate(const String &path) {
    m_impl->Close();
    return open_private_file(path.c_str(), &m_impl->m_file);
}

bool FileOutputStream::IsOpen() const { return m_impl->m_file != nullptr; }

void FileOutputStream::Close() { m_impl->Close(); }

OStream &FileOutputStream::Write(const char *text) {
    // Null writes nothing at all, not even the newline.
    if (text) m_impl->Printf("%s\n", text);
    return *this;
}

OStream &FileOutputStream::Write(unsigned int value) {
    m_impl->Printf("%u\n", value);
    return *this;
}

OStream &FileOutputStream::Write(double value) {
    char text[400];  // "%f" of the largest double has 309 integer digits
    // One byte is held back for the newline. The longest value needs a sign, 309 digits, a point
    // and 6 decimals, 317 characters in all.
    size_t n = NumberText::Fixed(text, sizeof text - 1, value);
    text[n++] = '\n';
    m_impl->Bytes(text, n);
    return *this;
}

OStream &FileOutputStream::Write(const String &text) {
    // "%s" stops at the first zero byte; text that may contain one belongs in the overload with a
    // length.
    m_impl->Printf("%s\n", text.c_str());
    return *this;
}

OStream &FileOutputStream::Write(const void *pointer) {
    // Printed through an integer rather than "%p", whose form differs between C libraries; null
    // gives "0x0".
    m_impl->Printf("0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return *this;
}

OStream &FileOutputStream::Write(bool value) {
    m_impl->Printf("%d\n", value ? 1 : 0);
    return *this;
}

OStream &FileOutputStream::Write(int value) {
    m_impl->Printf("%d\n", value);
    return *this;
}

OStream &FileOutputStream::Write(float value) { return Write(static_cast<double>(value)); }

OStream &FileOutputStream::Write(unsigned long value) {
    m_impl->Printf("%lu\n", value);
    return *this;
}

OStream &FileOutputStream::Write(unsigned short value) {
    m_impl->Printf("%u\n", static_cast<unsigned int>(value));
    return *this;
}

OStream &FileOutputStream::Write(short value) {
    m_impl->Printf("%hd\n", value);
    return *this;
}

OStream &FileOutputStream::Write(char value) {
    m_impl->Printf("%c\n", value);
    return *this;
}

OStream &FileOutputStream::Write(unsigned char value) {
    // Written as a character, not a number: 65 gives "A".
    m_impl->Printf("%c\n", value);
    return *this;
}

OStream &FileOutputStream::Write(long long value) {
    m_impl->Printf("%lld\n", value);
    return *this;
}

OStream &FileOutputStream::Write(long value) {
    m_impl->Printf("%ld\n", value);
    return *this;
}

OStream &FileOutputStream::Write(unsigned long long value) {
    m_impl->Printf("%llu\n", value);
    return *this;
}

// The length selects this raw form; passing the pointer alone prints its address instead.
OStream &FileOutputStream::Write(const void *data, unsigned int length) {
    m_impl->Bytes(data, length);
    return *this;
}

OStream &FileOutputStream::Write(const char *text, unsigned int length) {
    m_impl->Bytes(text, length);
    return *this;
}

}  // namespace HalynSystem
