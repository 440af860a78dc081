// Writes one value per line to a file, for IFileStream to read back value by
// value. Doubles keep six decimals, written independently of the locale; a
// String holding a newline does not survive the round trip. One thread at a
// time; writes to a stream without an open file are dropped.
#pragma once

#include "halyn.system/Stream.h"

namespace HalynSystem {

class FileOutputStreamImpl;

class FileOutputStream : public OStream {
public:
    FileOutputStream();
    ~FileOutputStream() override;  // closes a file still open
    FileOutputStream(const FileOutputStream &) = delete;
    FileOutputStream &operator=(const FileOutputStream &) = delete;

    // Creates or truncates path for writing; IsOpen() tells whether it worked.
    void Open(const String &path);
    // The same for a file only its owner may read (0600), never through a
    // symbolic link: open_private_file's rules. 0, or the errno (the caller
    // logs it).
    int OpenPrivate(const String &path);
    bool IsOpen() const;
    void Close();

    OStream &Write(const char *text) override;  // "%s\n"
    OStream &Write(unsigned int value) override;
    OStream &Write(double value) override;  // "%f\n"
    OStream &Write(const String &text) override;
    OStream &Write(const void *pointer) override;  // "0x%llx\n"
    OStream &Write(bool value) override;           // "%d\n"
    OStream &Write(int value) override;
    OStream &Write(float value) override;
    OStream &Write(unsigned long value) override;
    OStream &Write(unsigned short value) override;
    OStream &Write(short value) override;
    OStream &Write(char value) override;           // "%c\n"
    OStream &Write(unsigned char value) override;  // "%c\n"
    OStream &Write(long long value) override;
    OStream &Write(long value) override;
    OStream &Write(unsigned long long value) override;
    // Exactly the bytes, no newline.
    OStream &Write(const void *data, unsigned int length) override;
    OStream &Write(const char *text, unsigned int length) override;

private:
    FileOutputStreamImpl *m_impl;
};

}  // namespace HalynSystem
