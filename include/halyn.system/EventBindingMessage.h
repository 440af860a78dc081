// Proxied events. A proxy asks a remote object to forward one of its events
// with an EventBindingMessage; the remote object then listens with an
// EventSinkProxy, which sends every raise back as an EventRaisingMessage
// carrying a deep copy of the payload. Both messages travel inside one-way
// messages; each runs on the apartment it was sent to.
#pragma once

#include "halyn.system/Event.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/OneWayMessage.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace EventDetail {

// ObjectProxy::RaiseEvent on handler when it is a proxy.
void RaiseOnProxy(MessageHandler *handler, const EventAccessorKey &key, const EventMessagePtr &payload);
// Routes a one-way message to id; false when it cannot be routed.
bool SendOneWay(const MessageHandlerId &id, const IDelegate &delegate);

inline EventMessagePtr CopyOf(const EventMessagePtr &payload) {
    return payload.IsNull() ? EventMessagePtr() : payload->DeepCopy();
}

}  // namespace EventDetail

// One raised event on its way to a proxy. The sending apartment keeps its
// own payload; this message holds a copy that only the receiving apartment
// touches. P is the payload's SmartPtr type (of an EventMessage).
template <class P>
class EventRaisingMessage : public IDelegate {
    HALYN_CLASS_NAME(EventRaisingMessage, IDelegate)

    // Stores a deep copy of the payload (empty for an empty payload).
    EventRaisingMessage(const EventAccessorKey &key, const P &payload)
        : m_eventMessage(EventDetail::CopyOf(EventMessagePtr(payload))), m_key(key) {}
    EventRaisingMessage(const EventRaisingMessage &other)
        : IDelegate(), m_eventMessage(EventDetail::CopyOf(other.m_eventMessage)), m_key(other.m_key) {}

    IDelegate *Clone() const override { return new EventRaisingMessage(*this); }
    void Execute(MessageHandler *handler) const override { EventDetail::RaiseOnProxy(handler, m_key, m_eventMessage); }

    const EventMessagePtr &GetEventMessage() const { return m_eventMessage; }
    const EventAccessorKey &GetKey() const { return m_key; }

    String ToString() const override {
        StringStream text;
        text << IDelegate::ToString() << " m_eventMessage=" << m_eventMessage.ToString();
        return text.str();
    }

private:
    EventMessagePtr m_eventMessage;
    EventAccessorKey m_key;
};

// Listens on a remote object's event for one proxy. TArgs is the event's
// EventArgs of a sender and a payload SmartPtr; the sender is not forwarded.
template <class TArgs>
class EventSinkProxy : public EventSinkProxyBase {
    HALYN_CLASS_NAME(EventSinkProxy, EventSinkProxyBase)

    static SmartPtr<EventSinkProxy> Create(const EventProxyBindingId &bindingId) {
        return SmartPtr<EventSinkProxy>::FromNew(new EventSinkProxy(bindingId));
    }

    // A proxy that is gone drops the event at the router.
    void OnEventRaised(const TArgs &arguments) {
        typedef typename std::decay<decltype(arguments.GetArgs())>::type payload_type;
        EventRaisingMessage<payload_type> raising(GetBindingId().GetEventKey(), arguments.GetArgs());
        EventDetail::SendOneWay(GetBindingId().GetProxyId(), raising);
    }

private:
    explicit EventSinkProxy(const EventProxyBindingId &bindingId) : EventSinkProxyBase(bindingId) {}
};

// Asks a remote object of class T to start (bind) or stop forwarding the
// event its accessor returns to one proxy. The accessor's bytes are the key.
template <class T, class E>
class EventBindingMessage : public IDelegate {
    HALYN_CLASS_NAME(EventBindingMessage, IDelegate)

    typedef E &(T::*accessor_type)();
    typedef EventSinkProxy<typename E::args_t> sink_type;

    EventBindingMessage(accessor_type accessor, const MessageHandlerId &proxyId, bool doBind)
        : m_accessor(accessor), m_doBind(doBind), m_proxyId(proxyId) {}

    IDelegate *Clone() const override { return new EventBindingMessage(m_accessor, m_proxyId, m_doBind); }

    void Execute(MessageHandler *handler) const override {
        InvokableObject *target = dynamic_cast<InvokableObject *>(handler);
        T *remote = dynamic_cast<T *>(handler);
        if (!target || !remote) return;
        EventProxyBindingId bindingId(m_proxyId, EventAccessorKey::Of(m_accessor));
        if (m_doBind) {
            SmartPtr<sink_type> sink = sink_type::Create(bindingId);
            (remote->*m_accessor)().AddEventListener(&sink_type::OnEventRaised, sink.Get());
            target->AddEventBinding(bindingId, SmartPtr<EventSinkProxyBase>(sink));
            return;
        }
        SmartPtr<EventSinkProxyBase> bound = target->GetEventBinding(bindingId);
        if (bound.IsNull()) return;
        target->RemoveEventBinding(bindingId);
        sink_type *sink = dynamic_cast<sink_type *>(bound.Get());
        if (sink) (remote->*m_accessor)().RemoveEventListener(&sink_type::OnEventRaised, sink);
    }

    bool GetDoBind() const { return m_doBind; }
    const MessageHandlerId &GetProxyId() const { return m_proxyId; }

    String ToString() const override {
        StringStream text;
        text << IDelegate::ToString() << " m_proxyId=" << m_proxyId << " m_doBind=" << m_doBind;
        return text.str();
    }

private:
    accessor_type m_accessor;
    bool m_doBind;
    MessageHandlerId m_proxyId;
};

}  // namespace HalynSystem
