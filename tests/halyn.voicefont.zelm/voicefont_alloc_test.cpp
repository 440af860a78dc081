// Warm Process calls of a voice font allocate nothing (the counting
// replacements below see every operator new; the pool counts the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.voicefont.zelm/VoiceFont.h"
#include "halyn/hn_memory.h"
#include "VoiceFontTestSupport.h"

using namespace HalynVoiceFontZelm;
using namespace VoiceFontTest;
using HalynCore::CodecTypeNone;
using HalynCore::MediaFormat;
using HalynSystem::TimeSpan;

namespace {
// Only ever counts up, so a test compares two readings. Relaxed order is enough because no other
// data depends on the count.
std::atomic<long> g_news{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A request of 0 bytes asks malloc for 1, since malloc(0) may return null, which would be taken
// here for exhausted memory.
void *operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must call free, because the replaced operator new takes its memory from malloc.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

VoiceFontPtr Configured(const std::string &definition, uint32_t rate) {
    VoiceFontPtr font = VoiceFont::Create();
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(0u, font->Init(definition.c_str(), "", "", Pcm(rate), TimeSpan::FromMilliseconds(20), false).GetError());
    return font;
}

}  // namespace

TEST(VoiceFontWrapper, WarmProcessAllocatesNothing) {
    const std::string full = Fixture("definition_full.xml");
    for (uint32_t rate : {16000u, 48000u}) {
        SCOPED_TRACE(rate);
        VoiceFontPtr font = Configured(full.c_str(), rate);
        ASSERT_TRUE(font->HasEngine());
        const uint32_t f = rate / 50;
        std::vector<int16_t> frame(f);
        // Whatever is set up on first use must happen here, before the two baselines are read.
        for (int c = 0; c < 20; ++c) font->Process(frame.data(), Pcm(rate), f);
        const long before = g_news.load();
        const uint64_t bytes = gCurrentAllocatedMemory;
        for (int c = 0; c < 1000; ++c) {
            // The phase runs on across frames: at 16 kHz call 1 starts at sample 320, where call 0
            // ended.
            for (uint32_t i = 0; i < f; ++i) frame[i] = int16_t(8000.0 * std::sin(0.05 * double(c * f + i)));
            font->Process(frame.data(), Pcm(rate), f);
        }
        EXPECT_EQ(before, g_news.load());
        EXPECT_EQ(bytes, gCurrentAllocatedMemory);
    }
}
