#include "halyn.system/KeyBindingManager.h"

#include "halyn.system/MessageQueue.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/OneWayMessage.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

// ------------------------------------------------------------ binding, event

SmartPtr<KeyBinding> KeyBinding::Create(const Set<int> &keys, const String &name) {
    return SmartPtr<KeyBinding>::FromNew(new KeyBinding(keys, name));
}

String KeyBinding::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_name=" << m_name;
    return text.str();
}

SmartPtr<KeyBindingEvent> KeyBindingEvent::Create(const String &name, bool fired) {
    return SmartPtr<KeyBindingEvent>::FromNew(new KeyBindingEvent(name, fired));
}

SmartPtr<EventMessage> KeyBindingEvent::DeepCopy() const { return SmartPtr<EventMessage>(Create(m_name, m_fired)); }

// ------------------------------------------------------------ monitor callback

namespace {

// Runs DepressedKeysChanged on the manager's apartment.
class KeysChangedDelegate : public IDelegate {
public:
    explicit KeysChangedDelegate(const Set<int> &pressed) : m_pressed(pressed) {}
    IDelegate *Clone() const override { return new KeysChangedDelegate(m_pressed); }
    void Execute(MessageHandler *handler) const override {
        if (KeyBindingManager *manager = dynamic_cast<KeyBindingManager *>(handler))
            manager->DepressedKeysChanged(m_pressed);
    }

private:
    Set<int> m_pressed;
};

}  // namespace

void OnInputDeviceStateChanged(const InputDeviceStateChangedEvent &event, void *userData) {
    if (!userData || !MessageRouter::IsActive()) return;
    // The id alone crosses threads; a manager that is gone is simply no
    // longer routed to.
    const MessageHandlerId id = static_cast<const KeyBindingMonitorRecord *>(userData)->handlerId;
    AutoPtr<Object> message(new OneWayMessage(id, KeysChangedDelegate(event.GetPressedKeys())));
    MessageRouter::Get()->RouteMessageToHandler(id, MessageTypeOneWay, message);
}

// ------------------------------------------------------------ manager

SmartPtr<KeyBindingManager> KeyBindingManager::Create() {
    return SmartPtr<KeyBindingManager>::FromNew(new KeyBindingManager(MessageHandlerId::GetNextId()));
}

KeyBindingManager::KeyBindingManager(const MessageHandlerId &id)
    : InvokableObject(id), m_idle(false), m_record(nullptr) {
    m_idleTimer.EventTimerExpired().AddEventListener(&KeyBindingManager::OnTimerExpired, this);
}

KeyBindingManager::~KeyBindingManager() {
    m_bindings.clear();
    m_idleTimer.Stop();
    m_idleTimer.EventTimerExpired().RemoveEventListener(&KeyBindingManager::OnTimerExpired, this);
    if (m_record) {
        InputDeviceMonitor::GetInstance()->UnRegisterHandler(InputDeviceCallBack{&OnInputDeviceStateChanged, m_record});
        delete m_record;
        m_record = nullptr;
    }
}

void KeyBindingManager::Close() {
    m_bindings.clear();
    m_idleTimer.Stop();
    UpdateInputMonitorBinding();
}

void KeyBindingManager::SetKeyBinding(const String &name, const Set<int> &keys) {
    m_bindings.erase(name);
    m_bindings.insert(name, KeyBinding::Create(keys, name));
    UpdateInputMonitorBinding();
}

void KeyBindingManager::ClearKeyBinding(const String &name) {
    m_bindings.erase(name);
    UpdateInputMonitorBinding();
}

void KeyBindingManager::SetIdleTimeout(const TimeSpan &timeout) {
    m_idleTimeout = timeout;
    if (timeout.IsZero())
        m_idleTimer.Stop();
    else
        m_idleTimer.Restart(timeout);
    UpdateInputMonitorBinding();
}

void KeyBindingManager::UpdateInputMonitorBinding() {
    bool wanted = !m_bindings.empty() || m_idleTimer.IsRunning();
    if (wanted && !m_record) {
        // Held while registered, so the manager outlives the registration.
        AddRef();
        m_record = new KeyBindingMonitorRecord(GetId());
        InputDeviceMonitor::GetInstance()->RegisterHandler(InputDeviceCallBack{&OnInputDeviceStateChanged, m_record});
    } else if (!wanted && m_record) {
        // Returns only once no dispatch can still read the record.
        InputDeviceMonitor::GetInstance()->UnRegisterHandler(InputDeviceCallBack{&OnInputDeviceStateChanged, m_record});
        delete m_record;
        m_record = nullptr;
        DecRef();
    }
}

void KeyBindingManager::DepressedKeysChanged(const Set<int> &pressed) {
    SmartPtr<KeyBindingManager> self(this);
    Vector<SmartPtr<KeyBinding>> queued;
    SmartPtr<KeyBinding> best;
    for (std::size_t i = 0; i < m_bindings.size(); ++i) {
        const SmartPtr<KeyBinding> &binding = m_bindings.at(i).second;
        bool satisfied = pressed.includes(binding->GetKeys());
        if (satisfied) {
            if (best.IsNull() || binding->GetKeys().size() > best->GetKeys().size()) best = binding;
        } else if (binding->GetFired()) {
            binding->SetFired(false);
            queued.push_back(binding);
        }
    }
    if (!best.IsNull() && !best->GetFired()) {
        best->SetFired(true);
        queued.push_back(best);
    }
    for (std::size_t i = 0; i < queued.size(); ++i)
        m_bindingFired.PostEvent(self, KeyBindingEvent::Create(queued[i]->GetName(), queued[i]->GetFired()));
    SetIdle(false);
}

void KeyBindingManager::OnTimerExpired(const Timer::EventTimerExpiredT::args_t &) {
    if (!m_idle) SetIdle(true);
}

void KeyBindingManager::SetIdle(bool idle) {
    if (idle == m_idle) return;
    m_idle = idle;
    m_idleEvent.RaiseEvent(SmartPtr<KeyBindingManager>(this), Box<bool>(idle));
}

}  // namespace HalynSystem
