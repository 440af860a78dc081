#include <gtest/gtest.h>

#include "halyn.system/Nullable.h"
#include "halyn.system/StringStream.h"

using namespace HalynSystem;

namespace {

TEST(Nullable, PresenceCopiesAndEquality) {
    Nullable<String> absent;
    EXPECT_FALSE(absent.HasValue());
    EXPECT_TRUE(absent.GetValue().empty());
    Nullable<String> present(String("x"));
    EXPECT_TRUE(present.HasValue());

    Nullable<String> copy(present);
    EXPECT_TRUE(copy.HasValue());
    EXPECT_STREQ("x", copy.GetValue().c_str());
    Nullable<String> absentCopy(absent);
    EXPECT_FALSE(absentCopy.HasValue());

    // Assigning an absent one takes its flag only.
    copy = absent;
    EXPECT_FALSE(copy.HasValue());
    EXPECT_STREQ("x", copy.GetValue().c_str());

    struct Case {
        Nullable<unsigned int> a, b;
        bool equal;
    } cases[] = {
        {Nullable<unsigned int>(), Nullable<unsigned int>(), true},
        {Nullable<unsigned int>(1u), Nullable<unsigned int>(1u), true},
        {Nullable<unsigned int>(1u), Nullable<unsigned int>(2u), false},
        {Nullable<unsigned int>(0u), Nullable<unsigned int>(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.equal, c.a == c.b);
        EXPECT_EQ(!c.equal, c.a != c.b);
    }
    // A hidden old value does not make two absent ones differ.
    Nullable<unsigned int> cleared(5u);
    cleared = Nullable<unsigned int>();
    EXPECT_TRUE(cleared == Nullable<unsigned int>());
}

TEST(Nullable, StreamText) {
    StringStream text;
    text << Nullable<String>() << " " << Nullable<String>(String("name")) << " " << Nullable<bool>(true) << " "
         << Nullable<unsigned int>(42u);
    EXPECT_STREQ("(not set) name 1 42", text.str().c_str());
}

}  // namespace
