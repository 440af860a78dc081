/*
 * Checks how one talker is placed and scaled for two ears, then how a context queues, resamples
 * and sums several talkers. The stream tests set a distance model and a position and read back the
 * left and right gains or the int16 output. The context tests write 20 ms mono payloads to sources
 * and call Mix, which gives one interleaved stereo block, or a null payload when no source exists.
 * Each position is chosen so that the expected sample can be worked out by hand. The allocation
 * tests compare readings of one global counter, so they depend on what runs between the two
 * readings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "halyn.core/CoreStats.h"
#include "halyn.media.hna/HnaRenderContext.h"

// The counting operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts allocations through the global operators for the warm-tick test.
static std::atomic<uint64_t> g_news(0);
// Replaces the operator for the whole test program, so allocations by the library and by gtest are
// counted too. That is why the tests subtract two readings and do not expect an absolute number.
// The default array forms of new forward here, but direct calls to malloc are not counted.
void *operator new(std::size_t n) {
    ++g_news;
    // malloc(0) may return null, which the next line would take for lack of memory, while operator
    // new has to give a valid pointer for size 0.
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// Both the plain and the sized form are needed, because the compiler may call either one, and
// memory from malloc has to go back through free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace HalynMediaHna;
using HalynCore::ChannelRolloffCurveType;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;

namespace {

// The listener stands at the origin, looks along -z and has y up, so its right side is at cross up
// = +x. A talker at x = -5 is therefore heard on the left.
const Vector3 kOrigin{0, 0, 0}, kAt{0, 0, -1}, kUp{0, 1, 0};

// One 20 ms mono block with every sample equal. At 48000 Hz that is 48000 / 50 = 960 samples, or
// 1920 bytes.
MediaPayloadPtr Constant(uint32_t rate, int16_t value) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(0, rate, 16, 1), rate / 50 * 2));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < rate / 50; ++i) s[i] = value;
    return p;
}

// A 20 ms mono block of a sine. The offset is the index of the block's first sample within the
// whole tone, so blocks made with offset = tick * rate / 50 join without a jump in phase.
MediaPayloadPtr Tone(uint32_t rate, double hz, double amplitude, uint64_t offset = 0) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(0, rate, 16, 1), rate / 50 * 2));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < rate / 50; ++i)
        s[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(offset + i) / rate));
    return p;
}

// With d clamped to r..M, the inverse model gives r / (r + f * (d - r)): at 30 that is 10 / (10 +
// 2 * 20) = 0.2, or 0.1 a side. Linear gives 1 - f * (d - r) / (M - r), which reaches 0 at 45.
// Exponential works on the distance beyond r, not on the ratio d / r: at 12 it is 2^-2 = 0.25, and
// at 10.5 it is 0.5^-2 = 4, capped to 1.
TEST(TDStream, DistanceModelsAndPanning) {
    // r, f and M become the stream's reference distance, rolloff factor and maximum distance. left
    // and right are the final gains, with distance and panning already multiplied together.
    struct Case {
        const char *what;
        uint32_t model;
        float r, f, M;
        Vector3 pos;
        bool relative;
        float left, right;
    } cases[] = {
        // Straight ahead, so each side gets half of the distance gain.
        {"inverse at 30", 1, 10, 2, 80, {0, 0, -30}, false, 0.1f, 0.1f},
        {"inverse at 5 clamps to r", 1, 10, 2, 80, {0, 0, -5}, false, 0.5f, 0.5f},
        {"inverse at 200 clamps to M", 1, 10, 2, 80, {0, 0, -200}, false, 0.5f * 10 / 150, 0.5f * 10 / 150},
        {"linear at 45", 2, 10, 2, 80, {0, 0, -45}, false, 0.0f, 0.0f},
        {"linear at 30", 2, 10, 2, 80, {0, 0, -30}, false, 0.5f * (1 - 40.f / 70), 0.5f * (1 - 40.f / 70)},
        {"linear with r = M", 2, 10, 2, 10, {0, 0, -30}, false, 0.5f, 0.5f},
        {"exponential at 12", 3, 10, 2, 80, {0, 0, -12}, false, 0.125f, 0.125f},
        {"exponential at 10.5 capped", 3, 10, 2, 80, {0, 0, -10.5f}, false, 0.5f, 0.5f},
        {"exponential at r is infinite, capped", 3, 10, 2, 80, {0, 0, -10}, false, 0.5f, 0.5f},
        {"left", 0, 1, 1, 1e17f, {-5, 0, 0}, false, 1.0f, 0.0f},
        {"right", 0, 1, 1, 1e17f, {5, 0, 0}, false, 0.0f, 1.0f},
        {"relative at the listener", 0, 1, 1, 1e17f, {0, 0, 0}, true, 0.5f, 0.5f},
        {"model out of range acts as none", 9, 1, 1, 1e17f, {-5, 0, 0}, false, 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDStream s;
        s.referenceDistance = c.r;
        s.rolloffFactor = c.f;
        s.maxDistance = c.M;
        s.position = c.pos;
        s.relative = c.relative;
        // The relative case puts the listener at x = 100. If that position were subtracted from
        // the talker's, the talker would land hard left with gains 1 and 0 and not the expected
        // 0.5 each.
        s.UpdateAppliedGain(c.relative ? Vector3{100, 0, 0} : kOrigin, kAt, kUp, ChannelRolloffCurveType(c.model),
                            1.0f);
        EXPECT_NEAR(c.left, s.appliedLeftGain, 1e-5);
        EXPECT_NEAR(c.right, s.appliedRightGain, 1e-5);
    }
    // Relative positions ignore where the listener is; world ones do not.
    TDStream moved;
    moved.position = Vector3{-5, 0, 0};
    moved.UpdateAppliedGain(Vector3{-10, 0, 0}, kAt, kUp, ChannelRolloffCurveType(0), 1.0f);
    EXPECT_NEAR(0.0f, moved.appliedLeftGain, 1e-6);  // now to the listener's right
}

// The exponential gain is infinite at the reference distance, and zero times infinity is NaN, so
// multiplying by a gain of 0 is not enough there to give silence.
TEST(TDStream, AMutedTalkerIsSilentInEveryModel) {
    struct Case {
        const char *what;
        float distance;
    } cases[] = {{"at the listener", 0},
                 {"inside the reference distance", 5},
                 {"at the reference distance", 10},
                 {"beyond it", 30},
                 {"beyond the maximum", 200}};
    for (const Case &c : cases) {
        for (uint32_t model = 0; model < 4; ++model) {
            SCOPED_TRACE(std::string(c.what) + ", model " + std::to_string(model));
            TDStream s;
            s.referenceDistance = 10;
            s.rolloffFactor = 2;
            s.maxDistance = 80;
            s.position = Vector3{0, 0, -c.distance};
            s.gain = 0.0f;
            s.UpdateAppliedGain(kOrigin, kAt, kUp, ChannelRolloffCurveType(model), 1.0f);
            // Compared exactly, because a tolerance would let a faint leak through.
            EXPECT_EQ(0.0f, s.appliedLeftGain);
            EXPECT_EQ(0.0f, s.appliedRightGain);
        }
    }
}

// Conversion to int16 drops the fraction: -3 at half gain is -1.5 and becomes -1, where rounding
// down would give -2. The lowest value, -32768, has to survive gain 1 without wrapping.
TEST(TDStream, SamplesTruncateAndSaturate) {
    TDStream s;
    s.position = Vector3{-5, 0, 0};  // left only, gain 1
    // Three mono samples give three left and right pairs, so out needs twice the length of in.
    // Frame 1 is at out[2] and out[3], and the left side of frame 2 at out[4].
    int16_t in[3] = {-32768, 1000, -3}, out[6];
    s.Compute(kOrigin, kAt, kUp, ChannelRolloffCurveType(0), 1.0f, in, 3, out);
    EXPECT_EQ(-32768, out[0]);
    EXPECT_EQ(0, out[1]);
    s.position = Vector3{0, 0, -5};  // half each side
    s.Compute(kOrigin, kAt, kUp, ChannelRolloffCurveType(0), 1.0f, in, 3, out);
    EXPECT_EQ(500, out[2]);
    EXPECT_EQ(500, out[3]);
    EXPECT_EQ(-1, out[4]);
}

// A zero vector cannot be normalised, and equal at and up vectors have a zero cross product, so
// both lead to 0 / 0 unless they are handled. The last two cases feed NaN in directly, through the
// orientation and through the position.
TEST(TDStream, DegenerateOrientationGivesNoNaN) {
    const float nan = std::nanf("");
    struct Case {
        Vector3 at, up, pos;
    } cases[] = {{{0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
                 {{0, 0, -1}, {0, 0, -1}, {1, 0, 0}},
                 {{nan, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                 {{0, 0, -1}, {0, 1, 0}, {nan, 0, 0}}};
    for (const Case &c : cases) {
        TDStream s;
        s.position = c.pos;
        for (uint32_t model = 0; model < 4; ++model) {
            s.UpdateAppliedGain(kOrigin, c.at, c.up, ChannelRolloffCurveType(model), 1.0f);
            EXPECT_FALSE(std::isnan(s.appliedLeftGain));
            EXPECT_FALSE(std::isnan(s.appliedRightGain));
            // isnan does not catch an infinite gain, but this bound does.
            EXPECT_LE(s.appliedLeftGain, 1.0f);
        }
    }
}

TEST(TDStream, WarmTicksAllocateNothing) {
    TDStream s;
    s.position = Vector3{3, 1, -4};
    std::vector<int16_t> in(960, 1234), out(1920);
    // The first call may still allocate. The counter is read after it, and after both vectors
    // exist, so that only the loop is measured.
    s.Compute(kOrigin, kAt, kUp, ChannelRolloffCurveType(1), 1.0f, in.data(), 960, out.data());
    uint64_t before = g_news.load();
    // tick % 4 goes through all four models, although the first call used just model 1, so
    // changing the model must not allocate either.
    for (int tick = 0; tick < 1000; ++tick)
        s.Compute(kOrigin, kAt, kUp, ChannelRolloffCurveType(tick % 4), 1.0f, in.data(), 960, out.data());
    EXPECT_EQ(before, g_news.load());
}

TEST(HnaRenderContext, SourcesQueueAtMostFive) {
    auto ctx = HnaRenderContext::Create(48000);
    EXPECT_TRUE(ctx->Mix().GetValue().IsNull());
    HalynSystem::SmartPtr<HnaRenderSource> src(ctx->CreateSource().GetValue());
    // Seven blocks go into a queue of five. The oldest are the ones dropped, which leaves 3 to 7
    // and makes 3 the first value mixed.
    for (int16_t v = 1; v <= 7; ++v) {
        MediaPayloadPtr p = Constant(48000, v);
        src->Write(p, false);
        // Write takes the payload over and clears the caller's pointer, also when the queue is
        // already full.
        EXPECT_TRUE(p.IsNull());
    }
    EXPECT_EQ(5u, src->QueuedCount());
    // Hard left has gain 1, so the queued value arrives unchanged. At half gain 2 and 3 would both
    // truncate to 1, and the test could not tell which block came out.
    src->SetSpeakingPosition(Position(-5, 0, 0, 0), false);  // heading does not matter for a source
    MediaPayloadPtr m = ctx->Mix().GetValue();
    ASSERT_FALSE(m.IsNull());
    EXPECT_EQ(3, reinterpret_cast<const int16_t *>(m->GetPayloadData())[0]);  // 1 and 2 were dropped
    EXPECT_EQ(MediaFormat(0, 48000, 16, 2), m->GetMediaFormat());
    src->Close();
    EXPECT_EQ(0u, src->QueuedCount());
    ctx->DeleteSource(src);
    MediaPayloadPtr p = Constant(48000, 1);
    // src still holds a reference after DeleteSource, so writing to it has to stay harmless.
    src->Write(p, false);
    EXPECT_TRUE(ctx->Mix().GetValue().IsNull());  // a deleted source is not mixed
}

TEST(HnaRenderContext, CodedTalkersAreAllSummedAsPlainPcm) {
    auto ctx = HnaRenderContext::Create(32000);
    auto a = ctx->CreateSource().GetValue(), b = ctx->CreateSource().GetValue();
    for (auto &src : {a, b}) {
        src->SetSpeakingPosition(Position(0, 0, -1, 0), false);  // ahead: half each side
        // The format names a codec, yet the payload holds decoded samples: 1280 bytes are 640
        // int16 values, which is 20 ms at 32000 Hz. The mix has to read them as such and label its
        // own output as format 0.
        MediaPayloadPtr p(new MediaPayload(MediaFormat(HalynCore::CodecTypeSiren143d, 32000, 16, 1), 1280));
        int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
        for (int i = 0; i < 640; ++i) s[i] = 1000;
        src->Write(p, false);
    }
    MediaPayloadPtr m = ctx->Mix().GetValue();
    ASSERT_FALSE(m.IsNull());
    EXPECT_EQ(MediaFormat(0, 32000, 16, 2), m->GetMediaFormat());
    EXPECT_EQ(1000, reinterpret_cast<const int16_t *>(m->GetPayloadData())[0]);  // 500 + 500
}

TEST(HnaRenderContext, AMutedTalkerInsideTheExponentialReferenceDistanceIsSilent) {
    auto ctx = HnaRenderContext::Create(48000);
    ctx->SetDistanceModel(HalynCore::ChannelRolloffCurveTypeExponentialDistanceClamped);
    auto src = ctx->CreateSource().GetValue();
    src->SetSpeakingPosition(Position(0, 0, -0.5, 0), false);  // inside the default reference distance of 1
    src->SetGain(0.0);
    MediaPayloadPtr p = Constant(48000, 1000);
    src->Write(p, false);
    MediaPayloadPtr m = ctx->Mix().GetValue();
    ASSERT_FALSE(m.IsNull());
    const int16_t *s = reinterpret_cast<const int16_t *>(m->GetPayloadData());
    // 1920 samples are 960 stereo frames. A muted talker still produces a block, one full of zeros
    // and not a null payload.
    for (uint32_t i = 0; i < 1920; ++i) ASSERT_EQ(0, s[i]) << "sample " << i;
}

// The talkers are summed first and the sum saturates once, so a loud pair and
// a third in opposite phase give the third's level back, not what is left of
// a clipped pair.
TEST(HnaRenderContext, TheSumSaturatesOnceAtTheEnd) {
    // Clipping after each talker would turn 30000 + 30000 into 32767, and adding -30000 would then
    // leave 2767. Summing first gives 60000 - 30000 = 30000.
    struct Case {
        const char *what;
        std::vector<int16_t> talkers;
        int16_t left;
    } cases[] = {
        {"one talker", {1234}, 1234},           {"clipped pair cancelled", {30000, 30000, -30000}, 30000},
        {"clipped sum", {30000, 30000}, 32767}, {"clipped negative sum", {-30000, -30000, -30000}, -32768},
        {"truncated toward zero", {-3, 1}, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = HnaRenderContext::Create(48000);
        for (int16_t v : c.talkers) {
            // src goes out of scope at the end of each round, before Mix runs, so the context has
            // to keep its own reference to the source.
            auto src = ctx->CreateSource().GetValue();
            src->SetSpeakingPosition(Position(-5, 0, 0, 0), false);  // left only, gain 1
            MediaPayloadPtr p = Constant(48000, v);
            src->Write(p, false);
        }
        MediaPayloadPtr m = ctx->Mix().GetValue();
        ASSERT_FALSE(m.IsNull());
        const int16_t *s = reinterpret_cast<const int16_t *>(m->GetPayloadData());
        EXPECT_EQ(c.left, s[0]);
        // 1918 and 1919 are the left and right samples of the last frame, 959, so the block is
        // checked to its end.
        EXPECT_EQ(c.left, s[1918]);
        EXPECT_EQ(0, s[1919]);
    }
}

// Warm mixes of 16 talkers make their one output payload and nothing else:
// the talkers are resampled and summed in the context's own buffers.
TEST(HnaRenderContext, WarmMixesAllocateOnlyTheirOutput) {
    struct Case {
        const char *what;
        bool mixed;
    } cases[] = {{"same rate", false}, {"mixed rates", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = HnaRenderContext::Create(48000);
        ctx->SetDistanceModel(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped);
        std::vector<HalynMedia::RenderDeviceSourcePtr> sources;
        for (int i = 0; i < 16; ++i) {
            sources.push_back(ctx->CreateSource().GetValue());
            // The talkers stand at x = -8 to 7, which gives them different pans and distances
            // under the inverse model.
            sources.back()->SetSpeakingPosition(Position(i - 8, 0, -2, 0), false);
        }
        uint64_t made = 0, news = 0;
        for (int tick = 0; tick < 1010; ++tick) {
            for (int i = 0; i < 16; ++i) {
                // The output rate is 48000, so both cases resample. "Same rate" means that the
                // talkers agree with each other at 16000, while in the mixed case every second one
                // runs at 32000.
                const uint32_t rate = c.mixed && (i % 2) ? 32000 : 16000;
                MediaPayloadPtr p = Tone(rate, 300 + 50 * i, 3000, uint64_t(tick) * rate / 50);
                sources[size_t(i)]->Write(p, false);
            }
            // Both counters are read after the writes, so the sixteen payloads made for the
            // talkers are not charged to Mix.
            const uint32_t before =
                HalynSystem::GetStat<uint32_t>(HalynCore::g_stats, HalynCore::StatMediaPayloadsAllocated);
            const uint64_t newsBefore = g_news.load();
            MediaPayloadPtr m = ctx->Mix().GetValue();
            ASSERT_FALSE(m.IsNull());
            ASSERT_EQ(3840u, m->GetPayloadDataSize());
            if (tick < 10) continue;  // warm-up
            made += HalynSystem::GetStat<uint32_t>(HalynCore::g_stats, HalynCore::StatMediaPayloadsAllocated) - before;
            news += g_news.load() - newsBefore;
        }
        // 1010 ticks less 10 for warm-up leave 1000 mixes with one payload each. The zero below
        // can hold only if a warm payload is made without the global operator new.
        EXPECT_EQ(1000u, made);
        EXPECT_EQ(0u, news);
    }
}

// Goertzel power of hz in every other sample starting at first.
double Level(const int16_t *s, uint32_t frames, uint32_t first, double hz, double rate) {
    // a and b hold the last two states of the recurrence. Scaling by 2 / frames makes the result a
    // peak amplitude, so a sine of amplitude 8000 reads as about 8000.
    double k = 2 * std::cos(2 * M_PI * hz / rate), a = 0, b = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        double v = s[2 * i + first] + k * a - b;
        b = a;
        a = v;
    }
    return std::sqrt(a * a + b * b - k * a * b) * 2 / frames;
}

TEST(HnaRenderContext, TalkersOnTheirSidesSameAndMixedRates) {
    struct Case {
        const char *what;
        uint32_t rateA, rateB;
    } cases[] = {{"same rate", 16000, 16000}, {"mixed rates", 16000, 32000}, {"output rate", 48000, 48000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = HnaRenderContext::Create(48000);
        auto a = ctx->CreateSource().GetValue(), b = ctx->CreateSource().GetValue();
        a->SetSpeakingPosition(Position(-5, 0, 0, 0), false);  // left
        b->SetSpeakingPosition(Position(5, 0, 0, 0), false);   // right
        // Halves the right talker from 8000 to 4000, so swapped sides or an ignored gain would
        // show in the levels.
        b->SetGain(0.5);
        std::vector<int16_t> out;
        for (int tick = 0; tick < 10; ++tick) {
            MediaPayloadPtr pa = Tone(c.rateA, 500, 8000, tick * c.rateA / 50);
            MediaPayloadPtr pb = Tone(c.rateB, 1500, 8000, tick * c.rateB / 50);
            a->Write(pa, false);
            b->Write(pb, false);
            MediaPayloadPtr m = ctx->Mix().GetValue();
            ASSERT_FALSE(m.IsNull());
            ASSERT_EQ(MediaFormat(0, 48000, 16, 2), m->GetMediaFormat());
            ASSERT_EQ(3840u, m->GetPayloadDataSize());
            const int16_t *s = reinterpret_cast<const int16_t *>(m->GetPayloadData());
            out.insert(out.end(), s, s + 1920);
        }
        // 7680 frames are 160 ms, which holds 80 whole cycles of 500 Hz and 240 of 1500 Hz.
        // Neither tone then leaks into the measurement of the other.
        uint32_t frames = 960 * 8;
        // Skips two blocks of 960 frames with two samples each. The eight blocks that remain are
        // exactly the frames measured.
        const int16_t *late = out.data() + 2 * 960 * 2;  // past the resamplers' start
        EXPECT_NEAR(8000, Level(late, frames, 0, 500, 48000), 400);
        EXPECT_NEAR(4000, Level(late, frames, 1, 1500, 48000), 200);
        EXPECT_LT(Level(late, frames, 0, 1500, 48000), 100);
        EXPECT_LT(Level(late, frames, 1, 500, 48000), 100);
    }
}

}  // namespace
