// ctest-labels: tsan
#include "halyn.system/MessageRouter.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apartment_test_support.h"
#include "support/Wait.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// What the handlers saw, shared with the test thread.
struct Results {
    // Called on the apartments' threads; the mutex puts their entries into one order.
    void Add(const std::string &who, int value) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_log.emplace_back(who, value);
        // Notified while the lock is held, so a waiter satisfied by this entry cannot return and
        // let the object go before notify_all is done.
        m_changed.notify_all();
    }
    // True as soon as at least count entries are there, even if they came before the call. False
    // after 20 s, so a lost message fails the test instead of hanging it.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_log.size() >= count; });
    }
    // Returns a copy, which the caller can read without the lock while handlers go on adding.
    std::vector<std::pair<std::string, int>> Log() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_log;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, int>> m_log;
};

// Has the apartment build a recording handler under a new id; the handler is
// kept in the apartment's local data, so it goes with the apartment's loop.
MessageHandlerId CreateRecorder(const ApartmentId &apartment, std::function<void(int)> onMessage) {
    // The delegate keeps its own copy of onMessage, because CreateObject can return the id before
    // the apartment's thread has run the creation.
    FunctionCreateDelegate creator([onMessage](const CreateMessage &m) {
        SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
        handler->m_onMessage = onMessage;
        SmartPtr<MessageRouter> router = MessageRouter::Get();
        // Given no apartment id, this registers the handler with the calling thread's apartment,
        // which is the target one here.
        router->RegisterHandler(m.GetRemoteObjectId(), handler.Get());
        // The key is the handler's id, so several recorders in one apartment do not replace each
        // other.
        router->GetCurrentApartment()->SetLocalData("test", std::to_string(m.GetRemoteObjectId().GetValue()).c_str(),
                                                    handler);
    });
    return MessageRouter::Get()->CreateObject(apartment, creator);
}

// Only queues the message. The result tells whether the id could be routed to, not whether the
// handler has run.
bool Route(const MessageHandlerId &id, int value) {
    AutoPtr<Object> payload = IntPayload(value);
    return MessageRouter::Get()->RouteMessageToHandler(id, MessageTypeOneWay, payload);
}

// Runs f on the apartment's thread and waits for it.
void RunOn(const ApartmentId &apartment, std::function<void()> f) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    SmartPtr<Apartment> target = MessageRouter::Get()->GetApartment(apartment);
    ASSERT_FALSE(target.IsNull());
    // The flag is set after f has returned. It is set and notified under the lock because m, cv
    // and done are on the waiter's stack, and the waiter must not leave before notify_all is done.
    target->InvokeLater(FunctionDelegate([&] {
                            f();
                            std::lock_guard<std::mutex> hold(m);
                            done = true;
                            cv.notify_all();
                        }),
                        TimeSpan());
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [&] { return done; }));
}

// The thread's id in digits, not the name it was started with.
std::string ThreadName() { return std::to_string(Thread::GetCurrentThreadId().GetValue()); }

std::atomic<int> g_threadExits(0);
struct ExitCounter {
    ~ExitCounter() { ++g_threadExits; }
};
// Counts ended threads through its destructor, which runs as the thread exits. Only threads that
// have used the variable are counted, so the tests take its address once on each thread they want
// to see.
thread_local ExitCounter t_exitCounter;

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override { m_router = MessageRouter::Get(); }
    void TearDown() override {
        // The fixture drops its own reference before the shared instance is destroyed; the next
        // test's SetUp asks for the router anew.
        m_router = nullptr;
        MessageRouter::DestroyInstance();
    }
    // The false asks for an apartment that is not real-time.
    ApartmentId Start(const char *name) { return m_router->CreateStaApartmentThreadNamed(name, false, 0, -1); }

    SmartPtr<MessageRouter> m_router;
};

TEST_F(RouterTest, TwoRouterMadeApartmentsExchangeMessages) {
    ApartmentId a = Start("ping"), b = Start("pong");
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    Results results;
    // The handlers read each other's ids on their own threads. Both ids are stored before the
    // first message is sent, so no handler sees the initial 0.
    std::atomic<uint32_t> idA(0), idB(0);
    const int kLast = 20;
    MessageHandlerId ha = CreateRecorder(a, [&](int v) {
        results.Add("a" + ThreadName(), v);
        // Each handler answers v with v + 1 until 20 is reached: a gets the even values and b the
        // odd ones, 21 messages in all.
        if (v < kLast) {
            EXPECT_TRUE(Route(MessageHandlerId(idB.load()), v + 1));
        }
    });
    MessageHandlerId hb = CreateRecorder(b, [&](int v) {
        results.Add("b" + ThreadName(), v);
        if (v < kLast) {
            EXPECT_TRUE(Route(MessageHandlerId(idA.load()), v + 1));
        }
    });
    ASSERT_TRUE(ha.IsValid());
    idA = ha.GetValue();
    idB = hb.GetValue();
    // Routed at once, queued behind the create messages.
    ASSERT_TRUE(Route(ha, 0));
    ASSERT_TRUE(results.WaitFor(kLast + 1));
    std::vector<std::pair<std::string, int>> log = results.Log();
    for (int i = 0; i <= kLast; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, log[i].second);
        EXPECT_EQ(log[i % 2].first, log[i].first);  // always the same two threads, in turn
    }
    // Dropping the leading "a" or "b" leaves the thread ids, which must differ.
    EXPECT_NE(log[0].first.substr(1), log[1].first.substr(1));
}

TEST_F(RouterTest, SameApartmentSendsTakeThePriorityLaneAndCreationIsNotOvertaken) {
    ApartmentId a = Start("lanes");
    Results results;
    MessageHandlerId h = CreateRecorder(a, [&](int v) { results.Add("h", v); });
    // Deferred calls overtake the normal lane: make sure h exists first.
    ASSERT_TRUE(Route(h, 0));
    ASSERT_TRUE(results.WaitFor(1));
    // While this function runs, the apartment's loop handles nothing else, so all the messages
    // below pile up and only the lanes decide their order.
    RunOn(a, [&] {
        // A plain thread's message waits in the normal lane...
        std::thread plain([&] { EXPECT_TRUE(Route(h, 1)); });
        // Joined first, so message 1 is surely queued before message 2 is sent.
        plain.join();
        // ...behind which the apartment's own message goes first.
        EXPECT_TRUE(Route(h, 2));
        // An object created from its own apartment exists before that
        // apartment's next message to it is handled.
        MessageHandlerId fresh = CreateRecorder(a, [&](int v) { results.Add("fresh", v); });
        EXPECT_TRUE(Route(fresh, 3));
    });
    ASSERT_TRUE(results.WaitFor(4));
    // Message 1 was queued first but comes last. The creation of "fresh" runs unseen between 2 and
    // 3; otherwise 3 would have no handler to go to.
    std::vector<std::pair<std::string, int>> expected = {{"h", 0}, {"h", 2}, {"fresh", 3}, {"h", 1}};
    EXPECT_EQ(expected, results.Log());
}

TEST_F(RouterTest, RoutingAndRegistrationFailuresAreReportedInTheirOwnWords) {
    LogCapture log;
    AutoPtr<Object> payload = IntPayload(1);
    EXPECT_FALSE(m_router->RouteMessageToHandler(MessageHandlerId(42), MessageTypeOneWay, payload));
    EXPECT_FALSE(payload.IsNull());  // stays with the caller
    // The texts are compared as they are logged, including the missing separator before
    // handlerId=42.
    EXPECT_TRUE(log.Contains("Message cannot be routed to supplied handlerIdhandlerId=42"));

    m_router->UnregisterHandler(MessageHandlerId(7));
    EXPECT_TRUE(log.Contains("attempt to unregister non existent handler - id=7"));

    // An unknown apartment gives back the invalid id, so callers can tell without reading the log.
    EXPECT_EQ(MessageHandlerId::InvalidMessageHandlerId,
              m_router->CreateObject(ApartmentId(999999), FunctionCreateDelegate([](const CreateMessage &) {})));
    EXPECT_TRUE(log.Contains("Assertion Failure - '!apartment.IsNull()'"));

    SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
    m_router->RegisterHandler(MessageHandlerId::GetNextId(), ApartmentId(999999), handler.Get());
    EXPECT_TRUE(log.Contains("Assertion Failure - 'm_apartments.find(apartmentId) != m_apartments.end()'"));
    // The refused registration must not leave an entry behind in the handler map. The leading
    // space ties the match to the start of the field's name.
    EXPECT_NE(std::string::npos, std::string(m_router->ToString().c_str()).find(" m_handlers.size()=0"));
}

TEST_F(RouterTest, ThreadsBecomeApartmentsOnceAndOnRegistration) {
    std::thread t([&] {
        LogCapture log;
        ApartmentId first = m_router->CreateStaApartment();
        // A thread that already is an apartment gets its existing id back, not a second apartment.
        EXPECT_EQ(first, m_router->CreateStaApartment());
        EXPECT_EQ(first, m_router->GetCurrentApartmentId());
        m_router->DeleteStaApartment();
        EXPECT_TRUE(m_router->GetCurrentApartment().IsNull());
        EXPECT_TRUE(m_router->GetApartment(first).IsNull());

        // Registering from a thread that is no apartment makes it one.
        SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
        MessageHandlerId id = MessageHandlerId::GetNextId();
        // The failed lookup is logged as an assertion but the call goes on, and the new apartment
        // has a new id, not the deleted one's.
        m_router->RegisterHandler(id, handler.Get());
        EXPECT_TRUE(log.Contains("Assertion Failure - 'i != m_tpartments.end()'"));
        ApartmentId made = m_router->GetCurrentApartmentId();
        EXPECT_TRUE(made.IsValid());
        EXPECT_NE(first, made);
        SmartPtr<Apartment> apartment = m_router->GetCurrentApartment();
        EXPECT_EQ(handler.Get(), apartment->FindHandler(id));

        EXPECT_TRUE(Route(id, 5));
        bool quit = false;
        // This thread has no running loop, so the routed message waits until RunMessages handles
        // it here.
        apartment->RunMessages(quit, TimeSpan::FromMilliseconds(1));
        EXPECT_EQ((std::vector<int>{5}), handler->m_values);
        m_router->UnregisterHandler(id);
        // Unregistering takes effect in both places: the router no longer routes to the id and the
        // apartment no longer finds the handler.
        EXPECT_FALSE(Route(id, 6));
        EXPECT_EQ(nullptr, apartment->FindHandler(id));
        m_router->DeleteStaApartment();
    });
    t.join();
    EXPECT_EQ(0, m_router->GetCurrentIntervalCount());  // no real-time apartment
}

TEST_F(RouterTest, AFailedThreadStartLeavesNothingRegistered) {
    // Stands in for the thread start and returns a null thread. A lambda without captures is
    // needed, since it is passed as a plain function pointer.
    MessageRouter::SetThreadStarterForTesting(
        [](void (*)(Object *), Object *, const char *, unsigned long, int) { return SmartPtr<Thread>(); });
    LogCapture log;
    ApartmentId id = Start("refused");
    // Set through a static function and so not tied to this test's router; it is reset before the
    // checks so that later starts get real threads again.
    MessageRouter::SetThreadStarterForTesting(nullptr);
    EXPECT_FALSE(id.IsValid());
    // The apartment must not stay in the map without a thread to run its loop.
    EXPECT_NE(std::string::npos, std::string(m_router->ToString().c_str()).find(" m_apartments.size()=0"));
    EXPECT_EQ(MessageHandlerId::InvalidMessageHandlerId,
              m_router->CreateObject(id, FunctionCreateDelegate([](const CreateMessage &) {})));
    EXPECT_TRUE(log.Contains("Failed to start apartment thread name=refused"));
}

TEST_F(RouterTest, BroadcastsReachEveryApartmentRegisteredUnderAThread) {
    ApartmentId a = Start("power-a"), b = Start("power-b");
    Results results;
    class Listener : public SharedStaObject {
    public:
        explicit Listener(Results *r) : m_results(r) {}
        void OnPowerStateChanged(const Apartment::EventPowerStateChanged::args_t &args) {
            m_results->Add("power" + ThreadName(), int(args.GetArgs()));
        }
        void OnDeviceAdded(const Apartment::EventDeviceAdded::args_t &) { m_results->Add("device" + ThreadName(), 9); }
        Results *m_results;
    };
    // RunOn returns only after the listeners are added, so both apartments are listening before
    // the first broadcast.
    for (ApartmentId id : {a, b})
        RunOn(id, [&] {
            SmartPtr<Listener> l = SmartPtr<Listener>::FromNew(new Listener(&results));
            SmartPtr<Apartment> self = m_router->GetCurrentApartment();
            self->_EventPowerStateChanged().AddEventListener(&Listener::OnPowerStateChanged, l.Get());
            self->_EventDeviceAdded().AddEventListener(&Listener::OnDeviceAdded, l.Get());
            self->SetLocalData("test", "listener", l);
        });
    m_router->SetPowerState(PowerStateGoingToSleep);
    m_router->SetPowerState(PowerStatePoweredOn);
    m_router->DeviceAdded();
    // Two apartments times three broadcasts.
    ASSERT_TRUE(results.WaitFor(6));
    // The order between the two threads is open, so entries are grouped by kind and thread. Within
    // one thread the two power states must arrive in the order they were sent, 0 and then 1.
    std::map<std::string, std::vector<int>> perThread;
    for (const auto &entry : results.Log()) perThread[entry.first].push_back(entry.second);
    ASSERT_EQ(4u, perThread.size());  // power and device on two threads
    for (const auto &entry : perThread) {
        SCOPED_TRACE(entry.first);
        // True only if the key starts with "power"; the other keys are the device ones.
        if (entry.first.rfind("power", 0) == 0)
            EXPECT_EQ((std::vector<int>{0, 1}), entry.second);
        else
            EXPECT_EQ((std::vector<int>{9}), entry.second);
    }
}

// A monitor whose thread keeps broadcasting until it is stopped, and once
// more after: a stop made under the router lock would never be joined.
class BusyPowerMonitor : public IPowerMonitor {
public:
    SmartPtr<Thread> Start() override {
        ++m_starts;
        // Cleared before the thread is created; after an earlier stop, a new thread would
        // otherwise end at once.
        m_stop = false;
        return Thread::Create(&BusyPowerMonitor::Run, nullptr, "Halyn Power Manager", 0, -1);
    }
    void Stop(const SmartPtr<Thread> &thread) override {
        m_stop = true;
        // The flag is raised before the join, since the thread ends only after seeing it. A join
        // that takes longer than 60 s leaves m_joined false.
        m_joined = thread->Join(TimeSpan::FromSeconds(60));
    }
    static void Run(Object *) {
        // The thread function gets only an Object pointer, null here, so it reaches the monitor
        // through s_self, which has to be set before Start.
        while (!s_self->m_stop) {
            MessageRouter::Get()->SetPowerState(PowerStatePoweredOn);
            ++s_self->m_notices;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Calls into the router after the stop flag is seen, so the thread needs the router at
        // least once while Stop is waiting for it.
        MessageRouter::Get()->DeviceAdded();
    }

    static BusyPowerMonitor *s_self;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_starts{0};
    std::atomic<int> m_notices{0};
    bool m_joined = false;
};
BusyPowerMonitor *BusyPowerMonitor::s_self = nullptr;

TEST_F(RouterTest, PowerMonitoringStartsOnceAndStopsWithoutTheRouterLock) {
    BusyPowerMonitor monitor;
    BusyPowerMonitor::s_self = &monitor;
    MessageRouter::SetPowerMonitor(&monitor);
    Start("listener");
    m_router->SetPowerMonitoringEnabled(true);
    // Enabling twice must not start a second thread.
    m_router->SetPowerMonitoringEnabled(true);
    EXPECT_EQ(1, monitor.m_starts.load());
    while (monitor.m_notices.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_router->SetPowerMonitoringEnabled(false);
    EXPECT_TRUE(monitor.m_joined);

    m_router->SetPowerMonitoringEnabled(true);
    EXPECT_EQ(2, monitor.m_starts.load());
    while (monitor.m_notices.load() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reset, so that the true expected below can only come from the stop made by QuitAll.
    monitor.m_joined = false;
    m_router->QuitAll();  // stops it too
    EXPECT_TRUE(monitor.m_joined);
    m_router->WaitAll();
    // The monitor is a local of this test, so the router must not keep a pointer to it.
    MessageRouter::SetPowerMonitor(nullptr);
}

TEST_F(RouterTest, QuitAllAndWaitAllJoinEveryApartmentThread) {
    // The counter is shared by the whole program, so each test that reads it starts it from zero.
    g_threadExits = 0;
    ApartmentId ids[3] = {Start("w1"), Start("w2"), Start("w3")};
    for (ApartmentId id : ids) RunOn(id, [] { (void)&t_exitCounter; });

    // WaitAll from one apartment thread joins the others, never itself.
    int exitsSeenByFirst = -1;
    // Fetched before WaitAll, which clears the registries; the id could not be looked up
    // afterwards.
    SmartPtr<Apartment> first = m_router->GetApartment(ids[0]);
    RunOn(ids[0], [&] {
        MessageRouter::Get()->WaitAll();
        exitsSeenByFirst = g_threadExits.load();
    });
    // w2 and w3 are quit and joined by WaitAll. Thread-local destructors run before a join
    // returns, so the count is exact at this point. The calling thread is not in it.
    EXPECT_EQ(2, exitsSeenByFirst);
    // Its registries are cleared now; the first apartment still runs. Once its
    // thread has ended, the next WaitAll joins it. (A WaitAll that starts
    // while it is still quitting no longer knows of it.)
    first->Quit();
    for (int waited = 0; g_threadExits.load() < 3 && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(3, g_threadExits.load());

    // An application thread's apartment is quit by QuitAll, not by WaitAll.
    std::atomic<bool> appRunning(false);
    SmartPtr<Apartment> app;
    std::thread appThread([&] {
        m_router->CreateStaApartment();
        app = m_router->GetCurrentApartment();
        // Set after app is assigned; the test thread reads app only once it has seen the flag.
        appRunning = true;
        app->Run();
        m_router->DeleteStaApartment();
    });
    while (!appRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ApartmentId late = Start("late");
    RunOn(late, [] { (void)&t_exitCounter; });
    EXPECT_FALSE(app->GetQuitPending());
    m_router->QuitAll();
    m_router->WaitAll();
    appThread.join();
    // The three first threads and "late". The application thread never used t_exitCounter and is
    // not counted.
    EXPECT_EQ(4, g_threadExits.load());
    EXPECT_NE(std::string::npos, std::string(m_router->ToString().c_str()).find(" m_apartments.size()=0"));
}

TEST_F(RouterTest, TerminateApartmentQuitsAndJoinsOne) {
    g_threadExits = 0;
    ApartmentId a = Start("t1"), b = Start("t2");
    RunOn(a, [] { (void)&t_exitCounter; });
    RunOn(b, [] { (void)&t_exitCounter; });
    // Returns once the thread has ended, so its exit is already counted on the next line, while b
    // goes on running.
    m_router->TerminateApartment(a, TimeSpan::FromSeconds(30));
    EXPECT_EQ(1, g_threadExits.load());
    EXPECT_FALSE(m_router->GetApartment(b)->GetQuitPending());
    // A joined thread's id is often given to the next thread; that thread
    // must not find the ended apartment as its own.
    std::thread next([&] { EXPECT_TRUE(m_router->GetCurrentApartment().IsNull()); });
    next.join();
    m_router->TerminateApartment(ApartmentId(987654), TimeSpan::FromSeconds(1));  // unknown: nothing
}

// Several producers route to handlers spread over several apartments while
// the apartments also talk to each other; every message arrives once.
TEST_F(RouterTest, StressManyProducersAndApartments) {
    const int kApartments = 4, kProducers = 4, kEach = 400;
    std::vector<ApartmentId> apartments;
    for (int i = 0; i < kApartments; ++i) apartments.push_back(Start("stress"));
    std::atomic<int> received(0), forwarded(0);
    // Given its full size up front, so the elements stay in place while the handlers refer to
    // them.
    std::vector<MessageHandlerId> handlers(kApartments);
    std::atomic<bool> ready(false);
    for (int i = 0; i < kApartments; ++i)
        handlers[i] = CreateRecorder(apartments[i], [&, i](int v) {
            ++received;
            // Every tenth message is passed on to the next apartment once.
            if (v >= 0 && v % 10 == 0 && ready) {
                ++forwarded;
                // The forwarded value is -1, which fails the v >= 0 test, so no message is passed
                // on twice.
                Route(handlers[(i + 1) % kApartments], -1);
            }
        });
    // Raised once every id is in the vector and before any producer starts, so a handler that
    // forwards finds its neighbour's id filled in.
    ready = true;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            // Each producer starts at a different handler and then goes round, so all four are
            // under load from all producers.
            for (int n = 0; n < kEach; ++n) EXPECT_TRUE(Route(handlers[(p + n) % kApartments], n));
        });
    for (std::thread &t : producers) t.join();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.load() < kProducers * kEach + forwarded.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m_router->QuitAll();
    m_router->WaitAll();
    // The values 0 to 399 hold 40 multiples of ten, which makes 160 for four producers. With the
    // 1600 direct messages, 1760 must be received.
    EXPECT_EQ(kProducers * kEach / 10, forwarded.load());
    EXPECT_EQ(kProducers * kEach + forwarded.load(), received.load());
}

}  // namespace

namespace {

int ThreadsNamed(const std::string &name) {
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    // -1 matches neither the 1 nor the 0 the test waits for, so a system without this directory
    // fails the test instead of passing it.
    if (!tasks) return -1;
    while (dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        // A thread can end between the directory read and the open; its name then cannot be read
        // and it is not counted.
        if (std::getline(comm, line) && line == name) ++count;
    }
    closedir(tasks);
    return count;
}

}  // namespace

// This program names no power-manager code: the router must bring its own
// monitor along, not rely on one installed when the library loads.
TEST_F(RouterTest, PowerMonitoringRunsTheSystemMonitorInAStaticProgram) {
    m_router->SetPowerMonitoringEnabled(true);
    // Linux keeps only 15 characters of a thread's name, so "Halyn Power Manager" shows up as
    // "Halyn Power Man". The check is repeated because the name need not be set yet when the call
    // returns.
    EXPECT_TRUE(HalynTest::WaitUntil([] { return ThreadsNamed("Halyn Power Man") == 1; }, 5000));
    m_router->SetPowerMonitoringEnabled(false);
    // Polled as well, since the entry of an ended thread can stay listed for a moment.
    EXPECT_TRUE(HalynTest::WaitUntil([] { return ThreadsNamed("Halyn Power Man") == 0; }, 5000));
}
