// What other threads touch while processors tick: the switches and the frame
// callback pair from the application's thread, the shared statistics from
// the command handler's.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "halyn/hn_memory.h"
#include "halyn.system/Lock.h"
#include "voiceprocessor_test_support.h"

using namespace VoiceTest;

namespace {

std::atomic<int> g_frames{0};
void CountFrame(void *, hn_voiceprocessor_frame *frame) {
    ++g_frames;
    hn_free_internal(frame);
}
void OtherFrame(void *, hn_voiceprocessor_frame *frame) { hn_free_internal(frame); }

}  // namespace

TEST_F(VoiceProcessorTest, SwitchesCallbackAndStatisticsWhileTicking) {
    HalynTest::RtpPair pair;
    ASSERT_TRUE(pair.Ok());
    Join(m_a, HalynCore::SipUri("alice", "example.test"), HalynCore::SipUri("bob", "example.test"), 10, 11);
    Join(m_b, HalynCore::SipUri("bob", "example.test"), HalynCore::SipUri("alice", "example.test"), 12, 13);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    Start(m_b, pair.ReleaseB(), "VEVAVOZUD", 0x07);
    SpeakTone(m_a, 1000, 0.3);
    std::atomic<bool> stop{false};
    std::thread application([&] {
        for (int i = 0; !stop; ++i) {
            VoiceProcessor::setVadEnabled(i % 3 != 0, 1);
            VoiceProcessor::setAgcEnabled(i % 2 == 0);
            VoiceProcessor::setCaptureDerumblerEnabled(i % 5 == 0);
            VoiceProcessor::setAdvancedAgcEnabled(i % 7 == 0);
            VoiceProcessor::SetVPcallback(i % 2 ? CountFrame : OtherFrame, nullptr);
            std::this_thread::yield();
        }
        VoiceProcessor::SetVPcallback(nullptr, nullptr);
    });
    std::atomic<int> reads{0};
    std::thread commandHandler([&] {
        while (!stop) {
            for (Party *p : {&m_a, &m_b}) {
                HalynSystem::AutoLock hold(p->stats->ThisLock());
                HalynCore::RtpStats copy = p->stats->CurrentRtpStats;
                (void)copy;
                ++reads;
            }
            std::this_thread::yield();
        }
    });
    Tick(100);
    stop = true;
    application.join();
    commandHandler.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(g_frames.load(), 0);
    VoiceProcessor::setVadEnabled(true, 1);
    VoiceProcessor::setAgcEnabled(true);
    VoiceProcessor::setCaptureDerumblerEnabled(false);
    VoiceProcessor::setAdvancedAgcEnabled(false);
}
