// ctest-labels: tsan
// The ALSA back end without sound hardware: HOME points at a folder whose
// .asoundrc makes "default" a file PCM over "null", with a raw float tone as
// its capture input. These plugins do not pace, so the checks are on
// content and counters, never on timing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HNAAudioManager.h"
#include "HnaBackend.h"
#include "halyn/hn_audio.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

using namespace Hna;

namespace {

double Level(const float *s, size_t n, size_t stride, double hz, double rate) {
    double k = 2 * std::cos(2 * M_PI * hz / rate), a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        double v = s[i * stride] + k * a - b;
        b = a;
        a = v;
    }
    return std::sqrt(a * a + b * b - k * a * b) * 2 / n;
}

std::vector<float> ReadFloats(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

off_t FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

class Collector : public StreamClient {
public:
    int OnInput(const float *samples, uint32_t n, int status) override {
        std::lock_guard<std::mutex> hold(lock);
        if (status == 0) got.insert(got.end(), samples, samples + n);
        return 0;
    }
    int OnOutput(float *out, uint32_t bytes) override {
        uint32_t frames = bytes / 8;
        for (uint32_t i = 0; i < frames; ++i, ++at) {
            out[2 * i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(at) / 48000.0));
            out[2 * i + 1] = 0.0f;
        }
        return 0;
    }
    size_t Size() {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
    std::mutex lock;
    std::vector<float> got;
    uint64_t at = 0;
};

class AlsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = HalynTest::TempPath("alsahome");
        mkdir(home_.c_str(), 0700);
        in_ = home_ + "/in.raw";
        out_ = home_ + "/out.raw";
        std::vector<float> tone(48000 * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
        std::ofstream(in_, std::ios::binary)
            .write(reinterpret_cast<const char *>(tone.data()), std::streamsize(tone.size() * 4));
        std::ofstream(home_ + "/.asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << out_
                                            << "\"\n  infile \"" << in_ << "\"\n  format \"raw\"\n}\n";
        setenv("HOME", home_.c_str(), 1);
        SetBackend(CreateAlsaBackend());
    }
    static void TearDownTestSuite() {
        SetBackend(nullptr);
        // The file plugin writes as fast as the null slave takes it: never
        // leave that behind.
        for (const std::string &f : {in_, out_, home_ + "/.asoundrc"}) std::remove(f.c_str());
        rmdir(home_.c_str());
    }
    static std::string home_, in_, out_;
};
std::string AlsaTest::home_, AlsaTest::in_, AlsaTest::out_;

TEST_F(AlsaTest, ListsDefaultFirstAndFlagged) {
    ASSERT_EQ(0, hna_initialize(nullptr));
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE(render);
        hna_device_description_list_t *list = nullptr;
        ASSERT_EQ(0, render ? hna_list_render_devices(&list, nullptr) : hna_list_capture_devices(&list, nullptr));
        ASSERT_GE(list->num_devices, 1);
        EXPECT_STREQ("default", list->devices[0].name);
        EXPECT_STREQ("default", list->devices[0].uid);
        EXPECT_EQ(1u, list->devices[0].default_for_system);
        hna_device_description_list_free(list);
    }
    EXPECT_EQ(0, hna_terminate(nullptr));
}

TEST_F(AlsaTest, NullOpensBothWays) {
    for (Direction d : {kDirectionCapture, kDirectionRender}) {
        SCOPED_TRACE(d);
        std::unique_ptr<BackendStream> s;
        ASSERT_EQ(0, CreateAlsaStream(d, "null", s));
        Collector c;
        EXPECT_EQ(0, s->SetFormat(48000, d == kDirectionCapture ? 1 : 2));
        EXPECT_EQ(0, s->SetClient(&c));
        EXPECT_EQ(0, s->Prepare());
        EXPECT_EQ(0, s->Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(0, s->Stop());
    }
    std::unique_ptr<BackendStream> s;
    EXPECT_NE(0, CreateAlsaStream(kDirectionRender, "no-such-pcm", s));
}

TEST_F(AlsaTest, DefaultCapturesTheTone) {
    std::unique_ptr<BackendStream> s;
    ASSERT_EQ(0, CreateAlsaStream(kDirectionCapture, "default", s));
    double rate = 0;
    ASSERT_EQ(0, s->GetNativeRate(&rate));
    EXPECT_EQ(48000.0, rate);
    Collector c;
    ASSERT_EQ(0, s->SetFormat(48000, 1));
    ASSERT_EQ(0, s->SetClient(&c));
    ASSERT_EQ(0, s->Prepare());
    ASSERT_EQ(0, s->Start());
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return c.Size() >= 48000; }, 5000));
    s->Stop();
    std::lock_guard<std::mutex> hold(c.lock);
    ASSERT_GE(c.got.size(), 48000u);
    EXPECT_NEAR(0.25, Level(c.got.data(), 48000, 1, 1000, 48000), 0.01);
}

TEST_F(AlsaTest, DefaultRendersIntoTheFileWithCounters) {
    std::remove(out_.c_str());
    ASSERT_EQ(0, hna_initialize(nullptr));
    hna_render_device_t *r = nullptr;
    ASSERT_EQ(0, hna_render_device_open("default", 48000, 200, &r, nullptr));
    std::vector<Stereo> frames(4800);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = Stereo{int16_t(16000 * std::sin(2 * M_PI * 500.0 * double(i) / 48000.0)), 0};
    ASSERT_EQ(0, hna_render_device_release_buffer(r, 4800, nullptr, frames.data(), nullptr));
    hna_render_device_stats_t st = {};
    EXPECT_TRUE(HalynTest::WaitUntil(
        [&] {
            hna_render_device_get_stats(r, &st, nullptr);
            return st.frames_written == 4800 && FileSize(out_) >= off_t(4800 * 8);
        },
        5000));
    EXPECT_EQ(4800u, st.frames_enqueued_for_write);
    EXPECT_EQ(0u, st.frames_overrun);
    EXPECT_EQ(0, hna_render_device_close(r, nullptr));
    EXPECT_EQ(0, hna_terminate(nullptr));
    // The thread plays silence (underruns) until the frames arrive, then
    // the queued frames in one run.
    std::vector<float> out = ReadFloats(out_);
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0.0f) ++first;
    ASSERT_GE(first, 1u);
    --first;  // the tone starts at sin(0)
    ASSERT_GE(out.size() / 2, first + 4800);
    EXPECT_NEAR(16000.0 / 32767, Level(out.data() + 2 * first, 4800, 2, 500, 48000), 0.01);
    EXPECT_LT(Level(out.data() + 2 * first + 1, 4800, 2, 500, 48000), 0.001);
    EXPECT_GE(st.frames_underrun, uint32_t(first));
}

std::atomic<int> g_removed(0), g_added(0);
void CountNotice(bool added) { ++(added ? g_added : g_removed); }

// A failed write is counted and played through; a device that is gone is
// counted, ends the stream and raises the device-change event.
TEST_F(AlsaTest, IoErrorsAreCountedAndAGoneDeviceRaisesItsEvent) {
    SetDeviceChangeNotifier(&CountNotice);
    g_removed = g_added = 0;
    ASSERT_EQ(0, hna_initialize(nullptr));

    hna_render_device_t *r = nullptr;
    ASSERT_EQ(0, hna_render_device_open("default", 48000, 200, &r, nullptr));
    hna_render_device_stats_t rs = {};
    auto render = [&] {
        hna_render_device_get_stats(r, &rs, nullptr);
        return rs;
    };
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return render().frames_underrun > 0; }, 5000));
    EXPECT_EQ(0u, rs.errors);
    InjectAlsaIoError(kDirectionRender, -EPIPE);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return render().errors == 1; }, 5000));
    const uint32_t played = render().frames_underrun;
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return render().frames_underrun > played; }, 5000)) << "it plays on";
    EXPECT_EQ(0, g_removed.load());
    InjectAlsaIoError(kDirectionRender, -ENODEV);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return render().errors == 2; }, 5000));
    // Every watcher (the library's and the open unit's) hears removed, then added.
    EXPECT_TRUE(HalynTest::WaitUntil([] { return g_removed.load() > 0 && g_added.load() == g_removed.load(); }, 5000));
    const int heard = g_removed.load();
    EXPECT_EQ(0, hna_render_device_close(r, nullptr));

    hna_capture_device_t *c = nullptr;
    ASSERT_EQ(0, hna_capture_device_open("default", 48000, 3, 200, &c, nullptr));
    hna_capture_device_stats_t cs = {};
    auto capture = [&] {
        hna_capture_device_get_stats(c, &cs, nullptr);
        return cs;
    };
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return capture().frames_enqueued_for_read > 0; }, 5000));
    InjectAlsaIoError(kDirectionCapture, -ENODEV);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return capture().errors == 1; }, 5000));
    EXPECT_TRUE(
        HalynTest::WaitUntil([&] { return g_removed.load() > heard && g_added.load() == g_removed.load(); }, 5000));
    EXPECT_EQ(0, hna_capture_device_close(c, nullptr));
    EXPECT_EQ(0, hna_terminate(nullptr));
    SetDeviceChangeNotifier(nullptr);
}

std::atomic<int> g_changes(0);
void CountChange(void *) { ++g_changes; }

TEST(AlsaHotPlug, SoundNodesInTheFolderFireTheWatchers) {
    std::string dir = HalynTest::TempPath("snd");
    mkdir(dir.c_str(), 0700);
    std::unique_ptr<Backend> backend = CreateAlsaBackend(dir.c_str());
    ASSERT_EQ(0, backend->Watch(&CountChange, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the watch is in place
    std::ofstream(dir + "/timer").put('x');
    std::ofstream(dir + "/pcmC1D0p").put('x');
    EXPECT_TRUE(HalynTest::WaitUntil([] { return g_changes.load() >= 1; }, 5000));
    std::ofstream(dir + "/seq").put('x');  // not a sound device node
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, g_changes.load());
    EXPECT_EQ(0, backend->Unwatch(&CountChange, nullptr));
    std::remove((dir + "/timer").c_str());
    std::remove((dir + "/pcmC1D0p").c_str());
    std::remove((dir + "/seq").c_str());
    rmdir(dir.c_str());
    // Without the folder the watcher polls the card list and still stops at once.
    std::unique_ptr<Backend> none = CreateAlsaBackend("/nonexistent/snd");
    ASSERT_EQ(0, none->Watch(&CountChange, nullptr));
    EXPECT_EQ(0, none->Unwatch(&CountChange, nullptr));
}

TEST(AlsaLoopback, SndAloopWhereItLoads) {
    if (access("/dev/snd", F_OK) != 0) GTEST_SKIP() << "no /dev/snd: snd-aloop cannot load here";
    if (!HalynTest::HaveProgram("aplay")) GTEST_SKIP() << "alsa-utils not installed";
    if (HalynTest::RunCommand({"sh", "-c", "aplay -l | grep -q Loopback"}) != 0) GTEST_SKIP() << "snd-aloop not loaded";
    SetBackend(CreateAlsaBackend());
    std::unique_ptr<BackendStream> play, rec;
    ASSERT_EQ(0, CreateAlsaStream(kDirectionRender, "plughw:Loopback,0", play));
    ASSERT_EQ(0, CreateAlsaStream(kDirectionCapture, "plughw:Loopback,1", rec));
    Collector c;
    ASSERT_EQ(0, play->SetFormat(48000, 2));
    ASSERT_EQ(0, rec->SetFormat(48000, 1));
    play->SetClient(&c);
    rec->SetClient(&c);
    play->Prepare();
    rec->Prepare();
    ASSERT_EQ(0, rec->Start());
    ASSERT_EQ(0, play->Start());
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return c.Size() >= 48000; }, 5000));
    play->Stop();
    rec->Stop();
    SetBackend(nullptr);
}

}  // namespace
