/*
 * Exercises Event when its listener list or its owners change while a raise is running, and when
 * events are posted instead of raised. Sender owns the event; Listener appends "name:value" to a
 * log shared by the test, and its pointer members script what it does to the event from inside its
 * own handler. A test therefore sets up those members, raises once, and compares the log with the
 * expected order of calls. Counters reached through m_destroyed tell when an object was really
 * destroyed. The processing mode is a global setting that selects the path taken by
 * RaiseRealTimeEvent, so the fixture saves and restores it.
 */
#include "halyn.system/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "halyn.system/Apartment.h"
#include "halyn/hn_memory.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"

using namespace HalynSystem;

namespace {

class Sender : public SharedStaObject {
    HALYN_CLASS_NAME(Sender, SharedStaObject)

    static SmartPtr<Sender> Create() { return SmartPtr<Sender>::FromNew(new Sender); }

    typedef Event<SmartPtr<Sender>, int> EventTick;
    EventTick &_EventTick() { return m_tick; }

    // m_tick is still usable here, because members are destroyed after the destructor body has
    // run. The counter goes up last, so a test sees it change only once the post attempt is over.
    ~Sender() override {
        // An object in destruction posts nothing.
        if (m_postOnDestroy) m_tick.PostEvent(SmartPtr<Sender>(this), 99);
        if (m_destroyed) ++*m_destroyed;
    }

    bool m_postOnDestroy = false;
    // Counter owned by the test, or null when nobody is counting; it has to outlive this object.
    int *m_destroyed = nullptr;

private:
    EventTick m_tick;
};

typedef Sender::EventTick::args_t TickArgs;

// Records every call into a shared log; scripted to change the event while
// its own handler runs.
class Listener : public SharedStaObject {
    HALYN_CLASS_NAME(Listener, SharedStaObject)

    Listener(std::string name, std::vector<std::string> *log, Sender::EventTick *event)
        : m_name(std::move(name)), m_log(log), m_event(event) {}

    static SmartPtr<Listener> Create(std::string name, std::vector<std::string> *log, Sender::EventTick *event) {
        return SmartPtr<Listener>::FromNew(new Listener(std::move(name), log, event));
    }

    // The order of the steps matters. The call is logged first, so it shows up whatever the script
    // does next; the list is changed after that, and the listener count is read last, through an
    // event that may belong to a sender whose outside references were just dropped.
    void OnTick(const TickArgs &args) {
        m_log->push_back(m_name + ":" + std::to_string(args.GetArgs()));
        // Kept as a plain pointer, so it does not prolong the sender's life and cannot hide a
        // sender destroyed too early.
        m_lastSender = args.GetSender().Get();
        if (m_removeSelf) {
            // The two readings enclose just the removal. If they are equal, the library allocator
            // released nothing while this handler was still on the stack.
            m_memoryBeforeRemove = gCurrentAllocatedMemory;
            m_event->RemoveEventListener(&Listener::OnTick, this);
            m_memoryAfterRemove = gCurrentAllocatedMemory;
        }
        if (m_remove) m_event->RemoveEventListener(&Listener::OnTick, m_remove);
        if (m_add) m_event->AddEventListener(&Listener::OnTick, m_add);
        if (m_dropSender) {
            m_dropSender->Clear();
            m_dropSelf->Clear();
            // Reads counters through both this listener and the sender after their outside
            // references are gone. "alive:0:0" means that neither destructor has run yet: the
            // listener's count comes first, then the sender's.
            m_log->push_back("alive:" + std::to_string(*m_destroyed) + ":" + std::to_string(*m_senderGone()));
        }
        // Still in the handler after removing its own listener.
        m_countAfter = m_event->GetListenerCount();
    }
    ~Listener() override {
        if (m_destroyed) ++*m_destroyed;
    }
    // Returns the address of the sender's counter, not a count. It goes through m_lastSender, so
    // OnTick must have stored that pointer first.
    int *m_senderGone() { return m_lastSender->m_destroyed; }

    std::string m_name;
    std::vector<std::string> *m_log;
    // Points into a Sender without owning it, so that sender must stay alive for as long as the
    // handler uses the event.
    Sender::EventTick *m_event;
    bool m_removeSelf = false;
    Listener *m_remove = nullptr;
    Listener *m_add = nullptr;
    // Set together with m_dropSelf: the handler clears both as soon as this one is not null, and
    // it also reads m_destroyed, which must be set too.
    SmartPtr<Sender> *m_dropSender = nullptr;
    SmartPtr<Listener> *m_dropSelf = nullptr;
    int *m_destroyed = nullptr;
    Sender *m_lastSender = nullptr;
    uint32_t m_countAfter = 0;
    uint64_t m_memoryBeforeRemove = 0;
    uint64_t m_memoryAfterRemove = 0;
};

class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setting is shared by the whole process; left at 2 by one test, it would change the
        // path that later tests take.
        m_savedMode = g_hn_sdk_config.processing_mode;
        m_sender = Sender::Create();
    }
    void TearDown() override { g_hn_sdk_config.processing_mode = m_savedMode; }

    // Binds the listener to the event of whatever m_sender holds at this moment, so a test that
    // wants another sender has to assign m_sender before calling Make.
    SmartPtr<Listener> Make(const char *name) { return Listener::Create(name, &m_log, &m_sender->_EventTick()); }
    void Add(const SmartPtr<Listener> &l) { m_sender->_EventTick().AddEventListener(&Listener::OnTick, l.Get()); }

    uint32_t m_savedMode = 1;
    SmartPtr<Sender> m_sender;
    std::vector<std::string> m_log;
};

TEST_F(EventTest, AddingTwiceKeepsOneListenerAndDifferentTargetsAreBothCalled) {
    SmartPtr<Listener> a = Make("a"), b = Make("b");
    Add(a);
    // The same method and target again: the list keeps one entry, and the raise below logs "a:1"
    // once.
    Add(a);
    EXPECT_EQ(1u, m_sender->_EventTick().GetListenerCount());
    Add(b);
    m_sender->_EventTick().RaiseEvent(m_sender, 1);
    EXPECT_EQ((std::vector<std::string>{"a:1", "b:1"}), m_log);
    EXPECT_EQ(m_sender.Get(), a->m_lastSender);

    m_sender->_EventTick().RemoveEventListener(&Listener::OnTick, a.Get());
    m_sender->_EventTick().RemoveEventListener(&Listener::OnTick, a.Get());  // absent: nothing
    EXPECT_EQ(1u, m_sender->_EventTick().GetListenerCount());
    // With false as its last argument this call removes the listener, taking the count from 1 to
    // 0.
    m_sender->_EventTick().UpdateEventListener(&Listener::OnTick, b.Get(), false);
    EXPECT_EQ(0u, m_sender->_EventTick().GetListenerCount());
}

TEST_F(EventTest, ChangesDuringARaiseFollowTheListAsItStands) {
    struct Case {
        const char *name;
        uint32_t mode;
        std::vector<std::string> expected;
    } cases[] = {
        // a removes c before its turn and adds d, which is called in the
        // same raise on the full path...
        {"full", 1, {"a:7", "b:7", "d:7"}},
        // ...and waits for the next raise on the real-time path.
        {"plain real-time", 2, {"a:7", "b:7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_hn_sdk_config.processing_mode = c.mode;
        m_log.clear();
        SmartPtr<Sender> sender = Sender::Create();
        m_sender = sender;
        SmartPtr<Listener> a = Make("a"), b = Make("b"), cc = Make("c"), d = Make("d");
        Add(a);
        Add(b);
        Add(cc);
        a->m_remove = cc.Get();
        a->m_add = d.Get();
        sender->_EventTick().RaiseRealTimeEvent(sender, 7);
        EXPECT_EQ(c.expected, m_log);
        // Three were added, a removed c and added d, which leaves a, b and d. The count is the
        // same in both modes, although d was called in just one of them.
        EXPECT_EQ(3u, sender->_EventTick().GetListenerCount());
    }
}

TEST_F(EventTest, AListenerThatRemovesItselfIsFreedOnlyAfterItsHandlerAndTheNextOneStillRuns) {
    // Both paths: the adapter stays allocated until the raise is over (the
    // library allocator's count shows it; a sanitizer cannot see inside the
    // pool), and the listener after the removed one is still called, also on
    // the real-time path.
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        g_hn_sdk_config.processing_mode = mode;
        m_log.clear();
        SmartPtr<Sender> sender = Sender::Create();
        m_sender = sender;
        SmartPtr<Listener> a = Make("a"), b = Make("b"), c = Make("c");
        Add(a);
        Add(b);
        Add(c);
        // The middle one of three removes itself, so a raise that lost its place in the list would
        // skip c or call it twice.
        b->m_removeSelf = true;
        sender->_EventTick().RaiseRealTimeEvent(sender, 3);
        EXPECT_EQ((std::vector<std::string>{"a:3", "b:3", "c:3"}), m_log);
        EXPECT_EQ(2u, b->m_countAfter);
        EXPECT_EQ(b->m_memoryBeforeRemove, b->m_memoryAfterRemove);
        // Less memory is in use now than right after the removal: the adapter was released between
        // the end of the handler and this line.
        EXPECT_LT(gCurrentAllocatedMemory, b->m_memoryAfterRemove);
        m_log.clear();
        sender->_EventTick().RaiseRealTimeEvent(sender, 4);
        EXPECT_EQ((std::vector<std::string>{"a:4", "c:4"}), m_log);
    }
}

TEST_F(EventTest, TheSenderAndTheTargetOutliveTheirOwnHandler) {
    // A sender of its own, not the fixture's m_sender, since that second reference would keep it
    // alive and the drop in the handler would prove nothing.
    SmartPtr<Sender> sender = Sender::Create();
    int sendersGone = 0;
    sender->m_destroyed = &sendersGone;
    SmartPtr<Listener> a = Listener::Create("a", &m_log, &sender->_EventTick());
    sender->_EventTick().AddEventListener(&Listener::OnTick, a.Get());
    int listenersGone = 0;
    a->m_destroyed = &listenersGone;
    // The handler drops the last other references to both while it runs.
    a->m_dropSender = &sender;
    a->m_dropSelf = &a;
    // A plain pointer adds no reference, so clearing sender inside the handler really gives up the
    // test's hold on the object.
    Sender *raw = sender.Get();
    raw->_EventTick().RaiseEvent(sender, 5);
    EXPECT_EQ((std::vector<std::string>{"a:5", "alive:0:0"}), m_log);
    EXPECT_EQ(1, listenersGone);
    EXPECT_EQ(1, sendersGone);
}

TEST_F(EventTest, PostedEventsRunOnTheApartmentAndAreDroppedWithoutOne) {
    SmartPtr<Listener> a = Make("a");
    Add(a);

    // No apartment on this thread: nothing is queued, nothing raised.
    std::thread plain([&] { m_sender->_EventTick().PostEvent(m_sender, 1); });
    // The join comes before the log is read, because m_log has no lock of its own.
    plain.join();
    EXPECT_TRUE(m_log.empty());

    std::thread apartment([&] {
        SmartPtr<MessageRouter> router = MessageRouter::Get();
        // The apartment belongs to the calling thread, so it is created, looked up, pumped and
        // deleted within this one lambda.
        router->CreateStaApartment();
        SmartPtr<Apartment> self = router->GetCurrentApartment();
        m_sender->_EventTick().PostEvent(m_sender, 2);
        EXPECT_TRUE(m_log.empty());  // deferred
        SmartPtr<Sender> dying = Sender::Create();
        dying->m_postOnDestroy = true;
        // Gives up the only reference, so ~Sender runs at this point and tries to post 99 while
        // the thread does have an apartment.
        dying = nullptr;
        bool quit = false;
        // The event posted above is raised here, on the thread that posted it; until then the log
        // stays empty.
        self->RunMessages(quit, TimeSpan::FromMilliseconds(1));
        router->DeleteStaApartment();
    });
    apartment.join();
    EXPECT_EQ((std::vector<std::string>{"a:2"}), m_log);
    // Comes after both joins, when neither thread can still be using the router.
    MessageRouter::DestroyInstance();
}

}  // namespace
