// ctest-labels: tsan
#include "halyn.system/KeyBindingManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apartment_test_support.h"
#include "support/Apartments.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Hears the manager's events on its apartment.
class Listener : public SharedStaObject {
    HALYN_CLASS_NAME(Listener, SharedStaObject)

public:
    static SmartPtr<Listener> Create() { return SmartPtr<Listener>::FromNew(new Listener); }
    // Records "+name" when a binding fires and "-name" when it is released, so one list of strings
    // shows both the kind and the order of events.
    void OnFired(const KeyBindingManager::EventBindingFired::args_t &args) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::string(args.GetArgs()->GetFired() ? "+" : "-") + args.GetArgs()->GetName().c_str());
    }
    void OnIdle(const KeyBindingManager::EventIdle::args_t &args) {
        std::lock_guard<std::mutex> hold(lock);
        idles.push_back(args.GetArgs().GetValue());
    }
    // Swaps the list out under the lock, so each step sees only the events since the previous
    // call. Idles() below keeps its history instead.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<bool> Idles() {
        std::lock_guard<std::mutex> hold(lock);
        return idles;
    }

    // The handlers run on the apartment's thread and the test reads from its own.
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<bool> idles;
};

// Counts the monitor's reports; registered after the manager, so the
// manager's message for a report is queued before this hears it.
struct Reports {
    static void OnKeys(const InputDeviceStateChangedEvent &, void *user) { ++*static_cast<std::atomic<int> *>(user); }
};

// Drives a manager living on its own apartment with key records from a pipe. A key passes from the
// pipe to the monitor's worker, from there to the manager's apartment and on to the listener. No
// clock is set, so idle times here are real time.
class KeyBindingTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        char pattern[] = "/tmp/hn-keys-XXXXXX";
        folder = mkdtemp(pattern);
        InputSourceForTesting source;
        source.deviceFolder = folder.c_str();
        source.eventPipe = fds[0];
        InputDeviceMonitorImpl::SetSourceForTesting(source);
        a = StartApartment("Bindings");
        // Receives numbered messages on the manager's apartment. Drain() uses it to learn how far
        // that apartment has got.
        barrier = RecordingHandler::Create();
        barrierId = MessageHandlerId::GetNextId();
        MessageRouter::Get()->RegisterHandler(barrierId, a, barrier.Get());
        // The manager and listener are created, used and closed on the apartment they belong to,
        // so every call to them goes through RunOn.
        RunOn(a, [&] {
            manager = KeyBindingManager::Create();
            listener = Listener::Create();
            manager->_EventBindingFired().AddEventListener(&Listener::OnFired, listener.Get());
            manager->_EventIdle().AddEventListener(&Listener::OnIdle, listener.Get());
        });
    }
    // The order matters: the test's own callback goes first and then the manager, after which
    // nothing may keep the worker running. The pipe is closed last, when neither the worker nor
    // the apartment can use it.
    void TearDown() override {
        if (countingReports) InputDeviceMonitor::GetInstance()->UnRegisterHandler(ReportCounter());
        RunOn(a, [&] {
            manager->Close();
            manager = nullptr;
            listener = nullptr;
        });
        EXPECT_FALSE(InputDeviceMonitorImpl::GetInstance()->IsRunning());
        MessageRouter::Get()->UnregisterHandler(barrierId);
        ApartmentsFixture::TearDown();
        close(fds[0]);
        close(fds[1]);
        rmdir(folder.c_str());
    }
    InputDeviceCallBack ReportCounter() { return InputDeviceCallBack{&Reports::OnKeys, &reports}; }
    void CountReports() {
        InputDeviceMonitor::GetInstance()->RegisterHandler(ReportCounter());
        countingReports = true;
    }
    // Sends the key record alone, without a closing report; the change is notified from the record
    // itself.
    void Key(int code, int value) {
        input_event e = {};
        e.type = EV_KEY;
        e.code = uint16_t(code);
        e.value = value;
        ASSERT_EQ(ssize_t(sizeof e), write(fds[1], &e, sizeof e));
    }
    // One key change, then everything it caused on the apartment.
    std::vector<std::string> Step(int code, int value) {
        // Read before the key is sent, so a report that arrives at once is still counted as new.
        // CountReports() must have been called, or this number never grows and the wait times out.
        int before = reports;
        Key(code, value);
        EXPECT_TRUE(WaitUntil([&] { return reports > before; }));
        Drain();
        return listener->Take();
    }
    // Messages queued before this one, and the posts they made, have run.
    void Drain() {
        // Each mark is a new number, so a value left by an earlier drain can't end the wait below.
        int mark = ++marks;
        AutoPtr<Object> payload = IntPayload(mark);
        ASSERT_TRUE(MessageRouter::Get()->RouteMessageToHandler(barrierId, MessageTypeOneWay, payload));
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<int> v = barrier->Values();
            return !v.empty() && v.back() == mark;
        }));
    }

    int fds[2];
    std::string folder;
    ApartmentId a;
    SmartPtr<RecordingHandler> barrier;
    MessageHandlerId barrierId;
    SmartPtr<KeyBindingManager> manager;
    SmartPtr<Listener> listener;
    // Incremented on the monitor's worker thread and read on the test thread.
    std::atomic<int> reports{0};
    bool countingReports = false;
    int marks = 0;
};

// Bindings use the monitor's key numbering while presses use evdev codes: Keys({261, 257}) is
// satisfied by KEY_LEFTCTRL together with KEY_LEFTSHIFT.
Set<int> Keys(std::initializer_list<int> codes) {
    Set<int> set;
    for (int c : codes) set.insert(c);
    return set;
}

}  // namespace

// The rows follow one rule. On each key change, fired bindings that are no longer satisfied are
// released. Then the best satisfied binding, the largest and among equals the first by name, fires
// if it has not already. With x on A and y on S, holding A and pressing S does nothing, since x is
// still the best and has fired; letting go of A gives "-x" and then "+y".
TEST_F(KeyBindingTest, BindingsFireAndReleaseFromTheDevices) {
    struct Press {
        int code, value;
        std::vector<std::string> events;
    };
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, Set<int>>> bindings;
        std::vector<Press> presses;
    } cases[] = {
        {"a chord fires over its part, which stays fired",
         {{"A", Keys({261})}, {"B", Keys({261, 257})}},
         {{KEY_LEFTCTRL, 1, {"+A"}},
          {KEY_LEFTSHIFT, 1, {"+B"}},
          {KEY_LEFTSHIFT, 0, {"-B"}},
          {KEY_LEFTCTRL, 0, {"-A"}}}},
        {"the larger binding wins when both become satisfied at once",
         {{"A", Keys({261})}, {"B", Keys({261, 257})}},
         {{KEY_LEFTSHIFT, 1, {}},
          {KEY_LEFTCTRL, 1, {"+B"}},
          {KEY_LEFTSHIFT, 0, {"-B", "+A"}},
          {KEY_LEFTCTRL, 0, {"-A"}}}},
        {"equal sizes: the first name fires",
         {{"x", Keys({0})}, {"y", Keys({1})}},
         {{KEY_A, 1, {"+x"}}, {KEY_S, 1, {}}, {KEY_A, 0, {"-x", "+y"}}, {KEY_S, 0, {"-y"}}}},
        {"extra held keys do not matter",
         {{"m", Keys({266})}},
         {{KEY_H, 1, {}}, {BTN_RIGHT, 1, {"+m"}}, {KEY_H, 0, {}}, {BTN_RIGHT, 0, {"-m"}}}},
        {"an empty binding is always satisfied",
         {{"e", Keys({})}, {"f", Keys({0})}},
         {{KEY_A, 1, {"+f"}}, {KEY_A, 0, {"-f", "+e"}}, {KEY_B, 1, {}}, {KEY_B, 0, {}}}},
        {"several releases, then one fire last",
         {{"A", Keys({261})}, {"B", Keys({261, 257})}, {"E", Keys({257})}},
         {{KEY_LEFTCTRL, 1, {"+A"}},
          {KEY_LEFTSHIFT, 1, {"+B"}},
          {KEY_LEFTCTRL, 0, {"-A", "-B", "+E"}},
          {KEY_LEFTSHIFT, 0, {"-E"}}}},
        {"repeats change nothing",
         {{"q", Keys({0x0C})}},
         {{KEY_Q, 1, {"+q"}}, {KEY_Q, 2, {}}, {KEY_Q, 2, {}}, {KEY_Q, 0, {"-q"}}}},
    };
    CountReports();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Setting bindings raises nothing by itself; they are judged at the next key report. Each
        // row releases all its keys, so the next row starts with none held.
        RunOn(a, [&] {
            for (const auto &b : c.bindings) manager->SetKeyBinding(String(b.first), b.second);
        });
        for (const Press &p : c.presses) {
            SCOPED_TRACE(std::to_string(p.code) + "/" + std::to_string(p.value));
            // Compares order as well as content, so a release has to come before the fire caused
            // by the same key change.
            EXPECT_EQ(p.events, Step(p.code, p.value));
        }
        RunOn(a, [&] {
            for (const auto &b : c.bindings) manager->ClearKeyBinding(String(b.first));
        });
    }
}

TEST_F(KeyBindingTest, ReplacingOrClearingAFiredBindingSendsNoRelease) {
    CountReports();
    RunOn(a, [&] { manager->SetKeyBinding(String("ptt"), Keys({0x31})); });
    EXPECT_EQ(std::vector<std::string>{"+ptt"}, Step(KEY_SPACE, 1));
    // The replacement starts out as not fired even though space is still down, and the old one
    // gets no "-ptt". The next report, a mere auto-repeat, is enough to fire it.
    RunOn(a, [&] { manager->SetKeyBinding(String("ptt"), Keys({0x31})); });
    EXPECT_EQ(std::vector<std::string>{"+ptt"}, Step(KEY_SPACE, 2));  // the new binding fires on its own
    RunOn(a, [&] { manager->ClearKeyBinding(String("ptt")); });
    // Gives the manager a reason to stay registered with the monitor. The empty list below then
    // means that no release was sent, not that nobody was listening.
    RunOn(a, [&] { manager->SetKeyBinding(String("other"), Keys({0x35})); });
    EXPECT_EQ(std::vector<std::string>{}, Step(KEY_SPACE, 0));
    // Clearing a name that was never bound must be accepted.
    RunOn(a, [&] { manager->ClearKeyBinding(String("nobody")); });
}

// The manager is registered while it has a binding or a nonzero idle timeout. CountReports() is
// not used here, because its callback would keep the worker running and hide the result.
TEST_F(KeyBindingTest, RegisteredWithTheMonitorOnlyWhileNeeded) {
    InputDeviceMonitorImpl *monitor = InputDeviceMonitorImpl::GetInstance();
    RunOn(a, [&] {
        EXPECT_FALSE(manager->GetIsRegistered());
        // A zero timeout means no idle reporting. Setting it, even twice, must not register the
        // manager.
        manager->SetIdleTimeout(TimeSpan());
        manager->SetIdleTimeout(TimeSpan());
        EXPECT_FALSE(manager->GetIsRegistered());
    });
    EXPECT_FALSE(monitor->IsRunning());
    RunOn(a, [&] {
        manager->SetKeyBinding(String("k"), Keys({1}));
        EXPECT_TRUE(manager->GetIsRegistered());
    });
    EXPECT_TRUE(monitor->IsRunning());
    RunOn(a, [&] {
        manager->ClearKeyBinding(String("k"));
        EXPECT_FALSE(manager->GetIsRegistered());
        manager->SetIdleTimeout(TimeSpan::FromSeconds(60));
        EXPECT_TRUE(manager->GetIsRegistered());
        manager->SetIdleTimeout(TimeSpan());
    });
    EXPECT_FALSE(monitor->IsRunning());
}

TEST_F(KeyBindingTest, IdleIsRaisedPerPeriodWithoutKeyChanges) {
    CountReports();
    // Runs on the real clock, so the first idle event comes after about 300 ms without any input.
    RunOn(a, [&] { manager->SetIdleTimeout(TimeSpan::FromMilliseconds(300)); });
    ASSERT_TRUE(WaitUntil([&] { return listener->Idles().size() == 1; }));
    EXPECT_EQ(std::vector<bool>{true}, listener->Idles());
    // Step() returns after the apartment has been drained, so the end of idleness is already
    // recorded when the list is compared.
    Step(KEY_A, 1);
    EXPECT_EQ((std::vector<bool>{true, false}), listener->Idles());
    // The period is not restarted by input: the next expiry still makes it
    // idle, however recent the last change.
    ASSERT_TRUE(WaitUntil([&] { return listener->Idles().size() == 3; }));
    Step(KEY_A, 0);
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), listener->Idles());
    // Switches idle reporting off so that no further period expires while the test winds down.
    RunOn(a, [&] { manager->SetIdleTimeout(TimeSpan()); });
}

// Opens and closes managers on a second apartment while keys keep arriving. A notification on its
// way at the moment of Close() must not reach the closed manager.
TEST_F(KeyBindingTest, ManagerClosedWhileKeysStreamIsNeverReachedAgain) {
    std::atomic<bool> stop{false};
    std::thread typist([&] {
        for (int i = 0; !stop; ++i) {
            Key(KEY_Z, i % 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ApartmentId other = StartApartment("Other");
    // Nothing else is registered during this test, so each round also starts and stops the
    // monitor's worker. A manager lives for about 2 ms, long enough for several key changes.
    for (int round = 0; round < 30; ++round) {
        RunOn(other, [&] {
            SmartPtr<KeyBindingManager> m = KeyBindingManager::Create();
            m->SetKeyBinding(String("z"), Keys({0x06}));
            Thread::Sleep(TimeSpan::FromMilliseconds(2));
            m->Close();
        });
    }
    stop = true;
    // Must come before TearDown closes the pipe this thread writes to.
    typist.join();
}
