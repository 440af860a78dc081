// ctest-labels: tsan asan
// Engines built off the tick: once taken in at a frame boundary they give
// what an engine built within the call gives; until then the engine before
// runs on; builds beside a running font race with nothing; a font dropped
// with a build under way leaks nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "halyn.core/MediaFormat.h"
#include "halyn.voicefont.zelm/VoiceFont.h"
#include "zelm/src/ZelmMath.h"
#include "VoiceFontTestSupport.h"

using namespace HalynVoiceFontZelm;
using namespace VoiceFontTest;
using HalynCore::CodecTypeNone;
using HalynCore::MediaFormat;
using HalynSystem::String;
using HalynSystem::TimeSpan;

namespace {

std::vector<int16_t> Talk(uint32_t frame, int call, unsigned seed) {
    std::mt19937 rng(seed + unsigned(call));
    std::uniform_int_distribution<int> d(-300, 300);
    std::vector<int16_t> f(frame);
    for (uint32_t i = 0; i < frame; ++i)
        f[i] = int16_t(6000.0 * std::sin(0.037 * double(call * int(frame) + int(i))) + d(rng));
    return f;
}

VoiceFontPtr Font(bool offTick, const std::string &definition, uint32_t rate) {
    VoiceFontPtr font = VoiceFont::Create();
    font->SetBuildOffTheTick(offTick);
    EXPECT_EQ(0u, font->Init(definition.c_str(), "", "", Pcm(rate), k20ms, false).GetError());
    EXPECT_TRUE(font->HasEngine());
    return font;
}

}  // namespace

TEST(VoiceFontOffTheTick, SameOutputOnceTheEngineIsTakenIn) {
    // The same calls through a font that builds within the call and one that
    // builds beside it, waiting for each build before the next frame: a font
    // set, an Update that retunes and one that rebuilds.
    const std::string full = Fixture("definition_full.xml");
    for (uint32_t rate : {16000u, 48000u}) {
        SCOPED_TRACE(rate);
        const uint32_t f = rate / 50;
        auto run = [&](bool offTick) {
            ZelmInspect.Reset();
            OutputInspect.Reset();
            VoiceFontPtr font = Font(offTick, Echo("0.3"), rate);
            std::vector<std::vector<int16_t>> out;
            for (int c = 0; c < 50; ++c) {
                if (c == 15) {
                    EXPECT_EQ(0u, font->Update(Echo("0.6").c_str(), rate).GetError());
                }
                if (c == 30) {
                    EXPECT_EQ(0u, font->Update(full.c_str(), rate).GetError());
                }
                EXPECT_TRUE(font->WaitForEngine(10000));
                std::vector<int16_t> frame = Talk(f, c, 5);
                font->Process(frame.data(), Pcm(rate), f);
                out.push_back(frame);
            }
            return out;
        };
        const std::vector<std::vector<int16_t>> within = run(false), beside = run(true);
        ASSERT_EQ(within.size(), beside.size());
        bool sounds = false;
        for (size_t c = 0; c < within.size(); ++c) {
            ASSERT_EQ(within[c], beside[c]) << "call " << c;
            for (int16_t x : within[c]) sounds = sounds || x != 0;
        }
        EXPECT_TRUE(sounds);
    }
}

TEST(VoiceFontOffTheTick, ARateChangeSoundsOnceItsEngineIsThere) {
    VoiceFontPtr font = Font(true, Echo("0.3"), 16000);
    ASSERT_TRUE(font->WaitForEngine(10000));
    for (int c = 0; c < 10; ++c) {
        std::vector<int16_t> frame = Talk(320, c, 4);
        font->Process(frame.data(), Pcm(16000), 320);
    }
    // The first 48 kHz frame starts the build; until it is there, silence.
    std::vector<int16_t> frame = Talk(960, 10, 4);
    font->Process(frame.data(), Pcm(48000), 960);
    ASSERT_TRUE(font->WaitForEngine(10000));
    int sounding = 0;
    for (int c = 11; c < 40; ++c) {
        frame = Talk(960, c, 4);
        font->Process(frame.data(), Pcm(48000), 960);
        for (int16_t x : frame) sounding += x != 0;
    }
    EXPECT_GT(sounding, 960 * 10);
}

TEST(VoiceFontOffTheTick, TheEngineBeforeRunsUntilTheNewOneIsThere) {
    const uint32_t rate = 16000, f = rate / 50;
    VoiceFontPtr font = Font(true, Echo("0.3"), rate);
    // Before the first engine is there the frames come out silent.
    std::vector<int16_t> frame = Talk(f, 0, 1);
    font->Process(frame.data(), Pcm(rate), f);
    ASSERT_TRUE(font->WaitForEngine(10000));
    int sounding = 0;
    for (int c = 1; c < 40; ++c) {
        frame = Talk(f, c, 1);
        font->Process(frame.data(), Pcm(rate), f);
        for (int16_t x : frame) sounding += x != 0;
    }
    ASSERT_GT(sounding, 0);
    // A rebuild (a new echo type): frames keep coming through the old engine
    // while the new one is made.
    EXPECT_EQ(0u, font->Update(Echo("0.3", 0).c_str(), rate).GetError());
    EXPECT_TRUE(font->HasEngine());
    frame = Talk(f, 40, 1);
    font->Process(frame.data(), Pcm(rate), f);
    int heard = 0;
    for (int16_t x : frame) heard += x != 0;
    EXPECT_GT(heard, int(f) / 2);
    ASSERT_TRUE(font->WaitForEngine(10000));
}

TEST(VoiceFontOffTheTick, BuildsBesideRunningFontsAndDroppedBuilds) {
    // Fonts set, changed and dropped on this thread while their engines are
    // made beside it and another font runs: the sanitizers see every shared
    // table the two threads touch.
    const std::string full = Fixture("definition_full.xml");
    const uint32_t rate = 16000, f = rate / 50;
    VoiceFontPtr running = Font(false, full, rate);
    for (int round = 0; round < 6; ++round) {
        VoiceFontPtr changing = Font(true, round % 2 ? full : Echo("0.3"), rate);
        for (int c = 0; c < 12; ++c) {
            if (c == 4) changing->Update(Echo("0.5", round % 2).c_str(), rate);
            if (c == 8) changing->Update(full.c_str(), rate);
            std::vector<int16_t> a = Talk(f, c, 2), b = Talk(f, c, 3);
            running->Process(a.data(), Pcm(rate), f);
            changing->Process(b.data(), Pcm(rate), f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Dropped with a build under way: the builder deletes what it makes.
        changing->Update(Echo("0.2", round % 2 ? 0 : 1).c_str(), rate);
    }
}
