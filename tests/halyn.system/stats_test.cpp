/*
 * Drives stats lists by slot number: the fixture builds one list with a slot per value type and
 * one list of eight double slots that forms a sample block. Both are rebuilt for each StatsTest
 * case, so those cases share no values. The last test works on the global g_stats table instead,
 * which keeps its values, and so resets the slots it checks before feeding in timings.
 */
#include "halyn.system/Stats.h"

#include <gtest/gtest.h>

#include <string>

#include "halyn.system/Log.h"
#include "halyn.system/SystemStats.h"
#include "support/LogCapture.h"

using namespace HalynSystem;

namespace {

class StatsTest : public ::testing::Test {
protected:
    // Slot 5 points at m_external, and slot 6 carries a type code that matches none of the types
    // used above it.
    StatsTest()
        : m_entries{
              {0, "i32", StatsValue(StatsTypeInt32)},  {1, "u32", StatsValue(StatsTypeUInt32)},
              {2, "i64", StatsValue(StatsTypeInt64)},  {3, "u64", StatsValue(StatsTypeUInt64)},
              {4, "dbl", StatsValue(StatsTypeDouble)}, {5, "ext", StatsValue(&m_external)},
              {6, "bad", StatsValue(uint32_t(9))},
          } {
        for (int i = 0; i < 8; ++i) m_block[i] = {uint64_t(i), "sample", StatsValue(StatsTypeDouble)};
    }

    uint32_t m_external = 17;
    StatsEntry m_entries[7];
    StatsList m_list = {m_entries, 7};
    StatsEntry m_block[8];
    StatsList m_blockList = {m_block, 8};
    HalynTest::LogCapture m_log;
};

// Samples 1, 2, 3 give the sum 6, the squares 1+4+9=14 and the mean 2. The deviation divides by
// n-1: sqrt((14 - 3*2*2) / 2) = 1.
TEST_F(StatsTest, SampleBlockKeepsCountSumSquaresMeanDeviationMinMaxLast) {
    for (double x : {1.0, 2.0, 3.0}) SampleStat(m_blockList, 0, x);
    const double expected[8] = {3, 6, 14, 2, 1, 1, 3, 3};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(expected[i], GetStat<double>(m_blockList, i));
    }
}

// With n-1 = 0 there is no deviation to compute, so slot 4 must keep the 42 stored beforehand.
TEST_F(StatsTest, OneSampleLeavesTheDeviationUntouched) {
    SetStat(m_blockList, 4, 42.0);
    SampleStat(m_blockList, 0, 5);
    EXPECT_DOUBLE_EQ(1, GetStat<double>(m_blockList, 0));
    EXPECT_DOUBLE_EQ(5, GetStat<double>(m_blockList, 3));
    EXPECT_DOUBLE_EQ(42, GetStat<double>(m_blockList, 4));
    EXPECT_DOUBLE_EQ(5, GetStat<double>(m_blockList, 5));
    EXPECT_DOUBLE_EQ(5, GetStat<double>(m_blockList, 6));
}

TEST_F(StatsTest, ArgumentsAreConvertedToTheSlotType) {
    SetStat(m_list, 1, 1u);
    EXPECT_DOUBLE_EQ(3.0, AddStat<double>(m_list, 1, 2.9));  // 2.9 counts as 2
    EXPECT_EQ(3u, GetStat<uint32_t>(m_list, 1));

    SetStat(m_list, 1, 0u);
    EXPECT_EQ(1u, IncStatImpl(m_list, 1));
    EXPECT_EQ(0u, DecStatImpl(m_list, 1));

    struct Case {
        uint32_t slot;
        double set;
        double add;
        double max;
        double min;
        const char *text;
    } cases[] = {
        {0, -5.7, 2.0, 1.0, -9.0, "-9"},
        {2, 1e12, 1.0, 5.0, 2e12, "1000000000001"},
        {3, 18446744073709549568.0, -1.0, 1.0, 2e19, "18446744073709549567"},
        {4, 0.5, 0.25, 0.5, 1.0, "0.75"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // Slot 0 shows the order: -5.7 is cut to -5, adding 2 gives -3, the maximum with 1 gives
        // 1, the minimum with -9 gives -9. In slot 3 the minimum 2e19 lies above the 64-bit range
        // and must not lower the value.
        SetStat(m_list, c.slot, c.set);
        AddStat(m_list, c.slot, c.add);
        MaxStat(m_list, c.slot, c.max);
        MinStat(m_list, c.slot, c.min);
        EXPECT_EQ(std::string(c.text), GetFormattedValue(m_entries[c.slot].m_value).c_str());
    }
}

TEST_F(StatsTest, ExternalSlotsReadAndWriteTheirVariable) {
    EXPECT_EQ("17", std::string(GetFormattedValue(m_entries[5].m_value).c_str()));
    EXPECT_EQ(18u, IncStatImpl(m_list, 5));
    EXPECT_EQ(18u, m_external);
    ClearStat(m_list, 5);
    EXPECT_EQ(0u, m_external);
}

TEST_F(StatsTest, BadSlotNumbersAndTypeCodesChangeNothing) {
    SetStat(m_list, 1, 4u);
    SetStat(m_list, 7, 1u);  // the list's count
    EXPECT_EQ(0u, AddStat(m_list, 99, 1u));
    // One assertion message for each of the two bad slot numbers, 7 and 99.
    EXPECT_EQ(2u, m_log.CountContaining("Assertion Failure"));
    EXPECT_EQ(0u, IncStatImpl(m_list, 6));
    EXPECT_EQ("", std::string(GetFormattedValue(m_entries[6].m_value).c_str()));
    EXPECT_EQ(4u, GetStat<uint32_t>(m_list, 1));
}

TEST(SystemStatsTest, SlotsAndTimingBuckets) {
    EXPECT_EQ(30u, g_stats.m_nentries);
    EXPECT_STREQ("RTA Early Ticks", g_stats.m_entries[29].m_name);
    EXPECT_STREQ("RTA Sleep Skew Max ms", g_stats.m_entries[20].m_name);
    EXPECT_EQ(uint32_t(StatsTypeUInt64), g_stats.m_entries[12].m_value.m_type);
    EXPECT_STREQ("Total Outstanding Http Requests on Enqueue Last", g_stats.m_entries[28].m_name);

    struct Case {
        uint64_t us;
        uint32_t bucket;
    } cases[] = {{0, 0},     {999, 0},   {1000, 1},  {4999, 1},  {5000, 2},  {15999, 3},
                 {16000, 4}, {19999, 4}, {20000, 5}, {24999, 5}, {25000, 6}, {1000000, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        EXPECT_EQ(c.bucket, TimingBucket(c.us));
    }

    // Counts are added up, so values left by earlier code in this process would spoil the checks
    // below.
    for (uint32_t i = 1; i <= 10; ++i) ClearStat(g_stats, i);
    SetStat(g_stats, StatRtaServiceMaxMs, 3u);
    UpdateTimerStats(17000);
    UpdateTimerStats(2000);
    EXPECT_EQ(2000u, GetStat<uint32_t>(g_stats, StatRtaLastTimePerPollUsec));
    EXPECT_EQ(19000u, GetStat<uint32_t>(g_stats, StatRtaTotalTimePollUsec));
    // 17000 us falls in bucket 4 and 2000 us in bucket 1; bucket b is counted in slot 3 + b, hence
    // slots 7 and 4.
    EXPECT_EQ(1u, GetStat<uint32_t>(g_stats, 7));  // "RTA Service lt 20 ms"
    EXPECT_EQ(1u, GetStat<uint32_t>(g_stats, 4));
    // 17 ms replaces the 3 set above, and the later 2 ms must not replace 17.
    EXPECT_EQ(17u, GetStat<uint32_t>(g_stats, StatRtaServiceMaxMs));
}

}  // namespace
