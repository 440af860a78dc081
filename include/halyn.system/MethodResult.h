// The result records through which every internal operation reports failure:
// an unsigned error number (0 = success) and, for MethodResult, a value that
// stays default-constructed on error. Values: no lock.
#pragma once

#include <cstdint>
#include <type_traits>

namespace HalynSystem {

class VoidMethodResult {
public:
    VoidMethodResult(uint32_t error = 0) : m_error(error) {}

    uint32_t GetError() const { return m_error; }
    uint32_t GetResult() const { return m_error; }
    bool Succeeded() const { return m_error == 0; }
    bool Failed() const { return m_error != 0; }

private:
    uint32_t m_error;
};

// Error forms: MethodResult<T>::FromError(n) and conversion from a
// VoidMethodResult work for every T. A bare integer is an error number only
// when T is not itself arithmetic: MethodResult<unsigned int>(5) is the value 5.
template <class T>
class MethodResult {
public:
    MethodResult() : m_value(), m_error(0) {}
    MethodResult(const T &value) : m_value(value), m_error(0) {}
    // The flag is not used; the result is a success.
    MethodResult(const T &value, bool) : m_value(value), m_error(0) {}
    MethodResult(const VoidMethodResult &error) : m_value(), m_error(error.GetError()) {}
    template <class E, typename std::enable_if<std::is_integral<E>::value && !std::is_same<E, bool>::value &&
                                                   !std::is_arithmetic<T>::value,
                                               int>::type = 0>
    MethodResult(E error) : m_value(), m_error(static_cast<uint32_t>(error)) {}

    static MethodResult FromError(uint32_t error) {
        MethodResult result;
        result.m_error = error;
        return result;
    }

    // The error number; on success the value is first copied through value
    // when it is given.
    uint32_t GetResult(T *value = nullptr) const {
        if (value != nullptr && m_error == 0) *value = m_value;
        return m_error;
    }
    const T &GetValue() const { return m_value; }
    T &GetValue() { return m_value; }
    uint32_t GetError() const { return m_error; }
    bool Succeeded() const { return m_error == 0; }
    bool Failed() const { return m_error != 0; }

private:
    T m_value;  // mutable through AutoPtr's own moving copy
    uint32_t m_error;
};

}  // namespace HalynSystem
