/*
 * Keeps the process-wide registry that links message handler ids, apartments and threads, and
 * delivers a message to the apartment of its handler. Registering a handler or creating an object
 * enters its apartment in m_handlers; routing looks it up there and queues the message on that
 * apartment outside the lock. m_tpartments maps a thread to its apartment, m_threads holds the
 * threads started here, and m_ended lists threads whose apartment has finished. The router lock
 * guards these maps, and several methods declare a local reference before taking it, so that an
 * apartment is released only after the unlock. Shutdown has two steps: QuitAll asks the apartments
 * to quit, then WaitAll joins their threads and empties the registries.
 */
#include "halyn.system/MessageRouter.h"

#include <mutex>

#include "halyn.system/HttpConnection.h"
#include "halyn.system/Log.h"
#include "halyn.system/PowerManager.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace {

// Points to a reference on the heap, so no static destructor releases the router at exit;
// DestroyInstance is what lets it go.
std::atomic<SmartPtr<MessageRouter> *> s_instance(nullptr);
// Only for creating and destroying the holder; Get's fast path reads the
// pointer alone.
std::mutex s_instanceMutex;

std::atomic<IPowerMonitor *> s_powerMonitor(nullptr);

// The system's monitor, named here so that every program that links the
// router links it too; a monitor set through SetPowerMonitor replaces it.
class SystemPowerMonitor : public IPowerMonitor {
public:
    SmartPtr<Thread> Start() override { return PowerManager::Start(); }
    void Stop(const SmartPtr<Thread> &thread) override { PowerManager::Stop(thread); }
};
SystemPowerMonitor s_systemPowerMonitor;  // no state: safe past static destruction

IPowerMonitor *CurrentPowerMonitor() {
    IPowerMonitor *monitor = s_powerMonitor.load(std::memory_order_acquire);
    return monitor ? monitor : &s_systemPowerMonitor;
}
std::atomic<MessageRouter::ThreadStarter> s_threadStarter(nullptr);

// The start argument of an apartment thread: the apartment to run and the
// router to report to when it stops (the router joins the thread before it
// goes away).
class ApartmentThreadStart : public Object {
    HALYN_CLASS_NAME(ApartmentThreadStart, Object)

    ApartmentThreadStart(const SmartPtr<Apartment> &apartment, MessageRouter *router)
        : m_apartment(apartment), m_router(router) {}

    SmartPtr<Apartment> m_apartment;
    MessageRouter *m_router;
};

const void *Address(const void *p) { return p; }

}  // namespace

// ------------------------------------------------------------ instance

SmartPtr<MessageRouter> MessageRouter::Get() {
    SmartPtr<MessageRouter> *holder = s_instance.load(std::memory_order_acquire);
    if (!holder) {
        std::lock_guard<std::mutex> hold(s_instanceMutex);
        // Checked again under the mutex, since another thread may have built the router between
        // the first load and the lock. The release store pairs with the acquire load, so whoever
        // sees the pointer also sees the finished SmartPtr.
        holder = s_instance.load(std::memory_order_acquire);
        if (!holder) {
            holder = new SmartPtr<MessageRouter>(Create());
            s_instance.store(holder, std::memory_order_release);
        }
    }
    return *holder;
}

// Only looks: unlike Get, it does not create a router.
bool MessageRouter::IsActive() { return s_instance.load(std::memory_order_acquire) != nullptr; }

void MessageRouter::DestroyInstance() {
    SmartPtr<MessageRouter> router;
    {
        std::lock_guard<std::mutex> hold(s_instanceMutex);
        SmartPtr<MessageRouter> *holder = s_instance.load(std::memory_order_acquire);
        if (!holder) return;
        // This reference keeps the router alive while the holder is deleted below; if it is the
        // last one, the destructor runs at return, after s_instanceMutex is released.
        router = *holder;
    }
    // Apartment threads still finishing their last messages may ask for the
    // router; it must stay the same instance until they are joined.
    router->QuitAll();
    router->WaitAll();
    {
        std::lock_guard<std::mutex> hold(s_instanceMutex);
        SmartPtr<MessageRouter> *holder = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        delete holder;
    }
}

SmartPtr<MessageRouter> MessageRouter::Create() { return SmartPtr<MessageRouter>::FromNew(new MessageRouter); }

MessageRouter::MessageRouter() { HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this))); }

MessageRouter::~MessageRouter() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)));
    {
        // Locals are destroyed in reverse order, so hold goes first and the copied references are
        // dropped after the unlock.
        HandlerMap handlers;
        AutoLock hold(ThisLock());
        handlers = m_handlers;
        m_handlers.clear();
    }
    QuitAll();
    WaitAll();
    SmartPtr<Thread> power;
    {
        AutoLock hold(ThisLock());
        power = TakePowerThreadLocked();
    }
}

String MessageRouter::ToString() const {
    StringStream text;
    text << FreeThreadedObject::ToString();
    AutoLock hold(ThisLock());
    text << " m_handlers.size()=" << (unsigned long long)m_handlers.size()
         << " m_apartments.size()=" << (unsigned long long)m_apartments.size();
    return text.str();
}

// ------------------------------------------------------------ apartments

SmartPtr<Apartment> MessageRouter::CreateApartmentForCallingThreadLocked() {
    // The caller must hold the router lock. An entry this thread already has in m_tpartments is
    // overwritten with the new apartment.
    ThreadId self = Thread::GetCurrentThreadId();
    SmartPtr<Apartment> apartment = Apartment::Create(GetNextApartmentId(), false, false);
    m_apartments.insert(apartment->GetId(), apartment);
    // bsearch returns size() when the key is absent; the other lookups here rely on the same rule.
    std::size_t i = m_tpartments.bsearch(self);
    if (i != m_tpartments.size())
        m_tpartments.at(i).second = apartment;
    else
        m_tpartments.insert(self, apartment);
    return apartment;
}

ApartmentId MessageRouter::CreateStaApartment() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)));
    AutoLock hold(ThisLock());
    std::size_t i = m_tpartments.bsearch(Thread::GetCurrentThreadId());
    // Calling twice on one thread gives the same id; no second apartment is made.
    if (i != m_tpartments.size()) return m_tpartments.at(i).second->GetId();
    return CreateApartmentForCallingThreadLocked()->GetId();
}

ApartmentId MessageRouter::CreateStaApartmentThreadNamed(const String &name, bool realtime, unsigned long stackSize,
                                                         int priority) {
    HN_TRACE(LogTrcMajor, HN_ARG(name), HN_ARG(realtime));
    // Declared before the lock: a refused start releases the last reference
    // only after the lock is released.
    SmartPtr<Apartment> apartment;
    AutoLock hold(ThisLock());
    ApartmentId id = GetNextApartmentId();
    apartment = Apartment::Create(id, realtime, true);
    apartment->SetName(name);
    m_apartments.insert(id, apartment);

    ThreadStarter starter = s_threadStarter.load(std::memory_order_acquire);
    if (!starter) starter = &Thread::Create;
    // ThreadStart deletes this object once the apartment has run; only after a refused start does
    // it stay with this method.
    ApartmentThreadStart *start = new ApartmentThreadStart(apartment, this);
    SmartPtr<Thread> thread = starter(&MessageRouter::ThreadStart, start, name.c_str(), stackSize, priority);
    if (thread.IsNull()) {
        // No dead apartment stays registered: callers get the invalid id and
        // every call on it fails as unreachable.
        delete start;
        m_apartments.erase(id);
        HN_LOG_WARNING("Failed to start apartment thread " << ArgList(HN_ARG(name)));
        return ApartmentId();
    }
    // The new thread waits for the lock before it can use the router.
    m_tpartments.insert(thread->GetId(), apartment);
    m_threads.insert(thread->GetId(), thread);
    return id;
}

ApartmentId MessageRouter::AddSlaveApartment(const ApartmentId & /*unused*/) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)));
    AutoLock hold(ThisLock());
    SmartPtr<Apartment> apartment = Apartment::Create(GetNextApartmentId(), false, false);
    m_apartments.insert(apartment->GetId(), apartment);
    m_tpartments.insert(ThreadId(), apartment);
    return apartment->GetId();
}

void MessageRouter::DeleteStaApartment() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)));
    SmartPtr<Apartment> removed;
    AutoLock hold(ThisLock());
    std::size_t i = m_tpartments.bsearch(Thread::GetCurrentThreadId());
    // A thread without an apartment has nothing to delete. Entries in m_handlers are left alone
    // and keep their references to the apartment, a case that UnregisterHandler handles.
    if (i == m_tpartments.size()) return;
    removed = m_tpartments.at(i).second;
    m_apartments.erase(removed->GetId());
    m_tpartments.erase(m_tpartments.at(i).first);
}

ApartmentId MessageRouter::GetCurrentApartmentId() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("this", Address(this)));
    AutoLock hold(ThisLock());
    std::size_t i = m_tpartments.bsearch(Thread::GetCurrentThreadId());
    // Asking from a thread without an apartment is reported by the check; GetCurrentApartment
    // answers the same case quietly with null.
    if (!HN_CHECK(i != m_tpartments.size(), "i != m_tpartments.end()")) {
        return ApartmentId();
    }
    return m_tpartments.at(i).second->GetId();
}

SmartPtr<Apartment> MessageRouter::GetCurrentApartment() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("this", Address(this)));
    AutoLock hold(ThisLock());
    std::size_t i = m_tpartments.bsearch(Thread::GetCurrentThreadId());
    return i == m_tpartments.size() ? SmartPtr<Apartment>() : m_tpartments.at(i).second;
}

SmartPtr<Apartment> MessageRouter::GetApartment(const ApartmentId &id) {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("id", id));
    AutoLock hold(ThisLock());
    std::size_t i = m_apartments.bsearch(id);
    return i == m_apartments.size() ? SmartPtr<Apartment>() : m_apartments.at(i).second;
}

ApartmentId MessageRouter::GetNextApartmentId() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("this", Address(this)));
    return ApartmentId::GetNext();
}

void MessageRouter::SetRunningApartment(const ApartmentId &id) {
    AutoLock hold(ThisLock());
    m_runningApartments[Thread::GetCurrentThreadId()] = id;
}

void MessageRouter::SetStaApartmentRealtime(bool flag) {
    SmartPtr<Apartment> apartment = GetCurrentApartment();
    if (apartment) apartment->SetRealtime(flag);
}

int MessageRouter::GetCurrentIntervalCount() {
    AutoLock hold(ThisLock());
    // The first realtime apartment in map order answers for the whole router; without one the
    // count is 0.
    for (std::size_t i = 0; i < m_apartments.size(); ++i)
        if (m_apartments.at(i).second->GetRealtime()) return m_apartments.at(i).second->GetCurrentIntervalCount();
    return 0;
}

void MessageRouter::TerminateApartment(const ApartmentId &id, const TimeSpan &timeout) {
    SmartPtr<Thread> thread;
    ThreadId threadId;
    {
        AutoLock hold(ThisLock());
        std::size_t i = m_apartments.bsearch(id);
        if (i == m_apartments.size()) return;
        Apartment *apartment = m_apartments.at(i).second.Get();
        // m_tpartments is ordered by thread, so finding the thread of an apartment takes a linear
        // search. With no match threadId keeps its default value and nothing is joined below.
        for (std::size_t j = 0; j < m_tpartments.size(); ++j) {
            if (m_tpartments.at(j).second.Get() == apartment) {
                threadId = m_tpartments.at(j).first;
                break;
            }
        }
        apartment->Quit();
        std::size_t k = m_threads.bsearch(threadId);
        if (k != m_threads.size()) thread = m_threads.at(k).second;
    }
    // A thread cannot join itself, so an apartment that terminates itself is only asked to quit.
    // The join runs unlocked because the ending thread needs the lock in OnApartmentThreadEnded.
    if (threadId.IsValid() && threadId != Thread::GetCurrentThreadId()) {
        if (thread)
            thread->Join(timeout);
        else
            Thread::GetThread(threadId).Join(timeout);
    }
    // Thread objects are counted without a lock of their own: only under ours.
    AutoLock hold(ThisLock());
    thread = nullptr;
}

void MessageRouter::ThreadStart(Object *arg) {
    ApartmentThreadStart *start = dynamic_cast<ApartmentThreadStart *>(arg);
    if (!start) return;
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("arg", Address(arg)));
    // This reference outlasts start and the registry entry, so the apartment still exists when
    // OnApartmentThreadEnded compares it.
    SmartPtr<Apartment> apartment = start->m_apartment;
    MessageRouter *router = start->m_router;
    apartment->Run();
    delete start;
    router->OnApartmentThreadEnded(Thread::GetCurrentThreadId(), apartment.Get());
}

void MessageRouter::OnApartmentThreadEnded(const ThreadId &thread, Apartment *apartment) {
    SmartPtr<Apartment> removed;
    AutoLock hold(ThisLock());
    // The thread's id can be given to a new thread once it is joined, so it
    // must not name this apartment any longer.
    std::size_t i = m_tpartments.bsearch(thread);
    // The comparison leaves the entry alone if the thread has been given another apartment in the
    // meantime.
    if (i != m_tpartments.size() && m_tpartments.at(i).second.Get() == apartment) {
        removed = m_tpartments.at(i).second;
        m_tpartments.erase(thread);
    }
    m_runningApartments.erase(thread);
    // With the m_tpartments entry gone, this is how WaitAll still learns of the thread and joins
    // it.
    m_ended.insert(thread);
}

// ------------------------------------------------------------ handlers

void MessageRouter::RegisterHandler(const MessageHandlerId &id, MessageHandler *handler) {
    HN_TRACE(LogTrcMajor, HN_ARG(id), HN_NAMED_ARG("handler", Address(handler)));
    if (!id.IsValid()) return;
    // GetCurrentApartmentId takes and releases the lock by itself, so the id is looked up again
    // below: the apartment may be gone by then. A thread without an apartment gets a new one.
    ApartmentId current = GetCurrentApartmentId();
    AutoLock hold(ThisLock());
    std::size_t i = current.IsValid() ? m_apartments.bsearch(current) : m_apartments.size();
    SmartPtr<Apartment> target =
        i != m_apartments.size() ? m_apartments.at(i).second : CreateApartmentForCallingThreadLocked();
    // The apartment learns of the handler before m_handlers does, and both steps share one lock,
    // so no message is routed to an apartment that does not know its handler yet.
    target->RegisterHandler(id, handler);
    m_handlers.insert(id, target);
}

void MessageRouter::RegisterHandler(const MessageHandlerId &id, const ApartmentId &apartment, MessageHandler *handler) {
    HN_TRACE(LogTrcMajor, HN_ARG(id), HN_NAMED_ARG("apartmentId", apartment),
             HN_NAMED_ARG("handler", Address(handler)));
    AutoLock hold(ThisLock());
    std::size_t i = m_apartments.bsearch(apartment);
    // Unlike the overload above, this one creates no apartment: an unknown id is reported and
    // nothing is registered.
    if (!HN_CHECK(i != m_apartments.size(), "m_apartments.find(apartmentId) != m_apartments.end()")) {
        return;
    }
    m_apartments.at(i).second->RegisterHandler(id, handler);
    m_handlers.insert(id, m_apartments.at(i).second);
}

void MessageRouter::UnregisterHandler(const MessageHandlerId &id) {
    HN_TRACE(LogTrcMajor, HN_ARG(id));
    SmartPtr<Apartment> released;
    AutoLock hold(ThisLock());
    std::size_t i = m_handlers.bsearch(id);
    if (i == m_handlers.size()) {
        HN_LOG_WARNING("attempt to unregister non existent handler - " << ArgList(HN_ARG(id)));
        return;
    }
    // Holds the apartment past the erase, so that if this was its last reference it is destroyed
    // after the unlock.
    released = m_handlers.at(i).second;
    ApartmentId apartmentId = released->GetId();
    // An apartment that is gone has let go of its handlers already: a proxy
    // made on a temporary apartment is released after it, at every shutdown.
    if (!m_apartments.contains(apartmentId))
        HN_LOG(LogTrcMajor, "apartment does not exist - " << ArgList(HN_ARG(apartmentId)));
    else
        released->UnregisterHandler(id);
    m_handlers.erase(id);
}

bool MessageRouter::RouteMessageToHandler(const MessageHandlerId &id, unsigned int type, AutoPtr<Object> &message) {
    SmartPtr<Apartment> target;
    bool priority = false;
    {
        AutoLock hold(ThisLock());
        std::size_t i = m_handlers.bsearch(id);
        // Returning from here leaves message untouched with the caller; only QueueMessage below is
        // given it.
        if (i == m_handlers.size()) {
            MessageHandlerId handlerId = id;
            HN_LOG_WARNING("Message cannot be routed to supplied handlerId" << ArgList(HN_ARG(handlerId)));
            return false;
        }
        target = m_handlers.at(i).second;
        std::size_t j = m_tpartments.bsearch(Thread::GetCurrentThreadId());
        // True when the sender runs on the target apartment's own thread. If thread 7 runs
        // apartment A, a message from thread 7 to a handler in A has priority, and one from thread
        // 8 does not.
        priority = j != m_tpartments.size() && m_tpartments.at(j).second == target;
    }
    // Queued after the unlock; target keeps the apartment alive even if the handler is
    // unregistered in the meantime.
    target->QueueMessage(id, type, message, priority);
    return true;
}

MessageHandlerId MessageRouter::CreateObject(const ApartmentId &apartment, const IBoundCreateDelegate &creator) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("apartmentId", apartment), HN_NAMED_ARG("delegate", Address(&creator)));
    SmartPtr<Apartment> target;
    {
        AutoLock hold(ThisLock());
        std::size_t i = m_apartments.bsearch(apartment);
        if (i != m_apartments.size()) target = m_apartments.at(i).second;
    }
    if (!HN_CHECK(!target.IsNull(), "!apartment.IsNull()")) {
        return MessageHandlerId::InvalidMessageHandlerId;
    }
    // Runs without the router lock, because the object being created may register itself with this
    // router, which takes that lock.
    MessageHandlerId id = target->CreateObject(creator);
    AutoLock hold(ThisLock());
    m_handlers.insert(id, target);  // kept when the object registered first
    return id;
}

void MessageRouter::InvokeLater(const IDelegateNoArgs &delegate) {
    // Get creates the router when there is none. On a thread without an apartment the delegate is
    // not run.
    SmartPtr<Apartment> apartment = Get()->GetCurrentApartment();
    if (apartment) apartment->InvokeLater(delegate, TimeSpan());
}

void InvokeLaterOnCurrentApartment(const IDelegateNoArgs &delegate) { MessageRouter::InvokeLater(delegate); }

// ------------------------------------------------------------ broadcasts

void MessageRouter::SetPowerState(int state) {
    // The broadcasts walk m_tpartments, so they reach apartments entered there, and hold the lock
    // throughout so that no entry changes during the walk. The apartment methods called must
    // therefore not wait for another thread that needs the router lock.
    AutoLock hold(ThisLock());
    for (std::size_t i = 0; i < m_tpartments.size(); ++i) m_tpartments.at(i).second->SetPowerState(state);
}

void MessageRouter::DeviceAdded() {
    AutoLock hold(ThisLock());
    for (std::size_t i = 0; i < m_tpartments.size(); ++i) m_tpartments.at(i).second->DeviceAdded();
}

void MessageRouter::DeviceRemoved() {
    AutoLock hold(ThisLock());
    for (std::size_t i = 0; i < m_tpartments.size(); ++i) m_tpartments.at(i).second->DeviceRemoved();
}

// The monitor is not owned and must stay valid while it is set; null brings the system monitor
// back. Starting and stopping each look it up anew, so it should be changed only while monitoring
// is off.
void MessageRouter::SetPowerMonitor(IPowerMonitor *monitor) {
    s_powerMonitor.store(monitor, std::memory_order_release);
}

// Empties m_powerThread under the caller's lock, so that of two threads stopping at once only one
// gets the thread; the other gets null, which StopPowerMonitor ignores.
SmartPtr<Thread> MessageRouter::TakePowerThreadLocked() {
    SmartPtr<Thread> thread = m_powerThread;
    m_powerThread = nullptr;
    return thread;
}

void MessageRouter::StopPowerMonitor(SmartPtr<Thread> &thread) {
    if (thread.IsNull()) return;
    CurrentPowerMonitor()->Stop(thread);
    thread = nullptr;
}

void MessageRouter::SetPowerMonitoringEnabled(bool enabled) {
    SmartPtr<Thread> stopping;
    {
        AutoLock hold(ThisLock());
        if (enabled) {
            // Enabling twice starts only one thread. Start is called with the lock held, so it
            // must not wait for a notice that needs this lock.
            if (m_powerThread.IsNull()) m_powerThread = CurrentPowerMonitor()->Start();
            return;
        }
        stopping = TakePowerThreadLocked();
    }
    // The monitor's notices take the router lock: it is stopped and joined
    // with the lock released.
    StopPowerMonitor(stopping);
}

// ------------------------------------------------------------ shutdown

void MessageRouter::QuitAll() {
    HN_TRACE(LogTrcSet, HN_NAMED_ARG("this", Address(this)));
    SmartPtr<Thread> stopping;
    {
        AutoLock hold(ThisLock());
        // Quit only asks; the apartments stay registered, because their threads may use the router
        // until WaitAll has joined them.
        for (std::size_t i = 0; i < m_apartments.size(); ++i) m_apartments.at(i).second->Quit();
        stopping = TakePowerThreadLocked();
    }
    // An apartment blocked in a transfer could not quit until the transfer
    // ends by itself; nothing could take its reply now anyway.
    HttpConnection::CancelAll();
    StopPowerMonitor(stopping);
}

// Joins in rounds until no new thread turns up, because a thread may start another one while it
// ends. Say S calls while A and B run: after the first round both sets are {S, A, B} and the loop
// stops. Had A started C meanwhile, seen would gain C and one more round would join it. The caller
// must not hold the router lock, which ending threads need.
void MessageRouter::WaitAll() {
    const ThreadId self = Thread::GetCurrentThreadId();
    Set<ThreadId> seen;
    Set<ThreadId> joined;
    // The calling thread counts as joined from the start, since waiting for itself would never
    // end.
    seen.insert(self);
    joined.insert(self);
    for (;;) {
        {
            AutoLock hold(ThisLock());
            // Threads that merely adopted an apartment are not waited for, only those their
            // apartment owns. m_ended adds the threads that have already left m_tpartments.
            for (std::size_t i = 0; i < m_tpartments.size(); ++i)
                if (m_tpartments.at(i).second->GetOwnsThread()) seen.insert(m_tpartments.at(i).first);
            for (std::size_t i = 0; i < m_ended.size(); ++i) seen.insert(m_ended.at(i));
        }
        if (seen == joined) break;
        for (std::size_t n = 0; n < seen.size(); ++n) {
            const ThreadId t = seen.at(n);
            if (t == self || joined.contains(t)) continue;
            SmartPtr<Thread> thread;
            {
                AutoLock hold(ThisLock());
                std::size_t i = m_tpartments.bsearch(t);
                // Reaches apartments created after QuitAll, which have not been asked to quit yet.
                if (i != m_tpartments.size() && !m_tpartments.at(i).second->GetQuitPending())
                    m_tpartments.at(i).second->Quit();
                std::size_t k = m_threads.bsearch(t);
                if (k != m_threads.size()) thread = m_threads.at(k).second;
            }
            // Routine at every shutdown; a join that fails is the warning.
            HN_LOG(LogInfo, "Waiting on Thread Id " << ArgList(HN_NAMED_ARG("t.GetId()", t)) << " CurrentThreadId "
                                                    << ArgList(HN_NAMED_ARG("Thread::GetCurrentThreadId()", self)));
            const TimeSpan timeout = TimeSpan::FromSeconds(kWaitAllJoinSeconds);
            bool ok = thread ? thread->Join(timeout) : Thread::GetThread(t).Join(timeout);
            if (!ok) HN_LOG_WARNING("Failed to join thread " << ArgList(HN_NAMED_ARG("t.GetId()", t)));
            // Marked even after a failed join, otherwise the sets would never match and the loop
            // would not end. The entries in m_threads and m_ended are then kept.
            joined.insert(t);
            AutoLock hold(ThisLock());
            thread = nullptr;
            if (ok) {
                m_threads.erase(t);
                m_ended.erase(t);
            }
        }
    }
    // The registries' references are dropped after the lock is released, so
    // no apartment is destroyed under it.
    HandlerMap handlers;
    ApartmentMap apartments;
    ThreadMap tpartments;
    AutoLock hold(ThisLock());
    handlers = m_handlers;
    apartments = m_apartments;
    tpartments = m_tpartments;
    m_handlers.clear();
    m_apartments.clear();
    m_tpartments.clear();
}

// Null brings Thread::Create back; only apartment threads started after this call use the new
// starter.
void MessageRouter::SetThreadStarterForTesting(ThreadStarter starter) {
    s_threadStarter.store(starter, std::memory_order_release);
}

}  // namespace HalynSystem
