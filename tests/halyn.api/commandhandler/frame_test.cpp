// Handle checks and resolution of the handler frame, on an apartment with a
// real registry.
#include <gtest/gtest.h>

#include "Frame.h"
#include "support/Apartments.h"

using namespace HalynApi;

namespace {

// A registered object of a class no handle field names.
class Gadget : public HalynClient::HandledObject {
    HALYN_CLASS_NAME(Gadget, HalynClient::HandledObject)

public:
    static HalynSystem::SmartPtr<Gadget> Create(const char *handle) {
        return HalynSystem::SmartPtr<Gadget>::FromNew(
            new Gadget(HalynClient::ObjectHandle(), HalynClient::ObjectHandle(handle)));
    }

private:
    Gadget(const HalynClient::ObjectHandle &parent, const HalynClient::ObjectHandle &requested)
        : HandledObject(parent, requested) {}
};

class FrameHandles : public HalynTest::ApartmentsFixture {};

}  // namespace

TEST_F(FrameHandles, AnObjectOfAnotherClassCountsAsMissing) {
    HalynSystem::ApartmentId a = StartApartment("Handles");
    HalynTest::RunOn(a, [] {
        HalynSystem::SmartPtr<Gadget> gadget = Gadget::Create("g1");
        ASSERT_TRUE(gadget->GetIsRegistered());
        EXPECT_FALSE(FindHandled("g1", "Gadget").IsNull());
        EXPECT_FALSE(FindHandled("g1", "HandledObject").IsNull());
        for (const HandleField *field :
             {&kConnectorHandleField, &kAccountHandleField, &kSessionHandleField, &kSessionGroupHandleField})
            EXPECT_TRUE(FindHandled("g1", field->className).IsNull()) << field->className;
        // NULL and "" alike name nothing.
        EXPECT_TRUE(FindHandled(nullptr, "Gadget").IsNull());
        EXPECT_TRUE(FindHandled("", "Gadget").IsNull());
        EXPECT_TRUE(FindHandled("g2", "Gadget").IsNull());
        EXPECT_TRUE(HandleTaken("g1"));
        EXPECT_FALSE(HandleTaken("g2"));
        EXPECT_FALSE(HandleTaken(""));
        EXPECT_FALSE(HandleTaken(nullptr));
    });
}

TEST(FrameChecks, NumericHandlesAndUnsignedRanges) {
    struct Case {
        const char *text;
        bool numeric;
    } cases[] = {{"123", true}, {"0", true}, {"12a", false}, {"", false}, {nullptr, false}, {"-1", false}};
    for (const Case &c : cases) EXPECT_EQ(c.numeric, IsNumericHandle(c.text)) << (c.text ? c.text : "NULL");
    EXPECT_TRUE(InRange(100, 100));
    EXPECT_FALSE(InRange(101, 100));
    EXPECT_FALSE(InRange(-1, 100));
    EXPECT_TRUE(IsMissing(nullptr));
    EXPECT_TRUE(IsMissing(""));
    EXPECT_FALSE(IsMissing("x"));
}
