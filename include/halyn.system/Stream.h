// The runtime's text streams: the output stream OStream with its operator<<
// family and the input stream InStream. Streams have no lock; each stream
// object is used by one thread at a time.
#pragma once

#include "halyn.system/String.h"

namespace HalynSystem {

class Stream {
public:
    virtual ~Stream() {}
};

class OStream : public Stream {
public:
    virtual ~OStream() {}
    virtual OStream &Write(const char *text) = 0;
    virtual OStream &Write(unsigned int value) = 0;
    virtual OStream &Write(double value) = 0;
    virtual OStream &Write(const String &text) = 0;
    virtual OStream &Write(const void *pointer) = 0;
    virtual OStream &Write(bool value) = 0;
    virtual OStream &Write(int value) = 0;
    virtual OStream &Write(float value) = 0;
    virtual OStream &Write(unsigned long value) = 0;
    virtual OStream &Write(unsigned short value) = 0;
    virtual OStream &Write(short value) = 0;
    virtual OStream &Write(char value) = 0;
    virtual OStream &Write(unsigned char value) = 0;
    virtual OStream &Write(long long value) = 0;
    virtual OStream &Write(long value) = 0;
    virtual OStream &Write(unsigned long long value) = 0;
    // Exactly length bytes, 0 bytes included.
    virtual OStream &Write(const void *data, unsigned int length) = 0;
    virtual OStream &Write(const char *text, unsigned int length) = 0;
};

class InStream : public Stream {
public:
    virtual ~InStream() {}
    virtual bool Read(String &value) = 0;
    virtual bool Read(bool &value) = 0;
    virtual bool Read(int &value) = 0;
    virtual bool Read(double &value) = 0;
    virtual bool Read(float &value) = 0;
    virtual bool Read(unsigned long &value) = 0;
    virtual bool Read(unsigned int &value) = 0;
    virtual bool Read(unsigned short &value) = 0;
    virtual bool Read(short &value) = 0;
    virtual bool Read(char &value) = 0;
    virtual bool Read(unsigned char &value) = 0;
    virtual bool Read(void *&value) = 0;
    virtual bool Read(long long &value) = 0;
    virtual bool Read(unsigned long long &value) = 0;
    virtual bool Read(void *buffer, unsigned int length) = 0;
    virtual bool eof() = 0;
    virtual bool read(char *buffer, unsigned int length) = 0;
    virtual bool getline(char *buffer, unsigned int size) = 0;
};

OStream &operator<<(OStream &stream, const char *text);
OStream &operator<<(OStream &stream, unsigned int value);
OStream &operator<<(OStream &stream, double value);
OStream &operator<<(OStream &stream, const String &text);
OStream &operator<<(OStream &stream, bool value);
OStream &operator<<(OStream &stream, int value);
OStream &operator<<(OStream &stream, float value);
OStream &operator<<(OStream &stream, unsigned long value);
OStream &operator<<(OStream &stream, unsigned short value);
OStream &operator<<(OStream &stream, short value);
OStream &operator<<(OStream &stream, char value);
OStream &operator<<(OStream &stream, unsigned char value);
OStream &operator<<(OStream &stream, const void *pointer);
OStream &operator<<(OStream &stream, long long value);
OStream &operator<<(OStream &stream, unsigned long long value);
OStream &operator<<(OStream &stream, long value);

}  // namespace HalynSystem
