/*
 * Checks that clean-up items run in the reverse order of their registration, and that singletons,
 * the id counter and a module's class table, which rely on the same clean-up, are torn down with
 * it. The test delegates append letters to one shared string, so the order of a run can be read
 * from it. The Janitor is shared by the whole process, so the fixture runs a clean-up before and
 * after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "halyn.system/IdFactory.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/Module.h"

using namespace HalynSystem;

namespace {

std::string g_order;

// Records its name when run.
class Recorder : public ICleanupDelegate {
public:
    explicit Recorder(char name) : m_name(name) {}
    void Cleanup() override { g_order += m_name; }
    // Items are registered as temporaries that are gone after the statement, so the one that runs
    // later has to be a copy on the heap.
    ICleanupDelegate *Clone() const override { return new Recorder(m_name); }

private:
    char m_name;
};

// A clean-up that registers another one while it runs.
class Registering : public ICleanupDelegate {
public:
    void Cleanup() override {
        g_order += 'R';
        Janitor::RegisterCleanupItem(Recorder('n'));
    }
    ICleanupDelegate *Clone() const override { return new Registering; }
};

class JanitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the clear, because items left from earlier would still append their
        // letters.
        Janitor::Cleanup();
        g_order.clear();
    }
    void TearDown() override { Janitor::Cleanup(); }
};

TEST_F(JanitorTest, RunsLastRegisteredFirstAndStartsAfresh) {
    Janitor *first = Janitor::Instance();
    EXPECT_EQ(first, Janitor::Instance());
    Janitor::RegisterCleanupItem(Recorder('1'));
    Janitor::RegisterCleanupItem(Recorder('2'));
    Janitor::RegisterCleanupItem(Recorder('3'));
    Janitor::Cleanup();
    EXPECT_EQ("321", g_order);

    Janitor::Cleanup();  // no Janitor: nothing
    Janitor::Instance();
    Janitor::Cleanup();  // a new, empty one
    EXPECT_EQ("321", g_order);

    // More than the reserved 128 entries, and a clean-up that registers.
    for (int i = 0; i < 200; ++i) Janitor::RegisterCleanupItem(Recorder('x'));
    Janitor::RegisterCleanupItem(Registering());
    g_order.clear();
    Janitor::Cleanup();
    // The registering item was added last, so it runs first. The item it adds is then the newest
    // and runs next, ahead of the 200 older ones.
    EXPECT_EQ("Rn" + std::string(200, 'x'), g_order);
}

int g_singletons = 0;

struct Singleton : public CustomAlloc {
    Singleton() { ++g_singletons; }
    ~Singleton() { --g_singletons; }
};

TEST_F(JanitorTest, SingletonsAreDeletedAndTheirPointerCleared) {
    // Clean-up sets this pointer to null, so it must still exist whenever the clean-up runs.
    // Static storage ensures that even if the test ends early.
    static Singleton *instance = nullptr;
    Singleton *a = GetOrCreateSingleton(instance);
    EXPECT_EQ(a, GetOrCreateSingleton(instance));
    EXPECT_EQ(1, g_singletons);
    Janitor::Cleanup();
    EXPECT_EQ(0, g_singletons);
    EXPECT_EQ(nullptr, instance);
}

TEST_F(JanitorTest, IdFactoryCountsFromOneAndRestartsAfterCleanup) {
    EXPECT_EQ(1u, IdFactory::GetNextId());
    EXPECT_EQ(2u, IdFactory::GetInstance()->GetNextId());
    EXPECT_EQ(3u, IdFactory::GetNextId());
    Janitor::Cleanup();
    // The counter lives in a singleton, so after a clean-up the next call creates a new one that
    // starts at 1.
    EXPECT_EQ(1u, IdFactory::GetNextId());

    IdFactory::GetInstance()->SetNextIdForTesting(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFEu, IdFactory::GetNextId());
    EXPECT_EQ(0xFFFFFFFFu, IdFactory::GetNextId());
    EXPECT_EQ(1u, IdFactory::GetNextId());  // 0 is never issued
}

// The gap at 2 is deliberate: it leaves an unregistered slot in the middle of the table.
enum class TestClassId : uint32_t { Alpha = 0, Beta = 1, Gamma = 3 };

// Five slots for ids up to 3, so slot 4 at the end stays empty as well.
class TestModule : public ModuleCommon<TestClassId, 5> {
public:
    static TestModule *Instance() { return GetOrCreateSingleton(s_instance); }
    static TestModule *s_instance;
    TestModule() {
        RegisterClass(TestClassId::Alpha, "Alpha");
        RegisterClass(TestClassId::Beta, "Beta");
        RegisterClass(TestClassId::Gamma, "Gamma");
    }
};
TestModule *TestModule::s_instance = nullptr;

TEST_F(JanitorTest, ModuleTable) {
    TestModule *module = TestModule::Instance();
    EXPECT_EQ(module, TestModule::Instance());
    EXPECT_EQ(5u, module->GetEntryCount());
    struct Case {
        std::size_t index;
        uint32_t id;
        const char *name;
        uint32_t mask;
    } cases[] = {
        {0, 0, "Alpha", 3}, {1, 1, "Beta", 3},  {2, 0, nullptr, 0},
        {3, 3, "Gamma", 3}, {4, 0, nullptr, 0}, {9, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Slots 2 and 4 were never registered, and index 9 lies beyond the five slots; all three
        // give an entry with id 0, no name and mask 0. Registered classes start with mask 3.
        const ModuleClassEntry &e = module->GetEntry(c.index);
        EXPECT_EQ(c.id, e.m_classId);
        if (c.name)
            EXPECT_STREQ(c.name, e.m_className);
        else
            EXPECT_EQ(nullptr, e.m_className);
        EXPECT_EQ(c.mask, e.m_logMask);
    }
    module->SetLogMask(TestClassId::Beta, 7);
    EXPECT_EQ(7u, module->GetLogMask(TestClassId::Beta));
    EXPECT_STREQ("Gamma", module->GetClassName(TestClassId::Gamma));
    Janitor::Cleanup();
    EXPECT_EQ(nullptr, TestModule::s_instance);
}

}  // namespace
