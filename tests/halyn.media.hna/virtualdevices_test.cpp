// ctest-labels: tsan asan
#include "halyn.media.hna/VirtualDevices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media/WavFile.h"
#include "halyn.system/Log.h"
#include "support/LogCapture.h"

using HalynCore::MediaFormat;
using HalynMedia::DeviceId;
using HalynMedia::DeviceIdList;

namespace {

// Amplitude of hz in every stride-th sample, starting at s. A caller picks a channel or a later
// start by moving s, and n counts the samples used, not those skipped.
double Level(const int16_t *s, size_t n, size_t stride, double hz, double rate) {
    double k = 2 * std::cos(2 * M_PI * hz / rate), a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        double v = s[i * stride] + k * a - b;
        b = a;
        a = v;
    }
    return std::sqrt(a * a + b * b - k * a * b) * 2 / double(n);
}

// Each test starts and stops the device layer itself, with the settings it
// names and the default back end afterwards.
class VirtualDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a local array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/halyn-virtualdevices.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override {
        // Comes first because the render file is finished at shutdown, and it has to be closed
        // before it is removed. It also stops the device layer when a failed assertion ended a
        // test early, and it runs a second time after tests that shut down themselves.
        HalynMediaHna::Shutdown();
        for (const char *name : {"HALYN_AUDIO_BACKEND", "HALYN_VIRTUAL_CAPTURE", "HALYN_VIRTUAL_RENDER"})
            unsetenv(name);
        // Some names were handed out but no file was ever made, so a failing unlink is ignored.
        // rmdir needs an empty folder and therefore comes last.
        for (const std::string &f : made) unlink(f.c_str());
        rmdir(dir.c_str());
    }
    // A null argument removes the variable, so nothing is left over from an earlier case in the
    // same test. Tests call this before Initialize, which is when the settings take effect.
    void Set(const char *backend, const char *capture, const char *render) {
        for (auto &kv : {std::make_pair("HALYN_AUDIO_BACKEND", backend), std::make_pair("HALYN_VIRTUAL_CAPTURE", capture),
                         std::make_pair("HALYN_VIRTUAL_RENDER", render)}) {
            if (kv.second)
                setenv(kv.first, kv.second, 1);
            else
                unsetenv(kv.first);
        }
    }
    // Hands out a path and notes it for removal, but creates nothing.
    std::string File(const char *name) {
        made.push_back(dir + "/" + name);
        return made.back();
    }
    // A WAV of hz at rate, channels wide, seconds long.
    std::string Wav(const char *name, uint32_t rate, uint32_t channels, double hz, double seconds) {
        std::string path = File(name);
        HalynMedia::WavFileWriter w(path.c_str(), MediaFormat(0, rate, 16, channels));
        // The frame count is cut to a whole number before it is multiplied by the channels: 22050
        // Hz for 0.15 s is 3307.5, so 3307 frames and 6614 samples in stereo.
        std::vector<short> pcm(size_t(rate * seconds) * channels);
        for (size_t f = 0; f < pcm.size() / channels; ++f)
            for (uint32_t c = 0; c < channels; ++c) pcm[f * channels + c] = short(12000 * std::sin(2 * M_PI * hz * f / rate));
        // write counts frames, not samples, hence the division.
        w.write(pcm.data(), pcm.size() / channels);
        EXPECT_TRUE(w.Close());
        return path;
    }
    // Serves as the sign that the virtual back end is in use, since its capture device is listed
    // under this name.
    static bool HasVirtualCapture() {
        for (const DeviceId &d : HalynMediaHna::GetDeviceFactory()->GetCaptureDeviceNames())
            if (d.GetInternalName() == "virtual-capture") return true;
        return false;
    }
    // 20 ms frames read from the default capture device at rate for ms of real time.
    std::vector<int16_t> Capture(uint32_t rate, int ms) {
        HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
        DeviceId mic = factory->GetDefaultCaptureDevice(false);
        // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and cannot be used
        // in a function that returns one. If the device does not open, the result is empty and the
        // caller's size check ends the test.
        EXPECT_EQ("virtual-capture", std::string(mic.GetInternalName().c_str()));
        auto opened = factory->OpenCaptureDevice(mic, rate, 60, false, false);
        EXPECT_TRUE(opened.Succeeded());
        std::vector<int16_t> got;
        if (opened.Failed()) return got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The loop ends on the clock and not on a sample count, so a stalled device gives a short
        // result instead of a hang.
        while (std::chrono::steady_clock::now() < until) {
            auto p = opened.GetValue()->Read(rate / 50);
            if (p.Succeeded()) {
                const int16_t *s = reinterpret_cast<const int16_t *>(p.GetValue()->GetPayloadData());
                got.insert(got.end(), s, s + rate / 50);
            } else {
                // A failed Read is taken to mean that a full 20 ms is not there yet. Waiting 5 ms
                // is short against that, and after a success the loop reads again at once to catch
                // up.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        opened.GetValue()->Close();
        return got;
    }

    std::string dir;
    // Every path given out by File, for TearDown to remove.
    std::vector<std::string> made;
};

TEST_F(VirtualDevicesTest, UnsetOrAlsaInstallsNothing) {
    // The cast gives all three list elements the same type, without which the loop's list type
    // could not be deduced.
    for (const char *backend : {(const char *)nullptr, "", "alsa"}) {
        SCOPED_TRACE(backend ? backend : "(unset)");
        // A valid capture setting is present in each case, so it alone must not switch the virtual
        // devices on.
        Set(backend, "tone:440", nullptr);
        HalynTest::LogCapture log;
        EXPECT_FALSE(HalynMediaHna::InstallVirtualDevicesFromSettings());
        HalynMediaHna::Initialize();
        EXPECT_FALSE(HasVirtualCapture());
        HalynMediaHna::Shutdown();
        EXPECT_EQ(0u, log.Lines(HalynSystem::LogWarning).size());
    }
}

TEST_F(VirtualDevicesTest, BadValueIsOneWarningAndAlsa) {
    std::string eightBit = File("eight.wav");
    {
        // 8-bit PCM: a format the reader refuses.
        FILE *f = fopen(eightBit.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16,  0,   0,   0,   1,  0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0,
                                          1,   0,   8,   0,   'd', 'a', 't', 'a', 4, 0, 0, 0};
        fwrite(header, 1, sizeof header, f);
        fwrite("\x80\x80\x80\x80", 1, 4, f);
        fclose(f);
    }
    // A WAV that can be read but whose rate is too low to be accepted for capture.
    std::string lowRate = Wav("low.wav", 4000, 1, 440, 0.1);
    // A usable capture file, so that in its case the render path is the only thing wrong.
    std::string good = Wav("good.wav", 16000, 1, 440, 0.1);
    struct Case {
        // capture may point into the strings above, so these have to outlive the table. warning is
        // the name of the setting that the message has to mention.
        const char *backend, *capture;
        std::string render;
        const char *warning;
    } cases[] = {
        {"pulse", "tone:440", "", "HALYN_AUDIO_BACKEND"},
        {"virtual", "tone:19", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", "tone:20001", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", "tone:", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", "tone:440Hz", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", "tone:nan", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", "/nonexistent/voice.wav", "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", eightBit.c_str(), "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", lowRate.c_str(), "", "HALYN_VIRTUAL_CAPTURE"},
        {"virtual", good.c_str(), "/nonexistent/heard.wav", "HALYN_VIRTUAL_RENDER"},
        {"virtual", "tone:440", dir, "HALYN_VIRTUAL_RENDER"},  // a folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.backend) + " " + c.capture + " " + c.render);
        Set(c.backend, c.capture, c.render.empty() ? nullptr : c.render.c_str());
        HalynTest::LogCapture log;
        HalynMediaHna::Initialize();
        // One bad setting turns the whole virtual back end off: even with a good capture file and
        // a bad render path no virtual capture device appears.
        EXPECT_FALSE(HasVirtualCapture());
        HalynMediaHna::Shutdown();
        // One of ours (the WAV reader may add its own reason).
        size_t ours = 0;
        for (const std::string &w : log.Lines(HalynSystem::LogWarning))
            if (w.find("HALYN_") != std::string::npos) {
                ++ours;
                EXPECT_NE(std::string::npos, w.find(c.warning)) << w;
            }
        // Exactly one, so a bad value is neither passed over in silence nor reported again for
        // each setting.
        EXPECT_EQ(1u, ours);
    }
}

// The tone reaches a reader at another rate; the render file gets what was
// played at the stream's own rate and pace (a 16 kHz stream is not pulled
// at the 48 kHz capture pace), and is finished at shutdown.
TEST_F(VirtualDevicesTest, ToneInRecordingOut) {
    std::string heard = File("heard.wav");
    Set("virtual", "tone:440", heard.c_str());
    HalynTest::LogCapture log;
    HalynMediaHna::Initialize();
    ASSERT_TRUE(HasVirtualCapture());

    std::vector<int16_t> got = Capture(16000, 400);
    // 400 ms would be 6400 samples. Asking for 4800 leaves room for start-up and scheduling, and
    // is still well above the 960 skipped below, so n cannot wrap below zero.
    ASSERT_GE(got.size(), 16000u * 300 / 1000);
    // Leaves out the first three 20 ms blocks, so that the start of the stream does not disturb
    // the level.
    const size_t skip = 320 * 3, n = got.size() - skip;
    const double tone = Level(got.data() + skip, n, 1, 440, 16000);
    // The tone is expected at 0.316 * 32767, about 10354, within a tenth. The next check wants
    // 1000 Hz at least a hundred times weaker, which noise or a distorted tone would fail.
    EXPECT_NEAR(0.316 * 32767, tone, 0.1 * 0.316 * 32767);
    EXPECT_LT(Level(got.data() + skip, n, 1, 1000, 16000), tone / 100);

    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    auto render = factory->OpenRenderDevice(factory->GetDefaultRenderDevice(false), 16000, 60);
    ASSERT_TRUE(render.Succeeded());
    std::vector<short> frame(320 * 2);
    uint64_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        // Fills whatever room the device has, then waits. GetBuffer fails while the queue is full,
        // so the playing side sets the pace and not this loop.
        while (render.GetValue()->GetBuffer(320).Succeeded()) {
            // written counts the frames handed over so far and keeps the sine in phase from one
            // block to the next.
            for (size_t i = 0; i < 320; ++i)
                frame[2 * i] = frame[2 * i + 1] = short(10000 * std::sin(2 * M_PI * 1000 * double(written + i) / 16000));
            ASSERT_TRUE(render.GetValue()->ReleaseBuffer(320, nullptr, frame.data()).Succeeded());
            written += 320;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Measured again and not taken as 0.6, because on a busy machine the loop can run past its
    // limit and play more.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    render.GetValue()->Close();
    // Has to come before the file is opened, and before the log check too, so that a warning given
    // while shutting down is counted.
    HalynMediaHna::Shutdown();
    EXPECT_EQ(0u, log.Lines(HalynSystem::LogWarning).size());

    HalynMedia::WavFileReader reader;
    ASSERT_TRUE(reader.Open(heard.c_str()));
    EXPECT_EQ(16000u, reader.GetMediaFormat().GetSamplesPerSecond());
    const uint32_t channels = reader.GetMediaFormat().GetChannelsPerSample();
    ASSERT_GE(channels, 1u);
    const uint64_t frames = reader.GetFrameCount();
    // Paced in real time: about seconds' worth, never three times that.
    EXPECT_GT(double(frames), 16000 * seconds * 0.7);
    EXPECT_LT(double(frames), 16000 * seconds * 1.3);
    std::vector<short> pcm(size_t(frames) * channels);
    ASSERT_EQ(frames, reader.read(pcm.data(), frames));
    // Measures the middle half of the file, away from any silence at its start or end.
    const size_t middle = size_t(frames) / 4, span = size_t(frames) / 2;
    EXPECT_NEAR(10000, Level(pcm.data() + middle * channels, span, channels, 1000, 16000), 1500);
}

// The render device opened again at another rate (the voice processor's
// unit after a codec switch): what it plays then is kept too, at the file's
// rate.
TEST_F(VirtualDevicesTest, RenderReopenedAtAnotherRateIsKept) {
    std::string heard = File("reopened.wav");
    Set("virtual", "tone:440", heard.c_str());
    HalynMediaHna::Initialize();
    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    // The tones differ so that each half of the file shows which stream it came from.
    struct Stream {
        uint32_t rate;
        double hz;
    } streams[] = {{48000, 1000}, {32000, 1500}};
    for (const Stream &st : streams) {
        auto render = factory->OpenRenderDevice(factory->GetDefaultRenderDevice(false), st.rate, 60);
        ASSERT_TRUE(render.Succeeded());
        // 20 ms at the stream's own rate: 960 frames at 48000 and 640 at 32000.
        const uint32_t n = st.rate / 50;
        std::vector<short> frame(size_t(n) * 2);
        uint64_t written = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
            while (render.GetValue()->GetBuffer(n).Succeeded()) {
                for (size_t i = 0; i < n; ++i)
                    frame[2 * i] = frame[2 * i + 1] =
                        short(10000 * std::sin(2 * M_PI * st.hz * double(written + i) / st.rate));
                ASSERT_TRUE(render.GetValue()->ReleaseBuffer(n, nullptr, frame.data()).Succeeded());
                written += n;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Closed before the next one opens, so the two streams follow each other in the file and
        // do not overlap.
        render.GetValue()->Close();
    }
    HalynMediaHna::Shutdown();

    HalynMedia::WavFileReader reader;
    ASSERT_TRUE(reader.Open(heard.c_str()));
    // The file keeps the rate of the first stream. Samples of the second written without
    // conversion would play 1.5 times too fast, and its 1500 Hz would show up as 2250.
    ASSERT_EQ(48000u, reader.GetMediaFormat().GetSamplesPerSecond());
    const uint32_t channels = reader.GetMediaFormat().GetChannelsPerSample();
    ASSERT_GE(channels, 1u);
    const uint64_t frames = reader.GetFrameCount();
    // Both streams' time: about 1.2 s.
    EXPECT_GT(double(frames), 48000 * 1.2 * 0.7);
    std::vector<short> pcm(size_t(frames) * channels);
    ASSERT_EQ(frames, reader.read(pcm.data(), frames));
    // The windows cover 1/16 to 5/16 and 5/8 to 7/8 of the file. Both stay clear of the change of
    // stream near the middle, which can shift a little with timing.
    const size_t half = size_t(frames) / 2, span = size_t(frames) / 4;
    // The first stream's tone in the first half, the second's in the second.
    EXPECT_NEAR(10000, Level(pcm.data() + span / 4 * channels, span, channels, 1000, 48000), 2000);
    EXPECT_NEAR(10000, Level(pcm.data() + (half + span / 2) * channels, span, channels, 1500, 48000), 2000);
    EXPECT_LT(Level(pcm.data() + (half + span / 2) * channels, span, channels, 1000, 48000), 1000);
}

// A stereo WAV at its own rate, mixed to mono, looped past its end.
TEST_F(VirtualDevicesTest, WavCaptureIsMixedAndLooped) {
    // 0.15 s of sound against 500 ms of capture, so the reader passes the end about three times.
    std::string voice = Wav("voice.wav", 22050, 2, 700, 0.15);
    Set("virtual", voice.c_str(), nullptr);
    HalynMediaHna::Initialize();
    std::vector<int16_t> got = Capture(32000, 500);
    ASSERT_GE(got.size(), 32000u * 400 / 1000);
    const size_t skip = 640 * 3, n = got.size() - skip;
    // Both channels carry the same tone, so averaging them keeps 12000, while adding them would
    // give 24000. Silence after the end of the file would pull the level far below the range.
    EXPECT_NEAR(12000, Level(got.data() + skip, n, 1, 700, 32000), 1500);
}

// Played audio without a render file is dropped, not kept in memory for
// the life of the process (about 0.75 MB a second at 48 kHz stereo).
TEST_F(VirtualDevicesTest, RenderWithoutAFileKeepsNothing) {
    Set("virtual", "tone:440", nullptr);
    HalynMediaHna::Initialize();
    // The back end belongs to the device layer, so this pointer is used only while the layer is
    // running.
    auto *backend = dynamic_cast<Hna::VirtualBackend *>(&Hna::GetBackend());
    ASSERT_NE(nullptr, backend);
    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    auto render = factory->OpenRenderDevice(factory->GetDefaultRenderDevice(false), 48000, 60);
    ASSERT_TRUE(render.Succeeded());
    std::vector<short> frame(960 * 2, 1000);
    int played = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        while (render.GetValue()->GetBuffer(960).Succeeded()) {
            ASSERT_TRUE(render.GetValue()->ReleaseBuffer(960, nullptr, frame.data()).Succeeded());
            ++played;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without this check, an empty result below would also pass when nothing had been played at
    // all.
    EXPECT_GT(played, 3);
    EXPECT_TRUE(backend->TakeRendered().empty());
    render.GetValue()->Close();
}

// Read at its own rate the tone is one unbroken sine, block joins included
// (each sample obeys the sine's recurrence within rounding), and the start
// of the capture stream is logged on the monotonic clock.
TEST_F(VirtualDevicesTest, ToneIsOneUnbrokenSineAndItsStartIsLogged) {
    Set("virtual", "tone:1000", nullptr);
    HalynTest::LogCapture log;
    const uint32_t mask = HalynSystem::GetLogMask();
    // Adds info lines to whatever is already logged. The old mask is put back after the capture,
    // so other tests in the process are not affected.
    HalynSystem::SetLogMask(mask | HalynSystem::LogInfo);
    timespec before, after;
    // Taken before Initialize and again after the capture, so the logged start has to lie between
    // the two readings.
    clock_gettime(CLOCK_MONOTONIC, &before);
    HalynMediaHna::Initialize();
    std::vector<int16_t> got = Capture(48000, 300);
    clock_gettime(CLOCK_MONOTONIC, &after);
    HalynSystem::SetLogMask(mask);
    ASSERT_GE(got.size(), 960u * 10);
    // For a sine, the two neighbours of a sample add up to k times that sample. Rounding each
    // value by up to 0.5 shifts this by less than 2, so a difference above 3 means a jump, such as
    // a lost or repeated sample where blocks join.
    const double k = 2 * std::cos(2 * M_PI * 1000 / 48000);
    size_t off = 0;
    for (size_t i = 1; i + 1 < got.size(); ++i)
        if (std::fabs(got[i + 1] + got[i - 1] - k * got[i]) > 3) ++off;
    EXPECT_EQ(0u, off);
    // Nothing is skipped and the range is just 2 percent, because at the tone's own rate there is
    // no resampler that has to settle.
    EXPECT_NEAR(0.316 * 32767, Level(got.data(), got.size(), 1, 1000, 48000), 0.02 * 0.316 * 32767);

    std::string line;
    for (const std::string &l : log.Lines(HalynSystem::LogInfo))
        if (l.find("HALYN_VIRTUAL_CAPTURE: stream of 48000 Hz started at monotonic ") == 0) line = l;
    ASSERT_FALSE(line.empty()) << log.Text();
    // The time is the last word of the line, so it is read from just after the last space.
    const double at = std::atof(line.c_str() + line.rfind(' ') + 1);
    EXPECT_GE(at, before.tv_sec + before.tv_nsec / 1e9);
    EXPECT_LE(at, after.tv_sec + after.tv_nsec / 1e9);
}

}  // namespace
