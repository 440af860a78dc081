#include "halyn.client/ObjectHandle.h"

#include "halyn.system/StringStream.h"

namespace HalynClient {

namespace {

bool s_useDurableIdentifiers = false;
bool s_useHeirarchicalIdentifiers = false;
// Transient identifiers, shared by every kind of object; wraps at 2^32.
uint32_t s_nextTransientId = 1;

}  // namespace

ObjectHandle::ObjectHandle(const ObjectHandle &parent, const ObjectHandle &requested) {
    if (!requested.m_value.empty())
        m_value = requested.m_value;
    else
        NewWithParent(parent.m_value.c_str());
}

void ObjectHandle::NewWithParent(const char *parent) {
    HalynSystem::String id;
    if (s_useDurableIdentifiers) {
        id = HalynSystem::CreateGuid();
    } else {
        HalynSystem::StringStream text;
        text << s_nextTransientId;
        id = text.str();
        ++s_nextTransientId;
    }
    if (parent != nullptr && parent[0] != 0 && s_useHeirarchicalIdentifiers) {
        HalynSystem::StringStream text;
        text << parent << "." << id;
        m_value = text.str();
    } else {
        m_value = id;
    }
}

void ObjectHandle::SetUseDurableIdentifiers(bool use) { s_useDurableIdentifiers = use; }
void ObjectHandle::SetUseHeirarchicalIdentifiers(bool use) { s_useHeirarchicalIdentifiers = use; }
bool ObjectHandle::GetUseDurableIdentifiers() { return s_useDurableIdentifiers; }
bool ObjectHandle::GetUseHeirarchicalIdentifiers() { return s_useHeirarchicalIdentifiers; }

HalynSystem::String ObjectHandle::ToString() const {
    HalynSystem::StringStream text;
    text << HalynSystem::Object::ToString() << " m_value=" << m_value;
    return text.str();
}

}  // namespace HalynClient
