// The base of each library namespace's Module singleton: a table of N class
// entries {class id, class name, log mask}. A Module fills the entries of its
// classes in its constructor (mask 3) and leaves the rest zero; its static
// Instance() creates it on first use with a Janitor clean-up, typically as
//   static Module *Instance() { return GetOrCreateSingleton(s_instance); }
// No lock: modules are created during initialisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halyn.system/Janitor.h"
#include "halyn.system/MemoryAllocator.h"

namespace HalynSystem {

class ModuleBase : public CustomAlloc {
public:
    virtual ~ModuleBase() {}
};

struct ModuleClassEntry {
    uint32_t m_classId;
    const char *m_className;
    uint32_t m_logMask;
};

template <class TClassId, std::size_t N>
class ModuleCommon : public ModuleBase {
public:
    static constexpr std::size_t kCapacity = N;
    // The log mask of every registered class. Default: 3 (Error and Warning).
    static constexpr uint32_t kDefaultLogMask = 3;

    // Always N: empty entries count too.
    std::size_t GetEntryCount() const { return m_count; }
    // Entry i; beyond the table, an empty entry.
    const ModuleClassEntry &GetEntry(std::size_t i) const { return i < N ? m_entries[i] : s_empty; }
    // Null for an id without an entry.
    const char *GetClassName(TClassId id) const { return GetEntry(Index(id)).m_className; }
    uint32_t GetLogMask(TClassId id) const { return GetEntry(Index(id)).m_logMask; }
    void SetLogMask(TClassId id, uint32_t mask) {
        if (Index(id) < N && m_entries[Index(id)].m_className) m_entries[Index(id)].m_logMask = mask;
    }

protected:
    ModuleCommon() : m_entries(), m_count(N) {}

    // The entry at the id's position; an id beyond the table is ignored.
    void RegisterClass(TClassId id, const char *className, uint32_t mask = kDefaultLogMask) {
        std::size_t i = Index(id);
        if (i >= N) return;
        m_entries[i].m_classId = static_cast<uint32_t>(id);
        m_entries[i].m_className = className;
        m_entries[i].m_logMask = mask;
    }

private:
    static std::size_t Index(TClassId id) { return static_cast<std::size_t>(id); }

    ModuleClassEntry m_entries[N];
    std::size_t m_count;
    static const ModuleClassEntry s_empty;
};

template <class TClassId, std::size_t N>
const ModuleClassEntry ModuleCommon<TClassId, N>::s_empty = {0, nullptr, 0};

}  // namespace HalynSystem
