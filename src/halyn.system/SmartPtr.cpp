#include "halyn.system/SmartPtr.h"

#include "halyn.system/Object.h"
#include "halyn.system/Stream.h"

namespace HalynSystem {

void SmartPtrImpl::AddRef() {
    if (m_p) m_p->AddRef();
}

void SmartPtrImpl::DecRef() {
    if (m_p && m_p->DecRef() == 0) m_p = nullptr;
}

void SmartPtrImpl::assign(const SmartPtrImpl &other) {
    if (other.m_p == m_p) return;
    RefCountedObject *old = m_p;
    m_p = other.m_p;
    AddRef();
    if (old) old->DecRef();
}

void SmartPtrImpl::Clear() {
    RefCountedObject *old = m_p;
    m_p = nullptr;
    if (old) old->DecRef();
}

RefCountedObject *SmartPtrImpl::convert(const char *className) const {
    return m_p && m_p->IsTypeOf(className) ? m_p : nullptr;
}

String SmartPtrImpl::ToString() const { return m_p ? m_p->ToString() : String("SmartPtr (null)"); }

void SmartPtrImpl::AssignRaw(RefCountedObject *p) {
    if (p == m_p) return;
    RefCountedObject *old = m_p;
    m_p = p;
    AddRef();
    if (old) old->DecRef();
}

void SmartPtrImpl::AdoptRaw(RefCountedObject *p) {
    RefCountedObject *old = m_p;
    m_p = p;
    if (old) old->DecRef();
}

OStream &operator<<(OStream &stream, const SmartPtrImpl &pointer) { return stream << pointer.ToString(); }

}  // namespace HalynSystem
