// Handles and their registry on a test apartment: the four generated forms,
// requested handles kept verbatim, duplicates left unregistered, early
// unregistration, and a registry asked for where there is no apartment.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "halyn.client/HandledObject.h"
#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/ObjectHandle.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"

using namespace HalynClient;
using HalynSystem::SmartPtr;

namespace {

class Thing : public HandledObject {
public:
    static SmartPtr<Thing> Create(const ObjectHandle &parent, const ObjectHandle &requested) {
        return SmartPtr<Thing>::FromNew(new Thing(parent, requested));
    }

private:
    Thing(const ObjectHandle &parent, const ObjectHandle &requested) : HandledObject(parent, requested) {}
};

uint64_t Number(const ObjectHandle &h) { return std::stoull(std::string(h.GetValue().c_str())); }

const std::regex kUuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");

class HandledObjectTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override { m_apartment = StartApartment("Handles"); }
    HalynSystem::ApartmentId m_apartment;
};

}  // namespace

// The settings are only ever switched on, so one walk covers the forms in
// the order a process can meet them: counter, hierarchical counter, then
// hierarchical and durable.
TEST(ObjectHandle, GeneratedFormsInTheOrderTheSettingsAllow) {
    const ObjectHandle empty;
    ObjectHandle a(empty, empty), b(empty, empty), c(ObjectHandle("7"), empty);
    EXPECT_EQ(Number(a) + 1, Number(b));
    EXPECT_EQ(Number(b) + 1, Number(c));  // no prefix while not hierarchical
    EXPECT_EQ("kept", ObjectHandle(ObjectHandle("p"), ObjectHandle("kept")).GetValue());

    ObjectHandle::SetUseHeirarchicalIdentifiers(true);
    ObjectHandle d(ObjectHandle("1"), empty);
    const std::string next = std::to_string(Number(c) + 1);
    EXPECT_EQ("1." + next, std::string(d.GetValue().c_str()));
    ObjectHandle e(d, empty);
    EXPECT_EQ("1." + next + "." + std::to_string(Number(c) + 2), std::string(e.GetValue().c_str()));
    EXPECT_EQ(std::to_string(Number(c) + 3), std::string(ObjectHandle(empty, empty).GetValue().c_str()));
    EXPECT_EQ("asked", ObjectHandle(ObjectHandle("1"), ObjectHandle("asked")).GetValue());
    ObjectHandle viaNull;
    viaNull.NewWithParent(nullptr);
    EXPECT_EQ(std::to_string(Number(c) + 4), std::string(viaNull.GetValue().c_str()));

    ObjectHandle::SetUseDurableIdentifiers(true);
    ObjectHandle f(ObjectHandle("s"), empty);
    const std::string fv = f.GetValue().c_str();
    ASSERT_EQ(2u + 36u, fv.size());
    EXPECT_EQ("s.", fv.substr(0, 2));
    EXPECT_TRUE(std::regex_match(fv.substr(2), kUuid)) << fv;
    EXPECT_TRUE(std::regex_match(std::string(ObjectHandle(empty, empty).GetValue().c_str()), kUuid));
    EXPECT_EQ("x", ObjectHandle(ObjectHandle("s"), ObjectHandle("x")).GetValue());
    ObjectHandle::SetUseDurableIdentifiers(false);
    ObjectHandle::SetUseHeirarchicalIdentifiers(false);
    // Durable handles left the counter where it was.
    EXPECT_EQ(Number(c) + 5, Number(ObjectHandle(empty, empty)));
}

TEST(ObjectHandle, ComparesBytesWithCase) {
    EXPECT_NE(ObjectHandle("Abc"), ObjectHandle("abc"));
    EXPECT_TRUE(ObjectHandle("Abc") < ObjectHandle("abc"));
    EXPECT_EQ(ObjectHandle((const char *)nullptr), ObjectHandle(""));
    EXPECT_NE(std::string::npos, std::string(ObjectHandle("h1").ToString().c_str()).find(" m_value=h1"));
}

// A duplicate stays unregistered and its end leaves the first entry; an
// early unregistration frees the handle while the object lives.
TEST_F(HandledObjectTest, DuplicatesAndEarlyUnregistration) {
    HalynTest::RunOn(m_apartment, [] {
        HandledObjectBroker *broker = HandledObjectBroker::GetInstance();
        ASSERT_NE(nullptr, broker);
        EXPECT_EQ(broker, HandledObjectBroker::GetInstance());
        SmartPtr<Thing> first = Thing::Create(ObjectHandle(), ObjectHandle("same"));
        SmartPtr<Thing> second = Thing::Create(ObjectHandle(), ObjectHandle("same"));
        EXPECT_TRUE(first->GetIsRegistered());
        EXPECT_FALSE(second->GetIsRegistered());
        EXPECT_EQ("same", second->GetObjectHandle().GetValue());
        second->UnregisterObject();
        second = nullptr;
        EXPECT_EQ(first.Get(), broker->GetObject(ObjectHandle("same")).Get());
        // The registry holds no reference of its own.
        EXPECT_EQ(1u, first->GetRefCount());
        EXPECT_TRUE(broker->GetObject(ObjectHandle("SAME")).IsNull());

        first->UnregisterObject();
        EXPECT_TRUE(broker->GetObject(ObjectHandle("same")).IsNull());
        SmartPtr<Thing> third = Thing::Create(ObjectHandle(), ObjectHandle("same"));
        EXPECT_TRUE(third->GetIsRegistered());
        first = nullptr;  // already out: takes nothing with it
        EXPECT_EQ(third.Get(), broker->GetObject(ObjectHandle("same")).Get());
        third = nullptr;
        EXPECT_EQ(0u, broker->GetCount());
    });
}

// Where there is no apartment there is no registry: objects made there stay
// unregistered, and one that outlives its apartment thread logs and skips.
TEST_F(HandledObjectTest, NoApartmentNoRegistry) {
    EXPECT_EQ(nullptr, HandledObjectBroker::GetInstance());
    SmartPtr<Thing> outside = Thing::Create(ObjectHandle(), ObjectHandle("outside"));
    EXPECT_FALSE(outside->GetIsRegistered());
    SmartPtr<Thing> inside;
    HalynTest::RunOn(m_apartment, [&] { inside = Thing::Create(ObjectHandle(), ObjectHandle("inside")); });
    ASSERT_TRUE(inside->GetIsRegistered());
    HalynTest::LogCapture log;
    inside = nullptr;  // released on this thread
    EXPECT_TRUE(log.Contains("inside"));
    outside = nullptr;
}
