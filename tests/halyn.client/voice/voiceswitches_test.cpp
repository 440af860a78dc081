// The process-wide voice switches, the frame callback pair and the voice
// identity hash.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HnMediaProc/VevavOzudCodec.h"
#include "halyn.client/voice/VoiceProcessor.h"

using HalynClient::VoiceProcessor;
using HalynCore::SipUri;

// Exercises the voice processor's static side without creating a processor: switches, the codec
// flag that one of them drives, a volume mapping, an identity hash and a callback pair shared
// between threads. The switches last as long as the process and are not put back, so this first
// test, which reads the defaults before it calls a setter, has to run before the others. The last
// test races a writer thread against a reader and counts pairs whose halves do not belong
// together.
TEST(VoiceSwitches, DefaultsAndSetters) {
    EXPECT_FALSE(VoiceProcessor::getCaptureDerumblerEnabled());
    EXPECT_TRUE(VoiceProcessor::getAecEnabled());
    EXPECT_TRUE(VoiceProcessor::getAgcEnabled());
    EXPECT_TRUE(VoiceProcessor::getVadEnabled());
    EXPECT_EQ(1u, VoiceProcessor::getVadEnergy());
    EXPECT_FALSE(VoiceProcessor::getAdvancedAgcEnabled());
    EXPECT_EQ(nullptr, VoiceProcessor::GetVPcallback().callback);

    VoiceProcessor::setCaptureDerumblerEnabled(true);
    VoiceProcessor::setAecEnabled(false);
    VoiceProcessor::setAgcEnabled(false);
    VoiceProcessor::setAdvancedAgcEnabled(true);
    // Plain and advanced gain control are separate switches: here one reads off while the other
    // reads on.
    EXPECT_TRUE(VoiceProcessor::getCaptureDerumblerEnabled());
    EXPECT_FALSE(VoiceProcessor::getAecEnabled());
    EXPECT_FALSE(VoiceProcessor::getAgcEnabled());
    EXPECT_TRUE(VoiceProcessor::getAdvancedAgcEnabled());
}

// Discontinuous transmission is off exactly while detection is off.
TEST(VoiceSwitches, DetectionSwitchDrivesDtx) {
    struct Case {
        bool enabled;
        unsigned int energy;
        // The energy must not sway the flag: 123456 with detection off still expects 1, and 1 with
        // detection on expects 0.
        int32_t dtxOff;
    } cases[] = {{false, 0, 1}, {true, 7, 0}, {false, 123456, 1}, {true, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.energy);
        VoiceProcessor::setVadEnabled(c.enabled, c.energy);
        EXPECT_EQ(c.enabled, VoiceProcessor::getVadEnabled());
        EXPECT_EQ(c.energy, VoiceProcessor::getVadEnergy());
        EXPECT_EQ(c.dtxOff, __atomic_load_n(&vevavozud_disable_dtx, __ATOMIC_RELAXED));
    }
}

TEST(VoiceSwitches, AgcCoefficient) {
    struct Case {
        // The expected values lie on a line from 30 at volume 30 to 3000 at volume 70, 74.25 a
        // step with the fraction cut off: 31 gives 104.25, so 104, and 69 gives 2925.75, so 2925.
        // Volumes outside that range take the nearer end, even 4000000000.
        unsigned int volume, coefficient;
    } cases[] = {{0, 30},    {29, 30},   {30, 30},    {31, 104},          {50, 1515},
                 {69, 2925}, {70, 3000}, {100, 3000}, {4000000000u, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(c.coefficient, VoiceProcessor::GetAGCCoefficient(c.volume));
    }
}

TEST(VoiceSwitches, HashIgnoresTheTag) {
    struct Case {
        const char *user, *tag;
        // The two alice rows differ in the tag alone and share one hash.
        uint32_t hash;
    } cases[] = {{"alice", "", 0x0c7195ac},
                 {"alice", "1234", 0x0c7195ac},
                 {"bob", "", 0x0756f3b5},
                 {"confctl-1", "x", 0x3852aac9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(c.hash, VoiceProcessor::ComputeHash(SipUri(c.user, "example.test", c.tag)));
    }
}

namespace {
void CallbackA(void *, hn_voiceprocessor_frame *) {}
void CallbackB(void *, hn_voiceprocessor_frame *) {}
int handleA, handleB;
}  // namespace

// One thread swaps the pair and flips switches while another reads: every
// pair read is one that was written whole.
TEST(VoiceSwitches, CallbackPairIsReadWhole) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            if (i % 2)
                VoiceProcessor::SetVPcallback(CallbackA, &handleA);
            else
                VoiceProcessor::SetVPcallback(CallbackB, &handleB);
            VoiceProcessor::setVadEnabled(i % 3 != 0, static_cast<unsigned int>(i));
            VoiceProcessor::setAdvancedAgcEnabled(i % 2 == 0);
        }
        // Clearing the pair before stop is set lets the checks after join() expect null in both
        // halves.
        VoiceProcessor::SetVPcallback(nullptr, nullptr);
        stop = true;
    });
    long mismatched = 0, seen = 0;
    while (!stop) {
        VoiceProcessor::VPcallbackPair p = VoiceProcessor::GetVPcallback();
        (void)VoiceProcessor::getVadEnabled();
        (void)VoiceProcessor::getAdvancedAgcEnabled();
        // A null callback is valid before the first write and after the last, but its handle must
        // then be null too.
        if (p.callback == nullptr) {
            if (p.handle != nullptr) ++mismatched;
            continue;
        }
        ++seen;
        // The two comparisons differ exactly when the halves come from different writes, such as
        // CallbackB with &handleA.
        if ((p.callback == CallbackA) != (p.handle == &handleA)) ++mismatched;
    }
    writer.join();
    EXPECT_EQ(0, mismatched);
    EXPECT_EQ(nullptr, VoiceProcessor::GetVPcallback().callback);
    EXPECT_EQ(nullptr, VoiceProcessor::GetVPcallback().handle);
    (void)seen;
}
