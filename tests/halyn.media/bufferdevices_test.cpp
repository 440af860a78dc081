// ctest-labels: asan
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "halyn.media/BufferDevices.h"
#include "halyn.media/SoundBuffer.h"
#include "halyn.media/WavFile.h"
#include "halyn.system/Errors.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"

using namespace HalynMedia;
using HalynCore::MediaFormat;
using HalynCore::MediaPayloadPtr;
using HalynSystem::FilePath;
using HalynSystem::MethodResult;
using HalynSystem::TimeSpan;

namespace {

// At this format a 20 ms frame is 8000 / 50 = 160 samples of two bytes, so 320 bytes; the sizes
// expected below rest on that.
const MediaFormat kMono8k(0, 8000, 16, 1);

CircularMediaBufferPtr Tone(uint32_t ms) {
    MethodResult<CircularMediaBufferPtr> r = CreateTone(kMono8k, 1000, TimeSpan::FromMilliseconds(ms));
    // A gtest ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // here and the caller goes on.
    EXPECT_TRUE(r.Succeeded());
    return r.GetValue();
}

TEST(CreateTone, SamplesAndLimits) {
    CircularMediaBufferPtr b = Tone(20);
    MediaPayloadPtr p = b->Read();
    ASSERT_FALSE(p.IsNull());
    ASSERT_EQ(320u, p->GetPayloadDataSize());
    const int16_t *s = reinterpret_cast<const int16_t *>(p->GetPayloadData());
    // A 1000 Hz tone at 8000 samples per second repeats every 8 samples, 45 degrees apart. The
    // peak is just under 16000, and 16000 times the sine of 45 degrees is 11313.7, cut to 11313.
    const int16_t expected[] = {0, 11313, 15999, 11313, 0, -11313, -15999, -11313};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], s[i]) << i;
    // 20 ms fill exactly one frame, so the second read finds nothing.
    EXPECT_TRUE(b->Read().IsNull());

    EXPECT_EQ(0u, Tone(10)->GetPayloadCount());  // 80 samples make no 20 ms frame
    EXPECT_EQ(0u, Tone(0)->GetTotalBytes());
    // Samples must be 16 bits wide; an 8-bit format is refused, not converted.
    EXPECT_EQ(HalynSystem::kErrorInvalidArgument,
              CreateTone(MediaFormat(0, 8000, 8, 1), 1000, TimeSpan::FromMilliseconds(20)).GetError());
    // 48000 samples for 1100000 seconds are 52.8 billion, far more than 32 bits can count, so the
    // length has to be refused before it wraps into a small buffer.
    EXPECT_EQ(HalynSystem::kErrorInvalidArgument,
              CreateTone(MediaFormat(0, 48000, 16, 1), 1000, TimeSpan::FromSeconds(1100000)).GetError());
}

// The factory works on a clone of the buffer. That explains both the missing names and why playing
// through a device leaves the caller's read position alone.
TEST(BufferCaptureDeviceFactory, OneUnnamedDeviceReplayingACopy) {
    CircularMediaBufferPtr b = Tone(100);  // five frames
    b->SetInternalAndDisplayNames("tone-uid", "Tone");
    DeviceFactoryPtr f = CreateBufferCaptureDeviceFactory(b);
    EXPECT_STREQ("BufferCaptureDeviceFactory", f->GetNameOfClass());
    EXPECT_TRUE(f->IsTypeOf("DeviceFactoryBase"));
    DeviceIdList names = f->GetCaptureDeviceNames();
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(names[0].IsEmpty());  // a clone keeps no names
    EXPECT_TRUE(f->GetDefaultSystemCaptureDevice().IsEmpty());
    // A lookup by name succeeds with an empty id even though that name is not listed, so success
    // here does not prove that a device of that name exists.
    MethodResult<DeviceId> id = f->GetCaptureDeviceId("Tone");
    EXPECT_TRUE(id.Succeeded());
    EXPECT_TRUE(id.GetValue().IsEmpty());
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, f->OpenRenderDevice(DeviceId(), 8000, 60).GetError());

    // The first round uses f and the second a new factory made from the same b. Had the first
    // device read from b itself, the second would find no frames left.
    for (int round = 0; round < 2; ++round) {  // a second factory replays from the start
        SCOPED_TRACE(round);
        DeviceFactoryPtr g = round == 0 ? f : CreateBufferCaptureDeviceFactory(b);
        // The id "x" was never offered by the factory and still opens. The requested 16000 is not
        // honoured either: the device reports the 8000 of its buffer, so callers must ask the
        // device for its format.
        MethodResult<CaptureDevicePtr> dev = CaptureDeviceId(DeviceId("x", "Audio Injection"), g).Open(16000, 60);
        ASSERT_TRUE(dev.Succeeded());
        EXPECT_EQ(8000u, dev.GetValue()->GetMediaFormat().GetSamplesPerSecond());
        // Reads succeed until the clone runs out: 100 ms / 20 ms = 5 frames. The device then fails
        // instead of starting over, which is what ends the loop.
        int frames = 0;
        while (dev.GetValue()->Read(160).Succeeded()) ++frames;
        EXPECT_EQ(5, frames);
    }
    EXPECT_EQ(5u * 320, b->GetRemainingBytes());  // the caller's buffer was never read
}

// In contrast to the capture factory, this one keeps the caller's own buffer, since the recording
// has to be readable through b afterwards.
TEST(BufferRenderDeviceFactory, RecordsIntoTheCallersBuffer) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(8);
    DeviceFactoryPtr f = CreateBufferRenderDeviceFactory(b);
    // No names are listed, yet any name resolves to an empty id, and that id is what opens the
    // device.
    EXPECT_TRUE(f->GetRenderDeviceNames().empty());
    EXPECT_TRUE(f->GetRenderDeviceId("anything").Succeeded());
    EXPECT_TRUE(f->GetRenderDeviceId("anything").GetValue().IsEmpty());
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, f->GetCaptureDeviceId("x").GetError());
    MethodResult<RenderDevicePtr> dev = f->OpenRenderDevice(DeviceId(), 48000, 60);
    ASSERT_TRUE(dev.Succeeded());
    RenderDeviceSourcePtr src = dev.GetValue()->GetContext()->CreateSource().GetValue();
    MediaPayloadPtr p = Tone(20)->Read();
    src->Write(p, false);
    // One 8 kHz frame arrives as 320 bytes although the device was opened for 48000, so the
    // payload is stored without resampling.
    EXPECT_EQ(320u, b->GetRemainingBytes());
}

TEST(LoadFile, WavFilesIntoBuffers) {
    // Has to exist before the loads below, because it can report only what is logged while it is
    // alive.
    HalynTest::LogCapture log;
    EXPECT_EQ(HalynSystem::kErrorFileNotLoadable, LoadFile(FilePath("/nonexistent.wav")).GetError());

    std::string path = HalynTest::TempPath("load640");
    {
        // The inner block destroys the writer before LoadFile opens the same path, so the file is
        // closed by then.
        WavFileWriter w(path.c_str(), MediaFormat(0, 32000, 16, 1));
        std::vector<short> s(640, 7);
        w.write(s.data(), 640);
    }
    MethodResult<CircularMediaBufferPtr> r = LoadFile(FilePath(path.c_str()));
    ASSERT_TRUE(r.Succeeded());
    // 640 samples of two bytes are 1280 bytes, exactly one 20 ms frame at 32 kHz, so no part frame
    // is dropped.
    EXPECT_EQ(1280u, r.GetValue()->GetTotalBytes());
    EXPECT_EQ(MediaFormat(0, 32000, 16, 1), r.GetValue()->GetMediaFormat());

    { WavFileWriter w(path.c_str(), MediaFormat(0, 32000, 16, 1)); }
    r = LoadFile(FilePath(path.c_str()));
    // A file without samples logs an assertion but still loads as an empty buffer, so callers have
    // to check the byte count as well as the result.
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(0u, r.GetValue()->GetTotalBytes());
    EXPECT_TRUE(log.SawAssert("frameCount != 0"));

    // A rate whose 20 ms frame holds no sample cannot be played.
    {
        // 20 samples per second give 0.4 of a sample in 20 ms, which rounds down to none. Forty
        // samples are written so that the refusal comes from the rate and not from an empty file.
        WavFileWriter w(path.c_str(), MediaFormat(0, 20, 16, 1));
        short s[40] = {};
        w.write(s, 40);
    }
    EXPECT_EQ(HalynSystem::kErrorFileNotLoadable, LoadFile(FilePath(path.c_str())).GetError());
    std::remove(path.c_str());
}

// Reads files written by another program, not by WavFileWriter. The expected size is rate x
// seconds x channels x 2: 48000 x 0.1 x 2 x 2 = 19200. Each length is a whole number of 20 ms
// frames; otherwise the trailing part would be missing from the total.
TEST(LoadFile, SoxMadeFiles) {
    if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
    struct Case {
        const char *args;
        uint32_t rate;
        uint32_t channels;
        uint32_t bytes;
    } cases[] = {
        {"-r 16000 -c 1 -b 16 -n %s synth 0.5 sine 440", 16000, 1, 16000},
        {"-r 48000 -c 2 -b 16 -n %s trim 0 0.1", 48000, 2, 19200},
        {"-r 8000 -c 1 -b 16 -n %s synth 0.2 whitenoise", 8000, 1, 3200},
        {"-r 32000 -c 1 -b 16 -n %s synth 0.1 sine 300 gain 12", 32000, 1, 6400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // sox picks the output file type from the extension, so ".wav" is needed.
        std::string path = HalynTest::TempPath("sox") + ".wav";
        char cmd[256];
        // The path replaces the %s in args and is quoted because the command goes through a shell.
        // A command longer than 255 characters would be cut to fit cmd.
        std::snprintf(cmd, sizeof cmd, c.args, ("'" + path + "'").c_str());
        ASSERT_EQ(0, HalynTest::RunCommand({"sh", "-c", std::string("sox -q ") + cmd}));
        MethodResult<CircularMediaBufferPtr> r = LoadFile(FilePath(path.c_str()));
        ASSERT_TRUE(r.Succeeded());
        EXPECT_EQ(MediaFormat(0, c.rate, 16, c.channels), r.GetValue()->GetMediaFormat());
        EXPECT_EQ(c.bytes, r.GetValue()->GetTotalBytes());
        std::remove(path.c_str());
    }
}

}  // namespace
