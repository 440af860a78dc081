// Box: one value wrapped as an Object, for places that need an Object (results
// of cross-apartment calls, event arguments). SharedBox: one value shared by
// several owners of one apartment through SmartPtrs.
#pragma once

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Object.h"

namespace HalynSystem {

template <class T>
class Box : public Object {
    HALYN_CLASS_NAME(Box, Object)

    Box() : m_value() {}
    explicit Box(const T &value) : m_value(value) {}

    // A new box holding a copy of value.
    static AutoPtr<Box> Create(const T &value) { return AutoPtr<Box>(new Box(value)); }

    const T &GetValue() const { return m_value; }
    T &GetValue() { return m_value; }
    void SetValue(const T &value) { m_value = value; }

private:
    T m_value;
};

template <class T>
class SharedBox : public SharedStaObject {
    HALYN_CLASS_NAME(SharedBox, SharedStaObject)

    static SmartPtr<SharedBox> Create(const T &value) { return SmartPtr<SharedBox>::FromNew(new SharedBox(value)); }

    const T &GetValue() const { return m_value; }
    T &GetValue() { return m_value; }
    void SetValue(const T &value) { m_value = value; }

private:
    explicit SharedBox(const T &value) : m_value(value) {}

    T m_value;
};

}  // namespace HalynSystem
