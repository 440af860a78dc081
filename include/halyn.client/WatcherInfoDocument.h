// One watcher of a watcher-information body (who asks to see our presence)
// with the list's resource and package. Built complete and never changed;
// command handler's apartment only, no lock.
#pragma once

#include <cstddef>

#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {
class XmlElement;
}

namespace HalynClient {

// Watchers beyond this many in one body are ignored.
constexpr std::size_t kWatcherInfoMaxWatchers = 256;

class WatcherInfoDocument : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(WatcherInfoDocument, HalynSystem::SharedStaObject)

    typedef HalynSystem::SmartPtr<WatcherInfoDocument> Ptr;

    // The watcher at index (0-based) with the list's attributes; what cannot
    // be read (bad or oversized body, no such watcher) stays empty.
    static Ptr Create2(const HalynSystem::String &xml, int index);
    static Ptr Create(const HalynSystem::String &xml) { return Create2(xml, 0); }
    // Every watcher of the body, in document order, from a single parse; empty
    // for a body that cannot be read.
    static HalynSystem::Vector<Ptr> CreateAll(const HalynSystem::String &xml);

    // A watcher still waiting for our answer to its presence subscription.
    bool IsPendingPresenceSubscribe() const;

    const HalynSystem::String &GetResource() const { return m_resource; }
    const HalynSystem::String &GetPackage() const { return m_package; }
    const HalynSystem::String &GetStatus() const { return m_status; }
    const HalynSystem::String &GetEvent() const { return m_event; }
    const HalynSystem::String &GetId() const { return m_id; }
    const HalynSystem::String &GetApplication() const { return m_application; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    const HalynSystem::String &GetWatcher() const { return m_watcher; }

    HalynSystem::String ToString() const override;

private:
    WatcherInfoDocument() {}
    // index < 0: every watcher; else only that one.
    static HalynSystem::Vector<Ptr> Read(const HalynSystem::String &xml, int index);

    HalynSystem::String m_resource;
    HalynSystem::String m_package;
    HalynSystem::String m_status;
    HalynSystem::String m_event;
    HalynSystem::String m_id;
    HalynSystem::String m_application;
    HalynSystem::String m_displayName;
    HalynSystem::String m_watcher;
};

typedef WatcherInfoDocument::Ptr WatcherInfoDocumentPtr;

}  // namespace HalynClient
