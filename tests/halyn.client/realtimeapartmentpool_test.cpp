// ctest-labels: tsan
// The one audio apartment of the process, objects made on it from the
// command handler's apartment while it ticks, and the client layer's class
// table.
#include <gtest/gtest.h>

#include <atomic>

#include "halyn.client/Module.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/ObjectProxy.h"
#include "support/Apartments.h"

using namespace HalynClient;

namespace {
class RealtimeApartmentPoolTest : public HalynTest::ApartmentsFixture {
protected:
    void TearDown() override {
        ShutDown();
        HalynSystem::Janitor::Cleanup();
    }
};
}  // namespace

TEST_F(RealtimeApartmentPoolTest, OneAudioApartment) {
    RealtimeApartmentPool *pool = RealtimeApartmentPool::GetInstance();
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(pool, RealtimeApartmentPool::GetInstance());
    const HalynSystem::ApartmentId id = pool->GetApartmentId();
    ASSERT_TRUE(id.IsValid());
    EXPECT_EQ(id, RealtimeApartmentPool::GetInstance()->GetApartmentId());
    auto apartment = HalynSystem::MessageRouter::Get()->GetApartment(id);
    ASSERT_FALSE(apartment.IsNull());
    EXPECT_EQ("Halyn Audio", apartment->GetName());
    EXPECT_STREQ("RealtimeApartmentPool", pool->GetNameOfClass());
    EXPECT_TRUE(pool->IsTypeOf("SharedStaObject"));
}

namespace {

std::atomic<int> g_ticks{0};
std::atomic<int> g_made{0};

// An object of the audio apartment that counts its ticks.
class TickCounter : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(TickCounter, HalynSystem::InvokableObject)

public:
    static HalynSystem::SmartPtr<TickCounter> Create(const HalynSystem::MessageHandlerId &id) {
        ++g_made;
        return HalynSystem::SmartPtr<TickCounter>::FromNew(new TickCounter(id));
    }
    HalynSystem::VoidMethodResult Listen() {
        m_apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
        m_apartment->_EventRealTimeTimerExpired(9001).AddEventListener(&TickCounter::OnTick, this);
        return HalynSystem::VoidMethodResult();
    }
    HalynSystem::VoidMethodResult Stop() {
        if (m_apartment) m_apartment->_EventRealTimeTimerExpired(9001).RemoveEventListener(&TickCounter::OnTick, this);
        m_apartment = nullptr;
        return HalynSystem::VoidMethodResult();
    }
    void OnTick(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &) { ++g_ticks; }

private:
    explicit TickCounter(const HalynSystem::MessageHandlerId &id) : InvokableObject(id) {}
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_apartment;
};

class Done : public HalynSystem::SharedStaObject {
public:
    void OnDone(const HalynSystem::AsyncResultPtr &) { ++count; }
    std::atomic<int> count{0};
};

}  // namespace

TEST_F(RealtimeApartmentPoolTest, ObjectsMadeFromTheCommandApartmentWhileItTicks) {
    HalynSystem::ApartmentId command = StartApartment("Command");
    std::vector<HalynSystem::ObjectProxyPtr> proxies;
    HalynSystem::SmartPtr<Done> done = HalynSystem::SmartPtr<Done>::FromNew(new Done());
    const int kObjects = 4;
    g_ticks = 0;
    g_made = 0;
    HalynTest::RunOn(command, [&] {
        HalynSystem::ApartmentId audio = RealtimeApartmentPool::GetInstance()->GetApartmentId();
        for (int i = 0; i < kObjects; ++i) {
            proxies.push_back(HalynSystem::ObjectProxy::Create<TickCounter>(audio));
            proxies.back()->BeginInvokeOther(HalynSystem::CallNoReturn(&TickCounter::Listen),
                                             HalynSystem::AsyncCallbackAdapter<Done>::Create(done, &Done::OnDone),
                                             HalynSystem::SharedStaObjectPtr());
        }
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return done->count.load() == kObjects; }));
    EXPECT_EQ(kObjects, g_made.load());
    // Every object hears the 20 ms tick.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return g_ticks.load() >= 3 * kObjects; }));
    HalynTest::RunOn(command, [&] {
        for (auto &proxy : proxies)
            proxy->BeginInvokeOther(HalynSystem::CallNoReturn(&TickCounter::Stop),
                                    HalynSystem::AsyncCallbackAdapter<Done>::Create(done, &Done::OnDone),
                                    HalynSystem::SharedStaObjectPtr());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return done->count.load() == 2 * kObjects; }));
    HalynTest::RunOn(command, [&] { proxies.clear(); });
}

TEST(ClientModule, FiftyEightSlotsTwoEmpty) {
    Module *m = Module::Instance();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(m, Module::Instance());
    ASSERT_EQ(58u, m->GetEntryCount());
    for (size_t i = 0; i < 58; ++i) {
        SCOPED_TRACE(i);
        const HalynSystem::ModuleClassEntry &e = m->GetEntry(i);
        if (i == 24 || i == 52) {
            EXPECT_EQ(0u, e.m_classId);
            EXPECT_EQ(nullptr, e.m_className);
            EXPECT_EQ(0u, e.m_logMask);
        } else {
            EXPECT_EQ(i, e.m_classId);
            ASSERT_NE(nullptr, e.m_className);
            EXPECT_EQ(3u, e.m_logMask);
        }
    }
    EXPECT_STREQ("Buddy", m->GetEntry(0).m_className);
    EXPECT_STREQ("LocalMachine", m->GetEntry(47).m_className);
    EXPECT_STREQ("LocalVoiceProcessorProxy", m->GetEntry(56).m_className);
    EXPECT_STREQ("VoiceProcessorParticipant", m->GetEntry(57).m_className);
}
