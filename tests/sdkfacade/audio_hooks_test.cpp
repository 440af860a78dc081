// The audio hooks through the exported functions: buffer handles checked
// against sox-made WAV files and soxi, the frame report and the render thread.
// ctest-labels: asan tsan
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/AudioBufferHandle.h"
#include "halyn.media/WavFile.h"
#include "halyn/hn_api.h"
#include "halyn/hn_api_aux.h"
#include "halyn/hn_audio_hooks.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/MessageRouter.h"
#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"
#include "hnintercept/HncMemoryallocator.h"
#include "support/PeerProcess.h"
#include "support/Soxi.h"
#include "support/Wait.h"

using HalynCore::MediaFormat;
using HalynMedia::CircularMediaBuffer;
using HalynMedia::CircularMediaBufferPtr;

namespace {

// Makes a 1.5 second, 440 Hz tone and returns its path; the caller unlinks it. There is no input
// file (-n), so args, placed before the path, set the format of the output, while the synth effect
// has to follow the path. At 16000 Hz the file holds 1.5 * 16000 = 24000 frames.
std::string Sox(const std::string &tag, const std::vector<std::string> &args) {
    std::string path = HalynTest::TempPath(tag + ".wav");
    std::vector<std::string> cmd = {"sox", "-R", "-n"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(path);
    cmd.insert(cmd.end(), {"synth", "1.5", "sine", "440"});
    EXPECT_EQ(0, HalynTest::RunCommand(cmd));
    return path;
}

// The file's samples as one buffer of 20 ms payloads.
CircularMediaBufferPtr Load(const std::string &path) {
    HalynMedia::WavFileReader reader(path.c_str());
    EXPECT_TRUE(reader.IsOpen());
    MediaFormat f = reader.GetMediaFormat();
    // The vector counts single samples while read() counts frames: 24000 stereo frames need 48000
    // shorts. Without the channel factor a stereo read would run past the end.
    std::vector<short> samples(reader.GetFrameCount() * f.GetChannelsPerSample());
    reader.read(samples.data(), reader.GetFrameCount());
    // Create takes a size in bytes, two for each short, so 24000 mono samples are passed as 48000.
    // This holds for 16-bit files, the only kind these tests make.
    return CircularMediaBuffer::Create(samples.data(), uint32_t(samples.size() * 2), f);
}

using HalynTest::Soxi;

class AudioBufferHandles : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may count on sox
        // being there.
        if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
    }
};

}  // namespace

TEST_F(AudioBufferHandles, ExportAgreesWithSoxi) {
    std::string in = Sox("mono16k", {"-r", "16000", "-b", "16", "-c", "1", "-e", "signed"});
    void *handle = HalynApi::CreateAudioBufferHandle(Load(in));
    ASSERT_NE(nullptr, handle);
    // 24000 frames at 16000 Hz give exactly 1.5, which the checks of the exported file below rely
    // on too.
    EXPECT_DOUBLE_EQ(1.5, hn_get_audioBuffer_duration(handle));
    std::string out = HalynTest::TempPath("export.wav");
    ASSERT_EQ(0, hn_export_audioBuffer_to_wav_file(handle, out.c_str()));
    EXPECT_EQ("16000", Soxi("-r", out));
    EXPECT_EQ("1", Soxi("-c", out));
    EXPECT_EQ("24000", Soxi("-s", out));
    EXPECT_EQ("16", Soxi("-b", out));
    // Every sample arrives unchanged.
    HalynMedia::WavFileReader a(in.c_str()), b(out.c_str());
    // Both vectors have room for the whole mono file; the two reads must deliver all 24000 frames,
    // otherwise equal runs of trailing zeros could hide a short file.
    std::vector<short> sa(24000), sb(24000);
    ASSERT_EQ(24000u, a.read(sa.data(), 24000));
    ASSERT_EQ(24000u, b.read(sb.data(), 24000));
    EXPECT_EQ(sa, sb);
    // A second export reads from the start again.
    ASSERT_EQ(0, hn_export_audioBuffer_to_wav_file(handle, out.c_str()));
    EXPECT_EQ("24000", Soxi("-s", out));
    // Takes the address of the variable, so that it can set it to null as well as release the
    // buffer.
    hn_free_audioBuffer(&handle);
    EXPECT_EQ(nullptr, handle);
    unlink(in.c_str());
    unlink(out.c_str());
}

// Each row spoils one thing: the channel count, the content, the handle or the destination. The
// mono handle is itself exportable, so the rows that use it fail because of their path alone.
TEST_F(AudioBufferHandles, RefusedExports) {
    std::string stereo = Sox("stereo", {"-r", "16000", "-b", "16", "-c", "2", "-e", "signed"});
    std::string mono = Sox("mono", {"-r", "8000", "-b", "16", "-c", "1", "-e", "signed"});
    void *stereoHandle = HalynApi::CreateAudioBufferHandle(Load(stereo));
    void *monoHandle = HalynApi::CreateAudioBufferHandle(Load(mono));
    // This buffer is created without samples, which is why its duration is checked as 0.0 further
    // down.
    void *emptyHandle = HalynApi::CreateAudioBufferHandle(CircularMediaBuffer::Create(uint32_t(4)));
    ASSERT_NE(nullptr, stereoHandle);
    ASSERT_NE(nullptr, monoHandle);
    ASSERT_NE(nullptr, emptyHandle);
    std::string out = HalynTest::TempPath("refused.wav");
    struct Case {
        const char *what;
        void *handle;
        const char *path;
        // False means that nothing may exist at out after the refusal. The full disk row sets it
        // to true and skips that check, as its target is a device that exists anyway.
        bool fileMade;
    } cases[] = {
        {"stereo", stereoHandle, out.c_str(), false},
        {"empty buffer", emptyHandle, out.c_str(), false},
        {"null handle", nullptr, out.c_str(), false},
        {"null path", monoHandle, nullptr, false},
        {"missing folder", monoHandle, "/nonexistent-halyn-dir/x.wav", false},
        // The writes land in the buffer and fail at the close.
        {"full disk", monoHandle, "/dev/full", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what an earlier row or run may have left, so a file found after the call can
        // only come from this row.
        unlink(out.c_str());
        EXPECT_EQ(1, hn_export_audioBuffer_to_wav_file(c.handle, c.path));
        if (!c.fileMade) {
            EXPECT_NE(0, access(out.c_str(), F_OK));
        }
    }
    EXPECT_EQ(0.0, hn_get_audioBuffer_duration(emptyHandle));
    // h is a copy of each pointer, so the call clears h and not the three named variables. Those
    // dangle after the loop and must not be used again.
    for (void *h : {stereoHandle, monoHandle, emptyHandle}) hn_free_audioBuffer(&h);
    unlink(stereo.c_str());
    unlink(mono.c_str());
}

// Follows one buffer through three owners: the original handle, its copy, and a response that
// takes the copy over. The null cases of the same functions come at the end.
TEST_F(AudioBufferHandles, CopiesAreIndependentAndResponsesReleaseTheirs) {
    std::string in = Sox("copy", {"-r", "16000", "-b", "16", "-c", "1", "-e", "signed"});
    void *first = HalynApi::CreateAudioBufferHandle(Load(in));
    void *copy = hn_copy_audioBuffer(first);
    ASSERT_NE(nullptr, copy);
    // Different handles could still share one buffer, so the buffers behind them are compared.
    EXPECT_NE(HalynApi::GetAudioBuffer(first).Get(), HalynApi::GetAudioBuffer(copy).Get());
    // The original goes first on purpose: the duration and the export below then work only if the
    // copy holds its own samples.
    hn_free_audioBuffer(&first);
    EXPECT_EQ(nullptr, first);
    hn_free_audioBuffer(&first);  // a second call with the same variable does nothing
    EXPECT_DOUBLE_EQ(1.5, hn_get_audioBuffer_duration(copy));
    std::string out = HalynTest::TempPath("copy.wav");
    EXPECT_EQ(0, hn_export_audioBuffer_to_wav_file(copy, out.c_str()));
    // The capture-stop response owns its handle (ASan sees it freed).
    hn_register_all_requests();
    auto *resp = reinterpret_cast<hn_resp_aux_capture_audio_stop *>(hn_create_resp(resp_aux_capture_audio_stop));
    ASSERT_NE(nullptr, resp);
    // From here the response owns the buffer. Freeing copy as well would release it twice, so no
    // hn_free_audioBuffer call follows for it.
    resp->audio_buffer = copy;
    destroy_resp(&resp->base);
    EXPECT_EQ(nullptr, hn_copy_audioBuffer(nullptr));
    EXPECT_EQ(0.0, hn_get_audioBuffer_duration(nullptr));
    EXPECT_EQ(nullptr, HalynApi::CreateAudioBufferHandle(CircularMediaBufferPtr()));
    hn_free_audioBuffer(nullptr);
    unlink(in.c_str());
    unlink(out.c_str());
}

namespace {

// Passed as the handle of a render callback to record when and on which thread each tick ran. Set
// caller and stopAt before the loop starts. The time vector has no lock: it is filled inside the
// callback and read once the loop has returned. With stopAt left at 0 the probe does not stop the
// loop, since the first count compared is 1.
struct RenderProbe {
    pthread_t caller;
    std::atomic<int> ticks{0};
    std::atomic<int> offThread{0};
    int stopAt = 0;
    std::vector<std::chrono::steady_clock::time_point> at;
    static void Tick(void *handle, void **p, int *a, int *b) {
        auto *self = static_cast<RenderProbe *>(handle);
        // A mismatch is only counted here; the test that owns the probe checks the total
        // afterwards.
        if (!pthread_equal(self->caller, pthread_self())) self->offThread++;
        // Fresh locations each call, which the library never reads.
        *p = self;
        *a = 1;
        *b = 2;
        self->at.push_back(std::chrono::steady_clock::now());
        // The count goes up before the comparison, so stopAt = 10 asks for the stop from inside
        // the tenth call and an eleventh would show up in ticks.
        if (++self->ticks == self->stopAt) hn_stop_render_audio_from_this_thread();
    }
};

}  // namespace

TEST(RenderLoop, TicksOnTheCallersThreadAndStopsFromInside) {
    // Each run on the same thread reuses the apartment.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RenderProbe probe;
        probe.caller = pthread_self();
        probe.stopAt = 10;
        auto start = std::chrono::steady_clock::now();
        // Blocks this thread until the callback asks for the stop, so everything below sees the
        // finished run.
        EXPECT_EQ(0, hn_render_audio_from_this_thread(&RenderProbe::Tick, &probe));
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(10, probe.ticks.load());
        EXPECT_EQ(0, probe.offThread.load());
        // Ten 20 ms ticks: well over 100 ms, and no tick after the stop.
        EXPECT_GE(took, std::chrono::milliseconds(150));
        // The upper limit is wide so that a slow machine passes, yet a loop that hardly advances
        // does not.
        EXPECT_LT(took, std::chrono::seconds(3));
        // Paced, not in bursts: a short gap only where the loop catches up
        // on a tick that came late (a loaded machine).
        for (size_t i = 1; i < probe.at.size(); ++i) {
            // The gap before the one under test. The first tick has no predecessor, so for i = 1
            // it is measured from start. With ticks at 20, 55 and 60 ms the last gap is 5 and the
            // one before it 35, which passes as catching up; with 20, 40 and 45 ms it is 20, and
            // the check fails.
            auto before = probe.at[i - 1] - (i >= 2 ? probe.at[i - 2] : start);
            if (probe.at[i] - probe.at[i - 1] < std::chrono::milliseconds(10)) {
                EXPECT_GT(before, std::chrono::milliseconds(30)) << "tick " << i;
            }
        }
    }
}

TEST(RenderLoop, RefusesNullCallbacksAndOtherThreads) {
    EXPECT_EQ(1008, hn_render_audio_from_this_thread(nullptr, nullptr));
    // The process's render thread is the first one (the test above, or this).
    RenderProbe here;
    here.caller = pthread_self();
    here.stopAt = 1;
    // Running the loop once here binds the render thread to this one even when this test runs
    // alone; the refusal of the second thread depends on that.
    ASSERT_EQ(0, hn_render_audio_from_this_thread(&RenderProbe::Tick, &here));
    // Starts at a value that neither success nor the expected refusal returns. The thread writes
    // it and it is read only after join, so it needs no atomic.
    int other = -1;
    std::thread t([&] {
        RenderProbe probe;
        probe.caller = pthread_self();
        probe.stopAt = 1;
        other = hn_render_audio_from_this_thread(&RenderProbe::Tick, &probe);
        // Off the render thread stop only clears the callback.
        hn_stop_render_audio_from_this_thread();
    });
    t.join();
    EXPECT_EQ(1004, other);
}

// Both bodies are empty because only their addresses matter: the next test uses them to tell which
// pair it has read.
void FrameA(void *, hn_voiceprocessor_frame *) {}
void FrameB(void *, hn_voiceprocessor_frame *) {}

// Three threads take part: this one runs the render loop, reader keeps fetching the frame pair,
// and other swaps that pair, then stops the callback and ends the loop. A callback read together
// with the handle of another pair counts as torn.
TEST(RenderLoop, PairsSwappedWhileRead) {
    struct Probe {
        std::atomic<int> ticks{0};
        HalynSystem::SmartPtr<HalynSystem::Apartment> apartment;
        static void Tick(void *handle, void **, int *, int *) {
            auto *self = static_cast<Probe *>(handle);
            // Fetched in the first tick, on the render thread, for the Quit call made by the other
            // thread. It is stored before ticks goes up, so a thread that has seen the atomic
            // count at 3 also sees the pointer.
            if (self->apartment.IsNull()) self->apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
            self->ticks++;
        }
    } probe;
    // Only the addresses serve, as handles: &a belongs with FrameA and &b with FrameB.
    int a = 0, b = 0;
    std::atomic<bool> swapping{true};
    std::atomic<int> torn{0};
    // The audio thread's read of the frame pair.
    std::thread reader([&] {
        while (swapping.load()) {
            HalynClient::VoiceProcessor::VPcallbackPair p = HalynClient::VoiceProcessor::GetVPcallback();
            // Three combinations are whole: both null, FrameA with &a, FrameB with &b. FrameA with
            // &b, or a callback with a null handle, means half of a swap was seen.
            bool ok = (p.callback == nullptr && p.handle == nullptr) || (p.callback == &FrameA && p.handle == &a) ||
                      (p.callback == &FrameB && p.handle == &b);
            if (!ok) torn++;
        }
    });
    std::thread other([&] {
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return probe.ticks.load() >= 3; }));
        // The remainder picks A, B or null in turn, 1000 times each. The last round, 2999, leaves
        // remainder 2 and so ends on null.
        for (int i = 0; i < 3000; ++i) {
            if (i % 3 == 0)
                hn_set_vp_callback(&FrameA, &a);
            else if (i % 3 == 1)
                hn_set_vp_callback(&FrameB, &b);
            else
                hn_set_vp_callback(nullptr, nullptr);
        }
        swapping = false;
        // Off the render thread stop clears the render pair while it is read:
        // the loop goes on without calling anything.
        hn_stop_render_audio_from_this_thread();
        // Three tick lengths let a call already under way finish before the count is taken. The
        // 100 ms after that would hold about five more ticks if the callback were still set.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        int seen = probe.ticks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(seen, probe.ticks.load());
        // Clearing the callback from this thread leaves the loop running, so the Quit is what lets
        // the render call on the test thread return.
        probe.apartment->Quit();
    });
    EXPECT_EQ(0, hn_render_audio_from_this_thread(&Probe::Tick, &probe));
    // This thread is joined first because it clears swapping, the flag that lets reader finish.
    // After both joins torn is final and no thread uses the locals any more.
    other.join();
    reader.join();
    EXPECT_EQ(0, torn.load());
    // The pair outlives this function, so it must not keep pointing at the locals a and b.
    hn_set_vp_callback(nullptr, nullptr);
}

TEST(FrameReports, RecordsAreReleasedWithTheLibraryAllocator) {
    // The record comes from the library's own calloc, so that the release function gets a block of
    // the allocator it works with.
    auto *frame = static_cast<hn_voiceprocessor_frame *>(hn_calloc_internal(1, sizeof(hn_voiceprocessor_frame)));
    ASSERT_NE(nullptr, frame);
    hn_free_voiceprocessor_frame(reinterpret_cast<char *>(frame));
    hn_free_voiceprocessor_frame(nullptr);
}

TEST(VirtualDevices, NotImplementedAndOutArgumentsUntouched) {
    int id = 77, codec = 78, v1 = 79, v2 = 80;
    // text and device start out pointing at id, so a function that stored a result or cleared its
    // out argument would change a known, non-null value.
    char *text = reinterpret_cast<char *>(&id);
    void *device = &id;
    // The calls run while the array is being filled, in the order written; the loop below only
    // compares results already stored.
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"capture create", hn_virtual_capture_device_create(1, 2, 3, &id, &text)},
        {"capture create2", hn_virtual_capture_device_create2(1, 2, 3, &id, &text, nullptr, nullptr)},
        {"capture destroy", hn_virtual_capture_device_destroy(1)},
        {"render create", hn_virtual_render_device_create(1, 2, 3, nullptr, nullptr, 4, &id, &text)},
        {"render destroy", hn_virtual_render_device_destroy(1)},
        {"active media", hn_virtual_capture_device_get_active_media(1, &codec, &v1, &v2)},
        {"queue frame", hn_virtual_capture_device_queue_frame(1, &id, 1, 2, 3, 0.5, 4u)},
        {"dequeue frame", hn_virtual_render_device_dequeue_frame_2(1, &id, 4)},
        {"interval count", hn_get_current_interval_count(&v1)},
        {"apcd create", hna_apcd_create(&device)},
        {"apcd destroy", hna_apcd_destroy(device)},
        {"aprd create", hna_aprd_create(&device)},
        {"aprd destroy", hna_aprd_destroy(device)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1017, c.result);
    }
    // The four numbers differ, so a failure here shows which argument was written.
    EXPECT_EQ(77, id);
    EXPECT_EQ(78, codec);
    EXPECT_EQ(79, v1);
    EXPECT_EQ(80, v2);
    EXPECT_EQ(reinterpret_cast<char *>(&id), text);
    EXPECT_EQ(static_cast<void *>(&id), device);
    hn_audio_frame_free(&id);
    // Copying the four bytes would turn id from 77 into 78, the value of codec. The call before it
    // gets the address of a local, which a real release could not accept.
    hn_replace_audio_data(&id, &codec, 4);
    EXPECT_EQ(77, id);
}
