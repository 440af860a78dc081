// Nullable: a value with a presence flag, for optional fields and arguments.
// Default-constructed it is absent and holds T(). A value, no lock.
#pragma once

#include "halyn.system/Stream.h"

namespace HalynSystem {

template <class T>
class Nullable {
public:
    Nullable() : m_value(), m_hasValue(false) {}
    Nullable(const T &value) : m_value(value), m_hasValue(true) {}
    // The value is copied only when present.
    Nullable(const Nullable &other) : m_value(), m_hasValue(other.m_hasValue) {
        if (other.m_hasValue) m_value = other.m_value;
    }
    // Takes the other's presence always and its value only when present, so
    // assigning an absent one leaves the old value in place, marked absent.
    Nullable &operator=(const Nullable &other) {
        if (this != &other) {
            m_hasValue = other.m_hasValue;
            if (other.m_hasValue) m_value = other.m_value;
        }
        return *this;
    }
    Nullable &operator=(const T &value) {
        SetValue(value);
        return *this;
    }

    bool HasValue() const { return m_hasValue; }
    // The held value; T() for a Nullable that was never set.
    const T &GetValue() const { return m_value; }
    void SetValue(const T &value) {
        m_value = value;
        m_hasValue = true;
    }
    void Clear() {
        m_value = T();
        m_hasValue = false;
    }

    // Equal when both are absent, or both present with equal values.
    bool operator==(const Nullable &other) const {
        if (m_hasValue != other.m_hasValue) return false;
        return !m_hasValue || m_value == other.m_value;
    }
    bool operator!=(const Nullable &other) const { return !(*this == other); }

private:
    T m_value;
    bool m_hasValue;
};

// The value's own text, or "(not set)".
template <class T>
OStream &operator<<(OStream &stream, const Nullable<T> &value) {
    if (!value.HasValue()) return stream << "(not set)";
    return stream << value.GetValue();
}

}  // namespace HalynSystem
