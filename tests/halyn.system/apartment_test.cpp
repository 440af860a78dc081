// ctest-labels: tsan
#include "halyn.system/Apartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "apartment_test_support.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Gives each test a new apartment whose loop is not running yet. A test can fill the queue first
// and then start the loop on its own thread, or call Run, RunTimers or RunMessages directly on the
// test thread.
class ApartmentTest : public ::testing::Test {
protected:
    void SetUp() override { m_apartment = Apartment::Create(ApartmentId::GetNext(), false, false); }
    // A test that started the loop and returned early leaves a joinable thread, and destroying one
    // ends the process, so the loop is told to quit and joined here. The apartment is released
    // last because the thread works on it until the join.
    void TearDown() override {
        if (m_loop.joinable()) {
            m_apartment->Quit();
            m_loop.join();
        }
        m_apartment = nullptr;
    }

    void StartLoop() {
        m_loop = std::thread([this] { m_apartment->Run(); });
    }
    // Waits until Run returns, so something must have called Quit or must still do so from the
    // loop. Afterwards the thread is no longer joinable and TearDown leaves it alone.
    void JoinLoop() { m_loop.join(); }

    void Post(const MessageHandlerId &id, int value, bool priority) {
        AutoPtr<Object> payload = IntPayload(value);
        m_apartment->QueueMessage(id, MessageTypeOneWay, payload, priority);
    }

    SmartPtr<Apartment> m_apartment;
    std::thread m_loop;
};

// Three normal messages are waiting when another thread defers a call with no delay. The call must
// still run first, which gives 0, 1, 2, 3.
TEST_F(ApartmentTest, DeferredCallsFromAnotherThreadOvertakeQueuedNormalMessages) {
    SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
    MessageHandlerId id = MessageHandlerId::GetNextId();
    m_apartment->RegisterHandler(id, handler.Get());
    for (int i = 1; i <= 3; ++i) Post(id, i, false);
    std::thread other(
        [&] { m_apartment->InvokeLater(FunctionDelegate([&] { handler->m_values.push_back(0); }), TimeSpan()); });
    // Joining before the loop starts fixes the order of queueing: the deferred call is certain to
    // come after all three messages, so running first means it overtook them.
    other.join();
    // Quitting drops normal messages that are still queued, so the handler quits only when it gets
    // the last one, 3.
    handler->m_onMessage = [this](int value) {
        if (value == 3) m_apartment->Quit();
    };
    StartLoop();
    JoinLoop();
    // Reading the vector without the handler's mutex is fine here because the loop thread has been
    // joined.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), handler->m_values);
    m_apartment->UnregisterHandler(id);
}

TEST_F(ApartmentTest, QuitRunsEarlierPriorityMessagesAndDropsEveryNormalOne) {
    std::atomic<int> destroyed(0);
    SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
    MessageHandlerId id = MessageHandlerId::GetNextId();
    m_apartment->RegisterHandler(id, handler.Get());
    // The loop is held in its first message while the rest is queued.
    std::atomic<bool> release(false), inFirst(false);
    // Only message 0 holds the loop. The flag tells the test that the loop is inside the handler,
    // so whatever is posted next must wait in the queue until release is set.
    handler->m_onMessage = [&](int value) {
        if (value != 0) return;
        inFirst = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Post(id, 0, true);
    StartLoop();
    while (!inFirst) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // These payloads count their destruction, so the test can tell a message that was freed from
    // one that was merely left behind. Had one been delivered, the handler would have recorded -1,
    // as the payload is no integer box.
    for (int i = 10; i < 15; ++i) {
        AutoPtr<Object> payload(new FunctionDelegate([] {}, &destroyed));
        m_apartment->QueueMessage(id, MessageTypeOneWay, payload, false);
    }
    // The place relative to Quit decides: message 1 is queued before it and runs, message 2 comes
    // after it and does not, although both have priority.
    Post(id, 1, true);
    m_apartment->Quit();
    EXPECT_TRUE(m_apartment->GetQuitPending());
    Post(id, 2, true);  // after the quit: never runs
    release = true;
    JoinLoop();
    EXPECT_EQ((std::vector<int>{0, 1}), handler->m_values);
    // One for each of the five normal messages, 10 to 14: all were freed without reaching the
    // handler.
    EXPECT_EQ(5, destroyed.load());
}

TEST_F(ApartmentTest, TimersRunOnceByExpiryThenIdAndCancelledOnesNever) {
    std::vector<int> order;
    // The two expiries lie about 30 and 20 milliseconds ahead. Timers 2 and 4 share the earlier
    // and 1 and 3 the later, so sorting by expiry and then by id gives 2, 4, 1, 3, which is not
    // the order of starting.
    DateTime base = DateTime::GetTickCount() + TimeSpan::FromMilliseconds(30);
    DateTime earlier = base;
    earlier -= TimeSpan::FromMilliseconds(10);
    // Equal expiries in pairs, started in an order that differs from both.
    m_apartment->StartTimerAt(FunctionDelegate([&] { order.push_back(1); }), base);
    m_apartment->StartTimerAt(FunctionDelegate([&] { order.push_back(2); }), earlier);
    m_apartment->StartTimerAt(FunctionDelegate([&] { order.push_back(3); }), base);
    m_apartment->StartTimerAt(FunctionDelegate([&] { order.push_back(4); }), earlier);
    // With no delay this timer would be the first to run, so a cancel that failed would show as 99
    // at the front.
    uint32_t cancelled = m_apartment->StartTimer(FunctionDelegate([&] { order.push_back(99); }), TimeSpan());
    m_apartment->CancelTimer(cancelled);
    m_apartment->CancelTimer(uint32_t(123456));  // unknown: nothing

    // Read before the call is deferred, so the measured time includes the whole delay and cannot
    // come out short because of the set-up.
    auto start = std::chrono::steady_clock::now();
    uint64_t ran50 = 0;
    m_apartment->InvokeLater(
        FunctionDelegate([&] {
            order.push_back(50);
            ran50 =
                uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count());
        }),
        TimeSpan::FromMilliseconds(50));
    // Quits well after the last expected call at 50 milliseconds, so that ending the loop does not
    // cut off a timer under test.
    m_apartment->StartTimer(FunctionDelegate([&] { m_apartment->Quit(); }), TimeSpan::FromMilliseconds(80));
    StartLoop();
    JoinLoop();
    EXPECT_EQ((std::vector<int>{2, 4, 1, 3, 50}), order);
    // Only a lower bound is checked: a busy machine may run the call late, but it must not run
    // early.
    EXPECT_GE(ran50, 50u);
}

TEST_F(ApartmentTest, ATimerMayCancelItselfOrStartAnotherThatRunsInTheSamePass) {
    std::vector<int> order;
    std::atomic<int> destroyed(0);
    // Declared before the timer starts because the delegate captures it by reference. It is read
    // when the timer runs, by which time StartTimer has returned the id.
    uint32_t self = 0;
    self = m_apartment->StartTimer(FunctionDelegate(
                                       [&] {
                                           order.push_back(1);
                                           m_apartment->CancelTimer(self);  // already out of the set
                                           // The new timer is due at once, yet it waits for the
                                           // running delegate to return; hence 1, 3, 2 and not 1,
                                           // 2, 3.
                                           m_apartment->StartTimer(FunctionDelegate([&] { order.push_back(2); }),
                                                                   TimeSpan());
                                           order.push_back(3);
                                       },
                                       &destroyed),
                                   TimeSpan());
    // Due only in a minute, so it must survive the pass below and is the one timer counted as
    // pending afterwards.
    m_apartment->StartTimer(FunctionDelegate([&] { order.push_back(9); }), TimeSpan::FromSeconds(60));
    // The delegate given to StartTimer is a temporary that ends with that statement and may
    // already have been counted, so the check compares with this number instead of zero.
    int before = destroyed.load();
    m_apartment->RunTimers();
    EXPECT_EQ((std::vector<int>{1, 3, 2}), order);
    EXPECT_GT(destroyed.load(), before);  // the due timer's delegate is gone after its run
    EXPECT_EQ(1u, m_apartment->GetPendingTimerCount());

    // The loop's clean-up drops the pending timer without running it.
    m_apartment->Quit();
    // Quit is already pending, so Run returns on the test thread after its clean-up. The order
    // must stay as it was, without a 9.
    m_apartment->Run();
    EXPECT_EQ(0u, m_apartment->GetPendingTimerCount());
    EXPECT_EQ((std::vector<int>{1, 3, 2}), order);
}

// Registering a taken id leaves the first handler in place and logs an assertion; removing an
// unknown id logs one too. Both carry on afterwards. The expected texts quote the asserted
// expressions, so rewording those conditions in the apartment means changing this test.
TEST_F(ApartmentTest, HandlerRegistryReportsDuplicatesAndUnknownIds) {
    LogCapture log;
    SmartPtr<RecordingHandler> first = RecordingHandler::Create(), second = RecordingHandler::Create();
    MessageHandlerId id = MessageHandlerId::GetNextId();
    m_apartment->RegisterHandler(id, first.Get());
    m_apartment->RegisterHandler(id, second.Get());
    EXPECT_EQ(first.Get(), m_apartment->FindHandler(id));
    EXPECT_TRUE(log.Contains("Assertion Failure - 'm_handlers.find(id) == m_handlers.end()'"));
    m_apartment->UnregisterHandler(id);
    EXPECT_TRUE(m_apartment->GetHandler(id).IsNull());
    m_apartment->UnregisterHandler(id);
    EXPECT_TRUE(log.Contains("Assertion Failure - 'i != m_handlers.end()'"));
}

// A payload that hears it was not delivered.
class Undelivered : public Object, public IUndeliveredNotice {
    // Writes to a vector owned by the test, which must outlive the message, since the notice may
    // come whenever the queue drops it.
    HALYN_CLASS_NAME(Undelivered, Object)

    explicit Undelivered(std::vector<uint32_t> *told) : m_told(told) {}
    void OnUndelivered(uint32_t type) override { m_told->push_back(type); }
    std::vector<uint32_t> *m_told;
};

TEST_F(ApartmentTest, MessagesForUnknownHandlersAreDroppedAndTheirPayloadToldOnce) {
    std::vector<uint32_t> told;
    std::atomic<int> destroyed(0);
    SmartPtr<RecordingHandler> handler = RecordingHandler::Create();
    MessageHandlerId known = MessageHandlerId::GetNextId();
    m_apartment->RegisterHandler(known, handler.Get());
    AutoPtr<Object> call(new Undelivered(&told));
    // This id was just drawn and has no handler, so the payload must hear of it exactly once, with
    // the type it was queued under.
    m_apartment->QueueMessage(MessageHandlerId::GetNextId(), MessageTypeCall, call, false);
    AutoPtr<Object> other(new FunctionDelegate([] {}, &destroyed));
    // This payload does not implement the notice and is simply destroyed, once, with the message.
    m_apartment->QueueMessage(MessageHandlerId(), 77, other, false);  // unknown type, id 0
    // A message for a known handler comes last to show that dropping the two before it does not
    // stop the queue.
    Post(known, 5, false);
    bool quit = false;
    m_apartment->RunMessages(quit, TimeSpan::FromMilliseconds(1));
    EXPECT_EQ((std::vector<uint32_t>{MessageTypeCall}), told);
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ((std::vector<int>{5}), handler->m_values);
    // No one called Quit, so working through the messages must not set the flag.
    EXPECT_FALSE(quit);
    m_apartment->UnregisterHandler(known);
}

class EventRecorder : public SharedStaObject {
    HALYN_CLASS_NAME(EventRecorder, SharedStaObject)

    void OnPowerStateChanged(const Apartment::EventPowerStateChanged::args_t &args) {
        m_events.push_back("power:" + std::to_string(int(args.GetArgs())));
        // A plain pointer kept for comparison only; it does not hold the apartment.
        m_sender = args.GetSender().Get();
    }
    void OnDeviceAdded(const Apartment::EventDeviceAdded::args_t &) { m_events.push_back("added"); }
    void OnDeviceRemoved(const Apartment::EventDeviceRemoved::args_t &) { m_events.push_back("removed"); }

    std::vector<std::string> m_events;
    Apartment *m_sender = nullptr;
};

// The events are checked after RunMessages has worked the queue on this thread. They must arrive
// in the order of the calls, and the numbers in "power:0" and "power:1" are the enum values of
// going to sleep and powered on, so renumbering the enum breaks the check.
TEST_F(ApartmentTest, PowerAndDeviceMessagesRaiseTheApartmentsEvents) {
    LogCapture log;
    SmartPtr<EventRecorder> recorder = SmartPtr<EventRecorder>::FromNew(new EventRecorder);
    m_apartment->_EventPowerStateChanged().AddEventListener(&EventRecorder::OnPowerStateChanged, recorder.Get());
    m_apartment->_EventDeviceAdded().AddEventListener(&EventRecorder::OnDeviceAdded, recorder.Get());
    m_apartment->_EventDeviceRemoved().AddEventListener(&EventRecorder::OnDeviceRemoved, recorder.Get());
    m_apartment->SetPowerState(PowerStateGoingToSleep);
    m_apartment->SetPowerState(PowerStatePoweredOn);
    m_apartment->DeviceAdded();
    m_apartment->DeviceRemoved();
    bool quit = false;
    m_apartment->RunMessages(quit, TimeSpan::FromMilliseconds(1));
    EXPECT_EQ((std::vector<std::string>{"power:0", "power:1", "added", "removed"}), recorder->m_events);
    EXPECT_EQ(m_apartment.Get(), recorder->m_sender);
    EXPECT_TRUE(log.Contains(",message->GetType()=7"));
    EXPECT_TRUE(log.Contains("Power State Changed: this=0x"));
    m_apartment->_EventPowerStateChanged().RemoveEventListener(&EventRecorder::OnPowerStateChanged, recorder.Get());
}

// Both names together make the key: "x" and "y" under "broker" are separate entries, and "x" under
// "other" finds nothing.
TEST_F(ApartmentTest, LocalDataIsReplacedByKeyAndClearedWhenTheLoopEnds) {
    SmartPtr<SharedStaObject> a = RecordingHandler::Create(), b = RecordingHandler::Create();
    m_apartment->SetLocalData("broker", "x", a);
    m_apartment->SetLocalData("broker", "y", b);
    m_apartment->SetLocalData("broker", "x", b);
    EXPECT_EQ(b.Get(), m_apartment->GetLocalData("broker", "x").Get());
    EXPECT_TRUE(m_apartment->GetLocalData("other", "x").IsNull());
    // Replacing the entry for "x" must release the old object, which leaves the test's own
    // reference. Object b is then stored under both keys.
    EXPECT_EQ(1u, a->GetRefCount());
    m_apartment->Quit();
    m_apartment->Run();
    EXPECT_TRUE(m_apartment->GetLocalData("broker", "y").IsNull());
    // Both stored references to b are gone once the loop has cleaned up, even though the apartment
    // itself still exists.
    EXPECT_EQ(1u, b->GetRefCount());
}

// Both timers have the same expiry, so a sorts before b by its lower id alone. The expiry is ten
// seconds off, which leaves a second of slack for the check against nine.
TEST(TimerIdTest, CopiesCloneMovesHandOverAndOrderIsExpiryThenId) {
    std::atomic<int> destroyed(0);
    FunctionDelegate d([] {}, &destroyed);
    DateTime at = DateTime::GetTickCount() + TimeSpan::FromSeconds(10);
    TimerId a(d, at), b(d, at);
    EXPECT_LT(a.GetId(), b.GetId());
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a.HasExpired());
    EXPECT_GT(a.GetTimeUntilExpiration(), TimeSpan::FromSeconds(9));
    {
        // A copy compares equal but has a delegate of its own, so each can be freed separately.
        // The inner block destroys the copy before the count is read below.
        TimerId copy(a);
        EXPECT_EQ(a, copy);
        EXPECT_NE(a.GetDelegate(), copy.GetDelegate());
    }
    int afterCopy = destroyed.load();
    TimerId moved;
    // The source loses its delegate to the target, so it becomes invalid while the count of
    // destroyed delegates stays the same.
    CopyOrMove(moved, a);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(destroyed.load(), afterCopy);  // handed over, not cloned or freed
    moved.Clear();
    EXPECT_FALSE(moved.IsValid());
    // Exactly one more: clearing frees the delegate that came from a, and b still has its own.
    EXPECT_EQ(afterCopy + 1, destroyed.load());
}

}  // namespace
