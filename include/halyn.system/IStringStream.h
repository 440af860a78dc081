// Reads blank-separated tokens, single bytes and byte blocks off the front of
// a text. One thread at a time.
#pragma once

#include "halyn.system/Stream.h"

namespace HalynSystem {

class IStringStream : public InStream {
public:
    explicit IStringStream(const String &text);
    ~IStringStream() override;

    // Token reads skip leading blanks and take the text up to the next blank;
    // false once nothing but blanks is left (the rest is then emptied).
    // Numbers convert as atoi/atol/atof would in the C locale.
    bool Read(String &value) override;
    bool Read(bool &value) override;
    bool Read(int &value) override;
    bool Read(double &value) override;
    bool Read(float &value) override;
    bool Read(unsigned long &value) override;
    bool Read(unsigned int &value) override;
    bool Read(unsigned short &value) override;
    bool Read(short &value) override;
    bool Read(char &value) override;           // the first byte, a blank included
    bool Read(unsigned char &value) override;  // the first byte
    bool Read(void *&value) override;
    bool Read(long long &value) override;
    bool Read(unsigned long long &value) override;
    // False, consuming nothing, when fewer than length bytes remain.
    bool Read(void *buffer, unsigned int length) override;
    bool eof() override;
    bool read(char *buffer, unsigned int length) override;
    // One line without its newline, always terminated; a longer line comes
    // in pieces of size - 1 bytes.
    bool getline(char *buffer, unsigned int size) override;

private:
    bool NextToken(String &token);
    bool NextInteger(long long &value);

    String m_rest;
};

}  // namespace HalynSystem
