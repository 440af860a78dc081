#include "halyn.api/MessageRateShaper.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

int64_t g_now = 1000;
int64_t FakeTick() { return g_now; }
unsigned int g_reported = 0;
void Report(unsigned int count) { g_reported = count; }

HalynApi::MessageRateShaper Defaults() {
    HalynApi::MessageRateShaper s(&FakeTick);
    s.setOverloadUpdater(&Report);
    s.setBucketSize(30);
    s.setMessageSpeed(15.0f);
    s.fillBucket();
    return s;
}

}  // namespace

TEST(MessageRateShaper, NewShaperEarnsNothing) {
    HalynApi::MessageRateShaper s(&FakeTick);
    EXPECT_EQ(INT64_MAX, s.getInterval());
    EXPECT_FALSE(s.tryPopMessage());
    EXPECT_EQ(1u, s.getOverloadCount());
}

TEST(MessageRateShaper, BurstThenOneTokenPerInterval) {
    g_now = 1000;
    HalynApi::MessageRateShaper s = Defaults();
    EXPECT_EQ(66, s.getInterval());
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(s.tryPopMessage()) << i;
    EXPECT_FALSE(s.tryPopMessage());  // the 31st waits
    EXPECT_EQ(66, s.getTimeout());
    g_now += 65;
    EXPECT_FALSE(s.tryPopMessage());
    g_now += 1;
    EXPECT_TRUE(s.tryPopMessage());
    // One episode for the whole burst, and the count reached the updater.
    EXPECT_EQ(1u, s.getOverloadCount());
    EXPECT_EQ(1u, g_reported);
    EXPECT_FALSE(s.tryPopMessage());
    EXPECT_FALSE(s.tryPopMessage());
    EXPECT_EQ(2u, s.getOverloadCount());  // a token was taken in between
    EXPECT_EQ(2u, g_reported);
}

TEST(MessageRateShaper, FullBucketEarnsNothingLaterAndRemainderCarries) {
    g_now = 0;
    HalynApi::MessageRateShaper s = Defaults();
    g_now = 10000;  // long idle with a full bucket
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(s.tryPopMessage());
    EXPECT_FALSE(s.tryPopMessage());
    g_now += 100;  // one interval and 34 ms of the next
    EXPECT_TRUE(s.tryPopMessage());
    g_now += 32;
    EXPECT_TRUE(s.tryPopMessage());
}

TEST(MessageRateShaper, SpeedsAndRefusedSpeeds) {
    struct Case {
        float speed;
        bool accepted;
        int64_t interval;
    } cases[] = {
        {2000.0f, true, 0},
        {15.0f, true, 66},
        {0.5f, true, 2000},
        {1e-30f, true, INT64_MAX},  // saturates: never a token
        {0.0f, false, 66},
        {-3.0f, false, 66},
        {std::numeric_limits<float>::quiet_NaN(), false, 66},
        {std::numeric_limits<float>::denorm_min(), false, 66},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        HalynApi::MessageRateShaper s = Defaults();
        EXPECT_EQ(c.accepted, s.setMessageSpeed(c.speed));
        EXPECT_EQ(c.interval, s.getInterval());
    }
}

TEST(MessageRateShaper, NoLimitAtIntervalZero) {
    g_now = 5;
    HalynApi::MessageRateShaper s = Defaults();
    s.setMessageSpeed(2000.0f);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(s.tryPopMessage());
}

TEST(MessageRateShaper, SmallerBucketCutsTokensAndZeroHoldsEverything) {
    g_now = 0;
    HalynApi::MessageRateShaper s = Defaults();
    for (int i = 0; i < 5; ++i) s.tryPopMessage();
    s.setBucketSize(10);
    EXPECT_EQ(10u, s.getTokens());
    s.setBucketSize(0);
    EXPECT_FALSE(s.tryPopMessage());
    g_now += 100000;
    EXPECT_FALSE(s.tryPopMessage());
    EXPECT_EQ(1u, s.getOverloadCount());
}
