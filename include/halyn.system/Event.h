// Typed events. An event keeps its listeners (member functions bound to
// target objects) in registration order and calls each once per raise, at
// once on the raising thread; PostEvent defers the raise to a later turn of
// the calling thread's apartment. An event belongs to its owner's apartment:
// listeners are added, removed and called on that thread only, and no lock
// is taken. Listeners on other apartments go through proxied events.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "halyn.system/Delegate.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

// ------------------------------------------------------------ listeners

class IEventListenerBase {
public:
    virtual ~IEventListenerBase() {}
    virtual bool IsEqual(const IEventListenerBase &other) const = 0;
    // A new heap copy owned by the caller.
    virtual IEventListenerBase *Clone() const = 0;
};

template <class S, class A>
class IEventListener : public IEventListenerBase {
public:
    virtual void OnEvent(const S &sender, const A &args) const = 0;
};

// The argument of every listener: copies of the sender and the argument.
template <class S, class A>
class EventArgs {
public:
    EventArgs(const S &sender, const A &args) : m_sender(sender), m_args(args) {}

    const A &GetArgs() const { return m_args; }
    const S &GetSender() const { return m_sender; }

private:
    S m_sender;
    A m_args;
};

// The argument of events that carry nothing; always passed null.
class EmptyEventArgs : public SharedStaObject {
    HALYN_CLASS_NAME(EmptyEventArgs, SharedStaObject)
};

// Binds a member function of the target's class (taking the event's
// EventArgs) to a target held by a raw pointer; the target is counted only
// while its handler runs, so it outlives its own handler.
template <class S, class A, class M>
class EventListenerAdapter;

template <class S, class A, class T>
class EventListenerAdapter<S, A, void (T::*)(const EventArgs<S, A> &)> : public IEventListener<S, A>,
                                                                         public CustomAlloc {
public:
    typedef void (T::*method_type)(const EventArgs<S, A> &);

    EventListenerAdapter(method_type method, T *target) : m_method(method), m_target(target) {}

    bool IsEqual(const IEventListenerBase &other) const override {
        const EventListenerAdapter *o = dynamic_cast<const EventListenerAdapter *>(&other);
        return o && o->m_method.GetFunction() == m_method.GetFunction() && o->m_target == m_target;
    }
    IEventListenerBase *Clone() const override { return new EventListenerAdapter(*this); }

    void OnEvent(const S &sender, const A &args) const override {
        // Copied first: a handler that removes its own listener must not
        // depend on this adapter afterwards.
        T *target = m_target;
        MemberFunction1T<void, T, const EventArgs<S, A> &> method = m_method;
        target->AddRef();
        {
            EventArgs<S, A> eventArgs(sender, args);
            method.Invoke(target, eventArgs);
        }
        target->DecRef();
    }

private:
    MemberFunction1T<void, T, const EventArgs<S, A> &> m_method;
    T *m_target;
};

// ------------------------------------------------------------ events

// True when the configuration's processing-mode word is 2 or more: the
// real-time raise then calls its listeners without the per-raise bookkeeping.
bool UsePlainRealTimeRaise();

// Hands a clone of the delegate to the calling thread's apartment as a
// deferred call (MessageRouter::InvokeLater); dropped on a thread without one.
void InvokeLaterOnCurrentApartment(const IDelegateNoArgs &delegate);

class EventBase : public CustomAlloc {
public:
    EventBase();
    virtual ~EventBase();
    EventBase(const EventBase &) = delete;
    EventBase &operator=(const EventBase &) = delete;

    virtual const char *GetNameOfClass() const { return "EventBase"; }
    virtual bool IsTypeOf(const char *className) const { return Object::ClassNamesMatch(className, "EventBase"); }

    // Appends a clone unless an equal listener is present.
    void InternalAddEventListener(const IEventListenerBase &listener);
    // Removes the first equal listener; nothing when there is none. During a
    // raise the listener leaves the list at once but is deleted only after
    // the outermost raise has returned.
    void InternalRemoveEventListener(const IEventListenerBase &listener);
    uint32_t GetListenerCount() const { return uint32_t(m_listeners.size()); }

    typedef Set<IEventListenerBase *, 2> ListenerSet;
    static bool ListenerExistsIn(IEventListenerBase *listener, const ListenerSet &set);
    // The first listener, in list order, that is not in the set; null.
    IEventListenerBase *GetRemainingListener(const ListenerSet &set) const;

protected:
    typedef Vector<IEventListenerBase *, LessThan<IEventListenerBase *>, 2> ListenerList;

    // Raise bookkeeping shared by both raise paths.
    void BeginRaise() { ++m_raiseDepth; }
    void EndRaise();
    bool IsListed(IEventListenerBase *listener) const;
    // Copies the listeners as they stand into the real-time raise's buffer,
    // which keeps its capacity, so a steady tick allocates nothing. A raise
    // nested inside another uses the caller's own list instead.
    ListenerList &TakeSnapshot(ListenerList &nested);
    void ReleaseSnapshot(ListenerList &snapshot);

    ListenerList m_listeners;  // registration order; owned
    ListenerSet m_called;      // called during the raise in progress; not owned

private:
    ListenerList m_removed;   // unlinked during a raise; deleted after it
    ListenerList m_snapshot;  // the real-time raise's copy of the list
    uint32_t m_raiseDepth;
    bool m_snapshotInUse;
};

namespace EventDetail {

template <class T, class = void>
struct HasDisposing : std::false_type {};
template <class T>
struct HasDisposing<T, decltype(void(std::declval<const T &>()->GetIsDisposing()))> : std::true_type {};

template <class T>
bool IsDisposing(const T &sender) {
    if constexpr (HasDisposing<T>::value)
        return sender.Get() != nullptr && sender->GetIsDisposing();
    else
        return false;
}

template <class T, class = void>
struct Streamable : std::false_type {};
template <class T>
struct Streamable<T, decltype(void(std::declval<OStream &>() << std::declval<const T &>()))> : std::true_type {};

template <class T>
void WriteValue(OStream &stream, const T &value) {
    if constexpr (Streamable<T>::value) stream << value;
}

}  // namespace EventDetail

template <class S, class A>
class Event : public EventBase {
public:
    typedef EventArgs<S, A> args_t;

    // Raises the event with the sender and argument it holds.
    class EventPosterDelegateT : public IDelegateNoArgs {
        HALYN_CLASS_NAME(EventPosterDelegateT, IDelegateNoArgs)

        EventPosterDelegateT(Event *event, const S &sender, const A &args)
            : m_event(event), m_arg1(sender), m_arg2(args) {}

        IDelegateNoArgs *Clone() const override { return new EventPosterDelegateT(m_event, m_arg1, m_arg2); }
        void Execute() const override { m_event->RaiseEvent(m_arg1, m_arg2); }
        String ToString() const override {
            StringStream text;
            text << IDelegateNoArgs::ToString() << " m_arg1 ";
            EventDetail::WriteValue(text, m_arg1);
            text << " m_arg2 ";
            EventDetail::WriteValue(text, m_arg2);
            return text.str();
        }

    private:
        Event *m_event;  // events outlive their pending posts
        S m_arg1;
        A m_arg2;
    };

    template <class T, class U>
    void AddEventListener(void (T::*method)(const args_t &), U *target) {
        EventListenerAdapter<S, A, void (T::*)(const args_t &)> adapter(method, static_cast<T *>(target));
        InternalAddEventListener(adapter);
    }
    template <class T, class U>
    void RemoveEventListener(void (T::*method)(const args_t &), U *target) {
        EventListenerAdapter<S, A, void (T::*)(const args_t &)> adapter(method, static_cast<T *>(target));
        InternalRemoveEventListener(adapter);
    }
    template <class T, class U>
    void UpdateEventListener(void (T::*method)(const args_t &), U *target, bool add) {
        if (add)
            AddEventListener(method, target);
        else
            RemoveEventListener(method, target);
    }

    // Every listener present is called once, in registration order; one
    // removed before its turn is not called, one added meanwhile is.
    void RaiseEvent(const S &sender, const A &args) {
        m_called.clear();
        // A counted sender stays alive for the whole raise.
        const S senderHeld(sender);
        BeginRaise();
        for (IEventListenerBase *l = GetRemainingListener(m_called); l != nullptr; l = GetRemainingListener(m_called)) {
            m_called.insert(l);
            static_cast<IEventListener<S, A> *>(l)->OnEvent(senderHeld, args);
        }
        EndRaise();
        m_called.clear();
    }

    // Raises later on the calling thread's apartment; dropped when the sender
    // is being destroyed or the thread has no apartment.
    void PostEvent(const S &sender, const A &args) {
        if (EventDetail::IsDisposing(sender)) return;
        EventPosterDelegateT poster(this, sender, args);
        InvokeLaterOnCurrentApartment(poster);
    }

    // For the apartment's interval events. Below processing mode 2 it is
    // RaiseEvent. From mode 2 on the listeners present when the raise starts
    // are called in order without counting the sender; one removed before its
    // turn is skipped, and one added meanwhile waits for the next raise.
    void RaiseRealTimeEvent(const S &sender, const A &args) {
        if (!UsePlainRealTimeRaise()) {
            RaiseEvent(sender, args);
            return;
        }
        m_called.clear();
        ListenerList nested;
        ListenerList &snapshot = TakeSnapshot(nested);
        BeginRaise();
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            IEventListenerBase *l = snapshot[i];
            if (IsListed(l)) static_cast<IEventListener<S, A> *>(l)->OnEvent(sender, args);
        }
        EndRaise();
        ReleaseSnapshot(snapshot);
    }
};

}  // namespace HalynSystem
