// The Janitor: the process-wide list of clean-ups that run once, last
// registered first, when the library is uninitialised. It takes no lock:
// singletons register while the library initialises (or from the apartment
// threads while only they create singletons), and Cleanup runs after every
// apartment has been joined.
#pragma once

#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

class ICleanupDelegate : public CustomAlloc {
public:
    virtual void Cleanup() = 0;
    // A heap copy owned by the caller.
    virtual ICleanupDelegate *Clone() const = 0;
    virtual ~ICleanupDelegate() {}
};

// Deletes the singleton held in a static pointer and clears the pointer.
template <class T>
class CleanupDelegate : public ICleanupDelegate {
public:
    explicit CleanupDelegate(T **instance) : m_instance(instance) {}
    void Cleanup() override {
        // Cleared before the delete, so the destructor never sees itself.
        T *instance = *m_instance;
        *m_instance = nullptr;
        delete instance;
    }
    ICleanupDelegate *Clone() const override { return new CleanupDelegate(m_instance); }

private:
    T **m_instance;
};

class Janitor : public CustomAlloc {
public:
    // Created on first use, and again after Cleanup.
    static Janitor *Instance();
    // Keeps a Clone of the delegate.
    static void RegisterCleanupItem(const ICleanupDelegate &delegate);
    // Runs and destroys every delegate, last registered first, then the
    // Janitor itself. Nothing when there is no Janitor.
    static void Cleanup();

    // Reserved at construction. Default: 128 entries.
    static constexpr std::size_t kInitialCapacity = 128;

private:
    Janitor();
    ~Janitor();
    Janitor(const Janitor &) = delete;
    Janitor &operator=(const Janitor &) = delete;

    Vector<ICleanupDelegate *> m_items;
    static Janitor *s_instance;
};

// The singleton in instance, created on first use; its clean-up is registered
// with the Janitor before the pointer is published. No lock (see above).
template <class T>
T *GetOrCreateSingleton(T *&instance) {
    if (instance == nullptr) {
        T *created = new T;
        Janitor::RegisterCleanupItem(CleanupDelegate<T>(&instance));
        instance = created;
    }
    return instance;
}

}  // namespace HalynSystem
