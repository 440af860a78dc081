// ctest-labels: tsan
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

#include "halyn/hn_memory.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Box.h"
#include "halyn.system/Log.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/StringStream.h"
#include "support/LogCapture.h"
#include "support/SelfAssign.h"

using namespace HalynSystem;

namespace {

int g_destroyed = 0;

class Sta : public SharedStaObject {
    HALYN_CLASS_NAME(Sta, SharedStaObject)
    static SmartPtr<Sta> Create() { return SmartPtr<Sta>::FromNew(new Sta); }
    ~Sta() override { ++g_destroyed; }
    SmartPtr<Sta> next;
};

class Free : public FreeThreadedObject {
    HALYN_CLASS_NAME(Free, FreeThreadedObject)
    static SmartPtr<Free> Create() { return SmartPtr<Free>::FromNew(new Free); }
    ~Free() override { ++g_destroyed; }
};

class Handler : public MessageHandler {
    HALYN_CLASS_NAME(Handler, SharedStaObject)
    void OnHandleMessage(uint32_t, Object &) override {}
};

// Releases a reference to itself while being destroyed, as a member holding
// a back reference would.
class SelfReleasing : public SharedStaObject {
public:
    ~SelfReleasing() override {
        addRefResult = AddRef();
        decRefResult = DecRef();
        DecRef();  // below zero
        ++g_destroyed;
    }
    static uint32_t addRefResult;
    static uint32_t decRefResult;
};
uint32_t SelfReleasing::addRefResult = 99;
uint32_t SelfReleasing::decRefResult = 99;

namespace other {
// Same short name as the test's Sta, in another namespace.
class Sta : public SharedStaObject {
    HALYN_CLASS_NAME(Sta, SharedStaObject)
};
}  // namespace other

TEST(SmartPtr, LifetimeAndCounts) {
    g_destroyed = 0;
    {
        SmartPtr<Sta> a = Sta::Create();
        EXPECT_EQ(1u, a->GetRefCount());
        {
            SmartPtr<SharedStaObject> b = a->GetSp();
            EXPECT_EQ(2u, a->GetRefCount());
            SmartPtr<Sta> c(a);
            EXPECT_EQ(3u, a->GetRefCount());
            c = a;  // same object: unchanged
            HalynTest::SelfAssign(c);
            EXPECT_EQ(3u, a->GetRefCount());
        }
        EXPECT_EQ(1u, a->GetRefCount());
        SmartPtr<Sta> raw(a.Get());  // from a raw pointer: takes a reference
        EXPECT_EQ(2u, a->GetRefCount());
        raw.Clear();
        EXPECT_TRUE(raw.IsNull());
        EXPECT_EQ(0, g_destroyed);
    }
    EXPECT_EQ(1, g_destroyed);

    // Assigning from a pointer held inside the old object.
    g_destroyed = 0;
    SmartPtr<Sta> head = Sta::Create();
    head->next = Sta::Create();
    head->next->next = Sta::Create();
    head = head->next;
    EXPECT_EQ(1, g_destroyed);
    ASSERT_FALSE(head.IsNull());
    EXPECT_EQ(1u, head->GetRefCount());
    head = head->next;
    EXPECT_EQ(2, g_destroyed);
    head = nullptr;
    EXPECT_EQ(3, g_destroyed);
}

TEST(Object, TypeTestsByClassName) {
    SmartPtr<Sta> sta = Sta::Create();
    SmartPtr<Free> free = Free::Create();
    SmartPtr<Handler> handler = SmartPtr<Handler>::FromNew(new Handler);
    Box<int> box(1);
    struct Case {
        const Object *object;
        const char *name;
        bool expected;
    } cases[] = {
        {sta.Get(), "Sta", true},
        {sta.Get(), "SharedStaObject", true},
        {sta.Get(), "RefCountedObject", true},
        {sta.Get(), "Object", true},
        {sta.Get(), "FreeThreadedObject", false},
        {sta.Get(), "Stringable", false},
        {sta.Get(), "MessageHandler", false},
        {sta.Get(), "sta", false},
        {free.Get(), "Free", true},
        {free.Get(), "FreeThreadedObject", true},
        {free.Get(), "RefCountedObject", true},
        {free.Get(), "Object", true},
        {free.Get(), "SharedStaObject", false},
        {free.Get(), "Stringable", false},
        {handler.Get(), "Handler", true},
        {handler.Get(), "MessageHandler", false},
        {handler.Get(), "SharedStaObject", true},
        {&box, "Box", true},
        {&box, "Object", true},
        {&box, "Stringable", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.object->IsTypeOf(c.name));
    }
    EXPECT_STREQ("Sta", sta->GetNameOfClass());
    EXPECT_STREQ("Box", box.GetNameOfClass());
    EXPECT_TRUE(Object::ClassNamesMatch("Sta", "Sta"));
    EXPECT_FALSE(Object::ClassNamesMatch("Sta", nullptr));
}

TEST(SmartPtr, Conversions) {
    SmartPtr<Sta> sta = Sta::Create();
    SmartPtr<Free> free = Free::Create();

    // Both flavours convert to RefCountedObject, by name and typed.
    EXPECT_EQ(sta.Get(), sta.convert("RefCountedObject"));
    EXPECT_EQ(free.Get(), free.convert("RefCountedObject"));
    SmartPtr<RefCountedObject> r1(sta), r2(free);
    EXPECT_EQ(r1, sta);
    EXPECT_EQ(r2, free);
    EXPECT_EQ(2u, sta->GetRefCount());  // r1 holds one

    // Down-casts: right class, wrong class, an interface, and a class of the
    // same short name in another namespace.
    SmartPtr<Sta> back(r1);
    EXPECT_EQ(back, sta);
    SmartPtr<Free> wrong(r1);
    EXPECT_TRUE(wrong.IsNull());
    EXPECT_EQ(nullptr, sta.convert("MessageHandler"));
    SmartPtr<Handler> handler = SmartPtr<Handler>::FromNew(new Handler);
    SmartPtr<RefCountedObject> h(handler);
    SmartPtr<MessageHandler> asHandler(h);
    EXPECT_TRUE(asHandler.IsNull());
    SmartPtr<other::Sta> stranger(r1);
    EXPECT_TRUE(stranger.IsNull());
    SmartPtr<Sta> fromNull{SmartPtr<RefCountedObject>()};
    EXPECT_TRUE(fromNull.IsNull());
    EXPECT_EQ(3u, sta->GetRefCount());  // sta, r1, back
}

TEST(SmartPtr, Texts) {
    SmartPtr<Sta> none;
    EXPECT_STREQ("SmartPtr (null)", none.ToString().c_str());
    SmartPtr<Sta> sta = Sta::Create();
    EXPECT_STREQ("Sta m_refCnt=1", sta.ToString().c_str());
    SmartPtr<Free> free = Free::Create();
    EXPECT_STREQ("Free m_refCnt=1", free->ToString().c_str());
    EXPECT_STREQ("''", Object::Quote("").c_str());
    EXPECT_STREQ("'a b'", Object::Quote("a b").c_str());

    StringStream text;
    text << none << "|" << *sta << "|" << Box<int>(3);
    EXPECT_STREQ("SmartPtr (null)|Sta m_refCnt=1|Box", text.str().c_str());
}

TEST(SharedStaObject, CountingContractChecks) {
    HalynTest::LogCapture log;
    g_destroyed = 0;
    SelfReleasing *object = new SelfReleasing;
    EXPECT_EQ(0u, object->DecRef());
    EXPECT_EQ(1, g_destroyed);                   // deleted once, not again by the nested DecRef
    EXPECT_EQ(1u, SelfReleasing::addRefResult);  // still incremented
    EXPECT_EQ(0u, SelfReleasing::decRefResult);
    std::vector<std::string> expected = {"Assertion Failure - '!m_disposing'", "Assertion Failure - '!m_disposing'",
                                         "Assertion Failure - 'm_refCnt != 0'", "Assertion Failure - '!m_disposing'"};
    EXPECT_EQ(expected, log.Lines(LogError));
}

TEST(FreeThreadedObject, CountsFromManyThreads) {
    g_destroyed = 0;
    SmartPtr<Free> shared = Free::Create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                SmartPtr<Free> copy(shared);
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(1u, shared->GetRefCount());
    shared = nullptr;
    EXPECT_EQ(1, g_destroyed);
}

TEST(AutoPtr, OwnershipMoves) {
    g_destroyed = 0;
    AutoPtr<Box<int>> a(new Box<int>(7));
    AutoPtr<Box<int>> b;
    EXPECT_STREQ("(null)", b.ToString().c_str());
    EXPECT_STREQ("AutoPtr", b.GetNameOfClass());
    b = a;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(7, b->GetValue());
    HalynTest::SelfAssign(b);
    EXPECT_FALSE(b.IsNull());
    const AutoPtr<Box<int>> &constant = b;
    AutoPtr<Box<int>> c(constant);  // moves even from a constant reference
    EXPECT_TRUE(b.IsNull());
    AutoPtr<Object> widened(c);
    EXPECT_TRUE(c.IsNull());
    EXPECT_STREQ("Box", widened.ToString().c_str());
    Object *taken = widened.Release();
    EXPECT_TRUE(widened.IsNull());
    delete taken;

    {
        AutoPtr<Sta> owner(new Sta);
        AutoPtr<Sta> other(new Sta);
        owner = other;  // the old object is deleted
        EXPECT_EQ(1, g_destroyed);
    }
    EXPECT_EQ(2, g_destroyed);

    AutoPtr<std::vector<int>> plain(new std::vector<int>(3, 1));
    EXPECT_EQ(3u, plain->size());
}

TEST(MethodResult, ValuesErrorsAndMovingCopies) {
    MethodResult<String> failed(3004);
    String out("keep");
    EXPECT_EQ(3004u, failed.GetResult(&out));
    EXPECT_STREQ("keep", out.c_str());
    EXPECT_TRUE(failed.GetValue().empty());
    EXPECT_EQ(3004u, failed.GetResult());

    MethodResult<String> ok(String("value"));
    EXPECT_EQ(0u, ok.GetResult(nullptr));
    EXPECT_EQ(0u, ok.GetResult(&out));
    EXPECT_STREQ("value", out.c_str());

    MethodResult<unsigned int> number(5u);
    EXPECT_EQ(0u, number.GetError());
    EXPECT_EQ(5u, number.GetValue());
    MethodResult<unsigned int> numberFailed = MethodResult<unsigned int>::FromError(3069);
    EXPECT_EQ(3069u, numberFailed.GetError());
    EXPECT_EQ(0u, numberFailed.GetValue());
    MethodResult<bool> flag = VoidMethodResult(3003);
    EXPECT_EQ(3003u, flag.GetError());
    MethodResult<bool> withFlag(true, false);
    EXPECT_EQ(0u, withFlag.GetError());
    EXPECT_TRUE(withFlag.GetValue());

    MethodResult<AutoPtr<Box<int>>> boxed(Box<int>::Create(4));
    MethodResult<AutoPtr<Box<int>>> copy(boxed);
    EXPECT_TRUE(boxed.GetValue().IsNull());
    ASSERT_FALSE(copy.GetValue().IsNull());
    EXPECT_EQ(4, copy.GetValue()->GetValue());

    VoidMethodResult none;
    EXPECT_EQ(0u, none.GetError());
    EXPECT_EQ(7u, VoidMethodResult(7).GetResult());
}

TEST(Object, AllocatedThroughTheLibraryAllocator) {
    uint64_t before = gCurrentAllocatedMemory;
    Box<int> *box = new Box<int>(1);
    EXPECT_EQ(before + sizeof(Box<int>), gCurrentAllocatedMemory);
    delete box;
    EXPECT_EQ(before, gCurrentAllocatedMemory);

    struct alignas(64) Wide : public Object {
        char bytes[64];
    };
    Wide *wide = new Wide;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(wide) % 64);
    delete wide;
    EXPECT_EQ(before, gCurrentAllocatedMemory);
}

TEST(Box, SharedBoxIsShared) {
    SmartPtr<SharedBox<int>> shared = SharedBox<int>::Create(1);
    SmartPtr<SharedBox<int>> alias(shared);
    alias->SetValue(2);
    EXPECT_EQ(2, shared->GetValue());
    EXPECT_TRUE(shared->IsTypeOf("SharedBox"));
    EXPECT_TRUE(shared->IsTypeOf("RefCountedObject"));
}

TEST(Set, OfSmartPtrsOrderedByAddress) {
    SmartPtr<Sta> a = Sta::Create(), b = Sta::Create();
    Set<SmartPtr<Sta>> set;
    set.insert(b);
    set.insert(a);
    set.insert(b);
    ASSERT_EQ(2u, set.size());
    EXPECT_TRUE(set.at(0).Get() < set.at(1).Get());
    EXPECT_EQ(2u, a->GetRefCount());
    set.clear();
    EXPECT_EQ(1u, a->GetRefCount());
    EXPECT_EQ(1u, b->GetRefCount());
}

TEST(CreateGuid, RandomUuidText) {
    String a = CreateGuid(), b = CreateGuid();
    ASSERT_EQ(36u, a.length());
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.length(); ++i) {
        char c = a.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ('-', c);
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << a.c_str();
    }
    EXPECT_EQ('4', a.at(14));  // random, not time-based
}

#ifndef NDEBUG
class StderrProvider : public ILogProvider {
public:
    void WriteLine(const String &, uint32_t, uint32_t, const char *, int, const char *,
                   const String &message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

TEST(LockDeathTest, TakingALockTwiceStops) {
    EXPECT_DEATH(
        {
            StderrProvider provider;
            Log::RegisterLogProvider(&provider);
            Lock lock;
            lock.Take();
            lock.Take();
        },
        "pthread_mutex_lock");
}
#endif

TEST(Lock, AutoLockGuardsAcrossThreads) {
    Lock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                AutoLock hold(lock);
                ++counter;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(40000, counter);
}

}  // namespace
