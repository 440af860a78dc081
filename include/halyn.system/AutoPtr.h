// AutoPtr: the single owner of a heap object (an Object, deleted through its
// virtual destructor, or a plain type). Copying or assigning moves ownership,
// even from a nominally constant source, which is left null. No lock.
#pragma once

#include <type_traits>

#include "halyn.system/Object.h"

namespace HalynSystem {

template <class T>
class AutoPtr : public Object {
    template <class U>
    friend class AutoPtr;

public:
    static const char *StaticNameOfClass() { return "AutoPtr"; }
    const char *GetNameOfClass() const override { return "AutoPtr"; }
    bool IsTypeOf(const char *className) const override {
        return ClassNamesMatch(className, "AutoPtr") || Object::IsTypeOf(className);
    }
    // The held object's text, or "(null)"; other types give the class name.
    String ToString() const override {
        if (!m_p) return String("(null)");
        if constexpr (std::is_base_of<Stringable, T>::value)
            return m_p->ToString();
        else
            return Object::ToString();
    }

    AutoPtr() : m_p(nullptr) {}
    // Takes ownership.
    explicit AutoPtr(T *p) : m_p(p) {}
    AutoPtr(const AutoPtr &other) : Object(), m_p(other.Release()) {}
    template <class U, typename std::enable_if<std::is_convertible<U *, T *>::value, int>::type = 0>
    AutoPtr(const AutoPtr<U> &other) : m_p(other.Release()) {}
    ~AutoPtr() override { delete m_p; }

    AutoPtr &operator=(const AutoPtr &other) {
        Take(other);
        return *this;
    }
    template <class U, typename std::enable_if<std::is_convertible<U *, T *>::value, int>::type = 0>
    AutoPtr &operator=(const AutoPtr<U> &other) {
        Take(other);
        return *this;
    }

    T *Get() const { return m_p; }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    bool IsNull() const { return m_p == nullptr; }
    explicit operator bool() const { return m_p != nullptr; }

    // Hands the object to the caller and leaves the holder null.
    T *Release() const {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    // Deletes the held object and owns p instead.
    void Reset(T *p = nullptr) {
        if (p == m_p) return;
        T *old = m_p;
        m_p = p;
        delete old;
    }

private:
    template <class U>
    void Take(const AutoPtr<U> &other) {
        if (static_cast<const void *>(other.m_p) == static_cast<const void *>(m_p)) return;
        Reset(other.Release());
    }

    mutable T *m_p;
};

}  // namespace HalynSystem
