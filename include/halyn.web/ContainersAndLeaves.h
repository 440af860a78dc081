// The two shapes the list operations return. ContainersAndLeaves: sorted
// maps of leaves and containers, the first entry under a key staying.
// PagedContainersAndLeaves: both in reply order with the page counters.
// Plain objects owned by the caller through an AutoPtr.
#pragma once

#include <cstdint>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Map.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Vector.h"

namespace HalynWeb {

template <class Leaf, class Container, class LeafKey = uint32_t>
class ContainersAndLeaves : public HalynSystem::Object {
    HALYN_CLASS_NAME(ContainersAndLeaves, HalynSystem::Object)

public:
    typedef HalynSystem::Map<LeafKey, HalynSystem::SmartPtr<Leaf>> LeafMap;
    typedef HalynSystem::Map<uint32_t, HalynSystem::SmartPtr<Container>> ContainerMap;
    // Entries in reply order, for the maps' insert_all.
    typedef HalynSystem::Vector<HalynSystem::Pair<LeafKey, HalynSystem::SmartPtr<Leaf>>> LeafEntries;
    typedef HalynSystem::Vector<HalynSystem::Pair<uint32_t, HalynSystem::SmartPtr<Container>>> ContainerEntries;

    LeafMap &GetLeaves() { return m_leaves; }
    const LeafMap &GetLeaves() const { return m_leaves; }
    ContainerMap &GetContainers() { return m_containers; }
    const ContainerMap &GetContainers() const { return m_containers; }

private:
    LeafMap m_leaves;
    ContainerMap m_containers;
};

template <class Leaf, class Container>
class PagedContainersAndLeaves : public HalynSystem::Object {
    HALYN_CLASS_NAME(ContainersAndLeaves, HalynSystem::Object)

public:
    typedef HalynSystem::Vector<HalynSystem::SmartPtr<Leaf>> LeafVector;
    typedef HalynSystem::Vector<HalynSystem::SmartPtr<Container>> ContainerVector;

    PagedContainersAndLeaves() : m_from(0), m_to(0), m_page(0), m_total(0) {}

    LeafVector &GetLeaves() { return m_leaves; }
    const LeafVector &GetLeaves() const { return m_leaves; }
    ContainerVector &GetContainers() { return m_containers; }
    const ContainerVector &GetContainers() const { return m_containers; }
    uint32_t GetFrom() const { return m_from; }
    void SetFrom(uint32_t v) { m_from = v; }
    uint32_t GetTo() const { return m_to; }
    void SetTo(uint32_t v) { m_to = v; }
    uint32_t GetPage() const { return m_page; }
    void SetPage(uint32_t v) { m_page = v; }
    uint32_t GetTotal() const { return m_total; }
    void SetTotal(uint32_t v) { m_total = v; }

private:
    LeafVector m_leaves;
    ContainerVector m_containers;
    uint32_t m_from;
    uint32_t m_to;
    uint32_t m_page;
    uint32_t m_total;
};

}  // namespace HalynWeb
