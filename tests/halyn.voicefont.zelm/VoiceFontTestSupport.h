// What the voice-font tests share: the PCM format, the 20 ms frame, the
// font fixtures and a one-feature echo font.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "halyn.core/MediaFormat.h"
#include "halyn.system/Time.h"

namespace VoiceFontTest {

inline HalynCore::MediaFormat Pcm(uint32_t rate) {
    return HalynCore::MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1);
}
const HalynSystem::TimeSpan k20ms = HalynSystem::TimeSpan::FromMilliseconds(20);

// A file of tests/fixtures/voicefont, whole.
inline std::string Fixture(const std::string &name) {
    std::ifstream f(std::string(HALYN_TEST_FIXTURES) + "/voicefont/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An echo of gain a0 (a text, so that "nan" and "inf" can be given) and an
// 800-sample delay, of the given type.
inline std::string Echo(const std::string &a0, int type = 1) {
    return "<voicefont><void property=\"echo\"><void property=\"args\"><void index=\"0\"><float>" + a0 +
           "</float></void><void index=\"1\"><float>800</float></void></void><void property=\"type\"><int>" +
           std::to_string(type) + "</int></void></void></voicefont>";
}

}  // namespace VoiceFontTest
