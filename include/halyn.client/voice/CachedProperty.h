// CachedProperty: a reportable value that remembers whether it changed since
// it was last reported. Setting raises the flag only when the new value
// differs from the stored one (exactly, for numbers; for a Nullable, when
// presence differs or both are present with different values). A plain value
// of one apartment; no lock.
#pragma once

namespace HalynClient {

template <class T>
class CachedProperty {
public:
    CachedProperty() : m_value(), m_changed(false) {}
    CachedProperty(const T &value, bool changed) : m_value(value), m_changed(changed) {}

    const T &Get() const { return m_value; }
    // True when the value differed (the flag is raised then).
    bool Set(const T &value) {
        if (value == m_value) return false;
        m_value = value;
        m_changed = true;
        return true;
    }
    bool GetChanged() const { return m_changed; }
    void ClearChanged() { m_changed = false; }

private:
    T m_value;
    bool m_changed;
};

// Where a talker's mouth position is given: relative to the listener (the
// talkers of a non-positional channel) or in world coordinates.
enum MouthPositionType : unsigned int {
    MouthPositionTypeRelative = 1,
    MouthPositionTypeAbsolute = 2,
};

}  // namespace HalynClient
