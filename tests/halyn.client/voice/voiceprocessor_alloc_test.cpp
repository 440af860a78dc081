// Warm ticks do not grow: over 1,000 ticks of two processors talking, the
// objects made per tick are the per-frame ones (the device's frame, the
// frame header and its packet, the decoded frame and its items, at most one
// event), and every one of them is gone again.
// The counting operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "voiceprocessor_test_support.h"

static std::atomic<int64_t> g_news(0), g_deletes(0);
void *operator new(std::size_t n) {
    ++g_news;
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void *p) noexcept {
    if (p) ++g_deletes;
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    if (p) ++g_deletes;
    std::free(p);
}

using namespace VoiceTest;

TEST_F(VoiceProcessorTest, WarmTicksAllocateOnlyPerFrameObjects) {
    HalynTest::RtpPair pair;
    Join(m_a, SipUri("alice", "example.test"), SipUri("bob", "example.test"), 10, 11);
    Join(m_b, SipUri("bob", "example.test"), SipUri("alice", "example.test"), 12, 13);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    Start(m_b, pair.ReleaseB(), "VEVAVOZUD", 0x07);
    SpeakTone(m_a, 1000, 0.3);
    SpeakTone(m_b, 700, 0.3);
    Tick(200);
    m_backend->TakeRendered();
    m_backend->TakeRendered(m_a.speakerId, nullptr);
    m_backend->TakeRendered(m_b.speakerId, nullptr);
    const int64_t news = g_news, live = g_news - g_deletes;
    for (int i = 0; i < 10; ++i) {
        Tick(100);
        // The recordings are the test's, not the tick's.
        m_backend->TakeRendered();
        m_backend->TakeRendered(m_a.speakerId, nullptr);
        m_backend->TakeRendered(m_b.speakerId, nullptr);
    }
    const double perTick = double(g_news - news) / 1000.0 / 2.0;  // two processors
    printf("allocations per processor tick: %.2f\n", perTick);
    EXPECT_LT(perTick, 12.0);
    EXPECT_LT(g_news - g_deletes - live, 200) << "nothing accumulates";
}
