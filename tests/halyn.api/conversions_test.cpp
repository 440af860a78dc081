// The enumeration and value conversions, row by row.
// ctest-labels: asan
#include <string>

#include <gtest/gtest.h>

#include "halyn.api/Conversions.h"
#include "halyn.system/Log.h"
#include "support/LogCapture.h"

using namespace HalynApi;

namespace {

struct Row {
    uint32_t in;
    int out;
};

template <class E, class F>
void Table(const char *what, F convert, std::initializer_list<Row> rows) {
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(r.in));
        EXPECT_EQ(r.out, static_cast<int>(convert(static_cast<E>(r.in))));
    }
}

size_t ErrorLines(const HalynTest::LogCapture &log, const std::string &text) {
    size_t n = 0;
    for (const std::string &l : log.Lines(HalynSystem::LogError)) n += l.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(Conversions, Outward) {
    Table<HalynClient::LoginState>("login", [](HalynClient::LoginState s) { return Cvt(s); },
                                   {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {100, 0}});
    Table<HalynCore::MediaState>("media", [](HalynCore::MediaState s) { return Cvt(s); },
                                 {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 1}, {6, 6}, {7, 7}, {8, 3}, {9, 1}});
    Table<HalynCore::TextState>("text", [](HalynCore::TextState s) { return Cvt(s); },
                                {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}});
    Table<HalynClient::ParticipantRemovedReason>("removed reason",
                                                 [](HalynClient::ParticipantRemovedReason r) { return Cvt(r); },
                                                 {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {4, 0}, {0xFFFFFFFF, 0}});
    Table<HalynCore::ParticipantType>("participant", [](HalynCore::ParticipantType s) { return Cvt(s); },
                                      {{0, 0}, {1, 1}, {2, 2}, {3, 0}});
    Table<HalynClient::NetworkMessageType>("network message", [](HalynClient::NetworkMessageType s) { return Cvt(s); },
                                           {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}});
    Table<HalynCore::AudioHasSpokenWhileMutedCode>("spoken while muted",
                                                   [](HalynCore::AudioHasSpokenWhileMutedCode s) { return Cvt(s); },
                                                   {{0, 1}, {1, 2}, {2, 1}, {7, 1}});
    Table<HalynClient::PresenceState>("presence out", [](HalynClient::PresenceState s) { return Cvt(s); },
                                      {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 0}, {9, 0}});
    Table<HalynWeb::ChannelMode>("channel mode out", [](HalynWeb::ChannelMode s) { return Cvt(s); },
                                 {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {7, 1}});
    Table<HalynWeb::VoiceFontType>("font type out", [](HalynWeb::VoiceFontType s) { return Cvt(s); },
                                   {{0, 1}, {1, 2}, {5, 2}});
    Table<HalynSip::dtmf_value>("dtmf out", [](HalynSip::dtmf_value d) { return CvtDtmf(d); },
                                {{0, 0}, {14, 14}, {15, 15}, {20, 15}});
    Table<HalynCore::CodecType>(
        "codec out", [](HalynCore::CodecType c) { return Cvt(c); },
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 5}, {10, 6}, {11, 0}});
}

TEST(Conversions, ChannelTypeLogsWhatItDoesNotKnow) {
    HalynTest::LogCapture log;
    EXPECT_EQ(0, CvtChannelType(HalynWeb::ChannelTypeNonPositionalChannel));
    EXPECT_EQ(2, CvtChannelType(HalynWeb::ChannelTypePositionalChannel));
    EXPECT_EQ(0u, ErrorLines(log, "Invalid Channel Type Enumeration"));
    EXPECT_EQ(0, CvtChannelType(static_cast<HalynWeb::ChannelType>(7)));
    EXPECT_EQ(1u, ErrorLines(log, "Invalid Channel Type Enumeration"));
}

TEST(Conversions, Inward) {
    Table<hn_mute_scope>("mute scope", [](hn_mute_scope s) { return CvtMuteScope(s); },
                         {{0, 2}, {1, 0}, {2, 1}, {3, 2}});
    Table<hn_buddy_management_mode>("buddy mode", [](hn_buddy_management_mode m) { return Cvt(m); },
                                    {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {0xFFFFFFFF, 0}});
    Table<hn_password_hash_algorithm_t>("hash", [](hn_password_hash_algorithm_t a) { return Cvt(a); },
                                        {{0, 0}, {1, 1}, {2, 0}});
    Table<hn_channel_mode>("channel mode in", [](hn_channel_mode m) { return Cvt(m); },
                           {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 0}});
    Table<hn_channel_type>("channel type in", [](hn_channel_type t) { return Cvt(t); },
                           {{0, 0}, {1, 0}, {2, 1}, {3, 0}});
    Table<hn_channel_search_type>("search", [](hn_channel_search_type t) { return Cvt(t); },
                                  {{0, 0}, {1, 1}, {2, 2}, {3, 0}});
    Table<hn_rule_type>("rule", [](hn_rule_type t) { return Cvt(t); }, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}});
    Table<hn_font_type>("font type in", [](hn_font_type t) { return Cvt(t); }, {{0, 1}, {1, 0}, {2, 1}, {9, 1}});
    Table<hn_buddy_presence_state>("presence in", [](hn_buddy_presence_state s) { return Cvt(s); },
                                   {{0, 0}, {1, 0}, {2, 2}, {7, 7}, {8, 0}, {9, 0}});
    Table<int>("codec in", [](int c) { return CvtApiCodec(c); },
               {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 9}, {6, 10}, {7, 0}, {0xFFFFFFFF, 0}});
    EXPECT_EQ(33, CvtAudioEventFrequency(33));
}

TEST(Conversions, DtmfInwardLogsOnce) {
    HalynTest::LogCapture log;
    EXPECT_EQ(15u, CvtDtmf(dtmf_d));
    EXPECT_EQ(0u, CvtDtmf(dtmf_0));
    EXPECT_EQ(0u, ErrorLines(log, "Invalid dtmf_type - must be valid hn_dtmf_type enum"));
    EXPECT_EQ(0u, CvtDtmf(static_cast<hn_dtmf_type>(16)));
    EXPECT_EQ(1u, ErrorLines(log, "Invalid dtmf_type - must be valid hn_dtmf_type enum"));
}

TEST(Conversions, NameValuePairs) {
    hn_name_value_pair a{const_cast<char *>("n1"), const_cast<char *>("v1")};
    hn_name_value_pair c{const_cast<char *>("n3"), nullptr};
    hn_name_value_pair d{nullptr, const_cast<char *>("v4")};
    hn_name_value_pair *three[] = {&a, nullptr, &c};
    NameValuePairs v = Cvt(three, 3);
    ASSERT_EQ(2u, v.size());
    EXPECT_STREQ("n1", v[0].first.c_str());
    EXPECT_STREQ("v1", v[0].second.c_str());
    EXPECT_STREQ("n3", v[1].first.c_str());
    EXPECT_STREQ("", v[1].second.c_str());
    hn_name_value_pair *one[] = {&d};
    v = Cvt(one, 1);
    ASSERT_EQ(1u, v.size());
    EXPECT_STREQ("", v[0].first.c_str());
    EXPECT_EQ(0u, Cvt(three, 0).size());
    EXPECT_EQ(0u, Cvt(three, -1).size());
    EXPECT_EQ(0u, Cvt(static_cast<hn_name_value_pair **>(nullptr), 3).size());
}

TEST(Conversions, IntegerSet) {
    const int values[] = {5, 3, 5, 1};
    HalynSystem::Set<int> s = Cvt(values, 4);
    ASSERT_EQ(3u, s.size());
    EXPECT_EQ(1, s[0]);
    EXPECT_EQ(3, s[1]);
    EXPECT_EQ(5, s[2]);
    EXPECT_EQ(0u, Cvt(values, 0).size());
    EXPECT_EQ(0u, Cvt(static_cast<const int *>(nullptr), 2).size());
}
