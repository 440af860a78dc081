/*
 * Runs the message loop of an apartment, which takes queued messages one at a time and runs due
 * timers between them. Other code posts through QueueMessage; ProcessSingleMessage either handles
 * the apartment's own message types or passes the message to the handler registered under its id.
 * The object lock guards the name, the handlers and the end watchers. Timers, local data and
 * interval events are reached without it, so they belong to the thread that runs the loop. Run
 * also does the shutdown, whose steps depend on their order.
 */
#include "halyn.system/Apartment.h"

#include "halyn.system/CreateMessage.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/NetworkMonitor.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

// ------------------------------------------------------------ TimerId

uint32_t TimerId::NextTimerId() {
    // A counter of its own, apart from the id factory; it starts at 1.
    static std::atomic<uint32_t> s_next(1);
    // Relaxed order is enough because only distinct values matter. Starting at 1 keeps new ids
    // apart from the 0 that Clear and CopyOrMove leave, until the 32-bit counter wraps.
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

// The delay becomes an absolute tick in microseconds: at tick 5,000,000 a delay of 20 ms expires
// at 5,020,000. The delegate is cloned, so the caller keeps its own.
TimerId::TimerId(const IDelegateNoArgs &delegate, const TimeSpan &delay)
    : m_id(NextTimerId()),
      m_expiry(get_tick_count() + uint64_t(delay.GetTotalMicroseconds())),
      m_delegate(delegate.Clone()) {}

// HasExpired compares this expiry with get_tick_count, so the given time must count microseconds
// on that same clock.
TimerId::TimerId(const IDelegateNoArgs &delegate, const DateTime &expiry)
    : m_id(NextTimerId()), m_expiry(expiry.GetTotalMicroseconds()), m_delegate(delegate.Clone()) {}

TimerId::TimerId(const TimerId &other)
    : CustomAlloc(),
      m_id(other.m_id),
      m_expiry(other.m_expiry),
      m_delegate(other.m_delegate ? other.m_delegate->Clone() : nullptr) {}

TimerId &TimerId::operator=(const TimerId &other) {
    if (this == &other) return *this;
    // Cloned before the old delegate is deleted, so a Clone that throws leaves this timer as it
    // was.
    IDelegateNoArgs *clone = other.m_delegate ? other.m_delegate->Clone() : nullptr;
    delete m_delegate;
    m_delegate = clone;
    m_id = other.m_id;
    m_expiry = other.m_expiry;
    return *this;
}

TimerId::~TimerId() { delete m_delegate; }

void TimerId::Clear() {
    delete m_delegate;
    m_delegate = nullptr;
    m_id = 0;
    m_expiry = 0;
}

bool TimerId::HasExpired() const { return m_expiry <= get_tick_count(); }

TimeSpan TimerId::GetTimeUntilExpiration() const {
    uint64_t now = get_tick_count();
    return m_expiry <= now ? TimeSpan() : TimeSpan::FromMicroseconds(int64_t(m_expiry - now));
}

// Hands the delegate over without cloning it. The source ends with id 0 and no delegate, so its
// destructor frees nothing. Without the self check, the delete would destroy the very delegate
// being moved.
void CopyOrMove(TimerId &dst, TimerId &src) {
    if (&dst == &src) return;
    delete dst.m_delegate;
    dst.m_id = src.m_id;
    dst.m_expiry = src.m_expiry;
    dst.m_delegate = src.m_delegate;
    src.m_id = 0;
    src.m_expiry = 0;
    src.m_delegate = nullptr;
}

// ------------------------------------------------------------ Apartment

const TimeSpan Apartment::s_activeRTWait = TimeSpan::FromMilliseconds(20);
// About 11.6 days. A loop that waits this long without a message simply goes round and waits
// again.
const TimeSpan Apartment::s_maxWait = TimeSpan::FromMilliseconds(1000000000);

namespace {

std::atomic<Apartment::NetworkWatchFactory> s_networkWatchFactory(nullptr);

// The payload reference handed to a handler when a message carries none.
class NoPayload : public Object {
    HALYN_CLASS_NAME(NoPayload, Object)
};

}  // namespace

Apartment::Apartment(const ApartmentId &id, bool realtime, bool ownsThread)
    : m_prioritySet(false),
      m_id(id),
      m_queue(MessageQueue::Create()),
      m_realtime(realtime),
      m_networkWatch(nullptr),
      m_ownsThread(ownsThread),
      m_realtimeInterval(s_activeRTWait),
      m_quitPending(false),
      m_intervalCount(0),
      m_clock(nullptr) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", static_cast<const void *>(this)), HN_NAMED_ARG("id", id));
}

SmartPtr<Apartment> Apartment::Create(const ApartmentId &id, bool realtime, bool ownsThread) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("id", id), HN_ARG(realtime));
    return SmartPtr<Apartment>::FromNew(new Apartment(id, realtime, ownsThread));
}

Apartment::~Apartment() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    delete m_networkWatch;
    // The events were allocated on first request and belong to this map, so references from
    // _EventRealTimeTimerExpired end with the apartment.
    for (std::size_t i = 0; i < m_intervalEvents.size(); ++i) delete m_intervalEvents.at(i).second;
    m_intervalEvents.clear();
}

ApartmentId Apartment::GetId() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("m_id", m_id));
    return m_id;
}

String Apartment::GetName() const {
    AutoLock hold(ThisLock());
    return m_name;
}

void Apartment::SetName(const String &name) {
    AutoLock hold(ThisLock());
    m_name = name;
}

String Apartment::ToString() const {
    StringStream text;
    text << FreeThreadedObject::ToString() << " m_id=" << m_id << " m_messageQueue=" << m_queue->ToString();
    AutoLock hold(ThisLock());
    text << " m_handlers.size()=" << (unsigned long long)m_handlers.size();
    return text.str();
}

void Apartment::SetRealtime(bool on) {
    // The exchange returns the previous value, so setting the same mode twice does not touch the
    // thread priority again.
    if (m_realtime.exchange(on, std::memory_order_acq_rel) == on) return;
    set_thread_priority(on ? thread_priority_realtime : thread_priority_normal);
}

// ------------------------------------------------------------ handlers

void Apartment::RegisterHandler(const MessageHandlerId &id, MessageHandler *handler) {
    HN_TRACE_ENTRY(LogTrcMinor, HN_NAMED_ARG("id", id), HN_NAMED_ARG("handler", static_cast<const void *>(handler)));
    AutoLock hold(ThisLock());
    // The first registration wins: a duplicate id trips the check and leaves the map unchanged.
    if (!HN_CHECK(!m_handlers.contains(id), "m_handlers.find(id) == m_handlers.end()")) {
        return;
    }
    m_handlers.insert(id, handler);
}

void Apartment::UnregisterHandler(const MessageHandlerId &id) {
    HN_TRACE_ENTRY(LogTrcMinor, HN_NAMED_ARG("id", id));
    AutoLock hold(ThisLock());
    HN_CHECK(m_handlers.erase(id) != 0, "i != m_handlers.end()");
}

SmartPtr<MessageHandler> Apartment::GetHandler(const MessageHandlerId &id) {
    HN_TRACE_ENTRY(LogTrcMinor, HN_NAMED_ARG("id", id));
    AutoLock hold(ThisLock());
    std::size_t i = m_handlers.bsearch(id);
    // A search that finds nothing answers size(), which becomes a null pointer here. The reference
    // is taken while the lock is held, so another thread cannot unregister the handler between the
    // lookup and the SmartPtr.
    return i == m_handlers.size() ? SmartPtr<MessageHandler>() : SmartPtr<MessageHandler>(m_handlers.at(i).second);
}

// Returns a bare pointer that holds no reference once the lock is released; the caller must keep
// the handler alive by other means, or use GetHandler.
MessageHandler *Apartment::FindHandler(const MessageHandlerId &id) {
    AutoLock hold(ThisLock());
    std::size_t i = m_handlers.bsearch(id);
    return i == m_handlers.size() ? nullptr : m_handlers.at(i).second;
}

// ------------------------------------------------------------ messages

void Apartment::QueueMessage(const MessageHandlerId &handlerId, uint32_t type, AutoPtr<Object> &data, bool priority) {
    HN_TRACE_ENTRY(LogTrcMinor, HN_NAMED_ARG("handlerId", handlerId), HN_ARG(type), HN_ARG(priority));
    m_queue->Enqueue(new MessageQueueMessage(handlerId, type, data), priority);
}

// Posts a message for the apartment itself. The invalid handler id is harmless because
// ProcessSingleMessage deals with these types before it looks at the id.
void Apartment::QueueOwnMessage(uint32_t type, bool priority) {
    AutoPtr<Object> none;
    QueueMessage(MessageHandlerId::InvalidMessageHandlerId, type, none, priority);
}

// Stops nothing directly. The message being processed finishes first, and the loop ends when
// ProcessSingleMessage reaches the quit message and sets its flag.
void Apartment::Quit() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    QueueOwnMessage(MessageTypeQuit, true);
    m_quitPending.store(true, std::memory_order_release);
}

// Returns the id before the object exists: construction happens later, when the loop reaches the
// create message. A call from this apartment's own thread queues that message with priority.
MessageHandlerId Apartment::CreateObject(const IBoundCreateDelegate &createDelegate) {
    MessageHandlerId id = MessageHandlerId::GetNextId();
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("id", id));
    // Asked before taking this apartment's lock: the router's lock comes first.
    bool ownThread = false;
    if (MessageRouter::IsActive()) ownThread = MessageRouter::Get()->GetCurrentApartment().Get() == this;
    AutoPtr<Object> message(new CreateMessage(id, createDelegate));
    AutoLock hold(ThisLock());
    QueueMessage(id, MessageTypeCreate, message, ownThread);
    return id;
}

void Apartment::SetPowerState(int state) {
    AutoLock hold(ThisLock());
    QueueOwnMessage(state == PowerStatePoweredOn ? MessageTypePowerOn : MessageTypePowerOff, false);
}

void Apartment::DeviceAdded() {
    AutoLock hold(ThisLock());
    QueueOwnMessage(MessageTypeDeviceAdded, false);
}

void Apartment::DeviceRemoved() {
    AutoLock hold(ThisLock());
    QueueOwnMessage(MessageTypeDeviceRemoved, false);
}

// ------------------------------------------------------------ timers

uint32_t Apartment::StartTimer(const IDelegateNoArgs &delegate, const TimeSpan &delay) {
    TimerId timer(delegate, delay);
    // Read before the move, which takes the timer's contents away.
    uint32_t id = timer.GetId();
    // RunTimers and the wait computations look only at the front, so the set has to keep the
    // earliest expiry first.
    m_timers.move(timer);
    return id;
}

uint32_t Apartment::StartTimerAt(const IDelegateNoArgs &delegate, const DateTime &expiry) {
    TimerId timer(delegate, expiry);
    uint32_t id = timer.GetId();
    m_timers.move(timer);
    return id;
}

void Apartment::CancelTimer(const TimerId &timer) {
    // Erasing shifts the next timer into place i, so the index advances only when nothing was
    // removed. Unlike the overload by id, this one goes on after a match.
    for (std::size_t i = 0; i < m_timers.size();) {
        if (m_timers[i] == timer)
            m_timers.erase(m_timers.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

void Apartment::CancelTimer(uint32_t id) {
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].GetId() == id) {
            m_timers.erase(m_timers.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

// With a zero delay the delegate is cloned into a queued message and runs in a later turn, not
// inside this call. Any other delay changes m_timers without a lock, so such a call must come from
// the apartment's own thread.
void Apartment::InvokeLater(const IDelegateNoArgs &delegate, const TimeSpan &delay) {
    if (!delay.IsZero()) {
        StartTimer(delegate, delay);
        return;
    }
    AutoPtr<Object> clone(delegate.Clone());
    QueueMessage(MessageHandlerId::InvalidMessageHandlerId, MessageTypeInvokeLater, clone, true);
}

void Apartment::RunTimers() {
    // The front is read afresh each round because a delegate may start or cancel timers. One that
    // keeps starting timers already due holds the loop here, and messages wait meanwhile.
    while (!m_timers.empty() && m_timers.front().HasExpired()) {
        // Out of the set before it runs: the delegate may cancel itself (a
        // periodic timer's Stop) while it executes.
        TimerId due;
        CopyOrMove(due, m_timers.front());
        m_timers.erase(m_timers.begin());
        if (IDelegateNoArgs *delegate = due.GetDelegate()) delegate->Execute();
    }
}

void Apartment::ClearTimers() {
    // The delegates' destructors run with the set already empty.
    Vector<TimerId> taken;
    for (std::size_t i = 0; i < m_timers.size(); ++i) taken.push_back_moved(m_timers[i]);
    m_timers.clear();
}

DateTime Apartment::EarlierOfTimer(const DateTime &until) const {
    // Without timers the caller's limit stands; otherwise the sooner time wins, so a limit of 500
    // and an expiry of 300 give 300.
    if (m_timers.empty()) return until;
    DateTime expiry(m_timers.front().GetExpiry());
    return expiry < until ? expiry : until;
}

// ------------------------------------------------------------ local data

SmartPtr<SharedStaObject> Apartment::GetLocalData(const String &category, const String &name) const {
    std::size_t i = m_localData.bsearch(LocalKey(category, name));
    return i == m_localData.size() ? SmartPtr<SharedStaObject>() : m_localData.at(i).second;
}

void Apartment::SetLocalData(const String &category, const String &name, const SmartPtr<SharedStaObject> &object) {
    SmartPtr<SharedStaObject> previous;  // released after the map is consistent
    LocalKey key(category, name);
    std::size_t i = m_localData.bsearch(key);
    if (i != m_localData.size()) {
        previous = m_localData.at(i).second;
        m_localData.at(i).second = object;
    } else {
        m_localData.insert(key, object);
    }
}

void Apartment::ClearLocalData() {
    // Singletons released one by one, so one that looks another up in its
    // destructor still finds the map in order.
    while (!m_localData.empty()) {
        // This reference outlives pop_back, so if it is the last one, the object is destroyed at
        // the end of the round, after its entry has gone. Entries added by that destructor are
        // drained by later rounds.
        SmartPtr<SharedStaObject> last = m_localData.back().second;
        m_localData.pop_back();
    }
}

// ------------------------------------------------------------ events and monitoring

Apartment::EventRealTimeTimerExpired &Apartment::_EventRealTimeTimerExpired(uint32_t key) {
    std::size_t i = m_intervalEvents.bsearch(key);
    if (i != m_intervalEvents.size()) return *m_intervalEvents.at(i).second;
    // Allocated separately, so the returned reference stays valid when later insertions move the
    // map's entries.
    EventRealTimeTimerExpired *event = new EventRealTimeTimerExpired;
    m_intervalEvents.insert(key, event);
    return *event;
}

void Apartment::SetNetworkWatchFactory(NetworkWatchFactory factory) {
    s_networkWatchFactory.store(factory, std::memory_order_release);
}

void Apartment::SetNetworkChangeDetectionEnabled(bool on) {
    if (on) {
        // Named here, so every program with apartments links the monitor.
        NetworkWatchFactory factory = s_networkWatchFactory.load(std::memory_order_acquire);
        if (!factory) factory = NetworkMonitor::CreateApartmentWatch;
        // Switching on twice keeps the existing watch instead of creating a second one.
        if (!m_networkWatch) m_networkWatch = factory(*this);
    } else if (m_networkWatch) {
        IApartmentNetworkWatch *watch = m_networkWatch;
        // Cleared before the delete, so code reached from the watch's destructor already finds
        // detection switched off.
        m_networkWatch = nullptr;
        delete watch;
    }
}

// ------------------------------------------------------------ running

void Apartment::Run() {
    RunNoCleanup();
    SetNetworkChangeDetectionEnabled(false);
    ClearTimers();
    // The loop does not come back: what is queued now or later is dropped at
    // once, and a call among it answers its caller with 3002.
    m_queue->Close();
    // Nothing reaches the handlers any more: proxies drop the calls that can
    // no longer return (breaking the cycles through their callbacks), and
    // objects drop the references whose proxies' releases cannot arrive.
    Vector<SmartPtr<MessageHandler>> watchers;
    {
        AutoLock hold(ThisLock());
        // The flag is set and the list copied under one lock. A watcher added concurrently is
        // therefore either in this copy or turned away by AddEndWatcher, and cannot be stored
        // after the list was emptied.
        m_ended = true;
        for (std::size_t i = 0; i < m_endWatchers.size(); ++i)
            watchers.push_back(SmartPtr<MessageHandler>(m_endWatchers.at(i)));
        m_endWatchers.clear();
    }
    // Called with the lock released, so watchers can call back into this apartment or take other
    // locks. The copied references keep them alive meanwhile, even if they remove themselves.
    for (std::size_t i = 0; i < watchers.size(); ++i) watchers.at(i)->OnApartmentEnded();
    // Dropped before the lock is taken again, so a handler whose last reference this was is
    // destroyed outside it.
    watchers.clear();
    AutoLock hold(ThisLock());
    m_handlers.clear();
}

void Apartment::AddEndWatcher(MessageHandler *handler) {
    AutoLock hold(ThisLock());
    // After the end, a late watcher is neither stored nor called; the caller gets no sign of it.
    if (!m_ended) m_endWatchers.insert(handler);
}

void Apartment::RemoveEndWatcher(MessageHandler *handler) {
    AutoLock hold(ThisLock());
    m_endWatchers.erase(handler);
}

void Apartment::RunNoCleanup() {
    // The mode picks the loop on entry. RunAsync does not read it again, so a later SetRealtime
    // changes the priority but not a RunAsync already under way.
    if (GetRealtime())
        RunRealtime();
    else
        RunAsync();
}

void Apartment::RunAsync() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    bool quit = false;
    for (;;) {
        RunTimers();
        Object *message;
        if (!m_timers.empty()) {
            TimeSpan wait = m_timers.front().GetTimeUntilExpiration();
            // The timer came due after RunTimers looked, so it is run before waiting for a
            // message.
            if (wait.IsZero()) continue;
            message = m_queue->Dequeue(wait);
        } else {
            message = m_queue->Dequeue(s_maxWait);
        }
        // No message means the wait ran out, usually because a timer is now due; the next round
        // runs it.
        if (!message) continue;
        ProcessSingleMessage(message, quit);
        if (quit) {
            // Local data goes before the queue is cleared, so messages posted by the destructors
            // of these objects are dropped with the rest.
            ClearLocalData();
            m_queue->Clear();
            return;
        }
    }
}

// Processes messages until quit is set or a wait ends empty. The limit applies to each wait, not
// to the whole call, because every processed message starts a new one.
void Apartment::RunMessages(bool &quit, const TimeSpan &maxWait) {
    while (!quit) {
        RunTimers();
        TimeSpan wait = maxWait;
        if (!m_timers.empty()) {
            TimeSpan untilTimer = m_timers.front().GetTimeUntilExpiration();
            if (untilTimer.IsZero()) continue;
            if (untilTimer < wait) wait = untilTimer;
        }
        Object *message = m_queue->Dequeue(wait);
        // Also taken when a timer shortened the wait: with a limit of 100 ms and a timer due in 30
        // ms, the call returns after about 30 ms and that timer runs on the next call.
        if (!message) return;
        ProcessSingleMessage(message, quit);
    }
}

void Apartment::ProcessSingleMessage(Object *object, bool &quit) {
    // Owns the message from here on, so each return below frees it, including the one for an
    // object of another type.
    AutoPtr<Object> owned(object);
    MessageQueueMessage *message = dynamic_cast<MessageQueueMessage *>(object);
    if (!message) return;
    uint32_t type = message->GetType();
    switch (type) {
    case MessageTypeCreate: {
        AutoPtr<Object> data = message->TakeData();
        CreateMessage *create = dynamic_cast<CreateMessage *>(data.Get());
        if (create && create->GetRemoteMethod()) create->GetRemoteMethod()->Execute(*create);
        return;
    }
    case MessageTypePowerOn:
    case MessageTypePowerOff: {
        if (GetLogMask() & LogWarning)
            HN_LOG_WARNING("Power State Changed: " << ArgList(HN_NAMED_ARG("this", static_cast<const void *>(this)),
                                                              HN_NAMED_ARG("message->GetType()", type)));
        // The reference keeps the apartment alive while the event's handlers run, even if one of
        // them releases it.
        SmartPtr<Apartment> self(this);
        m_eventPowerStateChanged.RaiseEvent(
            self, type == MessageTypePowerOn ? PowerStateChangePoweredOn : PowerStateChangeSleep);
        return;
    }
    case MessageTypeDeviceAdded: {
        SmartPtr<Apartment> self(this);
        m_eventDeviceAdded.RaiseEvent(self, SmartPtr<EmptyEventArgs>());
        return;
    }
    case MessageTypeDeviceRemoved: {
        SmartPtr<Apartment> self(this);
        m_eventDeviceRemoved.RaiseEvent(self, SmartPtr<EmptyEventArgs>());
        return;
    }
    case MessageTypeInvokeLater: {
        if (IDelegateNoArgs *delegate = dynamic_cast<IDelegateNoArgs *>(message->GetData().Get())) delegate->Execute();
        return;
    }
    case MessageTypeQuit:
        quit = true;
        return;
    default:
        break;
    }
    // Types not consumed above are meant for a handler. Without a valid id there is nobody to look
    // up, and the message is dropped.
    if (!message->GetId().IsValid()) return;
    // Holding a reference lets the handler unregister itself while it handles the message.
    SmartPtr<MessageHandler> handler = GetHandler(message->GetId());
    Object *data = message->GetData().Get();
    if (handler.IsNull()) {
        // Dropped without a report; a payload that asked to hear of it (a
        // call whose caller waits for its return) is told.
        if (IUndeliveredNotice *notice = dynamic_cast<IUndeliveredNotice *>(data)) notice->OnUndelivered(type);
        return;
    }
    NoPayload none;
    handler->OnHandleMessage(type, data ? *data : static_cast<Object &>(none));
}

// ------------------------------------------------------------ running guard

Apartment::SetRunningApartment::SetRunningApartment(const ApartmentId &id)
    : m_saved(MessageRouter::Get()->GetCurrentApartmentId()) {
    MessageRouter::Get()->SetRunningApartment(id);
}

Apartment::SetRunningApartment::~SetRunningApartment() { MessageRouter::Get()->SetRunningApartment(m_saved); }

}  // namespace HalynSystem
