// ctest-labels: asan
// Font definitions, deltas and rules as the service sends them: reading,
// writing, checking and merging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "halyn.voicefont.zelm/VoiceFontControlBlock.h"
#include "halyn.voicefont.zelm/VoiceFontDeltas.h"
#include "support/Locale.h"
#include "support/PeerProcess.h"
#include "support/Printers.h"

using namespace HalynVoiceFontZelm;
using HalynSystem::MethodResult;
using HalynSystem::String;
using HalynSystem::Vector;

namespace {

// A file that cannot be opened gives an empty string and no error here, so a missing fixture shows
// up only in the checks of the calling test.
std::string Fixture(const std::string &name) {
    std::ifstream f(std::string(HALYN_TEST_FIXTURES) + "/voicefont/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Copies by length rather than up to the first null byte, so a stray null inside the text would
// show in a comparison.
std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

// Two wrapper levels: the reader finds the feature elements inside the inner one. The echo cases
// below depend on this nesting.
const char kOpen[] = "<java><object>";
const char kClose[] = "</object></java>";

// A definition document of the given feature elements.
String Doc(const std::string &features) { return String((kOpen + features + kClose).c_str()); }

// An empty type leaves the type element out altogether, which is not the same as writing type 0.
// The name and args go in unescaped, so args can carry deliberately incomplete elements.
std::string Feature(const std::string &name, const std::string &args, const std::string &type = "") {
    std::string out = "<void property=\"" + name + "\"><void property=\"args\">" + args + "</void>";
    if (!type.empty()) out += "<void property=\"type\"><int>" + type + "</int></void>";
    return out + "</void>";
}

// Index and value are texts, so that cases can pass what no number could express, such as "2x",
// "1.5abc" or "-1".
std::string Arg(const std::string &index, const std::string &value) {
    return "<void index=\"" + index + "\"><float>" + value + "</float></void>";
}

// Hands the text to xmllint as an outside judge, so that the writer is not checked only by the
// reader of the same library.
bool WellFormed(const std::string &xml) {
    std::string path = HalynTest::TempPath("font.xml");
    {
        // The inner block closes the stream, and so flushes it, before xmllint opens the file.
        // Without it the tool could see a truncated document.
        std::ofstream out(path);
        out << xml;
    }
    int status = HalynTest::RunCommand({"xmllint", "--noout", path}, 20000);
    std::remove(path.c_str());
    return status == 0;
}

// Empty means equal to a default-constructed block, name and record together.
bool IsEmpty(const VoiceFontControlBlock &b) { return b == VoiceFontControlBlock(); }

// Keeps the order given and any duplicates. ApplyDeltas depends on that order, since the later of
// two deltas for one property wins.
VoiceFontDeltas Deltas(std::initializer_list<VoiceFontDelta> list) {
    VoiceFontDeltas d;
    for (const VoiceFontDelta &x : list) d.GetDeltas().push_back(x);
    return d;
}

VoiceFontDelta Delta(const char *tag, int index, double value) {
    return VoiceFontDelta(VoiceFontPropertyId(tag, index), value);
}

}  // namespace

TEST(VoiceFontDefinition, FixtureReadsWritesTheGoldenTextAndReadsBack) {
    MethodResult<VoiceFontControlBlock> read =
        VoiceFontControlBlock::FromXml(Fixture("definition_full.xml").c_str(), 16000);
    // Fatal, because the values checked below mean nothing after a failed read.
    ASSERT_EQ(0u, read.GetError());
    const VoiceFontControlBlock &font = read.GetValue();
    const ZELM_Ctl &c = *font.GetControlBlock();
    // The name holds characters that XML must escape, so this checks unescaping on reading; the
    // golden text below covers the way back.
    EXPECT_EQ("A&B <robot>", S(font.GetFontName()));
    // Mode 1 comes from the 16000 passed to FromXml, as the RateModes test shows.
    EXPECT_EQ(1u, c.rate_mode);
    EXPECT_EQ(3, c.freq_mag.type);
    EXPECT_EQ(1.5, c.freq_mag.args[0]);
    // 254 is the highest index the reader accepts.
    EXPECT_EQ(12.0, c.equalizer.args[254]);
    // Reading keeps the full precision. Only the writer rounds, to 0.123457.
    EXPECT_EQ(0.123456789, c.freq_phase.args[2]);
    // The record has an entry 255, but no document can set it, as the reader refuses that index;
    // it must stay 0.
    EXPECT_EQ(0.0, c.echo.args[255]);

    const std::string golden = Fixture("definition_full.golden");
    EXPECT_EQ(golden, S(font.ToXml()));
    EXPECT_TRUE(WellFormed(S(font.ToXml())));

    // After one round the values are what the document can say: stable.
    MethodResult<VoiceFontControlBlock> again = VoiceFontControlBlock::FromXml(golden.c_str(), 16000);
    ASSERT_EQ(0u, again.GetError());
    EXPECT_EQ(golden, S(again.GetValue().ToXml()));
    // The second and third readings are compared, not the first: the first still holds
    // 0.123456789, while those read from written text hold 0.123457.
    MethodResult<VoiceFontControlBlock> third = VoiceFontControlBlock::FromXml(again.GetValue().ToXml(), 16000);
    EXPECT_EQ(again.GetValue(), third.GetValue());
}

// Reads at 48 kHz, hence mode 3 where the full form at 16 kHz gives 1. The expected error of 0 and
// the plain field checks show that the short form ends up in the same record.
TEST(VoiceFontDefinition, ShortFormReadsLikeTheFullForm) {
    MethodResult<VoiceFontControlBlock> read =
        VoiceFontControlBlock::FromXml(Fixture("definition_short.xml").c_str(), 48000);
    ASSERT_EQ(0u, read.GetError());
    const ZELM_Ctl &c = *read.GetValue().GetControlBlock();
    EXPECT_EQ("Deep", S(read.GetValue().GetFontName()));
    EXPECT_EQ(3u, c.rate_mode);
    EXPECT_EQ(1, c.TD_pitch.type);
    EXPECT_EQ(0.75, c.TD_pitch.args[0]);
    EXPECT_EQ(0, c.echo.type);  // no type element: off, arguments kept
    EXPECT_EQ(800.0, c.echo.args[1]);
}

// Of the errors expected here, 3003 answers an unknown feature name or an index out of range, 3069
// a missing child element, 3070 a missing attribute and 30000 a document without a root.
TEST(VoiceFontDefinition, ReaderCases) {
    struct Case {
        const char *what;
        // Owns its text. Doc returns a temporary, so a plain pointer from its c_str() would dangle
        // once the table is built.
        std::string text;
        uint32_t error;
        const char *feature;  // checked on success
        int index;
        double value;
        int type;
    } cases[] = {
        {"index 254 is stored", Doc(Feature("echo", Arg("254", "3"), "1")).c_str(), 0, "echo", 254, 3.0, 1},
        {"index 255 is refused", Doc(Feature("echo", Arg("255", "3"), "1")).c_str(), 3003, nullptr, 0, 0, 0},
        {"a negative index is refused", Doc(Feature("echo", Arg("-1", "3"))).c_str(), 3003, nullptr, 0, 0, 0},
        {"names are case-sensitive", Doc(Feature("Echo", Arg("0", "1"))).c_str(), 3003, nullptr, 0, 0, 0},
        {"a feature element without property", "<java><object><void/></object></java>", 3070, nullptr, 0, 0, 0},
        {"an argument without index", Doc(Feature("echo", "<void><float>1</float></void>")).c_str(), 3070, nullptr, 0,
         0, 0},
        {"an argument without value", Doc(Feature("echo", "<void index=\"0\"/>")).c_str(), 3069, nullptr, 0, 0, 0},
        {"a font name without string", Doc("<void property=\"fontName\"/>").c_str(), 3069, nullptr, 0, 0, 0},
        {"without type the feature stays off", Doc(Feature("noisemix", Arg("0", "0.5"))).c_str(), 0, "noisemix", 0, 0.5,
         0},
        {"trailing text after a number is ignored", Doc(Feature("echo", Arg("2x", "1.5abc"), "2z")).c_str(), 0, "echo",
         2, 1.5, 2},
        {"unreadable numbers give 0", Doc(Feature("echo", Arg("1", "abc"), "1")).c_str(), 0, "echo", 1, 0.0, 1},
        {"other nested properties are ignored",
         Doc("<void property=\"echo\"><void property=\"colour\"/><void/><void "
             "property=\"type\"><int>4</int></void></void>")
             .c_str(),
         0, "echo", 0, 0.0, 4},
        {"the second of two same features overwrites",
         Doc(Feature("echo", Arg("0", "1") + Arg("1", "2"), "1") + Feature("echo", Arg("1", "5"), "2")).c_str(), 0,
         "echo", 1, 5.0, 2},
        {"... and the first's other indices stay",
         Doc(Feature("echo", Arg("0", "1") + Arg("1", "2"), "1") + Feature("echo", Arg("1", "5"), "2")).c_str(), 0,
         "echo", 0, 1.0, 2},
        {"an empty definition is valid", "<voicefont/>", 0, "echo", 0, 0.0, 0},
        {"no root element", "<?xml version=\"1.0\" ?>", 30000, nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MethodResult<VoiceFontControlBlock> read = VoiceFontControlBlock::FromXml(c.text.c_str(), 8000);
        EXPECT_EQ(c.error, read.GetError());
        if (c.error) {
            // A refused document leaves nothing half read: the value that comes with an error is
            // an empty block.
            EXPECT_TRUE(IsEmpty(read.GetValue()));
            continue;
        }
        // Looks the feature up by name in the record. A null result would mean that the table
        // names a feature the record lacks, so stop before the pointer is used.
        const ZELM_feature_option *f = FontFeature(*read.GetValue().GetControlBlock(), c.feature);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(c.value, f->args[c.index]);
        EXPECT_EQ(c.type, f->type);
        // All cases are read at 8000, which is mode 0, whatever the document holds.
        EXPECT_EQ(0u, read.GetValue().GetControlBlock()->rate_mode);
    }
    // Unclosed elements give 30000 plus the parser's own error. Only the range is checked, so the
    // test does not hang on which parser error is reported; the exact 30000 is kept for the
    // missing root above.
    MethodResult<VoiceFontControlBlock> broken = VoiceFontControlBlock::FromXml("<java><object>", 8000);
    EXPECT_GT(broken.GetError(), 30000u);
    EXPECT_LT(broken.GetError(), 30100u);
    EXPECT_TRUE(IsEmpty(broken.GetValue()));
}

TEST(VoiceFontDefinition, RateModes) {
    // 44100 shares mode 3 with 48000, and a rate of 0 ends there too rather than in mode 0.
    const struct { uint32_t rate, mode; } cases[] = {{8000, 0}, {16000, 1}, {32000, 2}, {44100, 3}, {48000, 3}, {0, 3}};
    for (const auto &c : cases) {
        VoiceFontControlBlock b;
        b.SetControlBlockSampleRate(c.rate);
        EXPECT_EQ(c.mode, b.GetControlBlock()->rate_mode) << c.rate;
    }
}

TEST(VoiceFontDefinition, WriterLeavesOutSilentFeaturesAndRoundsToSixDigits) {
    // The braces zero the whole record, so each feature starts off with all its arguments 0 and
    // the test sets only what it needs.
    ZELM_Ctl ctl{};
    ctl.echo.type = 1;  // all arguments 0: left out, reads back off
    ctl.freq_phase.type = 2;
    ctl.freq_phase.args[0] = 0.123456789;
    VoiceFontControlBlock font(ctl, "x");
    // This overload writes a single feature. One whose arguments are all 0 gives no text at all,
    // even with its type set.
    EXPECT_EQ("", S(VoiceFontControlBlock::ToXml(ctl.echo, "echo")));
    // Only index 0 appears: arguments of 0 are left out one by one as well, and read back as 0
    // because the reader starts from a zeroed record.
    EXPECT_EQ(
        "<void property=\"freq_phase\"><void property=\"args\"><void index=\"0\"><float>0.123457</float></void>"
        "</void><void property=\"type\"><int>2</int></void></void>",
        S(VoiceFontControlBlock::ToXml(ctl.freq_phase, "freq_phase")));
    MethodResult<VoiceFontControlBlock> back = VoiceFontControlBlock::FromXml(font.ToXml(), 16000);
    ASSERT_EQ(0u, back.GetError());
    // The type 1 set above is lost on the round trip, so such a font does not compare equal to
    // what is read back.
    EXPECT_EQ(0, back.GetValue().GetControlBlock()->echo.type);
    // Exact comparison is right here: the text "0.123457" and the literal give the same double.
    EXPECT_EQ(0.123457, back.GetValue().GetControlBlock()->freq_phase.args[0]);
    EXPECT_TRUE(WellFormed(S(font.ToXml())));
}

TEST(VoiceFontDefinition, CopiesAndComparesWholeRecords) {
    ZELM_Ctl ctl{};
    // One argument deep inside one feature is enough to tell two records apart, so the comparison
    // has to cover the arguments and not just the types.
    ctl.unison_2.args[7] = 1.0;
    VoiceFontControlBlock a(ctl, "a"), b(a), c;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.GetControlBlock(), b.GetControlBlock());  // each owns its record
    EXPECT_NE(a, c);
    c = a;
    EXPECT_EQ(a, c);
    // Writes through the pointer of the assigned copy. If assignment shared the record, a would
    // change too and still compare equal.
    c.GetControlBlock()->unison_2.args[7] = 2.0;
    EXPECT_NE(a, c);
    // The name counts in the comparison, and its case matters.
    EXPECT_NE(a, VoiceFontControlBlock(ctl, "A"));
}

TEST(VoiceFontDefinition, OutputIgnoresACommaDecimalLocale) {
    MethodResult<VoiceFontControlBlock> read =
        VoiceFontControlBlock::FromXml(Fixture("definition_full.xml").c_str(), 16000);
    ASSERT_EQ(0u, read.GetError());
    VoiceFontDeltas deltas = Deltas({Delta("echo", 0, 0.5)});
    // Both texts are taken before the comma locale object exists, so they hold the decimal point
    // that the later output must match.
    const std::string expected = S(read.GetValue().ToXml()), expectedDeltas = S(deltas.ToXml());
    HalynTest::CommaDecimalLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(expected, S(read.GetValue().ToXml()));
    EXPECT_EQ(expectedDeltas, S(deltas.ToXml()));
    // Reading is checked under the same locale. A parser that followed it would stop at the point
    // in "0.25" and give 0.
    MethodResult<VoiceFontControlBlock> again = VoiceFontControlBlock::FromXml(expected.c_str(), 16000);
    EXPECT_EQ(0.25, again.GetValue().GetControlBlock()->echo.args[0]);
}

TEST(VoiceFontDeltasDocument, ReadsWritesAndFails) {
    MethodResult<VoiceFontDeltas> read = VoiceFontDeltas::FromXml(Fixture("deltas.xml").c_str());
    ASSERT_EQ(0u, read.GetError());
    ASSERT_EQ(2u, read.GetValue().GetDeltas().size());
    // The delta's equality covers tag, index and value, so this one line checks the whole second
    // entry.
    EXPECT_EQ(Delta("echo", 1, 1200), read.GetValue().GetDeltas()[1]);
    const String text = read.GetValue().ToXml();
    // Values are written in their shortest form, 1200 without a decimal point and 0.8 without
    // trailing zeros, and the deltas keep the order in which they were read.
    EXPECT_EQ(
        "<FontDeltas><FontDelta><Tag index=\"0\">TD_pitch</Tag><Value>0.8</Value></FontDelta>"
        "<FontDelta><Tag index=\"1\">echo</Tag><Value>1200</Value></FontDelta></FontDeltas>",
        S(text));
    EXPECT_TRUE(WellFormed(S(text)));
    EXPECT_EQ(read.GetValue(), VoiceFontDeltas::FromXml(text).GetValue());

    // An empty tag is written without text and reads back empty.
    VoiceFontDeltas empty = Deltas({Delta("", 3, 1)});
    EXPECT_EQ("<FontDeltas><FontDelta><Tag index=\"3\" /><Value>1</Value></FontDelta></FontDeltas>", S(empty.ToXml()));
    MethodResult<VoiceFontDeltas> emptyBack = VoiceFontDeltas::FromXml(empty.ToXml());
    ASSERT_EQ(0u, emptyBack.GetError());
    EXPECT_EQ(empty, emptyBack.GetValue());

    // Under another root the FontDelta is not even looked at: without a Tag it would otherwise
    // give 3069. Index 999 reads without error because the reader does not check the range;
    // ApplyDeltas is where an index such as 255 is refused. Any failure leaves the list empty.
    const struct {
        const char *text;
        uint32_t error;
        size_t count;
    } cases[] = {
        {"<FontDeltas/>", 0, 0},
        {"<Other><FontDelta/></Other>", 0, 0},
        {"<FontDeltas><FontDelta><Tag index=\"1\">echo</Tag></FontDelta></FontDeltas>", 3069, 0},
        {"<FontDeltas><FontDelta><Tag>echo</Tag><Value>1</Value></FontDelta></FontDeltas>", 3070, 0},
        {"<FontDeltas><FontDelta><Value>1</Value></FontDelta></FontDeltas>", 3069, 0},
        {"<FontDeltas><FontDelta><Tag index=\"999\">echo</Tag><Value>1</Value></FontDelta></FontDeltas>", 0, 1},
        {"<FontDeltas><FontDelta>", 30001, 0},  // not well-formed: 30000 + the parser's error
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MethodResult<VoiceFontDeltas> r = VoiceFontDeltas::FromXml(c.text);
        // 30001 serves as a marker for any error above 30000, so the exact parser error is left
        // open.
        if (c.error == 30001) {
            EXPECT_GT(r.GetError(), 30000u);
        } else {
            EXPECT_EQ(c.error, r.GetError());
        }
        EXPECT_EQ(c.count, r.GetValue().GetDeltas().size());
    }
}

TEST(VoiceFontRulesDocument, ReadsWritesAndValidates) {
    MethodResult<VoiceFontRules> read = VoiceFontRules::FromXml(Fixture("rules.xml").c_str());
    ASSERT_EQ(0u, read.GetError());
    const VoiceFontRules &rules = read.GetValue();
    ASSERT_EQ(2u, rules.GetRules().size());
    EXPECT_EQ(0.05, rules.GetRules()[0].GetStep());
    EXPECT_EQ(1.0, rules.GetRules()[0].GetDefault());
    const String text = rules.ToXml();
    EXPECT_EQ(
        "<FontRules><FontRule><Tag index=\"0\">TD_pitch</Tag><Min>0.5</Min><Max>2</Max><Step>0.05</Step>"
        "<Default>1</Default></FontRule><FontRule><Tag index=\"1\">echo</Tag><Min>0</Min><Max>4000</Max>"
        "<Step>10</Step><Default>0</Default></FontRule></FontRules>",
        S(text));
    EXPECT_TRUE(WellFormed(S(text)));
    EXPECT_EQ(rules, VoiceFontRules::FromXml(text).GetValue());
    // The rule lacks only its Default element, so a missing one is an error and is not filled in.
    EXPECT_EQ(3069u, VoiceFontRules::FromXml("<FontRules><FontRule><Tag index=\"0\">echo</Tag><Min>0</Min>"
                                             "<Max>1</Max><Step>1</Step></FontRule></FontRules>")
                         .GetError());

    // A single rule for echo index 0 with the range 0 to 1. Step and default are not set, because
    // the cases below turn only on the id and the two bounds.
    VoiceFontRules one;
    VoiceFontRule r;
    r.SetPropertyId(VoiceFontPropertyId("echo", 0));
    r.SetMinVal(0);
    r.SetMaxVal(1);
    one.GetRules().push_back(r);
    // Both bounds belong to the range: 0 and 1 pass, while 1.0001 and -0.5 give code 2. A NaN
    // passes, being neither below the minimum nor above the maximum. Code 1 means that no rule has
    // this exact id, so another index or a capital letter is enough to miss.
    const struct {
        VoiceFontDelta delta;
        int code;  // -1: passes
    } cases[] = {
        {Delta("echo", 0, 1), -1},
        {Delta("echo", 0, 0), -1},
        {Delta("echo", 0, 1.0001), 2},
        {Delta("echo", 0, -0.5), 2},
        {Delta("echo", 0, std::nan("")), -1},
        {Delta("echo", 1, 0.5), 1},
        {Delta("Echo", 0, 0.5), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(S(c.delta.GetPropertyId().ToString()));
        // Passing deltas leave no entry; the result lists only the failures, so an empty vector
        // means that all is well.
        Vector<VoiceFontRuleValidationStatus> statuses = one.Validate(Deltas({c.delta}));
        if (c.code < 0) {
            EXPECT_EQ(0u, statuses.size());
            continue;
        }
        ASSERT_EQ(1u, statuses.size());
        EXPECT_EQ(c.code, statuses[0].GetStatusCode());
        EXPECT_EQ(c.delta.GetPropertyId(), statuses[0].GetPropertyId());
        EXPECT_EQ(c.code == 1 ? "Property does not exist." : "Property Value out of range.",
                  S(statuses[0].GetStatusMessage()));
    }
    // Without rules every delta is unknown.
    EXPECT_EQ(2u, VoiceFontRules().Validate(Deltas({Delta("echo", 0, 0), Delta("echo", 1, 0)})).size());
    EXPECT_EQ("echo.1", S(VoiceFontPropertyId("echo", 1).ToString()));
}

TEST(VoiceFontDeltasApply, AllOrNothing) {
    ZELM_Ctl ctl{};
    ctl.echo.type = 1;
    ctl.echo.args[0] = 0.25;
    // Const, because ApplyDeltas leaves its source alone and puts the outcome in the second
    // argument.
    const VoiceFontControlBlock font(ctl, "base");

    VoiceFontControlBlock result;
    // With no deltas the result is still filled in, as a full copy of the font including its name.
    EXPECT_EQ(0u, font.ApplyDeltas(VoiceFontDeltas(), result).size());
    EXPECT_EQ(font, result);

    // Two deltas aim at echo index 0, 0.5 first and 0.75 last, with another between them at the
    // highest index allowed.
    Vector<VoiceFontRuleValidationStatus> ok =
        font.ApplyDeltas(Deltas({Delta("echo", 0, 0.5), Delta("echo", 254, 2), Delta("echo", 0, 0.75)}), result);
    EXPECT_EQ(0u, ok.size());
    EXPECT_EQ(0.75, result.GetControlBlock()->echo.args[0]);  // the later delta wins
    EXPECT_EQ(2.0, result.GetControlBlock()->echo.args[254]);
    // Deltas set arguments only; the type, like the name, comes over from the source font.
    EXPECT_EQ(1, result.GetControlBlock()->echo.type);
    EXPECT_EQ("base", S(result.GetFontName()));

    // "fontName" is a property of the definition document but not a feature with arguments, so a
    // delta cannot reach it. The index limits are those of the reader: 254 is accepted, 255 and -1
    // are not.
    const struct {
        const char *what;
        VoiceFontDelta bad;
    } refused[] = {
        {"index 255", Delta("echo", 255, 1)},       {"a negative index", Delta("echo", -1, 1)},
        {"a capital letter", Delta("Echo", 0, 1)},  {"an empty tag", Delta("", 0, 1)},
        {"the font name", Delta("fontName", 0, 1)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        VoiceFontControlBlock out;
        // The valid delta comes first, so one that was applied before the bad one was found would
        // show up in out.
        Vector<VoiceFontRuleValidationStatus> s = font.ApplyDeltas(Deltas({Delta("echo", 1, 9), c.bad}), out);
        // Only the bad delta is reported. The valid one gets no status, although it is not applied
        // either.
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(VoiceFontValidationErrorNoSuchProperty, s[0].GetStatusCode());
        EXPECT_EQ(c.bad.GetPropertyId(), s[0].GetPropertyId());
        // out began as an empty block, so a refusal still writes to it: the caller gets the
        // unchanged font, not what the variable held before.
        EXPECT_EQ(font, out);  // the valid delta did not survive either
    }
}
