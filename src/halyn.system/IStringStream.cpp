#include "halyn.system/IStringStream.h"

#include <cstdlib>
#include <cstring>

#include "halyn.system/NumberText.h"

namespace HalynSystem {

IStringStream::IStringStream(const String &text) : m_rest(text) {}

IStringStream::~IStringStream() {}

bool IStringStream::NextToken(String &token) {
    if (m_rest.empty()) return false;
    size_t start = m_rest.find_first_not_of(String(" "));
    if (start == String::npos) {
        // Only blanks: report the end and make progress.
        m_rest.clear();
        return false;
    }
    size_t stop = m_rest.find_first_of(' ', start);
    if (stop == String::npos) stop = m_rest.length();
    token = m_rest.substr(start, stop - start);
    m_rest = m_rest.substr(stop);
    return true;
}

bool IStringStream::NextInteger(long long &value) {
    String token;
    if (!NextToken(token)) return false;
    value = std::atol(token.c_str());
    return true;
}

bool IStringStream::Read(String &value) { return NextToken(value); }

bool IStringStream::Read(bool &value) {
    String token;
    if (!NextToken(token)) return false;
    value = std::atoi(token.c_str()) != 0;
    return true;
}

bool IStringStream::Read(int &value) {
    String token;
    if (!NextToken(token)) return false;
    value = std::atoi(token.c_str());
    return true;
}

bool IStringStream::Read(unsigned int &value) {
    String token;
    if (!NextToken(token)) return false;
    value = static_cast<unsigned int>(std::atoi(token.c_str()));
    return true;
}

bool IStringStream::Read(double &value) {
    String token;
    if (!NextToken(token)) return false;
    value = NumberText::ParseDouble(token.c_str(), nullptr);
    return true;
}

bool IStringStream::Read(float &value) {
    double d = 0;
    if (!Read(d)) return false;
    value = static_cast<float>(d);
    return true;
}

bool IStringStream::Read(unsigned long &value) {
    long long v = 0;
    if (!NextInteger(v)) return false;
    value = static_cast<unsigned long>(v);
    return true;
}

bool IStringStream::Read(unsigned short &value) {
    long long v = 0;
    if (!NextInteger(v)) return false;
    value = static_cast<unsigned short>(v);
    return true;
}

bool IStringStream::Read(short &value) {
    long long v = 0;
    if (!NextInteger(v)) return false;
    value = static_cast<short>(v);
    return true;
}

bool IStringStream::Read(long long &value) { return NextInteger(value); }

bool IStringStream::Read(unsigned long long &value) {
    long long v = 0;
    if (!NextInteger(v)) return false;
    value = static_cast<unsigned long long>(v);
    return true;
}

bool IStringStream::Read(void *&value) {
    unsigned long long v = 0;
    if (!Read(v)) return false;
    value = reinterpret_cast<void *>(static_cast<uintptr_t>(v));
    return true;
}

bool IStringStream::Read(char &value) {
    if (m_rest.empty()) return false;
    value = m_rest.at(0);
    m_rest.erase(0, 1);
    return true;
}

bool IStringStream::Read(unsigned char &value) {
    char c = 0;
    if (!Read(c)) return false;
    value = static_cast<unsigned char>(c);
    return true;
}

bool IStringStream::Read(void *buffer, unsigned int length) {
    if (m_rest.length() < length) return false;
    if (length == 0) return true;
    if (!buffer) return false;
    std::memcpy(buffer, m_rest.c_str(), length);
    m_rest.erase(0, length);
    return true;
}

bool IStringStream::read(char *buffer, unsigned int length) { return Read(static_cast<void *>(buffer), length); }

bool IStringStream::eof() { return m_rest.empty(); }

bool IStringStream::getline(char *buffer, unsigned int size) {
    if (m_rest.empty() || !buffer || size == 0) return false;
    std::memset(buffer, 0, size);
    size_t newline = m_rest.find_first_of('\n');
    size_t take, skip;
    if (newline != String::npos && newline < size) {
        take = newline;
        skip = newline + 1;
    } else if (newline == String::npos && m_rest.length() < size) {
        take = skip = m_rest.length();
    } else {
        // Leave room for the terminator; the rest of the line comes next
        // time. A one-byte buffer holds nothing and would never progress.
        if (size < 2) return false;
        take = skip = size - 1;
    }
    std::memcpy(buffer, m_rest.c_str(), take);
    buffer[take] = 0;
    m_rest = m_rest.substr(skip);
    return true;
}

}  // namespace HalynSystem
