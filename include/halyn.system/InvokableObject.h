// InvokableObject: the base of every object that other apartments call
// through an ObjectProxy. It registers itself with the message router under
// its handler id, runs incoming calls and one-way messages on its own
// apartment's thread, and keeps the sinks through which its events reach
// proxies elsewhere. Everything here runs on the object's apartment thread;
// only the return and one-way messages it sends cross to other threads.
//
// A call is a member function of the target class bound to copies of its
// arguments (Bind, Delegate.h) inside one of three call delegates:
//   CallWithReturn(&T::GetThing, 7)  - the method returns MethodResult<AutoPtr<X>>
//   CallNoReturn(&T::DoThing, 7)     - the method returns VoidMethodResult
//   CallIgnoreReturn(&T::Poke)       - nothing comes back
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "halyn.system/ApartmentId.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Box.h"
#include "halyn.system/CallMessage.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/Log.h"
#include "halyn.system/Map.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/ReturnMessage.h"
#include "halyn.system/SmartPtr.h"

namespace HalynSystem {

// One event of a class: the 16 bytes of its accessor's member-function
// pointer (zero-padded). Compared as raw bytes, lexicographically by
// unsigned value, byte 0 first.
class EventAccessorKey {
public:
    EventAccessorKey() { memset(m_bytes, 0, sizeof m_bytes); }
    template <class M>
    static EventAccessorKey Of(M accessor) {
        static_assert(std::is_member_function_pointer<M>::value, "an event key is an accessor");
        static_assert(sizeof(M) <= 16, "an accessor pointer fits 16 bytes");
        EventAccessorKey key;
        memcpy(key.m_bytes, &accessor, sizeof accessor);
        return key;
    }

    bool operator==(const EventAccessorKey &o) const { return memcmp(m_bytes, o.m_bytes, 16) == 0; }
    bool operator!=(const EventAccessorKey &o) const { return !(*this == o); }
    bool operator<(const EventAccessorKey &o) const { return memcmp(m_bytes, o.m_bytes, 16) < 0; }
    const unsigned char *GetBytes() const { return m_bytes; }

private:
    unsigned char m_bytes[16];
};

// One proxy's binding to one event: ordered by proxy id, then by key.
class EventProxyBindingId {
public:
    EventProxyBindingId() {}
    EventProxyBindingId(const MessageHandlerId &proxyId, const EventAccessorKey &key)
        : m_proxyId(proxyId), m_key(key) {}

    const MessageHandlerId &GetProxyId() const { return m_proxyId; }
    const EventAccessorKey &GetEventKey() const { return m_key; }

    bool operator==(const EventProxyBindingId &o) const { return m_proxyId == o.m_proxyId && m_key == o.m_key; }
    bool operator!=(const EventProxyBindingId &o) const { return !(*this == o); }
    bool operator<(const EventProxyBindingId &o) const {
        return m_proxyId < o.m_proxyId || (m_proxyId == o.m_proxyId && m_key < o.m_key);
    }

private:
    MessageHandlerId m_proxyId;
    EventAccessorKey m_key;
};

// A listener on a target's event that forwards each raise to one proxy.
class EventSinkProxyBase : public SharedStaObject {
    HALYN_CLASS_NAME(EventSinkProxyBase, SharedStaObject)

    const EventProxyBindingId &GetBindingId() const { return m_bindingId; }

protected:
    explicit EventSinkProxyBase(const EventProxyBindingId &bindingId) : m_bindingId(bindingId) {}

private:
    EventProxyBindingId m_bindingId;
};

class InvokableObject : public MessageHandler {
    HALYN_CLASS_NAME(InvokableObject, SharedStaObject)

    // Registers the object under id in the calling thread's apartment.
    explicit InvokableObject(const MessageHandlerId &id);
    // Unregisters the id, then releases the event bindings.
    ~InvokableObject() override;

    const MessageHandlerId &GetId() const;

    // Call messages go to HandleCall, one-way messages to HandleOneWay; any
    // other type stops the process.
    void OnHandleMessage(uint32_t messageType, Object &data) override;
    void HandleCall(Object &data);
    void HandleOneWay(Object &data);

    // An id already bound keeps its first sink.
    void AddEventBinding(const EventProxyBindingId &bindingId, const SmartPtr<EventSinkProxyBase> &sink);
    SmartPtr<EventSinkProxyBase> GetEventBinding(const EventProxyBindingId &bindingId) const;
    void RemoveEventBinding(const EventProxyBindingId &bindingId);
    std::size_t GetEventBindingCount() const { return m_eventBindings.size(); }

    // The SharedStaObject text and " m_id=" with the id.
    String ToString() const override;

    // A reference held for a proxy, taken and released on this object's
    // apartment by the proxy's messages.
    uint32_t AddProxyReference();
    uint32_t ReleaseProxyReference();
    // The proxies' releases can no longer arrive: drops their references.
    void OnApartmentEnded() override;

private:
    MessageHandlerId m_id;
    uint32_t m_proxyReferences = 0;
    ApartmentId m_home;  // watched once a proxy held a reference
    Map<EventProxyBindingId, SmartPtr<EventSinkProxyBase>> m_eventBindings;
};

namespace InvokeDetail {

// Sends a return message to the calling proxy; the routing outcome is ignored.
void SendReturn(const CallMessage &call, AutoPtr<Object> &box, uint32_t error);
void SendReturn(const CallMessage &call, uint32_t error);

// The bound method's class, by name: a delegate must only ever reach an
// object of its own class. A mismatch is reported and gives null.
template <class T>
SmartPtr<T> TargetOf(const SmartPtr<InvokableObject> &target) {
    SmartPtr<T> typed(target);
    HN_CHECK(!typed.IsNull(), "!typed.IsNull()");
    return typed;
}

template <class R>
struct IsObjectResult : std::false_type {};
template <class X>
struct IsObjectResult<MethodResult<AutoPtr<X>>> : std::is_base_of<Object, X> {};

}  // namespace InvokeDetail

// The box every value-returning call sends back; EndInvokeOther unpacks it.
typedef Box<MethodResult<AutoPtr<Object>>> BoxedMethodResult;

// Runs a method returning MethodResult<AutoPtr<X>> and sends the boxed
// result back with error 0; the method's own error travels in the box.
template <class B>
class _InvokeCallDelegateWithReturn : public IBoundCallDelegate {
    HALYN_CLASS_NAME(_InvokeCallDelegateWithReturn, IBoundCallDelegate)

    typedef typename B::object_type object_type;
    static_assert(InvokeDetail::IsObjectResult<typename B::result_type>::value,
                  "a returning call gives MethodResult<AutoPtr<X>> with X an Object");

    explicit _InvokeCallDelegateWithReturn(const B &bound) : m_bound(bound) {}
    IBoundCallDelegate *Clone() const override { return new _InvokeCallDelegateWithReturn(m_bound); }

    void Execute(const SmartPtr<InvokableObject> &target, const CallMessage &message) const override {
        SmartPtr<object_type> object = InvokeDetail::TargetOf<object_type>(target);
        if (object.IsNull()) {
            InvokeDetail::SendReturn(message, kErrorInvalidState);
            return;
        }
        typename B::result_type result = m_bound.Invoke(object.Get());
        MethodResult<AutoPtr<Object>> erased = result.Failed()
                                                   ? MethodResult<AutoPtr<Object>>::FromError(result.GetError())
                                                   : MethodResult<AutoPtr<Object>>(AutoPtr<Object>(result.GetValue()));
        AutoPtr<Object> boxedResultPtr(new BoxedMethodResult(erased));
        InvokeDetail::SendReturn(message, boxedResultPtr, 0);
        HN_CHECK(boxedResultPtr.IsNull(), "boxedResultPtr.IsNull()");
    }

private:
    B m_bound;
};

// Runs a method returning VoidMethodResult and sends its error number back.
template <class B>
class _InvokeCallDelegateNoReturn : public IBoundCallDelegate {
    HALYN_CLASS_NAME(_InvokeCallDelegateNoReturn, IBoundCallDelegate)

    typedef typename B::object_type object_type;

    explicit _InvokeCallDelegateNoReturn(const B &bound) : m_bound(bound) {}
    IBoundCallDelegate *Clone() const override { return new _InvokeCallDelegateNoReturn(m_bound); }

    void Execute(const SmartPtr<InvokableObject> &target, const CallMessage &message) const override {
        SmartPtr<object_type> object = InvokeDetail::TargetOf<object_type>(target);
        if (object.IsNull()) {
            InvokeDetail::SendReturn(message, kErrorInvalidState);
            return;
        }
        VoidMethodResult result = m_bound.Invoke(object.Get());
        InvokeDetail::SendReturn(message, result.GetError());
    }

private:
    B m_bound;
};

// Runs a method and sends nothing back.
template <class B>
class _InvokeCallDelegateIgnoreReturn : public IBoundCallDelegate {
    HALYN_CLASS_NAME(_InvokeCallDelegateIgnoreReturn, IBoundCallDelegate)

    typedef typename B::object_type object_type;

    explicit _InvokeCallDelegateIgnoreReturn(const B &bound) : m_bound(bound) {}
    IBoundCallDelegate *Clone() const override { return new _InvokeCallDelegateIgnoreReturn(m_bound); }

    void Execute(const SmartPtr<InvokableObject> &target, const CallMessage &) const override {
        SmartPtr<object_type> object = InvokeDetail::TargetOf<object_type>(target);
        if (!object.IsNull()) m_bound.Invoke(object.Get());
    }

private:
    B m_bound;
};

template <class R, class T, class... P, class... V>
_InvokeCallDelegateWithReturn<_ArgBoundDelegate<_Functions<R, T, P...>>> CallWithReturn(R (T::*function)(P...),
                                                                                        const V &...values) {
    return _InvokeCallDelegateWithReturn<_ArgBoundDelegate<_Functions<R, T, P...>>>(Bind(function, values...));
}
template <class R, class T, class... P, class... V>
_InvokeCallDelegateNoReturn<_ArgBoundDelegate<_Functions<R, T, P...>>> CallNoReturn(R (T::*function)(P...),
                                                                                    const V &...values) {
    return _InvokeCallDelegateNoReturn<_ArgBoundDelegate<_Functions<R, T, P...>>>(Bind(function, values...));
}
template <class R, class T, class... P, class... V>
_InvokeCallDelegateIgnoreReturn<_ArgBoundDelegate<_Functions<R, T, P...>>> CallIgnoreReturn(R (T::*function)(P...),
                                                                                            const V &...values) {
    return _InvokeCallDelegateIgnoreReturn<_ArgBoundDelegate<_Functions<R, T, P...>>>(Bind(function, values...));
}

// Builds a T on the apartment that handles the create message: T::Create
// with the message's id (the object registers itself under it), plus the one
// reference the creating proxy owns and later releases.
template <class T>
class BoundCreateDelegate : public IBoundCreateDelegate {
    HALYN_CLASS_NAME(BoundCreateDelegate, IBoundCreateDelegate)

    BoundCreateDelegate() {}
    IBoundCreateDelegate *Clone() const override { return new BoundCreateDelegate(); }
    void Execute(const CreateMessage &message) const override;
};

}  // namespace HalynSystem

#include "halyn.system/CreateMessage.h"

namespace HalynSystem {

template <class T>
void BoundCreateDelegate<T>::Execute(const CreateMessage &message) const {
    SmartPtr<T> created = T::Create(message.GetRemoteObjectId());
    if (!created.IsNull()) created->AddProxyReference();  // the creating proxy's
}

}  // namespace HalynSystem
