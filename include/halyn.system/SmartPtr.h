// SmartPtr: a counted reference to a RefCountedObject (null allowed). A
// SmartPtr to a SharedStaObject is used only on that object's apartment; one
// to a FreeThreadedObject may be copied on any thread.
#pragma once

#include <cstddef>
#include <type_traits>

#include "halyn.system/String.h"

namespace HalynSystem {

class OStream;
class RefCountedObject;

// The untyped work of every SmartPtr; its only field is the raw pointer.
class SmartPtrImpl {
public:
    SmartPtrImpl() : m_p(nullptr) {}
    ~SmartPtrImpl() { DecRef(); }
    SmartPtrImpl(const SmartPtrImpl &) = delete;
    SmartPtrImpl &operator=(const SmartPtrImpl &) = delete;

    void AddRef();
    // Drops the reference; the pointer becomes null when that was the last.
    void DecRef();
    // Takes the other's object before releasing its own, so assigning from a
    // pointer that lives inside the old object stays valid.
    void assign(const SmartPtrImpl &other);
    void Clear();
    // p when p's IsTypeOf(className) holds, else null: the tested down-cast.
    RefCountedObject *convert(const char *className) const;
    // The pointee's ToString, or "SmartPtr (null)".
    String ToString() const;

    bool IsNull() const { return m_p == nullptr; }
    RefCountedObject *GetObjectPtr() const { return m_p; }

protected:
    // Takes a reference to p.
    void AssignRaw(RefCountedObject *p);
    // Adopts p's reference without taking one (p's creation reference).
    void AdoptRaw(RefCountedObject *p);

    RefCountedObject *m_p;
};

OStream &operator<<(OStream &stream, const SmartPtrImpl &pointer);

// The unqualified class name a type answers for, used by down-casts. Classes
// declared with HALYN_CLASS_NAME provide it.
template <class T>
inline const char *ClassNameOf() {
    return T::StaticNameOfClass();
}

template <class T>
class SmartPtr : public SmartPtrImpl {
public:
    typedef T element_type;

    SmartPtr() {}
    SmartPtr(std::nullptr_t) {}
    // Takes a reference.
    SmartPtr(T *p) { AssignRaw(Up(p)); }
    SmartPtr(const SmartPtr &other) : SmartPtrImpl() { assign(other); }
    // Up-casts are plain C++ conversions. Down-casts test the target's class
    // name (IsTypeOf); a failed one gives null, never an error.
    template <class U>
    SmartPtr(const SmartPtr<U> &other) {
        AssignRaw(Up(Convert(other)));
    }

    SmartPtr &operator=(const SmartPtr &other) {
        assign(other);
        return *this;
    }
    template <class U>
    SmartPtr &operator=(const SmartPtr<U> &other) {
        SmartPtr converted(other);
        assign(converted);
        return *this;
    }
    SmartPtr &operator=(T *p) {
        SmartPtr held(p);
        assign(held);
        return *this;
    }
    SmartPtr &operator=(std::nullptr_t) {
        Clear();
        return *this;
    }

    // Wraps a freshly created object (count 1) without adding a reference, so
    // the result is its only owner: the body of every Create.
    static SmartPtr FromNew(T *fresh) {
        SmartPtr result;
        result.AdoptRaw(Up(fresh));
        return result;
    }

    T *Get() const { return static_cast<T *>(m_p); }
    T *get() const { return Get(); }
    T *operator->() const { return Get(); }
    T &operator*() const { return *Get(); }
    explicit operator bool() const { return m_p != nullptr; }

private:
    static RefCountedObject *Up(T *p) { return p; }

    template <class U>
    static T *Convert(const SmartPtr<U> &other) {
        if constexpr (std::is_convertible<U *, T *>::value) {
            return other.Get();
        } else {
            // The name test is the contract; the dynamic_cast keeps two
            // classes of one short name in different namespaces apart.
            RefCountedObject *p = other.convert(ClassNameOf<T>());
            return p ? dynamic_cast<T *>(p) : nullptr;
        }
    }
};

template <class T, class U>
bool operator==(const SmartPtr<T> &a, const SmartPtr<U> &b) {
    return a.GetObjectPtr() == b.GetObjectPtr();
}
template <class T, class U>
bool operator!=(const SmartPtr<T> &a, const SmartPtr<U> &b) {
    return a.GetObjectPtr() != b.GetObjectPtr();
}
// Sets and maps of SmartPtrs are ordered by object address.
template <class T, class U>
bool operator<(const SmartPtr<T> &a, const SmartPtr<U> &b) {
    return a.GetObjectPtr() < b.GetObjectPtr();
}
template <class T>
bool operator==(const SmartPtr<T> &a, const T *b) {
    return a.Get() == b;
}
template <class T>
bool operator!=(const SmartPtr<T> &a, const T *b) {
    return a.Get() != b;
}
template <class T>
bool operator==(const SmartPtr<T> &a, std::nullptr_t) {
    return a.IsNull();
}
template <class T>
bool operator!=(const SmartPtr<T> &a, std::nullptr_t) {
    return !a.IsNull();
}

}  // namespace HalynSystem
