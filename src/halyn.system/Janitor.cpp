#include "halyn.system/Janitor.h"

namespace HalynSystem {

Janitor *Janitor::s_instance = nullptr;

Janitor::Janitor() { m_items.reserve(kInitialCapacity); }

Janitor::~Janitor() { m_items.cleanup(); }

Janitor *Janitor::Instance() {
    if (s_instance == nullptr) s_instance = new Janitor;
    return s_instance;
}

void Janitor::RegisterCleanupItem(const ICleanupDelegate &delegate) { Instance()->m_items.push_back(delegate.Clone()); }

void Janitor::Cleanup() {
    Janitor *janitor = s_instance;
    if (janitor == nullptr) return;
    Vector<ICleanupDelegate *> &items = janitor->m_items;
    while (!items.empty()) {
        // Off the list before it runs: a clean-up that registers another
        // item must not make us run or delete this one twice.
        ICleanupDelegate *item = items.back();
        items.pop_back();
        item->Cleanup();
        delete item;
    }
    items.cleanup();
    s_instance = nullptr;
    delete janitor;
}

}  // namespace HalynSystem
