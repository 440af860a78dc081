// ObjectProxy: the caller's handle on an object that lives in another
// apartment. Calls become call messages for the target's apartment; return
// messages complete the calls' AsyncResults; the target's events are re-raised
// here. A proxy, its results, events and listeners belong to the apartment
// that created it and are used on that thread only, except InvokeOther and
// InvokeOtherNoReturn, which any thread may call: they read only the fixed
// ids and take no reference on the proxy.
#pragma once

#include <cstdint>

#include "halyn.system/ApartmentId.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Event.h"
#include "halyn.system/EventBindingMessage.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Map.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"

namespace HalynSystem {

typedef AutoPtr<Object> ObjectPtr;

class ObjectProxy;
typedef SmartPtr<ObjectProxy> ObjectProxyPtr;

namespace ProxyDetail {
// MessageRouter::CreateObject: the id the new object will have, 0 for an
// unknown apartment.
MessageHandlerId CreateOn(const ApartmentId &apartment, const IBoundCreateDelegate &creator);
}  // namespace ProxyDetail

class ObjectProxy : public MessageHandler {
    HALYN_CLASS_NAME(ObjectProxy, SharedStaObject)

public:
    // The local event of one proxied remote event.
    typedef Event<ObjectProxyPtr, EventMessagePtr> ProxiedEvent;
    typedef ProxiedEvent::args_t ProxiedEventArgs;

    // A proxy to a new T made on the given apartment. The id is reserved at
    // once and calls queue behind the creation; the proxy owns the object's
    // reference. An unknown apartment gives the invalid id: every call then
    // fails as unroutable. T derives from InvokableObject and has a static
    // Create(MessageHandlerId) returning SmartPtr<T>.
    template <class T>
    static ObjectProxyPtr Create(const ApartmentId &apartment);
    // A proxy to an existing object. It is not registered, so it can only
    // send (one-way calls and InvokeOtherNoReturn); with addRef it takes a
    // reference on the target and releases it when destroyed.
    template <class T>
    static ObjectProxyPtr Create(const MessageHandlerId &object, bool addRef);

    // Not registered, not owning.
    explicit ObjectProxy(const MessageHandlerId &service);
    // Registered in the calling thread's apartment, so returns and events
    // reach it; not owning.
    ObjectProxy(const ApartmentId &apartment, const MessageHandlerId &service);
    // Unregisters, releases an owned target (in its own apartment), deletes
    // the events and drops pending results uncompleted.
    ~ObjectProxy() override;

    // Starts a call whose result comes back. A target that cannot be routed
    // fails the result with 3002 before this returns.
    AsyncResultPtr BeginInvokeOther(const IBoundCallDelegate &otherMethod, const AsyncCallbackPtr &callback,
                                    const SharedStaObjectPtr &object);
    // The outcome of a call begun here: the result's error when it has one,
    // else the MethodResult the target returned (moved out: a second End
    // gives an empty value with 0); an empty value with 0 while pending.
    MethodResult<ObjectPtr> EndInvokeOther(const AsyncResultPtr &ar);
    // Sends the call and forgets it: the returned result never completes,
    // except that a target that cannot be routed fails it with 3002 before
    // this returns.
    AsyncResultPtr InvokeOtherNoReturn(const IBoundCallDelegate &otherMethod);
    // A one-way message carrying the delegate; a routing failure is ignored.
    void InvokeOther(const IDelegate &otherMethod);

    // The first listener for an event sends one bind message; later ones
    // only join the local event.
    template <class T, class E, class L>
    void AddEventListener(E &(T::*accessor)(), L *listener, void (L::*method)(const ProxiedEventArgs &));
    // The last listener's removal sends one unbind message and retires the
    // local event. A key never added is ignored.
    template <class T, class E, class L>
    void RemoveEventListener(E &(T::*accessor)(), L *listener, void (L::*method)(const ProxiedEventArgs &));
    // Raises the key's local event with this proxy and the payload; nothing
    // when the key has no listeners (any more).
    void RaiseEvent(const EventAccessorKey &key, const EventMessagePtr &payload);

    const MessageHandlerId &GetServiceId() const { return m_serviceId; }
    const MessageHandlerId &GetClientId() const { return m_clientId; }
    const ApartmentId &GetApartmentId() const { return m_apartmentId; }
    std::size_t GetPendingCount() const { return m_pendingCount; }

    // Return messages go to HandleReturn, one-way messages to HandleOneWay;
    // any other type stops the process.
    void OnHandleMessage(uint32_t messageType, Object &data) override;

    // The SharedStaObject text, " m_clientId=", " m_serviceId=" and
    // " m_invocations.size()=".
    String ToString() const override;

    // No return can arrive any more: pending results are dropped
    // uncompleted, with what they hold (callbacks, states).
    void OnApartmentEnded() override;

private:
    void HandleReturn(Object &data);
    void HandleOneWay(Object &data);
    void SetOwnsTarget();
    void SendBinding(const IDelegate &binding) { InvokeOther(binding); }
    // Detaches the key's event into the retired set.
    void RetireEvent(const EventAccessorKey &key);

    // Drops completed entries once they are as many as the pending ones.
    void CompactInvocations();

    // Pending calls by result id number. A completed call leaves an empty
    // entry behind, removed in bulk later, so completing one costs the same
    // however many are in flight.
    Map<uint32_t, SmartPtr<InvokeResult>> m_invocations;
    std::size_t m_pendingCount = 0;
    const ApartmentId m_apartmentId;
    const MessageHandlerId m_clientId;
    const MessageHandlerId m_serviceId;
    Map<EventAccessorKey, ProxiedEvent *> m_events;  // owned
    // Events whose last listener left; kept until the proxy dies, since one
    // may be in the middle of raising.
    Set<ProxiedEvent *> m_retiredEvents;  // owned
    bool m_ownsTarget;
    bool m_registered;
    ApartmentId m_home;  // where returns arrive; it tells the proxy when it ends
};

template <class T>
ObjectProxyPtr ObjectProxy::Create(const ApartmentId &apartment) {
    MessageHandlerId id = ProxyDetail::CreateOn(apartment, BoundCreateDelegate<T>());
    ObjectProxyPtr proxy = ObjectProxyPtr::FromNew(new ObjectProxy(apartment, id));
    proxy->SetOwnsTarget();
    return proxy;
}

template <class T>
ObjectProxyPtr ObjectProxy::Create(const MessageHandlerId &object, bool addRef) {
    ObjectProxyPtr proxy = ObjectProxyPtr::FromNew(new ObjectProxy(object));
    if (addRef) {
        proxy->InvokeOther(BoundDelegate0<uint32_t, InvokableObject>(&InvokableObject::AddProxyReference));
        proxy->SetOwnsTarget();
    }
    return proxy;
}

template <class T, class E, class L>
void ObjectProxy::AddEventListener(E &(T::*accessor)(), L *listener, void (L::*method)(const ProxiedEventArgs &)) {
    EventAccessorKey key = EventAccessorKey::Of(accessor);
    std::size_t at = m_events.bsearch(key);
    if (at != m_events.size()) {
        m_events.at(at).second->AddEventListener(method, listener);
        return;
    }
    ProxiedEvent *event = new ProxiedEvent();
    m_events.insert(key, event);
    event->AddEventListener(method, listener);
    SendBinding(EventBindingMessage<T, E>(accessor, m_clientId, true));
}

template <class T, class E, class L>
void ObjectProxy::RemoveEventListener(E &(T::*accessor)(), L *listener, void (L::*method)(const ProxiedEventArgs &)) {
    EventAccessorKey key = EventAccessorKey::Of(accessor);
    std::size_t at = m_events.bsearch(key);
    if (at == m_events.size()) return;  // never added: nothing to undo
    ProxiedEvent *event = m_events.at(at).second;
    event->RemoveEventListener(method, listener);
    if (event->GetListenerCount() != 0) return;
    SendBinding(EventBindingMessage<T, E>(accessor, m_clientId, false));
    RetireEvent(key);
}

}  // namespace HalynSystem
