/*
 * Keeps an event's listener adapters and lets them be removed even while the event is being
 * raised. Adding stores a clone owned here; removing during a raise parks the adapter in
 * m_removed, and EndRaise frees it when the outermost raise ends. TakeSnapshot copies the list for
 * a raise to walk, and IsListed tells whether an entry of that copy is still registered.
 */
#include "halyn.system/Event.h"

#include "halyn.system/SdkConfig.h"

namespace HalynSystem {

bool UsePlainRealTimeRaise() {
    // Compared as a signed word: a huge unsigned value is not "2 or more".
    return static_cast<int32_t>(g_hn_sdk_config.processing_mode) >= 2;
}

EventBase::EventBase() : m_raiseDepth(0), m_snapshotInUse(false) {}

EventBase::~EventBase() {
    for (std::size_t i = 0; i < m_listeners.size(); ++i) delete m_listeners[i];
    for (std::size_t i = 0; i < m_removed.size(); ++i) delete m_removed[i];
    m_listeners.clear();
    m_removed.clear();
    m_called.clear();
}

void EventBase::InternalAddEventListener(const IEventListenerBase &listener) {
    // An equal listener is kept once: a second add is ignored, so a single remove undoes both.
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i]->IsEqual(listener)) return;
    m_listeners.push_back(listener.Clone());
}

void EventBase::InternalRemoveEventListener(const IEventListenerBase &listener) {
    // Must come before the adapter can be deleted below, because IsEqual is called through these
    // pointers. Entries are erased without delete, since m_called does not own them.
    for (std::size_t i = 0; i < m_called.size(); ++i) {
        if (m_called[i]->IsEqual(listener)) {
            m_called.erase(m_called.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        IEventListenerBase *found = m_listeners[i];
        if (!found->IsEqual(listener)) continue;
        m_listeners.erase(m_listeners.begin() + std::ptrdiff_t(i));
        // A listener may remove itself from inside its own handler; its
        // adapter is still on the stack then.
        if (m_raiseDepth > 0)
            m_removed.push_back(found);
        else
            delete found;
        return;
    }
}

bool EventBase::ListenerExistsIn(IEventListenerBase *listener, const ListenerSet &set) {
    return set.contains(listener);
}

IEventListenerBase *EventBase::GetRemainingListener(const ListenerSet &set) const {
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (!ListenerExistsIn(m_listeners[i], set)) return m_listeners[i];
    return nullptr;
}

void EventBase::EndRaise() {
    // With two nested raises the inner call takes the depth from 2 to 1 and frees nothing; the
    // outer one reaches 0 and empties m_removed.
    if (--m_raiseDepth > 0) return;
    for (std::size_t i = 0; i < m_removed.size(); ++i) delete m_removed[i];
    m_removed.clear();
}

// Compares addresses only and never dereferences the argument.
bool EventBase::IsListed(IEventListenerBase *listener) const {
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i] == listener) return true;
    return false;
}

EventBase::ListenerList &EventBase::TakeSnapshot(ListenerList &nested) {
    // The first raise uses the member list; one nested inside it gets the caller's own list, so
    // the outer walk is not overwritten.
    ListenerList &snapshot = m_snapshotInUse ? nested : m_snapshot;
    m_snapshotInUse = true;
    snapshot.clear();
    for (std::size_t i = 0; i < m_listeners.size(); ++i) snapshot.push_back(m_listeners[i]);
    return snapshot;
}

void EventBase::ReleaseSnapshot(ListenerList &snapshot) {
    snapshot.clear();
    // A nested raise leaves the flag set, because the outer raise is still using m_snapshot.
    if (&snapshot == &m_snapshot) m_snapshotInUse = false;
}

}  // namespace HalynSystem
