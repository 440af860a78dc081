// ctest-labels: asan
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "HNAAudioManager.h"
#include "RingQueue.h"
#include "VirtualBackend.h"
#include "halyn/hn_audio.h"
#include "support/LogCapture.h"

using namespace Hna;

// The counting operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation through the global operators, so the warm-tick
// test can prove the I/O callbacks allocate nothing.
static std::atomic<uint64_t> g_news(0);
// The default operator new[] forwards to this one, so arrays and std::vector storage are counted
// too, while direct malloc calls are not. Callbacks can run on other threads, which is why the
// counter is atomic.
void *operator new(std::size_t n) {
    ++g_news;
    // malloc(0) may return null, which the next line would take for a failure, so a request for 0
    // bytes asks for 1.
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void *p) noexcept { std::free(p); }
// The compiler may pick this sized form when it knows the size. Both forms must use free, since
// the memory came from malloc.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Notify is a static function without a context argument, so the counts live in statics. They
// carry over from one test to the next, and a test that counts must zero them first.
struct Removals {
    static std::atomic<int> removed, added;
    static void Notify(bool isAdded) { ++(isAdded ? added : removed); }
};
std::atomic<int> Removals::removed(0), Removals::added(0);

class HnaTest : public ::testing::Test {
protected:
    // The backend, the notifier and both devices are in place before hna_initialize runs, so each
    // test starts with one microphone (id 10) and one speaker (id 20).
    void SetUp() override {
        backend = new VirtualBackend();
        // Ownership goes to the library with the unique_ptr. The member stays a plain pointer
        // through which the tests drive the devices, and must not be deleted here.
        SetBackend(std::unique_ptr<Backend>(backend));
        SetDeviceChangeNotifier(&Removals::Notify);
        VirtualBackend::Device mic;
        mic.id = 10;
        mic.name = "Mic";
        mic.uid = "mic-uid";
        backend->AddDevice(kDirectionCapture, mic);
        VirtualBackend::Device spk;
        spk.id = 20;
        spk.name = "Speaker";
        spk.uid = "spk-uid";
        backend->AddDevice(kDirectionRender, spk);
        ASSERT_EQ(0, hna_initialize(nullptr));
    }
    // The library is terminated while its backend is still installed; only then are the notifier
    // and the backend taken away.
    void TearDown() override {
        EXPECT_EQ(0, hna_terminate(nullptr));
        SetDeviceChangeNotifier(nullptr);
        SetBackend(nullptr);
    }
    // Handles from the render, capture and audio unit opens are all cast to the same class here.
    // The cast from void * checks nothing, so only a handle from a successful open that is not yet
    // closed may be passed.
    static HNAAudioUnitImplHal &Unit(void *handle) { return static_cast<HNAAudioManagerImpl *>(handle)->unit->impl(); }

    VirtualBackend *backend = nullptr;
};

TEST(RingQueue, KeepsTheNewestAndHoldsCapacityLessOne) {
    // Capacity 5 holds 4 items. Adding 1 to 10 drops the six oldest, which is the 6 that addItems
    // returns, and leaves 7, 8, 9 and 10.
    RingQueue<int16_t> q(5);
    int16_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(6u, q.addItems(src, 10));
    EXPECT_EQ(4u, q.elementCount());
    EXPECT_EQ(0u, q.freeElementCount());
    int16_t dst[10];
    // getItems returns the shortfall, not the number delivered: 10 asked for with 4 held gives 6,
    // and the rest of dst is zeroed.
    EXPECT_EQ(6u, q.getItems(dst, 10));
    EXPECT_EQ(7, dst[0]);
    EXPECT_EQ(10, dst[3]);
    EXPECT_EQ(0, dst[4]);

    RingQueue<int16_t> r(16);
    r.addItems(src, 3);
    // Filling with 99 first shows that the zero found at dst[3] was written by getItems and was
    // not there before.
    for (int16_t &d : dst) d = 99;
    EXPECT_EQ(7u, r.getItems(dst, 10));  // 3 delivered, 7 zeroed
    EXPECT_EQ(3, dst[2]);
    EXPECT_EQ(0, dst[3]);
    EXPECT_EQ(10u, r.getItems(dst, 10));  // empty
    // Wrapping around the end of the storage.
    for (int round = 0; round < 7; ++round) {
        // Each round adds ten and takes ten, so nothing is dropped while 70 items in all pass
        // through a queue of 16.
        r.addItems(src, 10);
        EXPECT_EQ(0u, r.getItems(dst, 10));
        EXPECT_EQ(10, dst[9]);
    }
    // A null source queues zeros: the four items are there to be read, and dst[0], still 1 from
    // the last round, becomes 0.
    r.addItems(nullptr, 4);
    EXPECT_EQ(0u, r.getItems(dst, 4));
    EXPECT_EQ(0, dst[0]);
}

TEST_F(HnaTest, ListsFilterNamesAndFlagTheDefault) {
    struct Case {
        const char *name;
        bool kept;
    } cases[] = {
        {"Built-in-0x1234", false}, {"VPAUAggregate", false}, {"Card 0x12", true}, {"My VPAU", true}, {"", false}};
    // Ids count up in table order, so "Card 0x12" gets 102, the id made the default below.
    uint32_t id = 100;
    for (const Case &c : cases) {
        VirtualBackend::Device d;
        d.id = id++;
        d.name = c.name;
        d.uid = std::string("u") + c.name;
        backend->AddDevice(kDirectionCapture, d);
    }
    // A device with no streams in the direction asked for is left out, though its name would pass.
    VirtualBackend::Device noStreams;
    noStreams.id = 200;
    noStreams.name = "Output only";
    noStreams.streams = 0;
    backend->AddDevice(kDirectionCapture, noStreams);
    // A missing uid does not hide a device: it is listed last, with a null uid.
    VirtualBackend::Device noUid;
    noUid.id = 201;
    noUid.name = "No uid";
    noUid.hasUid = false;
    backend->AddDevice(kDirectionCapture, noUid);
    backend->SetDefaultDevice(kDirectionCapture, 102);

    hna_device_description_list_t *list = nullptr;
    ASSERT_EQ(0, hna_list_capture_devices(&list, nullptr));
    // Mic, Card 0x12, My VPAU and No uid remain. Two devices go by their names, one for an empty
    // name and one for having no streams.
    ASSERT_EQ(4, list->num_devices);
    EXPECT_STREQ("Mic", list->devices[0].name);
    EXPECT_STREQ("mic-uid", list->devices[0].uid);
    EXPECT_STREQ("Card 0x12", list->devices[1].name);
    // The one default device set on the backend carries both flags.
    EXPECT_EQ(1u, list->devices[1].default_for_system);
    EXPECT_EQ(1u, list->devices[1].default_for_communication);
    EXPECT_EQ(0u, list->devices[0].default_for_system);
    EXPECT_STREQ("My VPAU", list->devices[2].name);
    EXPECT_EQ(nullptr, list->devices[3].uid);
    // A null uid in the list never matches (it is skipped, not compared).
    uint32_t found = 0;
    EXPECT_EQ(0, GetAudioDeviceId(list, "mic-uid", found));
    EXPECT_EQ(10u, found);
    // An unknown uid fails with -1, but the empty uid succeeds and yields kNoDevice. That matches
    // the opens below, which take "" for a direction that is not wanted.
    EXPECT_EQ(-1, GetAudioDeviceId(list, "nope", found));
    EXPECT_EQ(0, GetAudioDeviceId(list, "", found));
    EXPECT_EQ(kNoDevice, found);
    // The caller owns the list and frees it here, before the pointer is used again for the render
    // list. Freeing null must be harmless.
    hna_device_description_list_free(list);
    hna_device_description_list_free(nullptr);

    EXPECT_EQ(1, hna_list_render_devices(nullptr, nullptr));
    // The four bytes of this status are printable, so the log must show them as text. A small
    // status such as 7 is logged as a number, as the open step test expects.
    backend->FailEnumerate(kDirectionRender, 0x77686f3f /* 'who?' */);
    HalynTest::LogCapture log;
    EXPECT_EQ(3, hna_list_render_devices(&list, nullptr));
    EXPECT_TRUE(log.Contains("ERROR: [HNA]: AudioObjectGetPropertyData (kAudioHardwarePropertyDevices) failed: who?"));
}

TEST_F(HnaTest, ArgumentsAndUnknownDevices) {
    hna_audio_unit_t *u = nullptr;
    // A null uid is an invalid argument, unlike the empty one. A rate of 0 and a null result
    // pointer get the same code 1.
    EXPECT_EQ(1, hna_audio_unit_open(nullptr, 0, 60, "", 60, 16000, &u, nullptr));
    EXPECT_EQ(1, hna_audio_unit_open("", 0, 60, "", 60, 0, &u, nullptr));
    EXPECT_EQ(1, hna_audio_unit_open("", 0, 60, "", 60, 16000, nullptr, nullptr));
    int status = 0;
    // The status pointer receives the same code as the return value, and may be null.
    EXPECT_EQ(2, hna_audio_unit_open("missing", 0, 60, "", 60, 16000, &u, &status));
    EXPECT_EQ(2, status);
    EXPECT_EQ(2, hna_render_device_open("missing", 48000, 60, reinterpret_cast<hna_render_device_t **>(&u), nullptr));
    // The codes for a null handle depend on the call: write answers 7, while read, close and
    // get_stats answer 1.
    EXPECT_EQ(7, hna_render_device_write(nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(1, hna_audio_unit_close(nullptr, nullptr));
    EXPECT_EQ(1, hna_capture_device_read(nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(1, hna_audio_unit_get_stats(nullptr, nullptr, nullptr));
    EXPECT_EQ(1, hna_may_need_echo_cancellation());
}

TEST_F(HnaTest, EmptyUidsMakeAUnitWithoutStreams) {
    hna_audio_unit_t *u = nullptr;
    ASSERT_EQ(0, hna_audio_unit_open("", 0, 60, "", 60, 16000, &u, nullptr));
    EXPECT_EQ(0u, backend->OpenStreamCount());
    short buf[320];
    // Sizes of a read are in bytes: 640 bytes are 320 samples, 20 ms at 16 kHz. Without a capture
    // stream nothing ever arrives, so the read is short.
    EXPECT_EQ(6, hna_audio_unit_read(u, buf, 640, nullptr));
    // p starts out pointing at itself, so finding null afterwards proves that get_buffer stored
    // it.
    void *p = &p;
    EXPECT_EQ(0, hna_audio_unit_get_buffer(u, 960, &p, nullptr));
    EXPECT_EQ(nullptr, p);
    // The render queue exists even without a stream. Its 60 ms at 16 kHz are 960 frames, so the
    // 960 above just fit and 8000 cannot.
    EXPECT_EQ(9, hna_audio_unit_get_buffer(u, 8000, &p, nullptr));
    EXPECT_EQ(0, hna_audio_unit_close(u, nullptr));
}

TEST_F(HnaTest, OneDirectionOpensUseTheFixedOtherBuffer) {
    hna_render_device_t *r = nullptr;
    ASSERT_EQ(0, hna_render_device_open("spk-uid", 48000, 80, &r, nullptr));
    EXPECT_EQ(1920u, Unit(r).CaptureQueueCapacity());  // 40 ms at 48 kHz
    // 80 ms at 48 kHz are 3840 frames, plus the one slot the ring keeps free.
    EXPECT_EQ(3841u, Unit(r).RenderQueueCapacity());
    // 80 ms at 48 kHz holds 3840 frames: four 960-frame buffers fit, a fifth does not.
    std::vector<Stereo> frames(960, Stereo{100, -100});
    void *p = nullptr;
    for (int i = 0; i < 4; ++i) {
        // get_buffer checks that the frames would fit; release_buffer then queues them from the
        // array it is given. The four rounds queue 4 * 960 = 3840 frames.
        ASSERT_EQ(0, hna_render_device_get_buffer(r, 960, &p, nullptr)) << i;
        ASSERT_EQ(0, hna_render_device_release_buffer(r, 960, p, frames.data(), nullptr));
    }
    EXPECT_EQ(9, hna_render_device_get_buffer(r, 960, &p, nullptr));
    // The device plays 960 frames in callbacks of 480, which makes room for exactly one more
    // buffer.
    backend->AdvanceRender(960, 480);
    EXPECT_EQ(0, hna_render_device_get_buffer(r, 960, &p, nullptr));
    std::vector<float> out = backend->TakeRendered();
    // 960 stereo frames come out as 1920 interleaved floats. Samples are divided by 32767, so a
    // full-scale positive sample becomes 1.0.
    ASSERT_EQ(1920u, out.size());
    EXPECT_FLOAT_EQ(100 / 32767.0f, out[0]);
    EXPECT_FLOAT_EQ(-100 / 32767.0f, out[1]);
    hna_render_device_stats_t rs;
    ASSERT_EQ(0, hna_render_device_get_stats(r, &rs, nullptr));
    // frames_written counts what the device has played, frames_enqueued_for_write what was
    // released into the queue. The last get_buffer had no release and so adds to neither.
    EXPECT_EQ(960u, rs.frames_written);
    EXPECT_EQ(3840u, rs.frames_enqueued_for_write);
    EXPECT_EQ(0u, rs.frames_underrun);
    EXPECT_EQ(0, hna_render_device_close(r, nullptr));

    hna_capture_device_t *c = nullptr;
    ASSERT_EQ(0, hna_capture_device_open("mic-uid", 48000, 3, 60, &c, nullptr));
    EXPECT_EQ(2881u, Unit(c).RenderQueueCapacity());  // 60 ms at 48 kHz, one slot kept free
    EXPECT_EQ(0, hna_capture_device_close(c, nullptr));
}

TEST_F(HnaTest, ATwentyMillisecondRenderBufferPlays) {
    for (const int rate : {16000, 48000}) {
        SCOPED_TRACE(rate);
        // One 20 ms frame: 320 samples at 16 kHz, 960 at 48 kHz. It is as long as the whole
        // buffer, so just one frame fits at a time.
        const uint32_t frame = uint32_t(rate / 50);
        hna_render_device_t *r = nullptr;
        ASSERT_EQ(0, hna_render_device_open("spk-uid", rate, 20, &r, nullptr));
        std::vector<Stereo> frames(frame, Stereo{200, -200});
        void *p = nullptr;
        for (int tick = 0; tick < 3; ++tick) {
            SCOPED_TRACE(tick);
            ASSERT_EQ(0, hna_render_device_get_buffer(r, frame, &p, nullptr));
            ASSERT_EQ(0, hna_render_device_release_buffer(r, frame, p, frames.data(), nullptr));
            // Full until the device has played it.
            EXPECT_EQ(9, hna_render_device_get_buffer(r, frame, &p, nullptr));
            // Two callbacks of half a frame empty the queue, so the next tick finds room again.
            backend->AdvanceRender(frame, frame / 2);
        }
        std::vector<float> out = backend->TakeRendered();
        // Three ticks of stereo frames, 3 * 960 * 2 = 5760 floats at 48 kHz. The count follows the
        // client's rate at 16 kHz as well, so playback is not resampled here.
        ASSERT_EQ(size_t(3 * frame * 2), out.size());
        EXPECT_FLOAT_EQ(200 / 32767.0f, out[0]);
        EXPECT_FLOAT_EQ(-200 / 32767.0f, out.back());
        hna_render_device_stats_t rs;
        ASSERT_EQ(0, hna_render_device_get_stats(r, &rs, nullptr));
        EXPECT_EQ(3 * frame, rs.frames_written);
        EXPECT_EQ(0u, rs.frames_underrun);
        EXPECT_EQ(0, hna_render_device_close(r, nullptr));
    }
}

TEST_F(HnaTest, CaptureConversionAndInputErrors) {
    // The values cover both sides of the range, a NaN, two values that do not scale to whole
    // numbers, and exact full scale.
    std::vector<float> values = {1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.25f, 1.0f};
    backend->SetCaptureSource([&](float *out, uint32_t n, uint64_t off) {
        // off is the position of the first sample since the start, so the pattern goes on unbroken
        // from one callback to the next.
        for (uint32_t i = 0; i < n; ++i) out[i] = values[(off + i) % values.size()];
    });
    hna_capture_device_t *c = nullptr;
    // The client rate equals the device rate. Without a resampler each input value gives one
    // output sample, which lets the results be compared exactly.
    ASSERT_EQ(0, hna_capture_device_open("mic-uid", 48000, 0, 60, &c, nullptr));
    EXPECT_FALSE(Unit(c).HasResampler());
    backend->AdvanceCapture(6, 6);
    short got[6];
    ASSERT_EQ(0, hna_capture_device_read(c, got, 12, nullptr));
    // Input is clamped to [-1, 1] and scaled by 32767, then cut toward zero: 0.5 gives 16383.5 and
    // so 16383, -0.25 gives -8191.75 and so -8191. The lowest output is -32767, and NaN comes out
    // as 32767.
    const short expected[] = {32767, -32767, 32767, 16383, -8191, 32767};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], got[i]) << i;
    EXPECT_EQ(6, hna_capture_device_read(c, got, 12, nullptr));

    HalynTest::LogCapture log;
    backend->FailNextInputs(12, -5);
    // Advancing 12 frames one at a time makes 12 callbacks, each of which fails once.
    backend->AdvanceCapture(12, 1);
    // Nine failures are logged one by one, then a single notice ends the logging, so a device that
    // keeps failing cannot flood the log. The error counter goes on to 12.
    EXPECT_EQ(9u, log.CountContaining("AudioUnitRender error: -5"));
    EXPECT_EQ(1u, log.CountContaining("Maximum AudioUnitRender errors reached, more errors will not be logged."));
    hna_capture_device_stats_t cs;
    ASSERT_EQ(0, hna_capture_device_get_stats(c, &cs, nullptr));
    EXPECT_EQ(12u, cs.errors);
    EXPECT_EQ(6u, cs.frames_read);
    // Failed callbacks queue nothing, so this stays at the six frames from before.
    EXPECT_EQ(6u, cs.frames_enqueued_for_read);
    EXPECT_EQ(0, hna_capture_device_close(c, nullptr));
}

// A device the platform reports gone: what it captured before is still
// read, then reads say the device is gone (not "not enough audio"), until
// the unit is opened again.
TEST_F(HnaTest, ReadsReportACaptureDeviceThatIsGone) {
    backend->SetCaptureSource([](float *out, uint32_t n, uint64_t) { std::fill(out, out + n, 0.5f); });
    hna_capture_device_t *c = nullptr;
    ASSERT_EQ(0, hna_capture_device_open("mic-uid", 48000, 0, 60, &c, nullptr));
    backend->AdvanceCapture(6, 6);
    short got[6];
    // Six samples are queued and 24 bytes ask for twelve. A short read fails as a whole and takes
    // nothing, so the six are still there for the read further down.
    EXPECT_EQ(HNA_STATUS_NOT_ENOUGH_AUDIO, hna_capture_device_read(c, got, 24, nullptr));
    backend->FailNextInputs(1, -5);
    backend->AdvanceCapture(6, 6);
    EXPECT_EQ(HNA_STATUS_NOT_ENOUGH_AUDIO, hna_capture_device_read(c, got, 24, nullptr)) << "other errors only count";
    // Only this status marks the device as gone; the -5 above did not.
    backend->FailNextInputs(1, -ENODEV);
    backend->AdvanceCapture(6, 6);
    int status = 0;
    ASSERT_EQ(0, hna_capture_device_read(c, got, 12, &status)) << "audio from before is kept";
    EXPECT_EQ(16383, got[0]);
    // The queue is empty now, so the loss shows. The order matters: queued audio comes first, then
    // the error.
    EXPECT_EQ(HNA_STATUS_UNKNOWN_DEVICE, hna_capture_device_read(c, got, 12, &status));
    EXPECT_EQ(HNA_STATUS_UNKNOWN_DEVICE, status);
    EXPECT_EQ(0, hna_capture_device_close(c, nullptr));
    // The mark belongs to the unit, not to the uid, so opening the same device again clears it.
    ASSERT_EQ(0, hna_capture_device_open("mic-uid", 48000, 0, 60, &c, nullptr));
    EXPECT_EQ(HNA_STATUS_NOT_ENOUGH_AUDIO, hna_capture_device_read(c, got, 12, nullptr)) << "a new unit starts afresh";
    EXPECT_EQ(0, hna_capture_device_close(c, nullptr));
}

TEST_F(HnaTest, MonoFallbackIsTheTruncatedMean) {
    VirtualBackend::Device mono;
    mono.id = 21;
    mono.name = "Mono";
    mono.uid = "mono-uid";
    // The device turns down two channels, and the open falls back to one instead of failing.
    mono.refuseStereo = true;
    backend->AddDevice(kDirectionRender, mono);
    hna_render_device_t *r = nullptr;
    ASSERT_EQ(0, hna_render_device_open("mono-uid", 48000, 60, &r, nullptr));
    EXPECT_EQ(1u, Unit(r).RenderChannels());
    // The means are 1.5 and -1.5, cut toward zero to 1 and -1; a right shift would give -2 for the
    // second. The third pair adds up to 65534, which needs a sum wider than 16 bits.
    Stereo frames[3] = {{1, 2}, {-1, -2}, {32767, 32767}};
    ASSERT_EQ(0, hna_render_device_release_buffer(r, 3, nullptr, frames, nullptr));
    // Four frames are played but three were queued, so the last comes out as zero and counts as
    // one underrun.
    backend->AdvanceRender(4, 4);
    std::vector<float> out = backend->TakeRendered();
    ASSERT_EQ(4u, out.size());
    EXPECT_FLOAT_EQ(1 / 32767.0f, out[0]);
    EXPECT_FLOAT_EQ(-1 / 32767.0f, out[1]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
    EXPECT_FLOAT_EQ(0.0f, out[3]);
    hna_render_device_stats_t rs;
    hna_render_device_get_stats(r, &rs, nullptr);
    EXPECT_EQ(1u, rs.frames_underrun);
    hna_render_device_close(r, nullptr);
}

TEST_F(HnaTest, EachOpenStepRefusalHasItsCodeAndClosesTheUnit) {
    // Each row makes one open step fail. Some codes are shared by both directions, such as -2 and
    // -10, so only the log text tells which side failed.
    struct Case {
        Direction direction;
        VirtualBackend::Step step;
        int code;
        const char *log;
    } cases[] = {
        {kDirectionCapture, VirtualBackend::kComponent, -1,
         "AudioComponentFindNext(kAudioUnitSubType_HALOutput) failed."},
        {kDirectionCapture, VirtualBackend::kCreate, -2, "AudioComponentInstanceNew(inputUnit) failed: 7"},
        {kDirectionRender, VirtualBackend::kCreate, -2, "AudioComponentInstanceNew(outputUnit) failed: 7"},
        {kDirectionCapture, VirtualBackend::kEnableIo, -3, "Failed to enable inputUnit input: 7"},
        {kDirectionCapture, VirtualBackend::kSetFormat, -5, "Failed to set client inputBus stream format: 7"},
        {kDirectionCapture, VirtualBackend::kSetClient, -6, "Failed to set input callback: 7"},
        {kDirectionRender, VirtualBackend::kSetFormat, -8, "Failed to set client outputBus stream format: 7"},
        {kDirectionRender, VirtualBackend::kSetClient, -9, "Failed to set outputBus render callback: 7"},
        {kDirectionCapture, VirtualBackend::kPrepare, -10, "Failed to initialize input unit: 7"},
        {kDirectionRender, VirtualBackend::kPrepare, -10, "Failed to initialize output unit: 7"},
        {kDirectionCapture, VirtualBackend::kNativeRate, -11, "Failed to get client inputBus stream format: 7"},
        {kDirectionCapture, VirtualBackend::kResampler, -12, "Failed to create capture resampler"},
    };
    size_t watchers = backend->WatcherCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.log);
        HalynTest::LogCapture log;
        // Without this the fault of the previous row would remain and could stop the open at the
        // wrong step.
        backend->ClearFaults();
        backend->InjectFault(c.direction, c.step, 7);
        hna_audio_unit_t *u = nullptr;
        int status = 0;
        // Both directions are opened so that one call serves the capture and the render rows. The
        // client rate of 16000 differs from the device's 48000, without which the resampler step
        // would not be reached.
        EXPECT_EQ(c.code, hna_audio_unit_open("mic-uid", 0, 60, "spk-uid", 60, 16000, &u, &status));
        EXPECT_EQ(c.code, status);
        // No handle is returned on failure, so the caller has nothing to close.
        EXPECT_EQ(nullptr, u);
        EXPECT_TRUE(log.Contains(c.log));
        EXPECT_EQ(0u, backend->OpenStreamCount());  // the half-built unit was closed
        EXPECT_EQ(watchers, backend->WatcherCount());
    }
    // Start and stop failures are counted, not fatal.
    backend->ClearFaults();
    backend->InjectFault(kDirectionRender, VirtualBackend::kStart, 5);
    hna_audio_unit_t *u = nullptr;
    ASSERT_EQ(0, hna_audio_unit_open("mic-uid", 0, 60, "spk-uid", 60, 16000, &u, nullptr));
    hna_capture_device_stats_t cs;
    hna_render_device_stats_t rs;
    ASSERT_EQ(0, hna_audio_unit_get_stats(u, &cs, &rs));
    // The open succeeded although the output would not start; the failure shows only in the render
    // error count.
    EXPECT_EQ(1u, rs.errors);
    EXPECT_EQ(0, hna_audio_unit_close(u, nullptr));
}

TEST_F(HnaTest, OneRemovedAddedPairPerRegistration) {
    Removals::removed = Removals::added = 0;
    // No unit is open yet, so this one pair comes from the registration made outside of units.
    backend->FireChange();
    EXPECT_EQ(1, Removals::removed.load());
    EXPECT_EQ(1, Removals::added.load());
    hna_audio_unit_t *a = nullptr, *b = nullptr;
    ASSERT_EQ(0, hna_audio_unit_open("mic-uid", 0, 60, "", 60, 16000, &a, nullptr));
    ASSERT_EQ(0, hna_audio_unit_open("", 0, 60, "spk-uid", 60, 16000, &b, nullptr));
    // The counts start again here, so the 3 below are one pair for that first registration and one
    // for each of the two units.
    Removals::removed = Removals::added = 0;
    backend->FireChange();
    EXPECT_EQ(3, Removals::removed.load());
    EXPECT_EQ(3, Removals::added.load());
    hna_audio_unit_close(a, nullptr);
    hna_audio_unit_close(b, nullptr);
    // Closing the units takes their registrations away and leaves the first one.
    EXPECT_EQ(1u, backend->WatcherCount());
}

TEST_F(HnaTest, CaptureResamplesAndTheQueueFitsTheDeviceRate) {
    backend->SetCaptureSource([](float *out, uint32_t n, uint64_t off) {
        // Using off keeps the phase of the 1 kHz sine continuous across callbacks of uneven
        // length.
        for (uint32_t i = 0; i < n; ++i) out[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(off + i) / 48000.0));
    });
    hna_capture_device_t *c = nullptr;
    ASSERT_EQ(0, hna_capture_device_open("mic-uid", 16000, 0, 40, &c, nullptr));
    EXPECT_TRUE(Unit(c).HasResampler());
    // 40 ms at the device's 48 kHz plus a 10 ms period, not 40 ms at 16 kHz.
    EXPECT_EQ(1920u + 480u, Unit(c).CaptureQueueCapacity());
    short frame[320];
    EXPECT_EQ(6, hna_capture_device_read(c, frame, 640, nullptr));
    int reads = 0;
    // Fifty ticks of 960 frames are one second at 48 kHz, or 16000 samples at 16 kHz, which is 50
    // reads of 320. The lower bound of 48 allows for samples still held back when the loop ends.
    for (int tick = 0; tick < 50; ++tick) {
        // 441 does not divide 960, so the callbacks never line up neatly with the frames being
        // read.
        backend->AdvanceCapture(960, 441);
        while (hna_capture_device_read(c, frame, 640, nullptr) == 0) ++reads;
    }
    EXPECT_GE(reads, 48);
    EXPECT_LE(reads, 50);
    hna_capture_device_stats_t cs;
    hna_capture_device_get_stats(c, &cs, nullptr);
    EXPECT_EQ(0u, cs.frames_overrun);
    // Enqueued frames are counted at the device rate, 48000 here, while frames_read below counts
    // at the client rate.
    EXPECT_EQ(50u * 960, cs.frames_enqueued_for_read);
    EXPECT_EQ(uint32_t(reads) * 320, cs.frames_read);
    hna_capture_device_close(c, nullptr);
}

TEST_F(HnaTest, WarmCallbacksAllocateNothing) {
    hna_audio_unit_t *u = nullptr;
    ASSERT_EQ(0, hna_audio_unit_open("mic-uid", 0, 60, "spk-uid", 60, 48000, &u, nullptr));
    HNAAudioUnitImplHal &unit = Unit(u);
    std::vector<float> in(480, 0.25f), out(960);
    std::vector<Stereo> frames(480);
    short pcm[480];
    void *p;
    // Buffers may grow on first use, so these rounds come before the count is taken. They push in
    // 4800 frames without a read, more than the 60 ms asked for, so a full queue is met here as
    // well.
    for (int i = 0; i < 10; ++i) {  // warm up
        unit.OnInput(in.data(), 480, 0);
        // The size is in bytes: 480 frames of two 4-byte floats.
        unit.OnOutput(out.data(), 480 * 8);
    }
    uint64_t before = g_news.load();
    // The client's calls run inside the counted loop too, so an allocation in read, get_buffer or
    // release_buffer would also fail the test.
    for (int i = 0; i < 1000; ++i) {
        unit.OnInput(in.data(), 480, 0);
        hna_audio_unit_read(u, pcm, 960, nullptr);
        hna_audio_unit_get_buffer(u, 480, &p, nullptr);
        hna_audio_unit_release_buffer(u, 480, nullptr, frames.data(), nullptr);
        unit.OnOutput(out.data(), 480 * 8);
    }
    EXPECT_EQ(before, g_news.load());
    hna_audio_unit_close(u, nullptr);
}

// The pacer of StartPacedAtRates reuses its copies from tick to tick (a
// talking client ran it 50 times a second), yet a source set while it runs
// is what the next ticks deliver.
TEST_F(HnaTest, PacedTicksAllocateNothingAndTakeANewSource) {
    backend->SetCaptureSource(10, [](float *out, uint32_t n, uint64_t) { std::fill(out, out + n, 0.25f); });
    // An empty sink takes the played samples and does nothing with them, so the sink itself adds
    // nothing to the count.
    backend->SetRenderSink([](uint32_t, const float *, uint32_t, uint32_t, uint32_t) {});
    hna_audio_unit_t *u = nullptr;
    ASSERT_EQ(0, hna_audio_unit_open("mic-uid", 0, 60, "spk-uid", 60, 48000, &u, nullptr));
    backend->StartPacedAtRates(20);
    short pcm[960];
    // The pacer works in real time on its own, so a read is retried every 5 ms, up to 100 times or
    // about half a second, before the test gives up.
    auto readFrame = [&] {
        for (int tries = 0; tries < 100; ++tries) {
            if (hna_audio_unit_read(u, pcm, sizeof pcm, nullptr) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(readFrame());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // warm
    const uint64_t before = g_news.load();
    // This thread only sleeps here, about ten ticks long, so a change in the count comes from the
    // pacer's side.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(before, g_news.load());

    backend->SetCaptureSource(10, [](float *out, uint32_t n, uint64_t) { std::fill(out, out + n, -0.5f); });
    bool taken = false;
    // Frames queued before the switch are read first, so up to 50 are tried. Checking the first
    // and the last sample accepts only a frame taken wholly from the new source: -0.5 * 32767 is
    // cut to -16383.
    for (int frames = 0; frames < 50 && !taken && readFrame(); ++frames) taken = pcm[0] == -16383 && pcm[959] == -16383;
    EXPECT_TRUE(taken);
    // The ticks end before the unit they feed is closed.
    backend->StopPaced();
    hna_audio_unit_close(u, nullptr);
}

}  // namespace
