// The one audio apartment of the process and the client layer's class table.
#include <gtest/gtest.h>

#include "halyn.client/Module.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.system/Janitor.h"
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
