// MessageRouter: the process-wide registry that ties the apartments
// together. It knows every apartment by id and by the thread that runs it,
// and in which apartment every message handler lives; with that it makes
// threads apartments or starts apartment threads, routes handler-addressed
// messages (choosing the queue lane), creates objects on apartments,
// broadcasts power and device notices, and quits and joins the apartments at
// shutdown.
//
// Every operation may be called from any thread. The router's lock guards the
// registries and is held only for registry work and for calls into
// apartments that take their own lock (router lock first, apartment lock
// second); queueing, joining and the power monitor's stop happen with it
// released.
#pragma once

#include <atomic>
#include <cstdint>

#include "halyn.system/Apartment.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/Map.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Thread.h"
#include "halyn.system/Time.h"

namespace HalynSystem {

// The power monitor the router switches on and off: Start runs it on a
// thread of its own and returns that thread (null when it cannot start);
// Stop ends it and joins the thread. Stop is never called under the router
// lock, so the monitor's notices (which take that lock) cannot block it.
class IPowerMonitor {
public:
    virtual SmartPtr<Thread> Start() = 0;
    virtual void Stop(const SmartPtr<Thread> &thread) = 0;

protected:
    virtual ~IPowerMonitor() {}
};

class MessageRouter : public FreeThreadedObject {
    HALYN_CLASS_NAME(MessageRouter, FreeThreadedObject)

public:
    // ---- instance
    // Created on first use.
    static SmartPtr<MessageRouter> Get();
    static bool IsActive();
    // Quits and joins every apartment thread while the instance is still
    // reachable, then drops the holder's reference.
    static void DestroyInstance();
    static SmartPtr<MessageRouter> Create();
    ~MessageRouter() override;

    // The free-threaded text, " m_handlers.size()=" and " m_apartments.size()=".
    String ToString() const override;

    // ---- apartments
    // Makes the calling thread an apartment (asynchronous, its thread not
    // owned) or returns the one it has. The caller runs or pumps its loop,
    // and calls DeleteStaApartment before the thread ends.
    ApartmentId CreateStaApartment();
    // A new apartment on a new thread named name. The invalid id 0 when the
    // thread cannot be started; nothing stays registered then.
    ApartmentId CreateStaApartmentThreadNamed(const String &name, bool realtime, unsigned long stackSize, int priority);
    // An apartment without a thread; the argument is not used.
    ApartmentId AddSlaveApartment(const ApartmentId &unused);
    // Forgets the calling thread's apartment without telling it to quit.
    void DeleteStaApartment();
    // 0 (after the logged check) on a thread that is no apartment.
    ApartmentId GetCurrentApartmentId();
    SmartPtr<Apartment> GetCurrentApartment();
    SmartPtr<Apartment> GetApartment(const ApartmentId &id);
    ApartmentId GetNextApartmentId();
    void SetRunningApartment(const ApartmentId &id);
    void SetStaApartmentRealtime(bool flag);
    // The interval count of the first real-time apartment by id; 0 for none.
    int GetCurrentIntervalCount();
    // Quits one apartment and joins its thread (not the calling thread).
    void TerminateApartment(const ApartmentId &id, const TimeSpan &timeout);
    // The procedure of every apartment thread.
    static void ThreadStart(Object *arg);

    // ---- handlers
    // Registers in the calling thread's apartment, making the thread an
    // apartment when it is none; nothing for the invalid id.
    void RegisterHandler(const MessageHandlerId &id, MessageHandler *handler);
    void RegisterHandler(const MessageHandlerId &id, const ApartmentId &apartment, MessageHandler *handler);
    void UnregisterHandler(const MessageHandlerId &id);
    // Queues the message (taken from message) in the handler's apartment: at
    // priority exactly when sent from that apartment's own thread. False for
    // an unknown id; the message then stays with the caller.
    bool RouteMessageToHandler(const MessageHandlerId &id, unsigned int type, AutoPtr<Object> &message);
    // The id the object will have; 0 for an unknown apartment.
    MessageHandlerId CreateObject(const ApartmentId &apartment, const IBoundCreateDelegate &creator);
    // Defers the delegate on the calling thread's apartment; nothing on a
    // thread without one.
    static void InvokeLater(const IDelegateNoArgs &delegate);

    // ---- broadcasts to every apartment registered under a thread
    // 1 powered on (message 6), anything else going to sleep (message 7).
    void SetPowerState(int state);
    void DeviceAdded();
    void DeviceRemoved();
    // Starting twice runs one monitor: the system's power manager, or the
    // one set through SetPowerMonitor.
    void SetPowerMonitoringEnabled(bool enabled);
    // Seam: replaces the system's power manager; null restores it. Not owned.
    static void SetPowerMonitor(IPowerMonitor *monitor);

    // ---- shutdown
    // Quits every apartment and stops power monitoring.
    void QuitAll();
    // Joins every router-started apartment thread except the calling one,
    // including threads started meanwhile, then clears the registries.
    void WaitAll();

    // Default join time-out of WaitAll: 30 s.
    static constexpr int64_t kWaitAllJoinSeconds = 30;

    // Test seam: how apartment threads are started (Thread::Create when null).
    typedef SmartPtr<Thread> (*ThreadStarter)(void (*proc)(Object *), Object *arg, const char *name,
                                              unsigned long stackSize, int priority);
    static void SetThreadStarterForTesting(ThreadStarter starter);

private:
    MessageRouter();
    MessageRouter(const MessageRouter &) = delete;
    MessageRouter &operator=(const MessageRouter &) = delete;

    // Under the lock: a new asynchronous apartment for the calling thread.
    SmartPtr<Apartment> CreateApartmentForCallingThreadLocked();
    // Called by an apartment thread when its loop has returned.
    void OnApartmentThreadEnded(const ThreadId &thread, Apartment *apartment);
    SmartPtr<Thread> TakePowerThreadLocked();
    void StopPowerMonitor(SmartPtr<Thread> &thread);

    typedef Map<MessageHandlerId, SmartPtr<Apartment>> HandlerMap;
    typedef Map<ApartmentId, SmartPtr<Apartment>> ApartmentMap;
    typedef Map<ThreadId, SmartPtr<Apartment>> ThreadMap;

    HandlerMap m_handlers;
    ApartmentMap m_apartments;
    ThreadMap m_tpartments;
    Map<ThreadId, ApartmentId> m_runningApartments;
    SmartPtr<Thread> m_powerThread;
    // The threads this router started, kept for joining; an ended apartment
    // thread leaves m_tpartments at once (its id may be reused once joined)
    // and stays here until WaitAll has joined it.
    Map<ThreadId, SmartPtr<Thread>> m_threads;
    Set<ThreadId> m_ended;
};

}  // namespace HalynSystem
