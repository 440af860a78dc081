// Key bindings: turns the set of held keys reported by the input device
// monitor into named bindings (push-to-talk keys and chords) that fire and
// release, and reports idleness when no key or button changed for a set
// time. The manager lives on the apartment that created it; the monitor's
// worker reaches it only by a one-way message to its handler id, so all of
// its state is touched on that apartment. The owner calls Close before
// letting go of it.
#pragma once

#include "halyn.system/Box.h"
#include "halyn.system/Event.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/InputDeviceMonitor.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Map.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Timer.h"

namespace HalynSystem {

class KeyBinding : public SharedStaObject {
    HALYN_CLASS_NAME(KeyBinding, SharedStaObject)

public:
    static SmartPtr<KeyBinding> Create(const Set<int> &keys, const String &name);
    // The object's text, then " m_name=" and the name.
    String ToString() const override;

    const Set<int> &GetKeys() const { return m_keys; }
    const String &GetName() const { return m_name; }
    bool GetFired() const { return m_fired; }
    void SetFired(bool fired) { m_fired = fired; }

private:
    KeyBinding(const Set<int> &keys, const String &name) : m_keys(keys), m_name(name), m_fired(false) {}

    Set<int> m_keys;
    String m_name;
    bool m_fired;
};

class KeyBindingEvent : public EventMessage {
    HALYN_CLASS_NAME(KeyBindingEvent, EventMessage)

public:
    static SmartPtr<KeyBindingEvent> Create(const String &name, bool fired);
    SmartPtr<EventMessage> DeepCopy() const override;

    const String &GetName() const { return m_name; }
    // True when the binding became active, false when it was released.
    bool GetFired() const { return m_fired; }

private:
    KeyBindingEvent(const String &name, bool fired) : m_name(name), m_fired(fired) {}

    String m_name;
    bool m_fired;
};

// What the monitor's callback gets as user data: only the manager's handler
// id, so the monitor's worker never touches the manager itself.
struct KeyBindingMonitorRecord : public CustomAlloc {
    explicit KeyBindingMonitorRecord(const MessageHandlerId &id) : handlerId(id) {}
    MessageHandlerId handlerId;
};

class KeyBindingManager : public InvokableObject {
    HALYN_CLASS_NAME(KeyBindingManager, InvokableObject)

public:
    typedef Event<SmartPtr<KeyBindingManager>, SmartPtr<KeyBindingEvent>> EventBindingFired;
    typedef Event<SmartPtr<KeyBindingManager>, Box<bool>> EventIdle;

    // A manager registered on the calling thread's apartment.
    static SmartPtr<KeyBindingManager> Create();
    ~KeyBindingManager() override;

    // Replaces any binding of that name (a fired one goes without a release
    // event: the application made the change itself).
    void SetKeyBinding(const String &name, const Set<int> &keys);
    // Removes it, also without a release event; an unknown name does nothing.
    void ClearKeyBinding(const String &name);
    // Idle after a whole period without a key change; zero turns it off
    // (the default).
    void SetIdleTimeout(const TimeSpan &timeout);
    // Drops every binding, stops the idle timer and leaves the monitor.
    void Close();

    // Matches the held keys against the bindings and posts what fired or
    // was released (releases in name order, then at most one fire).
    void DepressedKeysChanged(const Set<int> &pressed);

    bool GetIsRegistered() const { return m_record != nullptr; }
    bool GetIdle() const { return m_idle; }

    EventBindingFired &_EventBindingFired() { return m_bindingFired; }
    EventIdle &_EventIdle() { return m_idleEvent; }

private:
    explicit KeyBindingManager(const MessageHandlerId &id);
    void UpdateInputMonitorBinding();
    void OnTimerExpired(const Timer::EventTimerExpiredT::args_t &args);
    void SetIdle(bool idle);

    EventBindingFired m_bindingFired;
    EventIdle m_idleEvent;
    TimeSpan m_idleTimeout;
    Timer m_idleTimer;
    bool m_idle;
    Map<String, SmartPtr<KeyBinding>> m_bindings;
    // Non-null while registered with the monitor.
    KeyBindingMonitorRecord *m_record;
};

// The callback registered with the input device monitor; userData is the
// manager's record. Sends the held keys to the manager as a one-way message.
void OnInputDeviceStateChanged(const InputDeviceStateChangedEvent &event, void *userData);

}  // namespace HalynSystem
