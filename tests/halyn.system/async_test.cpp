/*
 * Checks how asynchronous results complete: at once, or deferred to a later turn of an apartment,
 * with the callback running a single time either way. A counter object serves as callback target
 * and often as state too, recording how often, on which thread and in what condition it was
 * called. The later tests cover results that carry a value, a request or a response, and then the
 * helpers that bind callbacks, read the state and end a result once.
 */
#include "halyn.system/AsyncResult.h"

#include <gtest/gtest.h>

#include <string>

#include "halyn.system/Box.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

class Counter : public SharedStaObject {
    HALYN_CLASS_NAME(Counter, SharedStaObject)

public:
    static SmartPtr<Counter> Create() { return SmartPtr<Counter>::FromNew(new Counter); }
    void OnDone(const AsyncResultPtr &result) {
        ++calls;
        // Recorded inside the callback, because a result must already count as completed when its
        // callback runs.
        completedInside = result->GetIsCompleted();
        thread = Thread::GetCurrentThreadId();
    }
    // The returned callback holds a reference to this object, so the counter lives at least as
    // long as the callback does.
    AsyncCallbackPtr Callback() { return AsyncCallbackAdapter<Counter>::Create(this, &Counter::OnDone); }

    int calls = 0;
    bool completedInside = false;
    ThreadId thread;
};

std::string Text(const String &s) { return s.c_str(); }

}  // namespace

TEST(AsyncResult, ErrorsCompletionOnceAndIds) {
    SmartPtr<Counter> counter = Counter::Create();
    AsyncResultPtr result = AsyncResult::Create(counter->Callback(), counter);
    EXPECT_EQ(1u, result->GetRefCount());
    EXPECT_FALSE(result->GetIsCompleted());
    // Asking for the outcome of an open result returns 0 without waiting, the same value as
    // success. GetIsCompleted is what tells the two apart.
    EXPECT_EQ(0u, result->End());
    EXPECT_EQ(SharedStaObjectPtr(counter), result->GetState());

    // With false the callback runs inside this call, so its effects are visible on the next line.
    result->SetException(3002, false);
    EXPECT_EQ(1, counter->calls);  // at once
    EXPECT_TRUE(counter->completedInside);
    EXPECT_EQ(3002u, result->End());
    // A later completion runs nothing again; the error is still overwritten.
    result->SetComplete(false);
    // Completing once limits the callback, not the stored error: 3002 becomes 3005 while the count
    // stays at 1. FailOnce, tested further down, keeps the first error.
    result->SetException(3005, false);
    EXPECT_EQ(1, counter->calls);
    EXPECT_EQ(3005u, result->GetException());

    AsyncResultPtr other = AsyncResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr());
    EXPECT_NE(result->GetId(), other->GetId());
    other->SetComplete(false);  // no callback: nothing to run
    EXPECT_TRUE(other->GetIsCompleted());

    std::string id = Text(other->GetId().ToString());
    EXPECT_EQ("AsyncResultId m_id=" + std::to_string(other->GetId().GetId()), id);
    std::string text = Text(other->ToString());
    EXPECT_NE(std::string::npos, text.find(" m_state=SmartPtr (null) m_iscompleted = "));
    EXPECT_TRUE(other->IsTypeOf("AsyncResult") && other->IsTypeOf("SharedStaObject"));
}

TEST(AsyncResult, DeferredWithoutAnApartmentCompletesAtOnceWithAWarning) {
    // A new thread is used because it surely has no apartment, whatever the thread running the
    // tests may have.
    std::thread plain([] {
        LogCapture lines;
        SmartPtr<Counter> counter = Counter::Create();
        AsyncResultPtr result = AsyncResult::Create(counter->Callback(), SharedStaObjectPtr());
        // There is no later turn to defer to, so the request to defer is overruled: the callback
        // runs within the call, and a warning is logged.
        result->SetException(3001, true);
        EXPECT_TRUE(result->GetIsCompleted());
        EXPECT_EQ(1, counter->calls);
        EXPECT_EQ(3001u, result->End());
        EXPECT_TRUE(lines.Contains("SetComplete(deferred) on a thread without an apartment"));
    });
    plain.join();
}

class AsyncResultOnApartment : public ApartmentsFixture {};

TEST_F(AsyncResultOnApartment, DeferredCompletionRunsInALaterTurnOnTheSameThread) {
    ApartmentId a = StartApartment("Async");
    SmartPtr<Counter> counter;
    AsyncResultPtr result;
    ThreadId apartmentThread;
    // The result is created and completed in one turn of the apartment. Within that turn nothing
    // may have happened yet, so the count is 0 and the result is still open.
    RunOn(a, [&] {
        apartmentThread = Thread::GetCurrentThreadId();
        counter = Counter::Create();
        result = AsyncResult::Create(counter->Callback(), SharedStaObjectPtr());
        result->SetComplete(true);
        EXPECT_EQ(0, counter->calls);
        EXPECT_FALSE(result->GetIsCompleted());
        result->SetComplete(true);  // twice deferred: still one callback
    });
    // This second turn comes after the deferred completion, which by now has run once for the two
    // requests, on the apartment's own thread.
    RunOn(a, [&] {
        EXPECT_EQ(1, counter->calls);
        EXPECT_EQ(apartmentThread, counter->thread);
        EXPECT_TRUE(result->GetIsCompleted());
        // Both objects are released on the thread that created them, not when the locals go out of
        // scope on the test thread.
        result = nullptr;
        counter = nullptr;
    });
}

TEST(InvokeResult, StoresTheValueAndCompletes) {
    SmartPtr<Counter> counter = Counter::Create();
    SmartPtr<InvokeResult> result = InvokeResult::Create(counter->Callback(), SharedStaObjectPtr());
    EXPECT_TRUE(result->IsTypeOf("InvokeResult") && result->IsTypeOf("AsyncResult"));
    AutoPtr<Object> none;
    // A null value is a valid outcome: the result completes and runs its callback, and taking the
    // value gives null.
    result->SetCompleted(none);
    EXPECT_EQ(1, counter->calls);
    EXPECT_TRUE(result->TakeResult().IsNull());

    SmartPtr<InvokeResult> valued = InvokeResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr());
    AutoPtr<Object> value(new Box<int>(5));
    // Kept to show that the very same object comes back, handed over and not copied. SetCompleted
    // empties the caller's pointer.
    Object *raw = value.Get();
    valued->SetCompleted(value);
    EXPECT_TRUE(value.IsNull());
    AutoPtr<Object> taken = valued->TakeResult();
    EXPECT_EQ(raw, taken.Get());
    // Taking moves the value out, so a second call finds nothing.
    EXPECT_TRUE(valued->TakeResult().IsNull());
}

TEST(AsyncResult, RequestCarryingResults) {
    SmartPtr<ArRpcV<int>> single = ArRpcV<int>::Create(7, AsyncCallbackPtr(), SharedStaObjectPtr());
    EXPECT_EQ(7, single->GetRequest());
    single->SetRequest(8);
    EXPECT_EQ(8, single->GetRequest());
    EXPECT_STREQ("ArRpcV", single->GetNameOfClass());
    EXPECT_TRUE(single->IsTypeOf("AsyncResult"));

    SmartPtr<ArRpc<int, String>> pair = ArRpc<int, String>::Create(3, AsyncCallbackPtr(), SharedStaObjectPtr());
    EXPECT_TRUE(pair->GetResponse().empty());
    pair->SetResponse("done");
    EXPECT_EQ(String("done"), pair->GetResponse());
    EXPECT_EQ(3, pair->GetRequest());
    EXPECT_STREQ("ArRpc", pair->GetNameOfClass());
    // A plain result converts down only to what it is.
    AsyncResultPtr base(pair);
    // The conversion checks the real type: a result with a request and a response is not one that
    // carries a request alone, so the pointer comes out null instead of pointing to the wrong
    // type.
    EXPECT_TRUE(SmartPtr<ArRpcV<int>>(base).IsNull());
}

TEST(AsyncCallbackAdapter, HoldsItsObject) {
    SmartPtr<Counter> counter = Counter::Create();
    AsyncCallbackPtr callback = counter->Callback();
    EXPECT_EQ(2u, counter->GetRefCount());
    EXPECT_NE(std::string::npos, Text(callback->ToString()).find(",m_object=Counter m_refCnt=2)"));
    // A plain pointer is enough because the callback keeps the object alive. Once the test's
    // reference is dropped, the callback's is the one that remains, as the count of 1 shows at the
    // end.
    Counter *raw = counter.Get();
    counter = nullptr;
    callback->Invoke(AsyncResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr()));
    EXPECT_EQ(1, raw->calls);
    EXPECT_EQ(1u, raw->GetRefCount());
}

namespace {

// A class of its own, so Bind is seen reaching a base class's member.
class DerivedCounter : public Counter {
    HALYN_CLASS_NAME(DerivedCounter, Counter)

public:
    static SmartPtr<DerivedCounter> Create() { return SmartPtr<DerivedCounter>::FromNew(new DerivedCounter); }
};

}  // namespace

TEST(CompletionKit, BindReachesTheMemberAndHoldsItsObject) {
    SmartPtr<DerivedCounter> counter = DerivedCounter::Create();
    // The object is a DerivedCounter while the member belongs to Counter, so Bind must accept a
    // member of a base class.
    AsyncCallbackPtr callback = Bind(counter.Get(), &Counter::OnDone);
    EXPECT_EQ(2u, counter->GetRefCount());
    // The result is a temporary that lives until the end of this statement. Completing without
    // deferral runs the callback before it goes.
    AsyncResult::Create(callback, SharedStaObjectPtr())->SetComplete(false);
    EXPECT_EQ(1, counter->calls);
    EXPECT_TRUE(counter->completedInside);
}

// StateOf gives null for a state of another class, for a null result and for a result without a
// state, so one null check covers all three.
TEST(CompletionKit, StateOfIsTheStateAsAskedOrNull) {
    SmartPtr<Counter> counter = Counter::Create();
    AsyncResultPtr result = AsyncResult::Create(AsyncCallbackPtr(), counter);
    EXPECT_EQ(counter, StateOf<Counter>(result));
    EXPECT_TRUE(StateOf<DerivedCounter>(result).IsNull());
    EXPECT_TRUE(StateOf<Counter>(AsyncResultPtr()).IsNull());
    EXPECT_TRUE(StateOf<Counter>(AsyncResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr())).IsNull());
}

TEST(CompletionKit, CompleteOnceAndFailOnceEndAResultOnce) {
    enum Before { kNone, kOpen, kDone };
    typedef void (*Ending)(const AsyncResultPtr &);
    // Lambdas without captures convert to plain function pointers, which lets each table row name
    // its ending.
    const Ending complete = [](const AsyncResultPtr &r) { CompleteOnce(r); };
    const Ending fail = [](const AsyncResultPtr &r) { FailOnce(r, 3005); };
    const Ending failWithZero = [](const AsyncResultPtr &r) { FailOnce(r, 0); };
    struct Case {
        Before before;
        Ending ending;
        uint32_t end;
        const char *name;
    } cases[] = {
        {kNone, complete, 0, "complete: no result"},
        {kOpen, complete, 0, "complete: open"},
        {kDone, complete, 3002, "complete: already failed"},
        {kNone, fail, 0, "fail: no result"},
        {kOpen, fail, 3005, "fail: open"},
        {kDone, fail, 3002, "fail: already failed keeps the first error"},
        {kOpen, failWithZero, 0, "fail with 0: completes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Counter> counter = Counter::Create();
        AsyncResultPtr result;
        if (c.before != kNone) result = AsyncResult::Create(counter->Callback(), SharedStaObjectPtr());
        // This already runs the callback, so the count is 1 before the ending under test. A second
        // call would make it 2.
        if (c.before == kDone) result->SetException(3002, false);
        c.ending(result);
        // The callback ran once for every result there was, never twice.
        EXPECT_EQ(c.before == kNone ? 0 : 1, counter->calls);
        if (result) {
            EXPECT_TRUE(result->GetIsCompleted());
            // A result that failed with 3002 must still give 3002 after FailOnce with 3005, and
            // also after CompleteOnce. FailOnce with 0 on an open result ends it as a success.
            EXPECT_EQ(c.end, result->End());
        }
    }
}
