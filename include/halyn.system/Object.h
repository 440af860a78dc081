// The object model: Object with its run-time class name and name-based type
// test, and the two counted flavours. A SharedStaObject belongs to one
// apartment and takes no lock: it and every SmartPtr to it are used on that
// apartment's thread only. A FreeThreadedObject counts under its own Lock and
// may be referenced from any thread. Objects come from the library allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "halyn.system/Lock.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class OStream;

// Declares a class's own name and chains its type test to Base:
//   class Apartment : public FreeThreadedObject { HALYN_CLASS_NAME(Apartment, FreeThreadedObject) ... };
// Templates pass their name without arguments ("Box"). Leaves access public.
#define HALYN_CLASS_NAME(Name, ...)                                                                          \
public:                                                                                                      \
    static const char *StaticNameOfClass() { return #Name; }                                                 \
    const char *GetNameOfClass() const override { return #Name; }                                            \
    bool IsTypeOf(const char *className) const override {                                                    \
        return ::HalynSystem::Object::ClassNamesMatch(className, #Name) || __VA_ARGS__::IsTypeOf(className); \
    }

class Stringable {
public:
    virtual ~Stringable();
    // The default text is empty.
    virtual String ToString() const;
};

class Object : public Stringable {
public:
    // The class's short name, without namespace.
    virtual const char *GetNameOfClass() const;
    // True for the class's own name and each base that answers for itself;
    // never for "Stringable" or "MessageHandler".
    virtual bool IsTypeOf(const char *className) const;
    // The class name; overrides start with their base's text.
    String ToString() const override;

    static const char *StaticNameOfClass() { return "Object"; }
    static bool ClassNamesMatch(const char *a, const char *b);
    // "'" + text + "'".
    static String Quote(const String &text);

    static void *operator new(std::size_t size);
    static void *operator new[](std::size_t size);
    static void *operator new(std::size_t size, std::align_val_t alignment);
    static void *operator new[](std::size_t size, std::align_val_t alignment);
    static void *operator new(std::size_t, void *place) noexcept { return place; }
    static void operator delete(void *p) noexcept;
    static void operator delete[](void *p) noexcept;
    static void operator delete(void *p, std::align_val_t alignment) noexcept;
    static void operator delete[](void *p, std::align_val_t alignment) noexcept;
    static void operator delete(void *, void *) noexcept {}
};

// Writes the object's ToString.
OStream &operator<<(OStream &stream, const Stringable &object);

class RefCountedObject : public Object {
public:
    static const char *StaticNameOfClass() { return "RefCountedObject"; }
    virtual uint32_t AddRef() = 0;
    virtual uint32_t DecRef() = 0;
    virtual uint32_t GetRefCount() const = 0;
};

class SharedStaObject : public RefCountedObject {
public:
    static const char *StaticNameOfClass() { return "SharedStaObject"; }
    const char *GetNameOfClass() const override;
    bool IsTypeOf(const char *className) const override;
    // The class name, " m_refCnt=" and the count.
    String ToString() const override;

    // A reference reaching a disposing object is reported ("!m_disposing",
    // "m_refCnt != 0") and carried out on the count, never deleting twice.
    uint32_t AddRef() override;
    uint32_t DecRef() override;
    uint32_t GetRefCount() const override { return m_refCnt; }

    bool GetIsDisposing() const { return m_disposing; }
    // A new reference to this object.
    SmartPtr<SharedStaObject> GetSp();

protected:
    SharedStaObject() : m_refCnt(1), m_disposing(false) {}
    SharedStaObject(const SharedStaObject &) = delete;
    SharedStaObject &operator=(const SharedStaObject &) = delete;

private:
    uint32_t m_refCnt;
    bool m_disposing;
};

class FreeThreadedObject : public RefCountedObject {
public:
    static const char *StaticNameOfClass() { return "FreeThreadedObject"; }
    const char *GetNameOfClass() const override;
    bool IsTypeOf(const char *className) const override;
    String ToString() const override;

    uint32_t AddRef() override;
    // The destructor never runs under the object's own lock.
    uint32_t DecRef() override;
    uint32_t GetRefCount() const override;

    // The object's lock, for derived classes to guard their own fields with.
    Lock &ThisLock() const { return m_lock; }

protected:
    FreeThreadedObject() : m_refCnt(1) {}
    FreeThreadedObject(const FreeThreadedObject &) = delete;
    FreeThreadedObject &operator=(const FreeThreadedObject &) = delete;

private:
    uint32_t m_refCnt;
    mutable Lock m_lock;
};

// Implemented by invokable objects and proxies; the apartment calls it with
// the message type and the message's data object.
class MessageHandler : public SharedStaObject {
public:
    // Not matched by name: a down-cast to MessageHandler gives null.
    static const char *StaticNameOfClass() { return "MessageHandler"; }
    virtual void OnHandleMessage(uint32_t messageType, Object &data) = 0;
    // Called on the apartment's thread when its loop has ended for good:
    // no message reaches the handler any more.
    virtual void OnApartmentEnded() {}
};

// A new random UUID in its 36-character text form.
String CreateGuid();

}  // namespace HalynSystem
