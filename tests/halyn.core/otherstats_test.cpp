// The statistics lists other libraries write: their slots, names and types,
// the Siren14 counters behind the SIP list, and its call-duration block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.core/ClientStats.h"
#include "halyn.core/MediaHnaStats.h"
#include "halyn.core/ZoRedStats.h"

using namespace HalynSystem;

namespace {

struct Slot {
    std::string name;
    uint32_t type;
};

void ExpectSlots(StatsList &list, const std::vector<Slot> &slots) {
    ASSERT_EQ(slots.size(), list.m_nentries);
    for (uint32_t i = 0; i < list.m_nentries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, list.m_entries[i].m_number);
        EXPECT_EQ(slots[i].name, list.m_entries[i].m_name);
        EXPECT_EQ(slots[i].type, list.m_entries[i].m_value.m_type);
    }
}

}  // namespace

TEST(StatsLists, SlotsNamesAndTypes) {
    {
        SCOPED_TRACE("HalynZoRed");
        std::vector<Slot> slots = {
            {"Epoch seconds", 3}, {"Connected Calls", 3}, {"Total MsSiren14 Frames", 5}, {"Bad MsSiren14 Frames", 5}};
        for (const char *n : {"Sample Count", "Sum", "SumOfSquares", "Mean", "StdDev", "Min", "Max", "Last"})
            slots.push_back({std::string("Call Duration ") + n, 4});
        ExpectSlots(HalynZoRed::g_stats, slots);
    }
    {
        SCOPED_TRACE("HalynMediaHna");
        std::vector<Slot> slots;
        for (const char *device : {"Capture", "Render"})
            for (const char *n : {"SampleRate", "BufferUnderflows", "BufferOverflows", "OtherErrors"})
                slots.push_back({std::string(device) + "Device" + n, 1});
        ExpectSlots(HalynMediaHna::g_stats, slots);
    }
    {
        SCOPED_TRACE("HalynClient");
        const char *names[] = {"Realtime Polls",
                               "Empty Receive Queue",
                               "Non Empty Receive Queue",
                               "Siren14 Payloads",
                               "PCMU Payloads",
                               "Unknown Payloads",
                               "PCMU No Session Discards",
                               "Payload Items no Roster Updates",
                               "Payload Items Roster Updates",
                               "Roster Update No Session",
                               "Payload Item No Audio",
                               "Payload Item With Audio",
                               "Payload Item Siren14 P2P",
                               "Payload Item Siren14 Not P2P",
                               "Payload Item with Audio Has Session",
                               "Payload Item with Audio No Session",
                               "Total Timestamped Frames Captured",
                               "Total Capture Processing Delay usec",
                               "Mean Capture Processing Delay usec",
                               "Max Capture Processing Delay usec",
                               "Last Capture Processing Delay usec",
                               "Consecutive Render Payloads eq 0",
                               "Consecutive Render Payloads eq 1",
                               "Consecutive Render Payloads eq 2",
                               "Consecutive Render Payloads eq 3",
                               "Consecutive Render Payloads eq 4",
                               "Consecutive Render Payloads ge 5",
                               "Render Payload Batch Size eq 0",
                               "Render Payload Batch Size eq 1",
                               "Render Payload Batch Size eq 2",
                               "Render Payload Batch Size eq 3",
                               "Render Payload Batch Size eq 4",
                               "Render Payload Batch Size ge 5"};
        std::vector<Slot> slots;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
            slots.push_back({std::string("Voice Processor ") + names[i], i < 16 ? 1u : 3u});
        ExpectSlots(HalynClient::g_stats, slots);
    }
}

TEST(StatsLists, SipListReadsTheSiren14CountersAndSamplesCallDurations) {
    g_mssiren14_stats.totalFrames = 41;
    EXPECT_EQ(42u, IncStatImpl<uint32_t>(HalynZoRed::g_stats, HalynZoRed::StatTotalMsSiren14Frames));
    EXPECT_EQ(42u, g_mssiren14_stats.totalFrames);
    g_mssiren14_stats.badFrames = 7;
    EXPECT_EQ(7u, GetStat<uint32_t>(HalynZoRed::g_stats, HalynZoRed::StatBadMsSiren14Frames));

    for (double d : {1.0, 2.0, 3.0}) SampleStat(HalynZoRed::g_stats, HalynZoRed::StatCallDuration, d);
    double expected[] = {3, 6, 14, 2, 1, 1, 3, 3};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(expected[i], GetStat<double>(HalynZoRed::g_stats, HalynZoRed::StatCallDuration + i)) << i;
}
