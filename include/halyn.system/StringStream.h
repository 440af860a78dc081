// The string builder: every Write appends its text, without separators.
// Numbers are written independently of the process locale ("0.5", never
// "0,5"). Growth is geometric, so long texts build in linear time. One thread
// at a time.
#pragma once

#include "halyn.system/Stream.h"

namespace HalynSystem {

class StringStreamImpl;

class StringStream : public OStream {
public:
    StringStream();
    ~StringStream() override;
    StringStream(const StringStream &) = delete;
    StringStream &operator=(const StringStream &) = delete;

    OStream &Write(const char *text) override;  // up to the 0 byte; null writes nothing
    OStream &Write(unsigned int value) override;
    OStream &Write(double value) override;  // "%g"
    OStream &Write(const String &text) override;
    OStream &Write(const void *pointer) override;  // "0x%llx"; null writes nothing
    OStream &Write(bool value) override;           // 1 or 0
    OStream &Write(int value) override;
    OStream &Write(float value) override;  // as the double
    OStream &Write(unsigned long value) override;
    OStream &Write(unsigned short value) override;
    OStream &Write(short value) override;
    OStream &Write(char value) override;           // the byte; a 0 byte writes nothing
    OStream &Write(unsigned char value) override;  // the same as char
    OStream &Write(long long value) override;
    OStream &Write(long value) override;
    OStream &Write(unsigned long long value) override;
    OStream &Write(const void *data, unsigned int length) override;
    OStream &Write(const char *text, unsigned int length) override;

    String str() const;  // a copy of the text
    void str(const String &text);
    void str(const char *text);

private:
    StringStreamImpl *m_impl;
};

}  // namespace HalynSystem
