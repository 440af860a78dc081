/*
 * Checks the plain records that carry audio settings: their defaults, constructor order, copying,
 * equality and printed text. Nearly every test builds records on the stack, changes them through
 * setters and compares what the getters, operators or ToString give back, so no audio device is
 * opened. Tables of cases run one change at a time on fresh records, with SCOPED_TRACE naming the
 * case that failed. The tests keep apart what a record stores, what it compares and what it
 * prints, since these three sets of fields differ. One test also changes a process-wide
 * environment variable and has to clear it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "audioconf_test_support.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.system/StringStream.h"

using namespace HalynMedia;
using HalynTest::CountedFactory;
using HalynTest::Mic;
using HalynTest::Speaker;

namespace {

// Copies the text into a std::string, so the result outlives the temporary String that ToString
// returns and can be joined with + and compared by content.
std::string S(const HalynSystem::String &s) { return s.c_str(); }

TEST(AudioConfiguration, DefaultsAndText) {
    AudioConfiguration c;
    EXPECT_STREQ("AudioConfiguration", c.GetNameOfClass());
    EXPECT_TRUE(c.IsTypeOf("AudioConfiguration"));
    EXPECT_TRUE(c.IsTypeOf("Object"));
    EXPECT_TRUE(c.GetCaptureDeviceId().IsEmpty());
    EXPECT_TRUE(c.GetRenderDeviceId().IsEmpty());
    EXPECT_FALSE(c.GetRenderMuted());
    EXPECT_FALSE(c.GetCaptureMuted());
    EXPECT_TRUE(c.GetRenderAutomaticGainControlEnabled());
    EXPECT_TRUE(c.GetCaptureAutomaticGainControlEnabled());
    EXPECT_TRUE(c.GetAcousticEchoCancellationEnabled());
    // Volumes start in the middle at 50, not at 0, so a default record is neither muted nor
    // silent.
    EXPECT_EQ(50u, c.GetRenderVolume());
    EXPECT_EQ(50u, c.GetCaptureVolume());
    EXPECT_EQ(100u, c.GetVadHangoverFrames());
    EXPECT_EQ(43u, c.GetVadSensitivity());
    EXPECT_EQ(0u, c.GetVadAuto());
    // The id texts are taken from default ids instead of being spelled out, so a change in how an
    // id prints does not break this test. The VAD, gain and echo fields have no place in the text.
    EXPECT_EQ("AudioConfiguration m_captureDeviceId=" + S(CaptureDeviceId().ToString()) +
                  " m_renderDeviceId=" + S(RenderDeviceId().ToString()) +
                  " m_renderMuted=0 m_renderVolume=50 m_captureMuted=0 m_captureVolume=50",
              S(c.ToString()));
}

// Capture comes before render for id, mute and volume, then hangover, sensitivity and auto, but
// the last two flags are render gain first and capture gain second. Unequal values expose a swap:
// 31 against 62 for the volumes, 7, 8 and 1 for the VAD numbers, false against true for the gains.
TEST(AudioConfiguration, FullConstructorTakesItsParametersInOrder) {
    DeviceFactoryPtr f(CountedFactory::Create());
    AudioConfiguration c(Mic("mic", f), true, 31, Speaker("spk", f), true, 62, 7, 8, 1, false, true);
    // A newly built id equals the stored one because both hold the same names and the same factory
    // object f; a second factory would make them differ.
    EXPECT_EQ(Mic("mic", f), c.GetCaptureDeviceId());
    EXPECT_TRUE(c.GetCaptureMuted());
    EXPECT_EQ(31u, c.GetCaptureVolume());
    EXPECT_EQ(Speaker("spk", f), c.GetRenderDeviceId());
    EXPECT_TRUE(c.GetRenderMuted());
    EXPECT_EQ(62u, c.GetRenderVolume());
    EXPECT_EQ(7u, c.GetVadHangoverFrames());
    EXPECT_EQ(8u, c.GetVadSensitivity());
    EXPECT_EQ(1u, c.GetVadAuto());
    EXPECT_FALSE(c.GetRenderAutomaticGainControlEnabled());
    EXPECT_TRUE(c.GetCaptureAutomaticGainControlEnabled());
    EXPECT_TRUE(c.GetAcousticEchoCancellationEnabled());  // no parameter for it
    // The copy is default-built first so that the assignment operator is tested and not the copy
    // constructor. Its render gain flag starts as true, so reading false below proves that the
    // assignment carried it over.
    AudioConfiguration copy;
    copy = c;
    EXPECT_EQ(c.ToString(), copy.ToString());
    EXPECT_FALSE(copy.GetRenderAutomaticGainControlEnabled());  // copied although not compared
}

TEST(AudioConfiguration, EqualityIgnoresGainAndEchoFlags) {
    DeviceFactoryPtr f(CountedFactory::Create());
    struct Case {
        const char *name;
        // This has to be std::function and not a plain function pointer, because the two id cases
        // capture the factory f by reference.
        std::function<void(AudioConfiguration &)> change;
        // Tells whether the changed record must still equal an untouched one. Each change has to
        // move its field off the default (51 against 50, 99 against 100, 44 against 43), or an
        // expected difference could not show.
        bool equal;
    } cases[] = {
        {"render AGC", [](AudioConfiguration &c) { c.SetRenderAutomaticGainControlEnabled(false); }, true},
        {"capture AGC", [](AudioConfiguration &c) { c.SetCaptureAutomaticGainControlEnabled(false); }, true},
        {"echo", [](AudioConfiguration &c) { c.SetAcousticEchoCancellationEnabled(false); }, true},
        {"capture id", [&](AudioConfiguration &c) { c.SetCaptureDeviceId(Mic("m", f)); }, false},
        {"render id", [&](AudioConfiguration &c) { c.SetRenderDeviceId(Speaker("s", f)); }, false},
        {"capture muted", [](AudioConfiguration &c) { c.SetCaptureMuted(true); }, false},
        {"capture volume", [](AudioConfiguration &c) { c.SetCaptureVolume(51); }, false},
        {"render muted", [](AudioConfiguration &c) { c.SetRenderMuted(true); }, false},
        {"render volume", [](AudioConfiguration &c) { c.SetRenderVolume(0); }, false},
        {"hangover", [](AudioConfiguration &c) { c.SetVadHangoverFrames(99); }, false},
        {"sensitivity", [](AudioConfiguration &c) { c.SetVadSensitivity(44); }, false},
        {"auto", [](AudioConfiguration &c) { c.SetVadAuto(1); }, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Both records are new in each round, so a case sees its own change and none left by an
        // earlier one.
        AudioConfiguration a, b;
        k.change(b);
        EXPECT_EQ(k.equal, a == b);
        // The != operator is checked on its own, so that it cannot drift from == when a field is
        // added to one of them.
        EXPECT_EQ(!k.equal, a != b);
    }
}

// Building an update from a configuration marks fields as set even where the value is a default:
// the two device ids are empty here and still count as present. A configuration has two gain flags
// but the update has one, so capture gain is lost on the way.
TEST(AudioConfigurationUpdate, FromADefaultConfigurationSetsSevenFields) {
    AudioConfiguration c;
    c.SetCaptureAutomaticGainControlEnabled(false);  // the AGC field follows render
    AudioConfigurationUpdate u(c);
    EXPECT_TRUE(u.GetCaptureDeviceId().HasValue());
    EXPECT_TRUE(u.GetRenderDeviceId().HasValue());
    EXPECT_TRUE(u.GetRenderMuted().HasValue());
    EXPECT_TRUE(u.GetRenderVolume().HasValue());
    EXPECT_TRUE(u.GetCaptureMuted().HasValue());
    EXPECT_TRUE(u.GetCaptureVolume().HasValue());
    // ASSERT ends the test if the field is unset, so the next line reads a value that is known to
    // be there. That value is true, although capture gain was switched off above.
    ASSERT_TRUE(u.GetAutomaticGainControlEnabled().HasValue());
    EXPECT_TRUE(u.GetAutomaticGainControlEnabled().GetValue());
    // The configuration does have an echo flag, but it is not carried into the update; a caller
    // who wants it sent must set it on the update. The two thresholds likewise stay unset.
    EXPECT_FALSE(u.GetAcousticEchoCancellationEnabled().HasValue());
    EXPECT_FALSE(u.GetAEC_PCCThreshold().HasValue());
    EXPECT_FALSE(u.GetAEC_MERThreshold().HasValue());
    EXPECT_EQ(50u, u.GetCaptureVolume().GetValue());
    EXPECT_EQ(50u, u.GetRenderVolume().GetValue());
}

// An unset field differs from a set one whatever the value: render volume 50 is the default of a
// configuration, yet setting it makes the update unequal to an empty one. Echo and the two
// thresholds take no part in the comparison, so updates that differ there alone count as equal.
TEST(AudioConfigurationUpdate, EqualityAndCopies) {
    struct Case {
        const char *name;
        std::function<void(AudioConfigurationUpdate &)> change;
        bool equal;
    } cases[] = {
        {"nothing", [](AudioConfigurationUpdate &) {}, true},
        {"echo set", [](AudioConfigurationUpdate &u) { u.SetAcousticEchoCancellationEnabled(false); }, true},
        {"PCC set", [](AudioConfigurationUpdate &u) { u.SetAEC_PCCThreshold(0.2); }, true},
        {"MER set", [](AudioConfigurationUpdate &u) { u.SetAEC_MERThreshold(0.9); }, true},
        {"render volume set", [](AudioConfigurationUpdate &u) { u.SetRenderVolume(50); }, false},
        {"AGC set", [](AudioConfigurationUpdate &u) { u.SetAutomaticGainControlEnabled(true); }, false},
        {"capture muted set", [](AudioConfigurationUpdate &u) { u.SetCaptureMuted(false); }, false},
        {"capture id set", [](AudioConfigurationUpdate &u) { u.SetCaptureDeviceId(CaptureDeviceId()); }, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AudioConfigurationUpdate a, b;
        k.change(b);
        EXPECT_EQ(k.equal, a == b);
        EXPECT_EQ(!k.equal, a != b);
        // Copy construction and assignment are separate paths, so both are tried for each case.
        AudioConfigurationUpdate copy(b), assigned;
        assigned = b;
        EXPECT_TRUE(copy == b);
        EXPECT_TRUE(assigned == b);
        // The == checks above cannot notice a lost threshold or echo flag, so these fields are
        // compared through their getters.
        EXPECT_EQ(b.GetAEC_PCCThreshold(), copy.GetAEC_PCCThreshold());
        EXPECT_EQ(b.GetAcousticEchoCancellationEnabled(), assigned.GetAcousticEchoCancellationEnabled());
    }
    // Here both sides are set, which shows that the values are compared as well and not just
    // whether a field is present.
    AudioConfigurationUpdate x, y;
    x.SetRenderVolume(10);
    y.SetRenderVolume(11);
    EXPECT_TRUE(x != y);
}

// Unlike a configuration, an update prints no class name, starts with a space and puts the value
// straight after the field name without an equals sign: 80 gives "m_renderVolume80" and true gives
// "m_captureMuted1". Unset fields are still listed, as "(not set)".
TEST(AudioConfigurationUpdate, Text) {
    AudioConfigurationUpdate empty;
    EXPECT_EQ(
        " m_captureDeviceId(not set) m_renderDeviceId(not set) m_renderMuted(not set)"
        " m_renderVolume(not set) m_captureMuted(not set) m_captureVolume(not set)"
        " m_automaticGainControlEnabled(not set)",
        S(empty.ToString()));
    AudioConfigurationUpdate u;
    u.SetRenderVolume(80);
    u.SetCaptureMuted(true);
    u.SetRenderDeviceId(RenderDeviceId());
    u.SetAcousticEchoCancellationEnabled(false);  // never printed
    // The threshold is also missing from the expected text, so two updates can print alike and
    // still hold different settings.
    u.SetAEC_MERThreshold(0.25);
    EXPECT_EQ(" m_captureDeviceId(not set) m_renderDeviceId" + S(RenderDeviceId().ToString()) +
                  " m_renderMuted(not set) m_renderVolume80 m_captureMuted1 m_captureVolume(not set)"
                  " m_automaticGainControlEnabled(not set)",
              S(u.ToString()));
}

// The variable is looked up on each GetVadAuto call, not once at construction: the same object v
// answers 1, 1, 0, 0 as the cases change it. Its content does not matter as long as it is not
// empty, so even "no" forces 0. The stored field is untouched, which is why ToString goes on
// printing m_vadAuto=1.
TEST(VadConfiguration, ForceNoAutoVadOverridesOnlyTheGetter) {
    // The arguments are hangover frames, sensitivity, noise floor and auto, while the text prints
    // sensitivity before hangover.
    VadConfiguration v(100, 43, 576, 1);
    EXPECT_STREQ("VadConfiguration", v.GetNameOfClass());
    AudioConfiguration c;
    c.SetVadAuto(1);
    struct Case {
        const char *name;
        const char *value;  // null: unset
        uint32_t vadAuto;
    } cases[] = {
        {"unset", nullptr, 1},
        {"empty", "", 1},
        {"set", "1", 0},
        {"any text", "no", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A null value has to remove the variable, since setting it to an empty string is a case
        // of its own.
        if (k.value)
            setenv("HALYN_FORCE_NO_AUTOVAD", k.value, 1);
        else
            unsetenv("HALYN_FORCE_NO_AUTOVAD");
        EXPECT_EQ(k.vadAuto, v.GetVadAuto());
        EXPECT_EQ(1u, c.GetVadAuto());  // the configuration record reads no variable
        EXPECT_EQ("VadConfiguration m_vadSensitivity=43, m_vadHangoverFrames=100, m_vadNoiseFloor=576, m_vadAuto=1",
                  S(v.ToString()));
    }
    // The environment belongs to the whole process, and the last case leaves "no" in it. Without
    // this line, tests that run later in the same process would see auto VAD forced off.
    unsetenv("HALYN_FORCE_NO_AUTOVAD");
}

TEST(VadConfiguration, CopiesAndEquality) {
    VadConfiguration a(100, 43, 576, 0), b(a);
    EXPECT_TRUE(a == b);
    // One step away from 576 is enough to make the records unequal, so the noise floor is part of
    // the comparison.
    b.SetVadNoiseFloor(577);
    EXPECT_TRUE(a != b);
    // Assignment brings the records level again, so the next difference can come from the hangover
    // alone.
    b = a;
    EXPECT_TRUE(a == b);
    b.SetVadHangoverFrames(20);
    EXPECT_EQ(20u, b.GetVadHangoverFrames());
    EXPECT_TRUE(a != b);
}

// Named values print their enumerator name and others their decimal number. The number falls as
// the named rate rises: 5 is ten per second, 10 is five and 50 is one.
TEST(AudioEventFrequency, Text) {
    struct Case {
        uint32_t value;
        const char *text;
    } cases[] = {
        {0, "AudioEventFrequencyNever"},
        {5, "AudioEventFrequencyTenHz"},
        {10, "AudioEventFrequencyFiveHz"},
        {50, "AudioEventFrequencyOneHz"},
        {100, "AudioEventFrequencyOnSpeakingStateChange"},
        {1, "1"},
        {20, "20"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        HalynSystem::StringStream s;
        // The cast lets values without an enumerator, 1 and 20, reach the stream operator, which
        // must cope with them instead of printing nothing.
        s << static_cast<AudioEventFrequency>(k.value);
        EXPECT_EQ(k.text, S(s.str()));
    }
}

}  // namespace
