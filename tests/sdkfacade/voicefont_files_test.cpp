// Voice fonts applied to sox-made WAV files with the fixture fonts.
// ctest-labels: asan
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn/halyn.h"
#include "support/PeerProcess.h"
#include "support/Soxi.h"

namespace {

// The file comes back unchanged through the stream buffer. One that cannot be opened gives an
// empty string and no failure of its own, so SetUp checks for it.
std::string Fixture(const std::string &name) {
    std::ifstream in(std::string(HALYN_TEST_FIXTURES) + "/voicefont/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// synth: a sox synth argument list ("sine 440"), or "" for silence.
std::string Make(const std::string &tag, const std::string &rate, const std::string &channels,
                 const std::string &seconds, const std::string &synth) {
    std::string path = HalynTest::TempPath(tag + ".wav");
    // -D turns dither off, so silence is written as plain zero samples and its ratio can be
    // compared with exactly 0. The null input of -n has no end: trim cuts it to length, while
    // synth takes the length first, as in "synth 0.5 sine 440".
    std::string cmd = "sox -R -D -n -r " + rate + " -b 16 -c " + channels + " -e signed '" + path + "' " +
                      (synth.empty() ? "trim 0 " + seconds : "synth " + seconds + " " + synth);
    // EXPECT, because gtest's fatal ASSERT works only in functions returning void; the path is
    // returned even when sox failed.
    EXPECT_EQ(0, HalynTest::RunCommand({"sh", "-c", cmd}));
    return path;
}

using HalynTest::Soxi;

class VoiceFontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, but TearDown still does,
        // with m_out empty.
        if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
        m_font = Fixture("definition_short.xml");
        ASSERT_FALSE(m_font.empty());
        m_out = HalynTest::TempPath("vf_out.wav");
        // A file left by an earlier run would make the access check in RefusedInputsMakeNoOutput
        // fail.
        unlink(m_out.c_str());
    }
    void TearDown() override { unlink(m_out.c_str()); }
    std::string m_font;
    std::string m_out;
};

}  // namespace

TEST_F(VoiceFontFiles, FramesOfEachRate) {
    struct Case {
        const char *rate;
        const char *seconds;
        const char *synth;
        // Whole frames only: 0.015 s at 16000 is 240 samples, less than one frame of 320, so the
        // call succeeds with no samples written.
        const char *samplesOut;
        // Also true for the tone shorter than a frame: with no frame transformed, the ratio is 0
        // as for silence.
        bool silent;
    } cases[] = {
        {"8000", "1", "sine 300", "8000", false},
        {"16000", "1.01", "sine 440", "16000", false},  // 50 frames of 320; the last 160 samples dropped
        {"32000", "0.5", "sine 440", "16000", false},
        {"16000", "1", "", "16000", true},
        {"16000", "0.015", "sine 440", "0", true},  // shorter than one frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.seconds + " " + c.synth);
        std::string in = Make("vf_in", c.rate, "1", c.seconds, c.synth);
        // Neither branch below accepts -1, so a call that leaves the ratio unset fails the case.
        double ratio = -1;
        EXPECT_EQ(0, hn_apply_font_to_file_return_energy_ratio(m_font.c_str(), in.c_str(), m_out.c_str(), &ratio));
        EXPECT_EQ(c.samplesOut, Soxi("-s", m_out));
        EXPECT_EQ(c.rate, Soxi("-r", m_out));
        EXPECT_EQ("1", Soxi("-c", m_out));
        if (c.silent) {
            EXPECT_EQ(0.0, ratio);
        } else {
            EXPECT_GT(ratio, 0.0);
        }
        unlink(in.c_str());
    }
}

TEST_F(VoiceFontFiles, RefusedInputsMakeNoOutput) {
    // The cases hold c_str() pointers into these strings, so the strings must stay alive and
    // unchanged until the loop is done.
    std::string stereo = Make("vf_stereo", "16000", "2", "0.5", "sine 440");
    std::string cd = Make("vf_44k", "44100", "1", "0.5", "sine 440");
    std::string dat = Make("vf_48k", "48000", "1", "0.5", "sine 440");
    std::string good = Make("vf_good", "16000", "1", "0.5", "sine 440");
    struct Case {
        const char *what;
        const char *in;
        const char *out;
    } cases[] = {
        {"stereo", stereo.c_str(), m_out.c_str()}, {"44100", cd.c_str(), m_out.c_str()},
        {"48000", dat.c_str(), m_out.c_str()},     {"missing input", "/nonexistent-halyn/in.wav", m_out.c_str()},
        {"null input", nullptr, m_out.c_str()},    {"null output", good.c_str(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double ratio = -1;
        EXPECT_EQ(1, hn_apply_font_to_file_return_energy_ratio(m_font.c_str(), c.in, c.out, &ratio));
        // A refused call leaves the caller's ratio as it was.
        EXPECT_EQ(-1, ratio);
        EXPECT_NE(0, access(m_out.c_str(), F_OK));
    }
    EXPECT_EQ(1, hn_apply_font_to_file(m_font.c_str(), good.c_str(), "/nonexistent-halyn/out.wav"));
    // The output cannot be written whole: the writes fail at the close.
    EXPECT_EQ(1, hn_apply_font_to_file(m_font.c_str(), good.c_str(), "/dev/full"));
    for (const std::string &p : {stereo, cd, dat, good}) unlink(p.c_str());
}

TEST_F(VoiceFontFiles, WithoutRatioAndTheUnsupportedForm) {
    std::string in = Make("vf_plain", "16000", "1", "0.2", "sine 440");
    EXPECT_EQ(0, hn_apply_font_to_file(m_font.c_str(), in.c_str(), m_out.c_str()));
    // 0.2 s at 16000 is 3200 samples, ten whole frames of 320, so nothing is dropped.
    EXPECT_EQ("3200", Soxi("-s", m_out));
    double ratio = -1;
    // This form returns 1 for usable arguments and for nulls alike, and does not touch the ratio.
    EXPECT_EQ(1, hn_apply_font_to_hnz_file_return_energy_ratio(m_font.c_str(), in.c_str(), m_out.c_str(), &ratio));
    EXPECT_EQ(1, hn_apply_font_to_hnz_file_return_energy_ratio(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, ratio);
    // The full fixture font transforms too.
    std::string full = Fixture("definition_full.xml");
    EXPECT_EQ(0, hn_apply_font_to_file_return_energy_ratio(full.c_str(), in.c_str(), m_out.c_str(), &ratio));
    EXPECT_GT(ratio, 0.0);
    unlink(in.c_str());
}
