// ctest-labels: asan
// The service's headers and answer attributes: the lookup (case, first entry
// wins), every writer and reader, the access-token rewrite, the refusal of
// control bytes, the plain-decimal rule of the answer numbers, and the ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.client/Header.h"
#include "halyn.client/HnSessionId.h"
#include "support/LogCapture.h"

using namespace HalynClient;
using HalynCore::ChannelAudioEffectProperties;
using HalynSip::SipHeader;
using HalynSip::SipHeaders;
using HalynSystem::String;

namespace {

// S and T carry the length along, so the cases with a NUL inside a header keep their whole text.
std::string S(const String &s) { return std::string(s.c_str(), s.length()); }
String T(const std::string &s) { return String(s.data(), s.size()); }

// Entries go in through AddSipHeader and not through Header::AppendHeader, so the reader tests do
// not depend on the writers' checks. Duplicate names and odd spellings stay in the order given.
// Both texts are C strings, so a null value must be kept out by the caller.
SipHeaders List(std::initializer_list<std::pair<const char *, const char *>> entries) {
    SipHeaders headers;
    for (const auto &e : entries) HalynSip::AddSipHeader(headers, SipHeader(String(e.first), String(e.second)));
    return headers;
}

// Flattens the list to plain pairs, so that order, duplicates and empty values can all be compared
// at once.
std::vector<std::pair<std::string, std::string>> Entries(const SipHeaders &headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(i, headers.at(i).first);  // keys are positions
        out.emplace_back(S(headers.at(i).second.GetName()), S(headers.at(i).second.GetValue()));
    }
    return out;
}

// The source takes its number from a global, so a test can change it between calls without
// installing the source again.
uint32_t g_random = 0;
uint32_t ScriptedRandom() { return g_random; }

class RandomSource : public ::testing::Test {
protected:
    // The source is set on the class and not on an object, so it would otherwise stay in place for
    // later tests. TearDown also runs after a failed ASSERT has left the test body early.
    void TearDown() override { HnSessionId::SetRandomSource(nullptr); }
};

}  // namespace

// Each getter uses its own spelling and must find the odd ones here. Two names occur twice: "5"
// wins over "6" and "alias" over "later". The last check needs more than setting one bit: '@' is
// 0x40 and '`' is 0x60, the same distance of 0x20 that lies between 'A' and 'a', yet neither is a
// letter.
TEST(Header, LookupFoldsCaseAndTheFirstEntryWins) {
    SipHeaders headers = List({{"hnsessionid", "5"},
                               {"HnSessionId", "6"},
                               {"HNAL", "alias"},
                               {"hnal", "later"},
                               {"HnMessageID", "beef"},
                               {"user-agent", "Other/1"},
                               {"EVENT", "x-halyn-p2p-notify"},
                               {"HnApplication", "App"}});
    EXPECT_EQ("5", S(Header::GetHnSessionId(headers).GetValue()));
    EXPECT_EQ("alias", S(Header::GetAliasUserName(headers)));
    EXPECT_EQ("beef", S(Header::GetMessageId(headers)));
    EXPECT_EQ("Other/1", S(Header::GetUserAgent(headers)));
    EXPECT_EQ("x-halyn-p2p-notify", S(Header::GetEvent(headers)));
    EXPECT_EQ("App", S(Header::GetApplication(headers)));
    // Missing headers read as empty texts and ids.
    SipHeaders none;
    // The getters return a value in each of these cases, so a caller that must tell a missing
    // header from an empty one cannot do it through them.
    EXPECT_TRUE(Header::GetHnSessionId(none).IsEmpty());
    EXPECT_EQ("", S(Header::GetAliasUserName(none)));
    EXPECT_FALSE(Header::GetHnEndText(none));
    // A byte that only looks like a letter after folding is no match.
    EXPECT_EQ("", S(Header::GetHeaderValue(List({{"Hn@l", "x"}}), "Hn`l", 4)));
}

// Only "offline" in any case makes an offline message. Another word, a missing header or "offline"
// with a trailing blank falls back to the sessionless type, so the value is not trimmed.
TEST(Header, MessageTypeEndTextAndNotifications) {
    struct Case {
        const char *name, *value;
        NetworkMessageType type;
    } types[] = {
        {"HnMessageType", "offline", NetworkMessageTypeOfflineMessage},
        {"hnmessagetype", "OFFLINE", NetworkMessageTypeOfflineMessage},
        {"HnMessageType", "admin", NetworkMessageTypeSessionlessMessage},
        {"HnMessageType", "offline ", NetworkMessageTypeSessionlessMessage},
        {"Other", "offline", NetworkMessageTypeSessionlessMessage},  // missing
    };
    for (const Case &c : types) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(c.type, Header::GetMessageType(List({{c.name, c.value}})));
    }

    // The value is a bit set: 1 is typing and 2 is hand raised, so 3 is both, and "7x" reads as 7,
    // which has both bits too. Text without a number counts as 0 and is still present, while an
    // empty value counts as no header. "-1" gives neither flag, although a stored -1 would have
    // both bits set.
    struct Flags {
        const char *value;  // null: no header
        bool present, typing, handRaised;
    } flags[] = {
        {"3", true, true, true},        {"2", true, false, true},
        {"1", true, true, false},       {"0", true, false, false},
        {"x", true, false, false},      {"", false, false, false},
        {nullptr, false, false, false}, {"7x", true, true, true},
        {"-1", true, false, false},     {"99999999999999999999", true, true, true},  // 20 digits: ...9999 mod 4 = 3
    };
    for (const Flags &f : flags) {
        SCOPED_TRACE(f.value ? f.value : "(missing)");
        // A null row builds an empty list, which keeps the null away from List and makes this case
        // differ from a header with an empty value.
        SipHeaders headers = f.value ? List({{"HnNotification", f.value}}) : SipHeaders();
        HalynSystem::Nullable<bool> typing = Header::GetTypingNotification(headers);
        HalynSystem::Nullable<bool> raised = Header::GetHandRaisedNotification(headers);
        // Both readers must agree on presence. The ASSERT also stops the test before GetValue is
        // called on a result that should have a value and has none.
        ASSERT_EQ(f.present, typing.HasValue());
        ASSERT_EQ(f.present, raised.HasValue());
        if (!f.present) continue;
        EXPECT_EQ(f.typing, typing.GetValue());
        EXPECT_EQ(f.handRaised, raised.GetValue());
    }
    // The helpers test one bit each and ignore the other: 3 is typing although the hand is raised
    // as well, and 2 is a raised hand without typing.
    EXPECT_TRUE(Header::GetIsTyping(3));
    EXPECT_FALSE(Header::GetIsTyping(2));
    EXPECT_TRUE(Header::GetHandRaised(2));
    EXPECT_FALSE(Header::GetHandRaised(1));

    // The flag depends on the value having text, not on what it says: "0" is true as well, and
    // only an empty value reads like a missing header.
    EXPECT_TRUE(Header::GetHnEndText(List({{"HnEndText", "1"}})));
    EXPECT_TRUE(Header::GetHnEndText(List({{"hnendtext", "0"}})));
    EXPECT_FALSE(Header::GetHnEndText(List({{"HnEndText", ""}})));
}

TEST(Header, HnFromParsesOrReportsTheError) {
    HalynSystem::MethodResult<HalynSip::SipFrom> from =
        Header::GetHnFrom(List({{"HnFrom", "\"Bob\" <sip:bob@example.test>"}}));
    // Error 0 means success. The test stops here on failure because the checks below use the
    // parsed value.
    ASSERT_EQ(0u, from.GetError());
    EXPECT_EQ("Bob", S(from.GetValue().GetDisplayName()));
    EXPECT_EQ("bob", S(from.GetValue().GetUri().GetUsername()));
    // An address without a host part is an error. Only a nonzero code is asked for, not a
    // particular one.
    EXPECT_NE(0u, Header::GetHnFrom(List({{"HnFrom", "<sip:nobody>"}})).GetError());
}

// Writers append and never look for an entry of the same name, so a repeated call leaves two
// entries. The lookup returns the first, which means that a later call cannot correct an earlier
// value.
TEST(Header, WritersAppendInCallOrder) {
    SipHeaders headers = Header::GetStandardHeaders(String("App"));
    Header::AddHnAliasUserName(headers, String(""));  // left out
    Header::AddHnAliasUserName(headers, String("alias1"));
    // An empty session id is written as an empty header, unlike the empty alias above. With the
    // next call this gives two HnSessionId entries, of which a reader would get the empty one.
    Header::AddHnSessionId(headers, HnSessionId());  // written even when empty
    Header::AddHnSessionId(headers, HnSessionId(String("1a2b")));
    Header::AddHnEndText(headers);
    Header::AddHnTo(headers, HalynCore::SipUri(String("confctl-1"), String("example.test")));
    // The first flag is typing and the second the raised hand, written as 1 and 2 and added up.
    // All four sums are covered; a call with both flags off still writes "0".
    Header::AddHnNotification(headers, false, false);
    Header::AddHnNotification(headers, true, false);
    Header::AddHnNotification(headers, false, true);
    Header::AddHnNotification(headers, true, true);
    Header::AddEvent(headers, String("x-halyn-p2p-notify"));
    Header::AddHnSrcIp(headers, String("10.0.0.1"));  // never sent
    std::vector<std::pair<std::string, std::string>> expected = {
        {"HnApplication", "App"},
        {"HnAl", "alias1"},
        {"HnSessionId", ""},
        {"HnSessionId", "1a2b"},
        {"HnEndText", "1"},
        {"HnTo", "sip:confctl-1@example.test"},
        {"HnNotification", "0"},
        {"HnNotification", "1"},
        {"HnNotification", "2"},
        {"HnNotification", "3"},
        {"Event", "x-halyn-p2p-notify"},
    };
    EXPECT_EQ(expected, Entries(headers));
    // Without an application name the standard headers are an empty list, not an entry with an
    // empty value.
    EXPECT_EQ(0u, Header::GetStandardHeaders(String()).size());
}

// CR, LF, NUL, tab, 0x01 and 0x7f are refused, in the name as well as in the value. A line break
// let through would end the header and start another line of the message. The NUL case gives its
// length because the literal would otherwise end at "a".
TEST(Header, ControlBytesAreRefusedAndTheRestKept) {
    struct Case {
        std::string name, value;
    } refused[] = {
        {"HnAl", "bob\r\nVia: evil"}, {"HnAl", "bob\n"},       {"HnAl", std::string("a\0b", 3)},
        {"HnApplication", "A\rB"},    {"HnTo", "sip:a@b\x01"}, {"Event", "x-halyn-\x7f"},
        {"Hn\r\nAl", "bob"},          {"HnAl", "tab\there"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name + "=" + c.value);
        HalynTest::LogCapture log;
        SipHeaders headers = List({{"HnApplication", "App"}});
        // A refused entry returns false and leaves the list as it was. The write that follows
        // shows that the list can still be used and that nothing was half added.
        EXPECT_FALSE(Header::AppendHeader(headers, T(c.name), T(c.value)));
        Header::AddHnEndText(headers);
        std::vector<std::pair<std::string, std::string>> expected = {{"HnApplication", "App"}, {"HnEndText", "1"}};
        EXPECT_EQ(expected, Entries(headers));
        // Exactly one log line belongs to each refusal, so a second check of the same entry on the
        // way would fail here.
        EXPECT_EQ(1u, log.CountContaining("Assertion Failure - 'SIP header without control bytes'"));
    }
    // Through the writers that carry application and network texts.
    HalynTest::LogCapture log;
    // The writers return no result for a refusal; the caller sees only the shorter list and the
    // log.
    EXPECT_EQ(0u, Header::GetStandardHeaders(String("App\r\nX: 1")).size());
    SipHeaders headers;
    Header::AddHnAliasUserName(headers, String("al\nias"));
    Header::AddEvent(headers, String("presence\r\n"));
    // The middle segment here and in the next call can be rewritten, so the line break in the
    // first or last segment reaches the finished value and is refused there. With a middle segment
    // that cannot be read, the value would be "invalid", and a header would be written instead.
    Header::AddAccessToken(headers, String("H\r\nX: 1.eyJhIjoiMSIsImYiOiJ4IiwiZyI6Mn0%3D.S"));
    Header::AddAccessToken(headers, String("H.eyJhIjoiMSIsImYiOiJ4IiwiZyI6Mn0%3D.S\r\nX: 1"));
    EXPECT_EQ(0u, headers.size());
    // Five refusals are due: the application name, the alias, the event and the two tokens.
    EXPECT_EQ(5u, log.CountContaining("SIP header without control bytes"));
    // The last letter is the two bytes 0xc3 0xa9. Where char is signed they are negative, so a
    // plain signed comparison with 0x20 would take them for control bytes. Quotes pass too.
    EXPECT_TRUE(Header::AppendHeader(headers, String("HnAl"), String("Al \"x\" \xc3\xa9")));  // UTF-8 passes
}

// The middle segment is percent-decoded and base64-decoded, cut before the member f, closed again
// and encoded. {"a":"1"} has 9 bytes, which base64 turns into 12 characters without padding.
// {"ab":"1"} has 10, which gives 16 characters, two of them "=", each sent as %3D. Where there is
// no f, nothing before it or fewer than two dots, the value becomes "invalid".
TEST(Header, AccessTokenRewrite) {
    struct Case {
        const char *token, *expected;
    } cases[] = {
        // {"a":"1","f":"x","g":2}: f and every later member go.
        {"H.eyJhIjoiMSIsImYiOiJ4IiwiZyI6Mn0%3D.S", "H.eyJhIjoiMSJ9.S"},
        // {"ab":"1","f":"x"}: the padding comes back percent-encoded.
        {"H.eyJhYiI6IjEiLCJmIjoieCJ9.S", "H.eyJhYiI6IjEifQ%3D%3D.S"},
        // More segments after the payload are kept as they were.
        {"H.eyJhYiI6IjEiLCJmIjoieCJ9.S.T", "H.eyJhYiI6IjEifQ%3D%3D.S.T"},
        {"H.eyJhYiI6IjEiLCJmIjoieCJ9.", "H.eyJhYiI6IjEifQ%3D%3D."},
        // {"f":"x","a":"1"}: no member before f.
        {"H.eyJmIjoieCIsImEiOiIxIn0.S", "invalid"},
        // {"a":"1"}: no f at all.
        {"H.eyJhIjoiMSJ9.S", "invalid"},
        {"H.eyJhIjoiMSIsImYiOiJ4IiwiZyI6Mn0", "invalid"},  // one dot
        {"no dots", "invalid"},
        {"", "invalid"},
        {"..", "invalid"},
        {"H.%ZZ%3.S", "invalid"},  // bad escapes pass through, nothing decodes to a claim
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        SipHeaders headers;
        Header::AddAccessToken(headers, String(c.token));
        // The header is written for a token that cannot be rewritten too, so the other side gets
        // "invalid" and not a message without the header.
        ASSERT_EQ(1u, headers.size());
        EXPECT_EQ("HnTok", S(headers.at(0).second.GetName()));
        EXPECT_EQ(c.expected, S(headers.at(0).second.GetValue()));
    }
}

// Each attribute falls back on its own: a value that cannot be used leaves that property at its
// default and does not stop the others from being read.
TEST(Header, AnswerAttributes) {
    const ChannelAudioEffectProperties defaults;
    // Rows that do not touch a property repeat its default, so these two checks stop the test
    // early when the type or the threshold default has changed. The other defaults the rows rely
    // on are 10, 1.01, 2.0 and the inverse curve.
    ASSERT_EQ(HalynCore::ChannelAudioEffectTypeStatic, defaults.GetType());
    ASSERT_EQ(80.0, defaults.GetThresholdDistance());
    // With two rolloff fields the first picks the curve and the second is the factor: "2 1.5" is
    // linear with 1.5 and "3 1.5" exponential with 1.5. A single field is the factor alone, so "2"
    // leaves the curve inverse. Three fields or a negative factor change nothing. The last column
    // is true only for hn_rtcp:0.
    struct Case {
        const char *lines;
        HalynCore::ChannelAudioEffectType type;
        double threshold, clamping, maxGain, rolloff;
        HalynCore::ChannelRolloffCurveType curve;
        bool rtcpOff;
    } cases[] = {
        {"a=hn_threshold_distance:60\r\na=hn_clamping_distance:5\r\na=hn_max_gain:1.2\r\na=hn_rolloff:3 1.5\r\n"
         "a=hn_chan_type:positional\r\na=hn_rtcp:0\r\na=hn_media_cookie:abc123\r\n",
         HalynCore::ChannelAudioEffectTypePositional, 60, 5, 1.2, 1.5,
         HalynCore::ChannelRolloffCurveTypeExponentialDistanceClamped, true},
        {"a=hn_rolloff:1.5 3\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 3.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_rolloff:2 1.5\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 1.5,
         HalynCore::ChannelRolloffCurveTypeLinearDistanceClamped, false},
        {"a=hn_rolloff:2\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_rolloff:3  1.5\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 1.5,
         HalynCore::ChannelRolloffCurveTypeExponentialDistanceClamped, false},  // empty fields dropped
        {"a=hn_rolloff:4 -1\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_rolloff:2 1 5\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_threshold_distance:-1\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_threshold_distance:0\r\n", HalynCore::ChannelAudioEffectTypeStatic, 0, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_threshold_distance:abc\r\n", HalynCore::ChannelAudioEffectTypeStatic, 0, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},  // no number reads 0.0
        {"a=hn_threshold_distance:\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_clamping_distance:7.5m\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 7.5, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},  // the leading number
        {"a=hn_chan_type:Positional\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_chan_type:echo\r\na=hn_rtcp:1\r\n", HalynCore::ChannelAudioEffectTypeEcho, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        // Names fold case; the first line of a name wins.
        {"a=HN_MAX_GAIN:2\r\na=hn_max_gain:3\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 2.0, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        // Not plain finite decimals: the default stays.
        {"a=hn_max_gain:inf\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_max_gain:nan\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_max_gain:1e999\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_max_gain:0x10\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_rolloff:1 INF\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        {"a=hn_clamping_distance:-nan\r\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 1.01, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
        // Bare line feeds make one line: nothing is read.
        {"a=hn_max_gain:2\na=hn_rtcp:0\n", HalynCore::ChannelAudioEffectTypeStatic, 80, 10, 2.0, 2.0,
         HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, false},
    };
    // Attribute names fold case but the channel type does not, so "Positional" stays static. A
    // threshold of 0 is accepted while -1 keeps 80, and "abc" reads as 0 while an empty value
    // keeps 80. In the row with bare line feeds the gain takes the leading 2 of its line, and
    // hn_rtcp, which does not start a line there, has no effect.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        HalynSystem::Nullable<ChannelAudioEffectProperties> read =
            Header::GetAudioEffectProperties(String("application/sdp"), String(c.lines));
        // Properties come back even when no attribute could be used, so having a value does not
        // mean that the answer carried settings.
        ASSERT_TRUE(read.HasValue());
        const ChannelAudioEffectProperties &p = read.GetValue();
        EXPECT_EQ(c.type, p.GetType());
        EXPECT_DOUBLE_EQ(c.threshold, p.GetThresholdDistance());
        EXPECT_DOUBLE_EQ(c.clamping, p.GetClampingDistance());
        EXPECT_DOUBLE_EQ(c.maxGain, p.GetMaxGain());
        EXPECT_DOUBLE_EQ(c.rolloff, p.GetRolloff());
        EXPECT_EQ(c.curve, p.GetRolloffCurveType());
        EXPECT_EQ(c.rtcpOff, p.GetIsDisableRtcp());
    }
    // A digit string too long to be finite keeps the default too.
    std::string huge = "a=hn_max_gain:" + std::string(400, '9') + "\r\n";
    // The content type is empty here and the call still returns the properties.
    EXPECT_DOUBLE_EQ(1.01, Header::GetAudioEffectProperties(String(), T(huge)).GetValue().GetMaxGain());

    // The name folds case as with the other attributes, and the value is taken as written. An
    // answer without the line gives an empty text.
    EXPECT_EQ("abc123", S(Header::GetMediaCookie(String(), String("v=0\r\na=HN_Media_Cookie:abc123\r\n")).GetValue()));
    EXPECT_EQ("", S(Header::GetMediaCookie(String(), String("v=0\r\n")).GetValue()));
}

// 43981 is 0xabcd, so the first and fourth rows expect the same id from two spellings of one
// number. Zero must give "0" and not an empty text, and 0x10000000 keeps the zeros that follow its
// first digit.
TEST_F(RandomSource, IdsAreLowerCaseHexWithoutLeadingZeros) {
    HnSessionId::SetRandomSource(&ScriptedRandom);
    struct Case {
        uint32_t random;
        const char *id;
    } cases[] = {{43981u, "abcd"},         {0u, "0"}, {1u, "1"}, {0x0000abcdu, "abcd"}, {0xFFFFFFFFu, "ffffffff"},
                 {0x10000000u, "10000000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The number stays the same for the whole round, so all three ways of making an id must
        // give the same text from it.
        g_random = c.random;
        EXPECT_EQ(c.id, S(HnSessionId::CreateUniqueId()));
        EXPECT_EQ(c.id, S(HnSessionId::GetNextSessionId().GetValue()));
        SipHeaders headers;
        Header::AddHnMessageId(headers);
        ASSERT_EQ(1u, headers.size());
        // The writer ends the name in "ID" while the reader asks for "Id". The two meet only
        // because the lookup folds case, so an exact comparison would lose the message id.
        EXPECT_EQ("HnMessageID", S(headers.at(0).second.GetName()));
        EXPECT_EQ(c.id, S(Header::GetMessageId(headers)));  // read as "HnMessageId"
    }
    // The getrandom source again: 1 to 8 lower-case hexadecimal digits.
    HnSessionId::SetRandomSource(nullptr);
    // Real random numbers cannot be compared with fixed texts, so only the form is checked:
    // length, digits and no leading zero except in "0" itself.
    for (int i = 0; i < 64; ++i) {
        std::string id = S(HnSessionId::CreateUniqueId());
        ASSERT_GE(id.size(), 1u);
        ASSERT_LE(id.size(), 8u);
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef")) << id;
        EXPECT_TRUE(id == "0" || id[0] != '0') << id;
    }
}

// Ids are texts, not numbers: "1a2b" and "1A2B" are the same hexadecimal value and still different
// ids. They part at the second byte, where 'A' is 0x41 and 'a' is 0x61, which puts the upper-case
// one first. A change of case on the way would therefore break a lookup by id.
TEST(HnSessionIdValue, ComparesBytewise) {
    HnSessionId lower(String("1a2b")), upper(String("1A2B"));
    EXPECT_NE(lower, upper);
    EXPECT_TRUE(upper < lower);  // 'A' < 'a'
    EXPECT_FALSE(lower < upper);
    EXPECT_EQ(lower, HnSessionId::Parse(String("1a2b")));
    EXPECT_TRUE(HnSessionId().IsEmpty());
    EXPECT_EQ("not hex!", S(HnSessionId::Parse(String("not hex!")).GetValue()));  // no check of form
    EXPECT_STREQ("HnSessionId", lower.GetNameOfClass());
    EXPECT_TRUE(lower.IsTypeOf("HnSessionId"));
    // The type test accepts the base name as well as the class's own, so a match on "Object" does
    // not tell that a value is a session id.
    EXPECT_TRUE(lower.IsTypeOf("Object"));
}
