#include "halyn.system/Object.h"

#include <cstdio>
#include <cstring>

#include "halyn.system/Log.h"
#include "halyn.system/Stream.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

String WithRefCount(const char *className, uint32_t count) {
    char text[32];
    std::snprintf(text, sizeof text, " m_refCnt=%u", count);
    return String(className) + text;
}

void *AllocateAligned(std::size_t size, std::align_val_t alignment) {
    void *p = hn_memalign_internal(static_cast<std::size_t>(alignment), size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

Stringable::~Stringable() {}

String Stringable::ToString() const { return String(); }

const char *Object::GetNameOfClass() const { return "Object"; }

bool Object::IsTypeOf(const char *className) const { return ClassNamesMatch(className, "Object"); }

String Object::ToString() const { return String(GetNameOfClass()); }

bool Object::ClassNamesMatch(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

String Object::Quote(const String &text) { return String("'") + text + "'"; }

void *Object::operator new(std::size_t size) { return MemoryDetail::Allocate(size); }
void *Object::operator new[](std::size_t size) { return MemoryDetail::Allocate(size); }
void *Object::operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *Object::operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void Object::operator delete(void *p) noexcept { MemoryDetail::Release(p); }
void Object::operator delete[](void *p) noexcept { MemoryDetail::Release(p); }
void Object::operator delete(void *p, std::align_val_t) noexcept { hn_aligned_free_internal(p); }
void Object::operator delete[](void *p, std::align_val_t) noexcept { hn_aligned_free_internal(p); }

OStream &operator<<(OStream &stream, const Stringable &object) { return stream << object.ToString(); }

const char *SharedStaObject::GetNameOfClass() const { return "SharedStaObject"; }

bool SharedStaObject::IsTypeOf(const char *className) const {
    return ClassNamesMatch(className, "SharedStaObject") || ClassNamesMatch(className, "RefCountedObject") ||
           Object::IsTypeOf(className);
}

String SharedStaObject::ToString() const { return WithRefCount(GetNameOfClass(), m_refCnt); }

uint32_t SharedStaObject::AddRef() {
    HN_CHECK(!m_disposing, "!m_disposing");
    return ++m_refCnt;
}

uint32_t SharedStaObject::DecRef() {
    HN_CHECK(m_refCnt != 0, "m_refCnt != 0");
    if (!HN_CHECK(!m_disposing, "!m_disposing")) {
        // A reference released while the destructor runs: count only.
        return --m_refCnt;
    }
    if (m_refCnt == 0) return --m_refCnt;
    if (--m_refCnt == 0) {
        m_disposing = true;
        delete this;
        return 0;
    }
    return m_refCnt;
}

SmartPtr<SharedStaObject> SharedStaObject::GetSp() { return SmartPtr<SharedStaObject>(this); }

const char *FreeThreadedObject::GetNameOfClass() const { return "FreeThreadedObject"; }

bool FreeThreadedObject::IsTypeOf(const char *className) const {
    return ClassNamesMatch(className, "FreeThreadedObject") || ClassNamesMatch(className, "RefCountedObject") ||
           Object::IsTypeOf(className);
}

String FreeThreadedObject::ToString() const { return WithRefCount(GetNameOfClass(), GetRefCount()); }

uint32_t FreeThreadedObject::AddRef() {
    AutoLock hold(m_lock);
    return ++m_refCnt;
}

uint32_t FreeThreadedObject::DecRef() {
    m_lock.Take();
    if (m_refCnt < 2) {
        m_lock.Release();
        delete this;
        return 0;
    }
    uint32_t count = --m_refCnt;
    m_lock.Release();
    return count;
}

uint32_t FreeThreadedObject::GetRefCount() const {
    AutoLock hold(m_lock);
    return m_refCnt;
}

String CreateGuid() { return create_uuid(); }

}  // namespace HalynSystem
