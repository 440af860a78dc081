#include "halyn.system/IdFactory.h"

#include "halyn.system/Janitor.h"

namespace HalynSystem {

IdFactory *IdFactory::s_instance = nullptr;

IdFactory *IdFactory::GetInstance() { return GetOrCreateSingleton(s_instance); }

uint32_t IdFactory::GetNextId() {
    IdFactory *factory = GetInstance();
    AutoLock hold(factory->m_lock);
    uint32_t id = factory->m_next++;
    if (factory->m_next == 0) factory->m_next = 1;
    return id;
}

void IdFactory::SetNextIdForTesting(uint32_t next) {
    AutoLock hold(m_lock);
    m_next = next == 0 ? 1 : next;
}

}  // namespace HalynSystem
