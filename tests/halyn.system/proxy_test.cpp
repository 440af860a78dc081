// ctest-labels: tsan
#include "halyn.system/ObjectProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "halyn.system/CallMessage.h"
#include "halyn.system/CreateMessage.h"
#include "halyn.system/EventBindingMessage.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/OneWayMessage.h"
#include "halyn.system/ReturnMessage.h"
#include "halyn/hn_memory.h"
#include "apartment_test_support.h"
#include "support/Apartments.h"
#include "support/SelfAssign.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Atomic because payloads are created on one apartment's thread and may be destroyed on another's.
// The tests compare it with 0 to find payloads that were kept too long.
std::atomic<int> g_livePayloads{0};

// An event payload that counts its instances.
class Reading : public EventMessage {
    HALYN_CLASS_NAME(Reading, EventMessage)

    explicit Reading(int value) : m_value(value) { ++g_livePayloads; }
    ~Reading() override { --g_livePayloads; }
    // The copy goes through the counting constructor, so it adds to g_livePayloads like a payload
    // made by hand.
    SmartPtr<EventMessage> DeepCopy() const override { return SmartPtr<EventMessage>::FromNew(new Reading(m_value)); }
    int m_value;
};

// Counts the remote objects still alive. Releases travel as messages, so most tests wait for it to
// reach 0 and do not check it at once.
std::atomic<int> g_liveCalcs{0};

// The remote object of these tests.
class Calc : public InvokableObject {
    HALYN_CLASS_NAME(Calc, InvokableObject)

public:
    typedef Event<SmartPtr<Calc>, SmartPtr<Reading>> EventReading;

    static SmartPtr<Calc> Create(const MessageHandlerId &id) { return SmartPtr<Calc>::FromNew(new Calc(id)); }
    ~Calc() override { --g_liveCalcs; }

    MethodResult<AutoPtr<IntBox>> Add(int a, int b) {
        ++calls;
        return MethodResult<AutoPtr<IntBox>>(AutoPtr<IntBox>(new IntBox(a + b)));
    }
    // The error sits inside the returned value, so the call itself succeeds with 0 and 3004 is
    // found once the box is opened. Fail below reports its error as the outcome of the call.
    MethodResult<AutoPtr<IntBox>> FailInside(uint32_t error) { return MethodResult<AutoPtr<IntBox>>::FromError(error); }
    VoidMethodResult Fail(uint32_t error) { return VoidMethodResult(error); }
    VoidMethodResult Poke() {
        ++calls;
        return VoidMethodResult();
    }
    VoidMethodResult Raise(int value) {
        SmartPtr<Reading> reading = SmartPtr<Reading>::FromNew(new Reading(value));
        // Kept so that a test can look at the payload after the raise: a reference count of 1
        // proves that nobody else holds on to the original.
        lastRaised = reading;
        m_eventReading.RaiseEvent(SmartPtr<Calc>(this), reading);
        return VoidMethodResult();
    }

    EventReading &_EventReading() { return m_eventReading; }
    EventReading &_EventOther() { return m_eventOther; }

    void OnHandleMessage(uint32_t type, Object &data) override {
        // Counts binding, AddRef and release messages before the base class handles them. The
        // tests use it to show that needless messages are not sent; creation and ordinary calls do
        // not raise it.
        if (type == MessageTypeOneWay) ++oneWays;
        InvokableObject::OnHandleMessage(type, data);
    }

    ThreadId createdOn;
    int calls = 0;
    int oneWays = 0;
    SmartPtr<Reading> lastRaised;

private:
    // Notes the constructing thread, by which a test shows that the object was made on its own
    // apartment and not on the creator's.
    explicit Calc(const MessageHandlerId &id) : InvokableObject(id), createdOn(Thread::GetCurrentThreadId()) {
        ++g_liveCalcs;
    }

    EventReading m_eventReading;
    EventReading m_eventOther;  // never bound by the tests
};

// Counts completions and remembers the results, on the caller's apartment.
class Waiter : public SharedStaObject {
    HALYN_CLASS_NAME(Waiter, SharedStaObject)

public:
    static SmartPtr<Waiter> Create() { return SmartPtr<Waiter>::FromNew(new Waiter); }
    void OnDone(const AsyncResultPtr &result) {
        order.push_back(result->GetId().GetId());
        thread = Thread::GetCurrentThreadId();
        // Raised last and atomic: a test thread that sees the new number also sees the order and
        // thread written before it.
        completed++;
    }
    AsyncCallbackPtr Callback() { return AsyncCallbackAdapter<Waiter>::Create(this, &Waiter::OnDone); }

    std::vector<uint32_t> order;
    ThreadId thread;
    std::atomic<int> completed{0};
};

int ValueOf(MethodResult<ObjectPtr> result) {
    // The cast gives null both for an empty result and for a value of another type, so -1 covers
    // the two. The tests that rely on it use positive values.
    IntBox *box = dynamic_cast<IntBox *>(result.GetValue().Get());
    return box ? box->GetValue() : -1;
}

// Listens to proxied readings.
class Listener : public SharedStaObject {
    HALYN_CLASS_NAME(Listener, SharedStaObject)

public:
    static SmartPtr<Listener> Create() { return SmartPtr<Listener>::FromNew(new Listener); }
    void OnReading(const ObjectProxy::ProxiedEventArgs &args) {
        SmartPtr<Reading> reading(args.GetArgs());
        // The cast of the general payload to Reading may come out null, which is recorded as -1
        // and so fails the comparison with the expected values.
        values.push_back(reading.IsNull() ? -1 : reading->m_value);
        // Holding the payload lets the tests compare the instances that two listeners received. It
        // also keeps g_livePayloads above 0 until the vector is cleared.
        received.push_back(reading);
        thread = Thread::GetCurrentThreadId();
        // A plain pointer, used for comparison: a counted one would keep the proxy alive and with
        // it the remote object.
        sender = args.GetSender().Get();
    }
    std::vector<int> values;
    std::vector<SmartPtr<Reading>> received;
    ThreadId thread;
    ObjectProxy *sender = nullptr;
};

class CountingDelegate : public IDelegate {
    HALYN_CLASS_NAME(CountingDelegate, IDelegate)

    explicit CountingDelegate(std::atomic<int> *deleted) : m_deleted(deleted) {}
    ~CountingDelegate() override { ++*m_deleted; }
    // The clone shares the counter of its original, so the number covers the whole family of
    // clones as well as the delegate on the test's stack.
    IDelegate *Clone() const override { return new CountingDelegate(m_deleted); }
    void Execute(MessageHandler *) const override {}

private:
    std::atomic<int> *m_deleted;
};

class CountingCall : public IBoundCallDelegate {
    HALYN_CLASS_NAME(CountingCall, IBoundCallDelegate)

    explicit CountingCall(std::atomic<int> *deleted) : m_deleted(deleted) {}
    ~CountingCall() override { ++*m_deleted; }
    // Counts through the same pointer as its source, so deletions of a message's private clone and
    // of the test's own object add up in one place.
    IBoundCallDelegate *Clone() const override { return new CountingCall(m_deleted); }
    void Execute(const SmartPtr<InvokableObject> &, const CallMessage &) const override {}

private:
    std::atomic<int> *m_deleted;
};

class CountingCreate : public IBoundCreateDelegate {
    HALYN_CLASS_NAME(CountingCreate, IBoundCreateDelegate)

    explicit CountingCreate(std::atomic<int> *deleted) : m_deleted(deleted) {}
    ~CountingCreate() override { ++*m_deleted; }
    // As with the other two counting delegates, a clone adds its deletion to the shared number.
    IBoundCreateDelegate *Clone() const override { return new CountingCreate(m_deleted); }
    void Execute(const CreateMessage &) const override {}

private:
    std::atomic<int> *m_deleted;
};

}  // namespace

// ---------------------------------------------------------------- messages

TEST(CrossApartmentMessages, OwnershipAndTexts) {
    std::atomic<int> deleted{0};
    {
        CountingDelegate own(&deleted);
        { OneWayMessage message(MessageHandlerId(7), own); }
        EXPECT_EQ(1, deleted.load());  // its clone, not ours
        OneWayMessage a(MessageHandlerId(7), own);
        OneWayMessage b(a);
        HalynTest::SelfAssign(a);
        a = b;
        // Assignment makes a fresh clone, so the two messages do not share a delegate that both
        // would delete.
        EXPECT_NE(a.GetRemoteMethod().Get(), b.GetRemoteMethod().Get());
    }
    // One for the temporary message, one for the clone a gave up in a = b, then those of b, a and
    // own at the end of the block. The self-assignment adds none.
    EXPECT_EQ(5, deleted.load());

    AutoPtr<Object> value(new IntBox(9));
    AsyncResultId id;
    ReturnMessage reply(id, value, 0);
    // The message takes the value over and leaves the caller's pointer empty, so there is one
    // owner at a time.
    EXPECT_TRUE(value.IsNull());
    EXPECT_NE(std::string::npos, std::string(reply.ToString().c_str()).find(" m_asyncResultId=AsyncResultId m_id="));
    AutoPtr<Object> taken = reply.TakeResult();
    EXPECT_FALSE(taken.IsNull());
    std::string text = reply.ToString().c_str();
    // The last ten characters are the label itself, so after TakeResult nothing is printed behind
    // it.
    EXPECT_EQ(" m_result=", text.substr(text.size() - 10));

    ReturnMessage failed(id, 3001);
    EXPECT_TRUE(failed.GetResult().IsNull());
    EXPECT_EQ(3001u, failed.GetErrorCode());
    EXPECT_TRUE(failed.GetErrorMessage().empty());

    EventRaisingMessage<SmartPtr<Reading>> empty{EventAccessorKey(), SmartPtr<Reading>()};
    EXPECT_TRUE(empty.GetEventMessage().IsNull());

    Reading *payload = new Reading(1);
    // A new object starts with a count of 1, so one DecRef brings it to 0 and deletes it. The next
    // line confirms this through the live counter.
    EXPECT_EQ(0u, payload->DecRef());
    EXPECT_EQ(0, g_livePayloads.load());
}

TEST(CrossApartmentMessages, CallAndCreateMessagesOwnTheirClones) {
    std::atomic<int> deleted{0};
    {
        CountingCall own(&deleted);
        AsyncResultId id;
        { CallMessage message(MessageHandlerId(7), own, MessageHandlerId(8), id); }
        EXPECT_EQ(1, deleted.load());  // its clone, not ours
        CallMessage a(MessageHandlerId(7), own, MessageHandlerId(8), id);
        CallMessage b(a);
        EXPECT_NE(a.GetRemoteMethod(), b.GetRemoteMethod());
        // Everything else in the two messages is equal. Because each has its own clone, a copied
        // message does not compare equal to its source.
        EXPECT_FALSE(a == b);  // the delegate compares by identity
        EXPECT_TRUE(a == a);
        const IBoundCallDelegate *before = a.GetRemoteMethod();
        HalynTest::SelfAssign(a);
        // The same pointer as before shows that self-assignment does not delete the clone and then
        // copy from what it has just deleted.
        EXPECT_EQ(before, a.GetRemoteMethod());
        a = b;  // the old clone goes, a new one comes
        EXPECT_EQ(2, deleted.load());
        std::string text = a.ToString().c_str();
        EXPECT_NE(std::string::npos, text.find(" m_remoteObjectId=7 m_remoteMethod="));
        EXPECT_NE(std::string::npos,
                  text.find(" m_localObjectId=8 m_asyncResultId=AsyncResultId m_id=" + std::to_string(id.GetId())));
    }
    // The same sum as for one-way messages: the temporary's clone, the one replaced in a = b, and
    // at the end of the block b, a and own.
    EXPECT_EQ(5, deleted.load());

    deleted = 0;
    {
        CountingCreate own(&deleted);
        { CreateMessage message(MessageHandlerId(9), own); }
        EXPECT_EQ(1, deleted.load());
        CreateMessage a(MessageHandlerId(9), own);
        CreateMessage b(a);
        HalynTest::SelfAssign(a);
        a = b;
        EXPECT_NE(a.GetRemoteMethod(), b.GetRemoteMethod());
        // The temporary message and the assignment account for one deletion each; the
        // self-assignment before it must not add a third.
        EXPECT_EQ(2, deleted.load());
        EXPECT_STREQ("CreateMessage", a.ToString().c_str());
    }
    EXPECT_EQ(5, deleted.load());
}

TEST(CrossApartmentMessages, EventRaisingMessageHoldsItsOwnCopy) {
    SmartPtr<Reading> original = SmartPtr<Reading>::FromNew(new Reading(4));
    EventAccessorKey key = EventAccessorKey::Of(&Calc::_EventReading);
    EventRaisingMessage<SmartPtr<Reading>> message(key, original);
    // The message made its own copy and took no reference, so the sender's payload is not shared
    // with another thread.
    EXPECT_EQ(1u, original->GetRefCount());
    ASSERT_FALSE(message.GetEventMessage().IsNull());
    EXPECT_NE(static_cast<EventMessage *>(original.Get()), message.GetEventMessage().Get());
    AutoPtr<IDelegate> clone(message.Clone());
    EXPECT_NE(message.GetEventMessage().Get(),
              static_cast<EventRaisingMessage<SmartPtr<Reading>> *>(clone.Get())->GetEventMessage().Get());
    // The original, the copy inside the message and the further copy inside its clone.
    EXPECT_EQ(3, g_livePayloads.load());
}

TEST(EventProxyBindingId, OrderByProxyThenKeyBytes) {
    EventAccessorKey a = EventAccessorKey::Of(&Calc::_EventReading);
    EventAccessorKey zero;
    EXPECT_TRUE(zero < a || a < zero);
    // The proxy id decides first: 1 comes before 2 whatever the keys are.
    EXPECT_TRUE(EventProxyBindingId(MessageHandlerId(1), a) < EventProxyBindingId(MessageHandlerId(2), zero));
    // With equal proxy ids the order is the order of the keys. The test asks for agreement with
    // that order and not for a fixed direction, since the bytes of a key are not known beforehand.
    EXPECT_EQ(a < zero, EventProxyBindingId(MessageHandlerId(3), a) < EventProxyBindingId(MessageHandlerId(3), zero));
    EXPECT_TRUE(EventProxyBindingId() == EventProxyBindingId(MessageHandlerId(0), zero));
}

// ---------------------------------------------------------------- calls

class ObjectProxyTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        a = StartApartment("Caller A");
        b = StartApartment("Target B");
    }
    // Waits until every message a sent to the proxy's target so far, and
    // every message b sent back to a before the answer, has been handled: a
    // call queues behind them both ways. RunOn alone waits only for what a
    // has queued, not for b's answers still on their way back.
    void Flush(const ObjectProxyPtr &proxy) {
        SmartPtr<Waiter> waiter;
        RunOn(a, [&] {
            waiter = Waiter::Create();
            // Poke is used because it returns no value and leaves the one-way count alone, so
            // flushing does not disturb the numbers that the tests check.
            proxy->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), SharedStaObjectPtr());
        });
        ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 1; }));
        // The waiter belongs to a, so the test's reference to it is dropped there and not on the
        // test thread.
        RunOn(a, [&] { waiter = nullptr; });
    }
    // By convention of these tests a holds the proxies and waiters, and b holds the remote object.
    ApartmentId a, b;
};

TEST_F(ObjectProxyTest, CreatesOnAnotherApartmentAndCallsReturnValuesAndErrors) {
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
    AsyncResultPtr add, fail, inside, poke;
    RunOn(a, [&] {
        proxy = ObjectProxy::Create<Calc>(b);
        waiter = Waiter::Create();
        add = proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, 2, 3), waiter->Callback(), SharedStaObjectPtr());
        fail = proxy->BeginInvokeOther(CallNoReturn(&Calc::Fail, 3001u), waiter->Callback(), SharedStaObjectPtr());
        inside =
            proxy->BeginInvokeOther(CallWithReturn(&Calc::FailInside, 3004u), waiter->Callback(), SharedStaObjectPtr());
        // Passes the waiter as the state object too, which the result hands back unchanged through
        // GetState().
        poke = proxy->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), waiter);
        // Answers are handled on a's thread, and that thread is busy with this block. None of the
        // four can complete before the block ends, however fast b is.
        EXPECT_EQ(4u, proxy->GetPendingCount());
        EXPECT_FALSE(add->GetIsCompleted());
        // Still pending: an empty value with 0.
        MethodResult<ObjectPtr> early = proxy->EndInvokeOther(add);
        EXPECT_EQ(0u, early.GetError());
        EXPECT_TRUE(early.GetValue().IsNull());
    });
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 4; }));
    ThreadId threadA;
    RunOn(a, [&] {
        threadA = Thread::GetCurrentThreadId();
        EXPECT_EQ(threadA, waiter->thread);  // callbacks on the caller's apartment
        EXPECT_EQ(0u, proxy->GetPendingCount());

        MethodResult<ObjectPtr> sum = proxy->EndInvokeOther(add);
        EXPECT_EQ(0u, sum.GetError());
        EXPECT_EQ(5, ValueOf(sum));
        // The first EndInvokeOther took the value out. A second one is allowed and gives an empty
        // value with error 0.
        MethodResult<ObjectPtr> again = proxy->EndInvokeOther(add);
        EXPECT_EQ(0u, again.GetError());
        EXPECT_TRUE(again.GetValue().IsNull());

        // A void method's error becomes the outcome of the call, so both End() and EndInvokeOther
        // report it.
        EXPECT_EQ(3001u, fail->End());
        MethodResult<ObjectPtr> failed = proxy->EndInvokeOther(fail);
        EXPECT_EQ(3001u, failed.GetError());
        EXPECT_TRUE(failed.GetValue().IsNull());

        // A value method's own error travels in the box.
        EXPECT_EQ(0u, inside->End());
        // Here the call itself ended with 0, and EndInvokeOther opens the box to bring out the
        // method's own 3004.
        EXPECT_EQ(3004u, proxy->EndInvokeOther(inside).GetError());

        EXPECT_EQ(0u, proxy->EndInvokeOther(poke).GetError());
        EXPECT_EQ(SharedStaObjectPtr(waiter), poke->GetState());
    });
    ThreadId threadB;
    RunOn(b, [&] { threadB = Thread::GetCurrentThreadId(); });
    EXPECT_NE(threadA, threadB);
    RunOn(a, [&] {
        // Results, proxy and waiter are released on the apartment that uses them. Dropping the
        // proxy sends the release of the object to b.
        add = fail = inside = poke = nullptr;
        proxy = nullptr;
        waiter = nullptr;
    });
    // The release still has to be handled on b, so the count is waited for.
    EXPECT_TRUE(WaitUntil([] { return g_liveCalcs.load() == 0; }));
}

TEST_F(ObjectProxyTest, UnroutableTargetFailsInsideBegin) {
    RunOn(a, [&] {
        ObjectProxyPtr proxy = ObjectProxyPtr::FromNew(new ObjectProxy(a, MessageHandlerId(0xFFFFFF0u)));
        SmartPtr<Waiter> waiter = Waiter::Create();
        AsyncResultPtr result =
            proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, 1, 1), waiter->Callback(), SharedStaObjectPtr());
        // The failure is known at once, so the callback runs inside Begin. A caller must be ready
        // to be called back before it has the result in hand.
        EXPECT_EQ(1, waiter->completed.load());  // before Begin returned
        EXPECT_TRUE(result->GetIsCompleted());
        EXPECT_EQ(0u, proxy->GetPendingCount());
        MethodResult<ObjectPtr> end = proxy->EndInvokeOther(result);
        // 3002 is the code for a target that cannot be reached. The tests below expect it as well
        // for a target that vanished and for an apartment that quit.
        EXPECT_EQ(3002u, end.GetError());
        EXPECT_TRUE(end.GetValue().IsNull());
        EXPECT_EQ("ObjectProxy m_refCnt=1 m_clientId=" + std::to_string(proxy->GetClientId().GetValue()) +
                      " m_serviceId=" + std::to_string(0xFFFFFF0u) + " m_invocations.size()=0",
                  std::string(proxy->ToString().c_str()));
        // A result this proxy did not begin is refused, not unpacked.
        EXPECT_EQ(3001u,
                  proxy->EndInvokeOther(AsyncResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr())).GetError());

        // An unknown apartment gives a proxy whose calls all fail the same way.
        ObjectProxyPtr nowhere = ObjectProxy::Create<Calc>(ApartmentId(0xFFFFFF1u));
        // Create itself does not fail for an apartment that does not exist; the error appears with
        // the first call. The null callback shows that a call may do without one.
        EXPECT_EQ(
            3002u,
            nowhere->BeginInvokeOther(CallNoReturn(&Calc::Poke), AsyncCallbackPtr(), SharedStaObjectPtr())->End());

        // A one-way call that cannot be routed says so at once: its sender
        // may own what the call carried.
        AsyncResultPtr oneWay = proxy->InvokeOtherNoReturn(CallIgnoreReturn(&Calc::Poke));
        EXPECT_TRUE(oneWay->GetIsCompleted());
        EXPECT_EQ(3002u, oneWay->GetException());
        EXPECT_EQ(0u, proxy->GetPendingCount());
    });
}

TEST_F(ObjectProxyTest, CallToAVanishedTargetOrAQuitApartmentCompletesWith3002) {
    SmartPtr<Calc> calc;
    MessageHandlerId id;
    RunOn(b, [&] {
        // The id is chosen before the object is made, so that the test can address the proxy to it
        // without going through ObjectProxy::Create.
        id = MessageHandlerId::GetNextId();
        calc = Calc::Create(id);
    });
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
    AsyncResultPtr first;
    Gate queued;
    // B is busy until the call is queued, then drops the object before
    // handling the call.
    PostTo(b, [&] {
        queued.Wait();
        // Drops the last reference while the call already waits in b's queue, so routing succeeded
        // but no object is there when the call is taken out.
        calc = nullptr;
    });
    RunOn(a, [&] {
        proxy = ObjectProxyPtr::FromNew(new ObjectProxy(a, id));
        waiter = Waiter::Create();
        first = proxy->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), SharedStaObjectPtr());
    });
    // Opened only after RunOn has returned, when the call is known to be queued behind the block
    // that drops the object.
    queued.Open();
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 1; }));
    RunOn(a, [&] { EXPECT_EQ(3002u, first->End()); });

    // A call still queued when its apartment quits.
    RunOn(b, [&] { calc = Calc::Create(id); });
    // Same pattern as before, with the difference that b is told to quit while it is still held at
    // this gate.
    Gate sent;
    PostTo(b, [&] {
        sent.Wait();
        calc = nullptr;
    });
    AsyncResultPtr second;
    RunOn(a, [&] {
        second = proxy->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), SharedStaObjectPtr());
    });
    // Keep the object alive from outside: it stays registered with the
    // router after B's loop has ended for good.
    SmartPtr<Calc> survivor;
    PostTo(b, [&] { survivor = Calc::Create(MessageHandlerId::GetNextId()); });
    // Asked for while b is blocked, so the quit request meets a queue that still holds the second
    // call. That call must be answered and not be lost.
    MessageRouter::Get()->GetApartment(b)->Quit();
    sent.Open();
    // The one waiter is used for the three calls, so the number it is compared with grows from 1
    // to 3.
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 2; }));
    RunOn(a, [&] { EXPECT_EQ(3002u, second->End()); });

    // A call sent after the loop has ended and its thread is gone.
    MessageRouter::Get()->TerminateApartment(b, TimeSpan::FromSeconds(10));
    // The object has outlived its apartment's loop, so the third call goes to a target that is
    // registered but has no thread left to serve it.
    ASSERT_FALSE(survivor.IsNull());
    ObjectProxyPtr late;
    AsyncResultPtr third;
    RunOn(a, [&] {
        late = ObjectProxyPtr::FromNew(new ObjectProxy(b, survivor->GetId()));
        third = late->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 3; }));
    RunOn(a, [&] {
        EXPECT_EQ(3002u, third->End());
        first = second = third = nullptr;
        proxy = late = nullptr;
        waiter = nullptr;
    });
    // Released from the test's thread, as the thread of its own apartment no longer exists.
    survivor = nullptr;
}

TEST_F(ObjectProxyTest, CallOnTheCreatingApartmentDoesNotOvertakeTheCreation) {
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
    AsyncResultPtr sum;
    RunOn(a, [&] {
        proxy = ObjectProxy::Create<Calc>(a);  // on this very apartment
        waiter = Waiter::Create();
        // The object does not exist yet: its creation waits in a's queue until this block ends.
        // The call has to queue behind it, and if it ran at once it would find no target.
        sum = proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, 20, 22), waiter->Callback(), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 1; }));
    RunOn(a, [&] {
        EXPECT_EQ(0u, sum->End());
        // 20 and 22 were added by the real object, so the call neither overtook the creation nor
        // came back empty.
        EXPECT_EQ(42, ValueOf(proxy->EndInvokeOther(sum)));
        sum = nullptr;
        proxy = nullptr;
        waiter = nullptr;
    });
    // Does nothing itself, but runs after the release that the proxy queued on this same
    // apartment. That is why the next check needs no waiting.
    RunOn(a, [] {});
    EXPECT_EQ(0, g_liveCalcs.load());
}

// The test helper keeps the order of the target's queue: a creation sent from
// another apartment has run by the time a later RunOn on the target does.
// (Posted at priority, the helper overtook it under load and found nothing.)
TEST_F(ObjectProxyTest, RunOnQueuesBehindACreationSentFromAnotherApartment) {
    Gate busy;
    PostTo(b, [&] { busy.Wait(); });  // b holds both messages until it is opened
    ObjectProxyPtr proxy;
    MessageHandlerId id;
    RunOn(a, [&] {
        proxy = ObjectProxy::Create<Calc>(b);
        // The id is fixed as soon as the proxy exists, although b is blocked and has not made the
        // object yet.
        id = proxy->GetServiceId();
    });
    std::thread opener([&] {
        // The test thread is about to block in RunOn on b, so another thread has to open the gate.
        // The 200 ms give that RunOn time to queue while b is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy.Open();
    });
    bool found = false;
    // Looks up the object on b itself. It is found only if the creation queued earlier has run
    // before this block.
    RunOn(b, [&] { found = !MessageRouter::Get()->GetCurrentApartment()->GetHandler(id).IsNull(); });
    opener.join();
    EXPECT_TRUE(found);
    RunOn(a, [&] { proxy = nullptr; });
}

namespace {

// A target that holds its calls and answers them in reverse order.
class ReversingTarget : public MessageHandler {
    HALYN_CLASS_NAME(ReversingTarget, SharedStaObject)

public:
    void OnHandleMessage(uint32_t type, Object &data) override {
        CallMessage *call = dynamic_cast<CallMessage *>(&data);
        if (type != MessageTypeCall || !call) return;
        // Marks the call as taken, because this target keeps the ids and sends the answer itself
        // later on.
        call->MarkDelivered();
        // The result id says which call is answered and the local object id says where the answer
        // goes. The message itself is not kept beyond this method.
        held.push_back({call->GetAsyncResultId(), call->GetLocalObjectId()});
        if (held.size() < 2) return;
        // Counts down without letting the unsigned index go below zero: with two held calls, i is
        // 1 and then 0.
        for (size_t i = held.size(); i-- > 0;) {
            // The value tells the calls apart: the first call gets 1 and the second gets 2,
            // whatever arguments they carried.
            MethodResult<ObjectPtr> value(AutoPtr<Object>(new IntBox(int(i) + 1)));
            // An answer with a value travels in a BoxedMethodResult, the form that EndInvokeOther
            // unpacks.
            AutoPtr<Object> box(new BoxedMethodResult(value));
            AutoPtr<Object> reply(new ReturnMessage(held[i].first, box, 0));
            MessageRouter::Get()->RouteMessageToHandler(held[i].second, MessageTypeReturn, reply);
        }
    }
    std::vector<std::pair<AsyncResultId, MessageHandlerId>> held;
};

}  // namespace

TEST_F(ObjectProxyTest, ReturnsInReverseOrderCompleteTheRightResults) {
    SmartPtr<ReversingTarget> target;
    MessageHandlerId id;
    RunOn(b, [&] {
        target = SmartPtr<ReversingTarget>::FromNew(new ReversingTarget);
        id = MessageHandlerId::GetNextId();
        // Registers a plain pointer, so the test keeps its own reference and unregisters the
        // handler at the end before it lets go of the target.
        MessageRouter::Get()->RegisterHandler(id, target.Get());
    });
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
    AsyncResultPtr one, two;
    RunOn(a, [&] {
        proxy = ObjectProxyPtr::FromNew(new ObjectProxy(a, id));
        waiter = Waiter::Create();
        one = proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, 0, 0), waiter->Callback(), SharedStaObjectPtr());
        two = proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, 0, 0), waiter->Callback(), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 2; }));
    RunOn(a, [&] {
        // The second call completes first. Results are matched by id and not by their place in the
        // queue.
        EXPECT_EQ((std::vector<uint32_t>{two->GetId().GetId(), one->GetId().GetId()}), waiter->order);
        EXPECT_EQ(1, ValueOf(proxy->EndInvokeOther(one)));
        EXPECT_EQ(2, ValueOf(proxy->EndInvokeOther(two)));
        one = two = nullptr;
        proxy = nullptr;
        waiter = nullptr;
    });
    RunOn(b, [&] {
        MessageRouter::Get()->UnregisterHandler(id);
        target = nullptr;
    });
}

TEST_F(ObjectProxyTest, DestroyingTheProxyReleasesTheRemoteObjectOnce) {
    Calc *raw = nullptr;
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
    RunOn(a, [&] {
        proxy = ObjectProxy::Create<Calc>(b);
        waiter = Waiter::Create();
        proxy->BeginInvokeOther(CallNoReturn(&Calc::Poke), waiter->Callback(), SharedStaObjectPtr());
    });
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 1; }));
    // Read after Poke has completed, when the object is sure to exist under this id on b.
    MessageHandlerId id = proxy->GetServiceId();
    RunOn(b, [&] {
        // Looks behind the proxy at the real object. The plain pointer is good for as long as the
        // proxy holds its reference, and it is used in blocks that run on b.
        raw = dynamic_cast<Calc *>(MessageRouter::Get()->GetApartment(b)->FindHandler(id));
        ASSERT_NE(nullptr, raw);
        EXPECT_EQ(b, MessageRouter::Get()->GetCurrentApartmentId());
        EXPECT_EQ(Thread::GetCurrentThreadId(), raw->createdOn);
        EXPECT_EQ(0, raw->oneWays);
        EXPECT_EQ(1u, raw->GetRefCount());  // the proxy's
    });

    // Proxies to the existing object: without addRef nothing is sent; with
    // it, one AddRef now and one release later.
    RunOn(a, [&] {
        ObjectProxyPtr plain = ObjectProxy::Create<Calc>(id, false);
        ObjectProxyPtr counted = ObjectProxy::Create<Calc>(id, true);
    });
    // Both temporary proxies went at the end of the block above. Flushing makes sure that what
    // they sent has been handled before the counts are read.
    Flush(proxy);
    RunOn(b, [&] {
        // One AddRef and one release, both from the counted proxy; the plain one added nothing.
        // The reference count is therefore back at 1.
        EXPECT_EQ(2, raw->oneWays);
        EXPECT_EQ(1u, raw->GetRefCount());
    });

    RunOn(a, [&] {
        proxy = nullptr;
        waiter = nullptr;
    });
    EXPECT_TRUE(WaitUntil([] { return g_liveCalcs.load() == 0; }));
}

// ---------------------------------------------------------------- events

TEST_F(ObjectProxyTest, ProxiedEventsCopyPayloadsAndBindOncePerKey) {
    ObjectProxyPtr proxy;
    SmartPtr<Listener> first, second;
    SmartPtr<Waiter> waiter;
    Calc *remote = nullptr;
    RunOn(a, [&] {
        proxy = ObjectProxy::Create<Calc>(b);
        first = Listener::Create();
        second = Listener::Create();
        waiter = Waiter::Create();
        // The two listeners share one key, so only the first of them makes the proxy send a bind
        // message.
        proxy->AddEventListener(&Calc::_EventReading, first.Get(), &Listener::OnReading);
        proxy->AddEventListener(&Calc::_EventReading, second.Get(), &Listener::OnReading);
        // Removing from a key never added sends nothing and changes nothing.
        proxy->RemoveEventListener(&Calc::_EventOther, second.Get(), &Listener::OnReading);
        // One of two listeners leaving keeps the binding.
        proxy->RemoveEventListener(&Calc::_EventReading, second.Get(), &Listener::OnReading);
        // The first listener is still there, so adding the second one back needs no message
        // either.
        proxy->AddEventListener(&Calc::_EventReading, second.Get(), &Listener::OnReading);
        proxy->BeginInvokeOther(CallNoReturn(&Calc::Raise, 42), waiter->Callback(), SharedStaObjectPtr());
    });
    // The raise's message left b before the return did.
    ASSERT_TRUE(WaitUntil([&] { return waiter->completed.load() == 1; }));
    MessageHandlerId id = proxy->GetServiceId();
    ThreadId threadA;
    RunOn(b, [&] {
        remote = dynamic_cast<Calc *>(MessageRouter::Get()->GetApartment(b)->FindHandler(id));
        ASSERT_NE(nullptr, remote);
        // The five listener changes above led to a single message, as the key had a listener from
        // the first of them on.
        EXPECT_EQ(1, remote->oneWays);  // one bind message
        EXPECT_EQ(1u, remote->GetEventBindingCount());
        // The one listener here is the link to the proxy; the two local listeners are known to the
        // proxy alone.
        EXPECT_EQ(1u, remote->_EventReading().GetListenerCount());
        EXPECT_EQ(0u, remote->_EventOther().GetListenerCount());
        EXPECT_EQ(1u, remote->lastRaised->GetRefCount());  // only ours
    });
    RunOn(a, [&] {
        threadA = Thread::GetCurrentThreadId();
        EXPECT_EQ(std::vector<int>{42}, first->values);
        EXPECT_EQ(std::vector<int>{42}, second->values);
        EXPECT_EQ(threadA, first->thread);
        // Listeners see the proxy as the sender, not the remote object, which belongs to another
        // apartment.
        EXPECT_EQ(proxy.Get(), first->sender);
        // Both local listeners share this apartment's one copy.
        EXPECT_EQ(first->received[0], second->received[0]);
    });
    RunOn(b, [&] { EXPECT_NE(static_cast<Reading *>(remote->lastRaised.Get()), first->received[0].Get()); });

    // The last listener's removal unbinds once; removing again, now that
    // the key is gone, sends nothing.
    RunOn(a, [&] {
        proxy->RemoveEventListener(&Calc::_EventReading, first.Get(), &Listener::OnReading);
        proxy->RemoveEventListener(&Calc::_EventReading, second.Get(), &Listener::OnReading);
        proxy->RemoveEventListener(&Calc::_EventReading, second.Get(), &Listener::OnReading);
    });
    Flush(proxy);
    RunOn(b, [&] {
        // The bind from the start and this one unbind.
        EXPECT_EQ(2, remote->oneWays);
        EXPECT_EQ(0u, remote->GetEventBindingCount());
        EXPECT_EQ(0u, remote->_EventReading().GetListenerCount());
    });

    // Bound again, then an event already in flight when the unbind goes out
    // reaches no listener.
    RunOn(a, [&] { proxy->AddEventListener(&Calc::_EventReading, first.Get(), &Listener::OnReading); });
    Flush(proxy);
    RunOn(b, [&] {
        EXPECT_EQ(3, remote->oneWays);
        EXPECT_EQ(1u, remote->GetEventBindingCount());
    });
    Gate raised;
    // Holds a at the gate with the removal next in line. The event raised on b meanwhile queues
    // behind this block and is handled once the listener has gone.
    PostTo(a, [&] {
        raised.Wait();
        proxy->RemoveEventListener(&Calc::_EventReading, first.Get(), &Listener::OnReading);
    });
    RunOn(b, [&] { remote->Raise(7); });
    raised.Open();
    Flush(proxy);  // the raise reached a before this call's answer
    RunOn(b, [&] {
        // Bind, unbind, bind, unbind: the raise in between is not a one-way message to the object
        // and does not count.
        EXPECT_EQ(4, remote->oneWays);
        EXPECT_EQ(0u, remote->GetEventBindingCount());
    });
    RunOn(a, [&] {
        // The 7 is missing, so the late event was dropped on a.
        EXPECT_EQ(std::vector<int>{42}, first->values);
        // The listeners hold on to received payloads. They are cleared so that the live payload
        // count can reach 0 below.
        first->received.clear();
        second->received.clear();
        proxy = nullptr;
        first = second = nullptr;
        waiter = nullptr;
    });
    EXPECT_TRUE(WaitUntil([] { return g_liveCalcs.load() == 0; }));
    // The remote object keeps its last payload in lastRaised, so the count can reach 0 only after
    // that object is gone.
    EXPECT_TRUE(WaitUntil([] { return g_livePayloads.load() == 0; }));
}

// A sink forwards to a proxy id; with no proxy under it the router drops the
// events. Unbinding what is not bound, and the binding table's look-ups for
// ids never added, change nothing.
TEST_F(ObjectProxyTest, BindingMessagesOnTheTarget) {
    RunOn(b, [&] {
        SmartPtr<Calc> calc = Calc::Create(MessageHandlerId::GetNextId());
        // The id is handed out but no handler is registered under it, which makes it a proxy that
        // does not exist.
        const MessageHandlerId nobody = MessageHandlerId::GetNextId();
        EventProxyBindingId binding(nobody, EventAccessorKey::Of(&Calc::_EventReading));
        EXPECT_TRUE(calc->GetEventBinding(binding).IsNull());
        calc->RemoveEventBinding(binding);

        typedef EventBindingMessage<Calc, Calc::EventReading> Binding;
        // Runs the message directly on the object, without the router. Unbinding what was not
        // bound leaves the table and the event empty.
        Binding(&Calc::_EventReading, nobody, false).Execute(calc.Get());
        EXPECT_EQ(0u, calc->GetEventBindingCount());
        EXPECT_EQ(0u, calc->_EventReading().GetListenerCount());

        Binding bind(&Calc::_EventReading, nobody, true);
        std::string text = bind.ToString().c_str();
        EXPECT_NE(std::string::npos, text.find(" m_proxyId=" + std::to_string(nobody.GetValue()) + " m_doBind="));
        // Executes a clone in place of the message itself, which shows that the copy carries the
        // accessor, the proxy id and the direction. The AutoPtr deletes it at the end of the
        // statement.
        AutoPtr<IDelegate>(bind.Clone())->Execute(calc.Get());
        EXPECT_EQ(1u, calc->GetEventBindingCount());
        EXPECT_FALSE(calc->GetEventBinding(binding).IsNull());
        EXPECT_EQ(1u, calc->_EventReading().GetListenerCount());
        calc->Raise(5);  // forwarded, then dropped by the router

        Binding(&Calc::_EventReading, nobody, false).Execute(calc.Get());
        EXPECT_EQ(0u, calc->GetEventBindingCount());
        EXPECT_EQ(0u, calc->_EventReading().GetListenerCount());
        // The object would otherwise hold the payload of 5 until its own end.
        calc->lastRaised = nullptr;
    });
    EXPECT_EQ(0, g_livePayloads.load());
    EXPECT_EQ(0, g_liveCalcs.load());
}

namespace {

// Catches the return messages sent to it, on its own apartment.
class ReplyCatcher : public MessageHandler {
    HALYN_CLASS_NAME(ReplyCatcher, SharedStaObject)

public:
    // error comes from the return message and boxedError from the value inside it. Keeping them
    // apart shows on which of the two ways a method's error travelled.
    struct Reply {
        uint32_t resultId;
        uint32_t error;
        bool boxed;
        uint32_t boxedError;
        int value;
    };
    void OnHandleMessage(uint32_t type, Object &data) override {
        ReturnMessage *reply = dynamic_cast<ReturnMessage *>(&data);
        ASSERT_EQ(MessageTypeReturn, type);
        ASSERT_NE(nullptr, reply);
        EXPECT_TRUE(reply->GetErrorMessage().empty());
        // Starts as an answer without a value: not boxed, no inner error, and -1 for no number.
        Reply r = {reply->GetAsyncResultId().GetId(), reply->GetErrorCode(), false, 0, -1};
        // The cast is null for a missing result too, so an answer of a void method keeps the
        // starting values.
        if (BoxedMethodResult *box = dynamic_cast<BoxedMethodResult *>(reply->GetResult().Get())) {
            r.boxed = true;
            r.boxedError = box->GetValue().GetError();
            IntBox *value = dynamic_cast<IntBox *>(box->GetValue().GetValue().Get());
            if (value) r.value = value->GetValue();
        }
        replies.push_back(r);
    }
    std::vector<Reply> replies;
};

// A class the Calc is not.
class Stranger : public InvokableObject {
    HALYN_CLASS_NAME(Stranger, InvokableObject)

public:
    // Has the same name and signature as the method on Calc, so the class is all that
    // distinguishes the two delegates.
    VoidMethodResult Poke() { return VoidMethodResult(); }
};

}  // namespace

TEST_F(ObjectProxyTest, CallDelegatesAnswerAsTheirKindSays) {
    struct Case {
        const char *name;
        // Holds a clone, because the delegate built in the table's initialiser is a temporary that
        // ends with its expression.
        std::shared_ptr<IBoundCallDelegate> call;
        bool replies;
        uint32_t error;  // the return message's
        bool boxed;
        uint32_t boxedError;
        int value;
    } cases[] = {
        {"void, no error", std::shared_ptr<IBoundCallDelegate>(CallNoReturn(&Calc::Poke).Clone()), true, 0, false, 0,
         -1},
        {"void, error", std::shared_ptr<IBoundCallDelegate>(CallNoReturn(&Calc::Fail, 3001u).Clone()), true, 3001,
         false, 0, -1},
        {"value", std::shared_ptr<IBoundCallDelegate>(CallWithReturn(&Calc::Add, 2, 5).Clone()), true, 0, true, 0, 7},
        {"value, own error", std::shared_ptr<IBoundCallDelegate>(CallWithReturn(&Calc::FailInside, 3004u).Clone()),
         true, 0, true, 3004, -1},
        {"ignored", std::shared_ptr<IBoundCallDelegate>(CallIgnoreReturn(&Calc::Add, 1, 1).Clone()), false, 0, false, 0,
         -1},
        // A delegate of another class must not reach the object; if one
        // does, its caller hears that the target cannot be reached.
        {"wrong class", std::shared_ptr<IBoundCallDelegate>(CallNoReturn(&Stranger::Poke).Clone()), true, 3002, false,
         0, -1},
    };
    SmartPtr<ReplyCatcher> catcher;
    SmartPtr<Calc> calc;
    MessageHandlerId catcherId;
    RunOn(b, [&] {
        catcher = SmartPtr<ReplyCatcher>::FromNew(new ReplyCatcher);
        catcherId = MessageHandlerId::GetNextId();
        MessageRouter::Get()->RegisterHandler(catcherId, catcher.Get());
        calc = Calc::Create(MessageHandlerId::GetNextId());
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id for each case, so an answer left from an earlier case would not match.
        AsyncResultId id;
        RunOn(b, [&] {
            catcher->replies.clear();
            CallMessage call(calc->GetId(), *c.call, catcherId, id);
            // Hands the call to the object directly on b, so no proxy or queue takes part on the
            // way in. The answer is still routed to the catcher as a message.
            calc->OnHandleMessage(MessageTypeCall, call);
        });
        RunOn(b, [&] {  // replies to this apartment take its priority lane too
            // The ignored call must send nothing at all. Its zero is meaningful because this block
            // queues behind an answer that would have been sent.
            ASSERT_EQ(c.replies ? 1u : 0u, catcher->replies.size());
            if (!c.replies) return;
            const ReplyCatcher::Reply &r = catcher->replies[0];
            EXPECT_EQ(id.GetId(), r.resultId);
            EXPECT_EQ(c.error, r.error);
            EXPECT_EQ(c.boxed, r.boxed);
            EXPECT_EQ(c.boxedError, r.boxedError);
            EXPECT_EQ(c.value, r.value);
        });
    }
    RunOn(b, [&] {
        // Unregistered before the reference goes, since the router was given a plain pointer to
        // the catcher.
        MessageRouter::Get()->UnregisterHandler(catcherId);
        catcher = nullptr;
        calc = nullptr;
    });
}

// ---------------------------------------------------------------- load

namespace {

// One apartment's share of the load: a proxy to the next apartment's object.
struct Caller {
    ObjectProxyPtr proxy;
    SmartPtr<Waiter> waiter;
};

}  // namespace

TEST(ObjectProxyLoad, TenThousandCallsAcrossFourApartmentsLeaveNothingBehind) {
    // A clean slate, so the allocator's counter has a baseline.
    ApartmentsFixture::ShutDown();
    // Cleanup and FreeInstance release what earlier tests left in shared places. The same two
    // calls come before the final reading, so both readings are taken in the same state.
    Janitor::Cleanup();
    Log::FreeInstance();
    // Read while no apartment is running, so nothing else should change the allocator's figure
    // between this line and the start of the load.
    const uint64_t baseline = gCurrentAllocatedMemory;
    {
        constexpr int kApartments = 4;
        constexpr int kCallsEach = 2500;
        ApartmentId ids[kApartments];
        for (int i = 0; i < kApartments; ++i)
            ids[i] = MessageRouter::Get()->CreateStaApartmentThreadNamed("Load", false, 0, -1);
        Caller callers[kApartments];
        std::atomic<int> done{0};
        for (int i = 0; i < kApartments; ++i) {
            Caller &caller = callers[i];
            // Forms a ring: 0 calls 1, 1 calls 2, 2 calls 3, and 3 calls 0 because (3 + 1) % 4 is
            // 0. Every apartment is therefore caller and target at once.
            ApartmentId next = ids[(i + 1) % kApartments];
            RunOn(ids[i], [&caller, next] {
                caller.proxy = ObjectProxy::Create<Calc>(next);
                caller.waiter = Waiter::Create();
            });
        }
        // Every apartment calls its neighbour at once, and a plain thread
        // sends one-way calls through the same proxies meanwhile.
        for (int i = 0; i < kApartments; ++i) {
            Caller &caller = callers[i];
            // Posted and not run to its end, so the four loops overlap. With RunOn the apartments
            // would send one after the other.
            PostTo(ids[i], [&caller, &done] {
                for (int n = 0; n < kCallsEach; ++n)
                    caller.proxy->BeginInvokeOther(CallWithReturn(&Calc::Add, n, 1), caller.waiter->Callback(),
                                                   SharedStaObjectPtr());
                // Marks that sending has finished. The answers come later, since this thread was
                // busy sending and could not handle them.
                ++done;
            });
        }
        std::thread foreign([&callers] {
            // 200 calls spread over four proxies, 50 for each. They have no callback and so do not
            // enter the total of completions.
            for (int n = 0; n < 200; ++n)
                callers[n % kApartments].proxy->InvokeOtherNoReturn(CallIgnoreReturn(&Calc::Poke));
        });
        foreign.join();
        // The thread of one-way calls has already been joined, so once the four loops are done,
        // nobody uses the proxies from outside their apartments.
        ASSERT_TRUE(WaitUntil([&] { return done.load() == kApartments; }, 60000));
        ASSERT_TRUE(WaitUntil(
            [&] {
                int total = 0;
                for (Caller &c : callers) total += c.waiter->completed.load();
                // 4 times 2500 makes the 10000 calls, each with one completion. A lost answer
                // shows as a timeout here.
                return total == kApartments * kCallsEach;
            },
            120000));
        for (int i = 0; i < kApartments; ++i) {
            Caller &caller = callers[i];
            RunOn(ids[i], [&caller] {
                // Checks that no finished call stayed in the table, then releases proxy and waiter
                // on the apartment that owns them.
                EXPECT_EQ(0u, caller.proxy->GetPendingCount());
                caller.proxy = nullptr;
                caller.waiter = nullptr;
            });
        }
        // The releases are messages to the neighbours, so the objects must be gone before the
        // apartments are told to quit.
        ASSERT_TRUE(WaitUntil([] { return g_liveCalcs.load() == 0; }));
        MessageRouter::Get()->QuitAll();
        MessageRouter::Get()->WaitAll();
        MessageRouter::DestroyInstance();
    }
    Janitor::Cleanup();
    Log::FreeInstance();
    EXPECT_EQ(0, g_liveCalcs.load());
    // An exact comparison: a message, result or box left over from the calls would keep the figure
    // above the baseline.
    EXPECT_EQ(baseline, gCurrentAllocatedMemory);
}
