// Apartment: a single-threaded execution context. One thread runs its loop,
// and every object that belongs to it is touched only by that thread; other
// threads reach it only by queueing messages. The loop takes messages in
// priority order, runs due timers, dispatches messages to registered handlers
// and handles its own message types (quit, creation, deferred calls, power
// and device notices). Apartments are made, registered and joined by the
// message router.
//
// From any thread: QueueMessage, Quit, CreateObject, SetPowerState,
// DeviceAdded, DeviceRemoved, InvokeLater with a zero delay, the id and name,
// ToString, the handler registry and the reference count. Everything else
// (timers, local data, events, network detection, SetRealtime, the loops)
// belongs to the apartment's own thread. The apartment's lock is held only
// for short registry and queueing steps, never while a handler, timer or
// listener runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "halyn.system/ApartmentId.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/Event.h"
#include "halyn.system/Map.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MessageQueue.h"
#include "halyn.system/Object.h"
#include "halyn.system/Pair.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSystem {

class IRealTimeClock;

// The argument of the power-state event: 1 the system has powered on, 0 it
// is going to sleep.
enum PowerStateChange : int {
    PowerStateChangeSleep = 0,
    PowerStateChangePoweredOn = 1,
};

// The argument of SetPowerState (set by the power monitor): 1 powered on,
// 0 going to sleep.
enum PowerState : int {
    PowerStateGoingToSleep = 0,
    PowerStatePoweredOn = 1,
};

// The network link state: 1 up, 0 down.
enum NetworkState : int {
    NetworkStateDown = 0,
    NetworkStateUp = 1,
};

// A one-shot timer of an apartment: id, expiry in microseconds on the tick
// clock and an owned clone of the delegate to run. Copying clones the
// delegate; CopyOrMove hands it over. Equality compares ids; order is by
// expiry, then id.
class TimerId : public CustomAlloc {
public:
    TimerId() : m_id(0), m_expiry(0), m_delegate(nullptr) {}
    // Clones the delegate; expires delay from now; takes the next timer id.
    TimerId(const IDelegateNoArgs &delegate, const TimeSpan &delay);
    // The same with an absolute expiry on the tick clock.
    TimerId(const IDelegateNoArgs &delegate, const DateTime &expiry);
    TimerId(const TimerId &other);
    TimerId &operator=(const TimerId &other);
    ~TimerId();

    bool operator==(const TimerId &o) const { return m_id == o.m_id; }
    bool operator!=(const TimerId &o) const { return m_id != o.m_id; }
    bool operator<(const TimerId &o) const {
        return m_expiry < o.m_expiry || (m_expiry == o.m_expiry && m_id < o.m_id);
    }

    uint32_t GetId() const { return m_id; }
    uint64_t GetExpiry() const { return m_expiry; }
    IDelegateNoArgs *GetDelegate() const { return m_delegate; }
    bool IsValid() const { return m_id != 0 || m_expiry != 0 || m_delegate != nullptr; }
    // Deletes the delegate and zeroes every field.
    void Clear();
    bool HasExpired() const;
    // Zero once expired.
    TimeSpan GetTimeUntilExpiration() const;

    friend void CopyOrMove(TimerId &dst, TimerId &src);

private:
    static uint32_t NextTimerId();

    uint32_t m_id;
    uint64_t m_expiry;
    IDelegateNoArgs *m_delegate;  // owned
};

void CopyOrMove(TimerId &dst, TimerId &src);

// Whatever keeps network change detection running for an apartment; the
// apartment deletes it when detection is switched off or its loop ends.
class IApartmentNetworkWatch {
public:
    virtual ~IApartmentNetworkWatch() {}
};

class Apartment : public FreeThreadedObject {
    HALYN_CLASS_NAME(Apartment, FreeThreadedObject)

public:
    typedef Event<SmartPtr<Apartment>, PowerStateChange> EventPowerStateChanged;
    typedef Event<SmartPtr<Apartment>, String> EventNetworkAddressChange;
    typedef Event<SmartPtr<Apartment>, NetworkState> EventEffectiveNetworkStateChange;
    typedef Event<SmartPtr<Apartment>, SmartPtr<EmptyEventArgs>> EventDeviceAdded;
    typedef Event<SmartPtr<Apartment>, SmartPtr<EmptyEventArgs>> EventDeviceRemoved;
    // Raised every tick of the real-time loop, in ascending key order.
    typedef Event<SmartPtr<Apartment>, SmartPtr<EmptyEventArgs>> EventRealTimeTimerExpired;

    // The real-time interval: 20 ms.
    static const TimeSpan s_activeRTWait;
    // The longest wait of an idle loop: 1,000,000,000 ms.
    static const TimeSpan s_maxWait;

    // Only the router makes apartments. ownsThread marks one whose thread the
    // router started and joins at shutdown.
    static SmartPtr<Apartment> Create(const ApartmentId &id, bool realtime, bool ownsThread);
    ~Apartment() override;

    ApartmentId GetId() const;
    String GetName() const;
    void SetName(const String &name);
    // The free-threaded text, " m_id=", " m_messageQueue=" with the queue's
    // text and " m_handlers.size()=" with the number of handlers.
    String ToString() const override;

    bool GetRealtime() const { return m_realtime.load(std::memory_order_acquire); }
    // On a change, stores the flag and sets the calling thread's priority:
    // real-time when on, normal when off.
    void SetRealtime(bool on);
    TimeSpan GetRealtimeProcessingInterval() const { return m_realtimeInterval; }
    // Grows by the interval in milliseconds at every pass of the real-time loop.
    int GetCurrentIntervalCount() const { return m_intervalCount.load(std::memory_order_relaxed); }
    bool GetQuitPending() const { return m_quitPending.load(std::memory_order_acquire); }
    bool GetOwnsThread() const { return m_ownsThread; }

    // ---- handlers (any thread)
    // A second registration of an id is reported and changes nothing.
    void RegisterHandler(const MessageHandlerId &id, MessageHandler *handler);
    // An unknown id is reported.
    void UnregisterHandler(const MessageHandlerId &id);
    SmartPtr<MessageHandler> GetHandler(const MessageHandlerId &id);
    MessageHandler *FindHandler(const MessageHandlerId &id);

    // ---- messages (any thread)
    // Wraps the payload (taken from data) and queues it at the given level.
    void QueueMessage(const MessageHandlerId &handlerId, uint32_t type, AutoPtr<Object> &data, bool priority);
    // Queues the quit message at priority: priority messages queued before it
    // still run, normal ones are dropped.
    void Quit();
    // The id the new object will have, at once; the create message runs the
    // delegate on this apartment's thread. Queued at priority when called on
    // that thread, so the caller's own later messages cannot overtake it.
    MessageHandlerId CreateObject(const IBoundCreateDelegate &createDelegate);
    // Message 6 for state 1, 7 for any other, at normal level.
    void SetPowerState(int state);
    void DeviceAdded();    // message 9
    void DeviceRemoved();  // message 10

    // ---- timers and deferred calls (apartment thread; InvokeLater with a
    // zero delay from any thread)
    // Returns the timer's id.
    uint32_t StartTimer(const IDelegateNoArgs &delegate, const TimeSpan &delay);
    // The same with an absolute expiry on the tick clock.
    uint32_t StartTimerAt(const IDelegateNoArgs &delegate, const DateTime &expiry);
    // Removes every timer with that id.
    void CancelTimer(const TimerId &timer);
    // Removes the first timer with that id number; unknown ids do nothing.
    void CancelTimer(uint32_t id);
    // A zero delay queues a priority message 8; otherwise StartTimer.
    void InvokeLater(const IDelegateNoArgs &delegate, const TimeSpan &delay);
    std::size_t GetPendingTimerCount() const { return m_timers.size(); }

    // ---- apartment-local data: per-apartment singletons by (category, name)
    SmartPtr<SharedStaObject> GetLocalData(const String &category, const String &name) const;
    // Replaces an entry under the same key.
    void SetLocalData(const String &category, const String &name, const SmartPtr<SharedStaObject> &object);

    // ---- events (apartment thread)
    EventPowerStateChanged &_EventPowerStateChanged() { return m_eventPowerStateChanged; }
    EventNetworkAddressChange &_EventNetworkAddressChange() { return m_eventNetworkAddressChange; }
    EventEffectiveNetworkStateChange &_EventEffectiveNetworkStateChange() { return m_eventEffectiveNetworkStateChange; }
    EventDeviceAdded &_EventDeviceAdded() { return m_eventDeviceAdded; }
    EventDeviceRemoved &_EventDeviceRemoved() { return m_eventDeviceRemoved; }
    // The interval event under key, created empty on first use.
    EventRealTimeTimerExpired &_EventRealTimeTimerExpired(uint32_t key);

    // On: when none runs, starts a network monitor for this apartment (it
    // re-raises its notices as this apartment's events). Off: deletes the
    // running one.
    void SetNetworkChangeDetectionEnabled(bool on);
    typedef IApartmentNetworkWatch *(*NetworkWatchFactory)(Apartment &apartment);
    // Seam: what SetNetworkChangeDetectionEnabled starts; null restores the
    // network monitor.
    static void SetNetworkWatchFactory(NetworkWatchFactory factory);

    // ---- running (apartment thread)
    // The loop until quit, then clean-up: the network watch, the timers, the
    // queue and the handler registry are cleared, and the end watchers told.
    void Run();
    // A handler to be told OnApartmentEnded (on this apartment's thread) once
    // the loop has ended; it must remove itself before it goes.
    void AddEndWatcher(MessageHandler *handler);
    void RemoveEndWatcher(MessageHandler *handler);
    // The real-time loop when the flag is set, else RunAsync.
    void RunNoCleanup();
    void RunAsync();
    // Runs timers and messages until no message comes within maxWait.
    void RunMessages(bool &quit, const TimeSpan &maxWait);
    // Handles one dequeued message by its type and deletes it.
    void ProcessSingleMessage(Object *message, bool &quit);
    // Runs every expired timer, earliest first, lowest id on ties. A due timer
    // leaves the set before its delegate runs, so the delegate may cancel or
    // start timers, itself included.
    void RunTimers();
    Object *GetNextMessage(const TimeSpan &wait) { return m_queue->Dequeue(wait); }

    // Records an apartment as the calling thread's running one for a scope.
    class SetRunningApartment {
    public:
        explicit SetRunningApartment(const ApartmentId &id);
        ~SetRunningApartment();
        SetRunningApartment(const SetRunningApartment &) = delete;
        SetRunningApartment &operator=(const SetRunningApartment &) = delete;

    private:
        ApartmentId m_saved;
    };

    // ---- the real-time loop (RealTimeApartment.cpp)
    void RunRealtime();
    // Messages and timers until the deadline; the number of messages.
    uint32_t RunMessagesUntil(bool &quit, const DateTime &deadline);
    // Runs to the next deadline, records the lateness and advances the
    // deadline, skipping whole missed intervals; the number of messages.
    uint32_t RealtimeSleep(const TimeSpan &interval, bool &quit);
    // Applies the real-time priority once per apartment.
    void SetThreadPriority();
    // One pass of the tick's work without waiting; true when it took the quit.
    bool RunOnce();
    // The next tick's deadline on the tick clock.
    DateTime GetNextDeadline() const { return m_nextDeadline; }
    // Test seam: the clock and wait of the real-time loop; null restores the
    // system's. Set before the loop runs, on its thread.
    void SetRealTimeClock(IRealTimeClock *clock) { m_clock = clock; }

private:
    Apartment(const ApartmentId &id, bool realtime, bool ownsThread);
    Apartment(const Apartment &) = delete;
    Apartment &operator=(const Apartment &) = delete;

    void QueueOwnMessage(uint32_t type, bool priority);
    void ClearLocalData();
    void ClearTimers();
    IRealTimeClock &Clock() const;
    // The first timer's expiry when one is pending and earlier than until.
    DateTime EarlierOfTimer(const DateTime &until) const;

    typedef Pair<String, String> LocalKey;

    bool m_prioritySet;
    const ApartmentId m_id;
    SmartPtr<MessageQueue> m_queue;
    Map<MessageHandlerId, MessageHandler *> m_handlers;  // not owned; under the lock
    // Told when the loop has ended; each removes itself when it goes. Under
    // the lock.
    Set<MessageHandler *> m_endWatchers;
    bool m_ended = false;
    Set<TimerId> m_timers;
    std::atomic<bool> m_realtime;
    Map<uint32_t, EventRealTimeTimerExpired *> m_intervalEvents;  // owned
    EventPowerStateChanged m_eventPowerStateChanged;
    EventNetworkAddressChange m_eventNetworkAddressChange;
    EventEffectiveNetworkStateChange m_eventEffectiveNetworkStateChange;
    EventDeviceAdded m_eventDeviceAdded;
    EventDeviceRemoved m_eventDeviceRemoved;
    IApartmentNetworkWatch *m_networkWatch;  // owned
    const bool m_ownsThread;
    const TimeSpan m_realtimeInterval;
    DateTime m_nextDeadline;
    Map<LocalKey, SmartPtr<SharedStaObject>> m_localData;
    std::atomic<bool> m_quitPending;
    String m_name;  // under the lock
    std::atomic<int32_t> m_intervalCount;
    IRealTimeClock *m_clock;  // null: the system's
};

}  // namespace HalynSystem
