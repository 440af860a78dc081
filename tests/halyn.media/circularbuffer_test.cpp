// ctest-labels: tsan
// The ring of 20 ms payloads that recordings, injected sounds and the
// buffer-backed devices use, and the resampler under it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/Module.h"
#include "halyn.media/Resampler.h"
#include "support/LogCapture.h"

using namespace HalynMedia;
using HalynCore::CodecTypeNone;
using HalynCore::CodecTypePcmu;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::TimeSpan;

namespace {

const MediaFormat kPcm16k(CodecTypeNone, 16000, 16, 1);
// 16000 / 50 = 320 samples of two bytes each.
const uint32_t kFrame16k = 640;

// A 20 ms frame whose every sample is value.
MediaPayloadPtr Frame(int16_t value, const MediaFormat &format = kPcm16k) {
    // The size follows from the format, so the same helper serves other rates; with a format whose
    // frame has no bytes the payload would be empty and ValueOf could not be used on it.
    const uint32_t bytes = format.GetFrameSizeBytes(HalynVoiceFrameInterval);
    MediaPayloadPtr p(new MediaPayload(format, bytes));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < bytes / 2; ++i) s[i] = value;
    return p;
}

// Looks at the first sample alone, which is enough because test frames hold one value throughout.
// The payload must not be null.
int16_t ValueOf(const MediaPayloadPtr &p) { return reinterpret_cast<const int16_t *>(p->GetPayloadData())[0]; }

// Every value Read gives until it gives nothing.
std::vector<int> ReadAll(CircularMediaBuffer &b) {
    // Reading moves the buffer's read position, so a second call gives an empty list unless Rewind
    // comes between.
    std::vector<int> out;
    for (MediaPayloadPtr p = b.Read(); p; p = b.Read()) out.push_back(ValueOf(p));
    return out;
}

// frames frames of 16 kHz PCM, frame i holding the value i + 1.
std::vector<int16_t> Frames(uint32_t frames, uint32_t extraBytes = 0) {
    std::vector<int16_t> data((frames * kFrame16k + extraBytes) / 2);
    // 320 samples make a frame, so samples 0 to 319 get 1 and sample 320 starts with 2. A trailing
    // part frame gets the next number, which would show up if it were read by mistake.
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i / (kFrame16k / 2) + 1);
    return data;
}

// Gives an empty list when last is below first; Range(1, 0) is the expectation for data with no
// whole frame.
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

}  // namespace

// 30 s / 20 ms gives 1500 slots. Equal begin and end positions mean empty, so at most 1499 frames
// can wait to be read, and the 1500th write pushes the read position past frame 1. Reading
// therefore starts at 2.
TEST(CircularMediaBuffer, ARingOfNKeepsNMinusOneAndDropsTheOldest) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(TimeSpan::FromSeconds(30));
    ASSERT_EQ(1500u, b->GetPayloadCount());
    for (int i = 1; i <= 1500; ++i) {
        MediaPayloadPtr p = Frame(int16_t(i));
        b->Write(p);
        EXPECT_TRUE(p.IsNull());  // the buffer took it
    }
    EXPECT_EQ(Range(2, 1500), ReadAll(*b));
    // The duration counts stored payloads and not unread ones, so it is still 30000 ms after
    // everything was read.
    EXPECT_EQ(1500 * 20, b->GetDuration().GetTotalMilliseconds());  // read payloads stay stored
}

// 10 ms is less than one frame and gives a ring of zero slots. Each call must then return its
// empty answer and not index a slot or divide by the slot count.
TEST(CircularMediaBuffer, BuffersWithoutSlotsAnswerSafely) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(TimeSpan::FromMilliseconds(10));
    EXPECT_EQ(0u, b->GetPayloadCount());
    MediaPayloadPtr p = Frame(1);
    b->Write(p);
    // The payload is taken from the caller even when there is no slot to keep it, so the caller's
    // pointer is null after Write in either case.
    EXPECT_TRUE(p.IsNull());
    EXPECT_TRUE(b->Read().IsNull());
    b->Rewind();
    b->SetOutMediaFormat(MediaFormat(CodecTypeNone, 48000, 16, 1));
    EXPECT_TRUE(b->Read().IsNull());
    EXPECT_EQ(nullptr, b->GetPayloadAt(0));
    EXPECT_EQ(0u, b->GetTotalBytes());
    EXPECT_EQ(MediaFormat(), b->GetMediaFormat());
    EXPECT_TRUE(b->AudioIsEquivalent(*CircularMediaBuffer::Create(0u)));
}

TEST(CircularMediaBuffer, MadeFromDataEveryWholeFrameIsReadable) {
    const struct {
        uint32_t frames, extraBytes;
        // One more than the number of whole frames, because one slot must stay free for the last
        // frame to be readable. With no whole frame there are no slots at all.
        uint64_t slots;
    } cases[] = {
        {100, 0, 101},  // 64000 bytes
        {1, 360, 2},    // 1000 bytes: the trailing part frame is ignored
        {0, 600, 0},    // less than one frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<int16_t> data = Frames(c.frames, c.extraBytes);
        // The size is passed in bytes, while data counts 16-bit samples, hence the factor 2.
        CircularMediaBufferPtr b = CircularMediaBuffer::Create(data.data(), uint32_t(data.size() * 2), kPcm16k);
        EXPECT_EQ(c.slots, b->GetPayloadCount());
        EXPECT_EQ(c.frames * kFrame16k, b->GetTotalBytes());
        EXPECT_EQ(kPcm16k, b->GetOutMediaFormat());
        // Flatten writes all stored bytes into memory the caller provides, so it has to be sized
        // from GetTotalBytes first.
        std::vector<int16_t> flat(b->GetTotalBytes() / 2);
        b->Flatten(flat.data());
        // The comparison runs over flat and not over data, which can be longer: in the second case
        // 360 bytes were not taken in.
        EXPECT_TRUE(std::equal(flat.begin(), flat.end(), data.begin()));
        EXPECT_EQ(Range(1, int(c.frames)), ReadAll(*b));
        b->Rewind();
        EXPECT_EQ(Range(1, int(c.frames)), ReadAll(*b));
    }
    // A format whose 20 ms frame has no bytes makes no slots (no division by 0).
    int16_t few[8] = {};
    // 40 samples per second give 0.8 of a sample in 20 ms, which rounds down to a frame of 0
    // bytes.
    EXPECT_EQ(0u,
              CircularMediaBuffer::Create(few, sizeof few, MediaFormat(CodecTypeNone, 40, 16, 1))->GetPayloadCount());
}

// Remaining bytes fall to 0 as frames are read, while total bytes stay at 3 x 640 = 1920, since
// reading does not free payloads. That is what allows Rewind to offer them again.
TEST(CircularMediaBuffer, RemainingBytesAndRewind) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(10u);
    for (int i = 1; i <= 3; ++i) {
        MediaPayloadPtr p = Frame(int16_t(i));
        b->Write(p);
    }
    EXPECT_EQ(3 * kFrame16k, b->GetRemainingBytes());
    EXPECT_EQ(Range(1, 3), ReadAll(*b));
    EXPECT_EQ(0u, b->GetRemainingBytes());
    EXPECT_EQ(3 * kFrame16k, b->GetTotalBytes());
    b->Rewind();
    EXPECT_EQ(3 * kFrame16k, b->GetRemainingBytes());
    EXPECT_EQ(Range(1, 3), ReadAll(*b));
    // Both positions are 3 after three writes and three reads in a ring of ten slots, where
    // nothing has wrapped yet.
    EXPECT_NE(std::string::npos, std::string(b->ToString().c_str()).find(" m_begin=3 m_end=3"));
}

// The length must equal the payload size exactly. A wrong length costs a frame: the read position
// has already moved when the size is checked.
TEST(CircularMediaBuffer, ByteReadChecksTheSize) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(4u);
    for (int i = 1; i <= 2; ++i) {
        MediaPayloadPtr p = Frame(int16_t(i));
        b->Write(p);
    }
    std::vector<int16_t> out(kFrame16k / 2);
    HalynTest::LogCapture log;
    EXPECT_EQ(0u, b->Read(out.data(), 100));  // consumed, not copied
    EXPECT_TRUE(log.SawAssert("length == p->GetPayloadDataSize()"));
    EXPECT_EQ(kFrame16k, b->Read(out.data(), kFrame16k));
    // Frame 1 is gone after the failed read, so the first successful one delivers frame 2.
    EXPECT_EQ(2, out[0]);
    EXPECT_EQ(0u, b->Read(out.data(), kFrame16k));  // empty
}

// The output format can be changed between reads and applies from the next one; stored payloads
// keep their own format.
TEST(CircularMediaBuffer, OutputFormatResamplesEachRead) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(8u);
    for (int i = 0; i < 5; ++i) {
        MediaPayloadPtr p = Frame(1000);
        b->Write(p);
    }
    // Rate and sample layout are unchanged, so nothing is resampled and the payload comes back
    // still labelled as PCM and not as PCMU.
    b->SetOutMediaFormat(MediaFormat(CodecTypePcmu, 16000, 16, 1));  // only the codec differs
    MediaPayloadPtr same = b->Read();
    EXPECT_EQ(kFrame16k, same->GetPayloadDataSize());
    EXPECT_EQ(kPcm16k, same->GetMediaFormat());

    b->SetOutMediaFormat(MediaFormat(CodecTypeNone, 48000, 16, 1));
    // Kept for the check after the loop. The resampler's filter starts from silence, so the first
    // output rises towards 1000; the last of the four frames, near its end, is well past that.
    MediaPayloadPtr last;
    for (MediaPayloadPtr p = b->Read(); p; p = b->Read()) {
        EXPECT_EQ(1920u, p->GetPayloadDataSize());  // one 20 ms frame at 48 kHz
        EXPECT_EQ(48000u, p->GetMediaFormat().GetSamplesPerSecond());
        last = p;
    }
    ASSERT_FALSE(last.IsNull());
    // After the filter's start a constant stays (about) constant.
    EXPECT_NEAR(1000, reinterpret_cast<const int16_t *>(last->GetPayloadData())[900], 30);
}

// A clone takes over the read position: one of four frames was read, so it continues with 2. Its
// payloads are separate memory, so the two rings can be changed and read independently.
TEST(CircularMediaBuffer, ClonesContinueFromTheSamePlaceWithTheirOwnCopies) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(6u);
    for (int i = 1; i <= 4; ++i) {
        MediaPayloadPtr p = Frame(int16_t(i));
        b->Write(p);
    }
    b->Read();
    CircularMediaBufferPtr c = b->Clone();
    EXPECT_TRUE(c->AudioIsEquivalent(*b));
    EXPECT_NE(b->GetPayloadAt(0), c->GetPayloadAt(0));
    // Overwrites the first sample of frame 2 in b alone. The rings are then no longer equivalent,
    // which shows that the samples are compared, and the clone still reads 2 and not 99.
    reinterpret_cast<int16_t *>(b->GetPayloadAt(1)->GetPayloadData())[0] = 99;
    EXPECT_FALSE(c->AudioIsEquivalent(*b));
    EXPECT_EQ(Range(2, 4), ReadAll(*c));
    b->SetInternalAndDisplayNames("in", "Display");
    EXPECT_EQ("in", std::string(b->GetInternalName().c_str()));
    // Names belong to one buffer and are not cloned, although the audio is.
    EXPECT_TRUE(b->Clone()->GetInternalName().empty());

    // Keeps the number of slots but none of the audio.
    CircularMediaBufferPtr e = b->CloneEmpty();
    EXPECT_EQ(6u, e->GetPayloadCount());
    EXPECT_EQ(0u, e->GetTotalBytes());
    EXPECT_TRUE(e->Read().IsNull());
}

// The writer may lap the reader in a ring of 50 slots, so frames can be lost and their number
// depends on timing. The test therefore asks for rising values, at least one read and the last
// frame, and not for all 2000.
TEST(CircularMediaBuffer, AWriterAndAReaderThread) {
    CircularMediaBufferPtr b = CircularMediaBuffer::Create(50u);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i) {
            MediaPayloadPtr p = Frame(int16_t(i));
            b->Write(p);
        }
        done = true;
    });
    // Starts below the first written value, 1, so that the first read counts as in order.
    int previous = 0, reads = 0;
    bool ordered = true;
    // Only Write and Read run at once; the measuring calls wait for the end.
    for (;;) {
        // The flag has to be read before the buffer. If it were read after an empty Read, the
        // writer could add its last frame and finish in between, and the loop would stop with that
        // frame unread.
        const bool writerDone = done;
        MediaPayloadPtr p = b->Read();
        if (!p) {
            if (writerDone) break;
            continue;
        }
        ordered = ordered && ValueOf(p) > previous;
        previous = ValueOf(p);
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(reads, 0);
    // Overflow drops the oldest frame and never the newest, so 2000 must be the last value seen.
    EXPECT_EQ(2000, previous);
}

TEST(Resampler, CountsAreTotalSamplesAndShortfallsAreReported) {
    // Stereo: the interleaved call counts per channel; the wrapper takes totals.
    Resampler stereo(16000, 48000, 2, 3);
    ASSERT_TRUE(stereo.HasState());
    std::vector<int16_t> in(640, 500), out(1920);
    // Both counts cover the two channels together: 640 is 320 per channel, and tripling the rate
    // gives at most 640 x 3 = 1920. They are variables because the test reads them back after the
    // call.
    uint32_t inCount = 640, outCount = 1920;
    stereo.process(in.data(), inCount, out.data(), outCount);
    EXPECT_EQ(640u, inCount);
    // An odd count would mean half a stereo pair, and so a per-channel count that was not scaled
    // correctly.
    EXPECT_EQ(0u, outCount % 2);
    EXPECT_GT(outCount, 1800u);

    // Halving the rate turns 640 samples into 320, so the first call fits exactly and returns 0.
    Resampler mono(16000, 8000, 1, 3);
    EXPECT_EQ(0, mono.process_mono(in.data(), 640, out.data(), 320));  // all in, all out
    // Short of room: the input is not all consumed, but the output is full.
    EXPECT_EQ(0, mono.process_mono(in.data(), 640, out.data(), 100 * 2));
    uint32_t r_in = 0, r_out = 0;
    mono.GetRates(r_in, r_out);
    EXPECT_EQ(16000u, r_in);
    EXPECT_EQ(8000u, r_out);
    // Changes the rates of an existing resampler; GetRates confirms that the output is now 32000.
    mono.maybeResetRate(16000, 32000);
    mono.GetRates(r_in, r_out);
    EXPECT_EQ(32000u, r_out);
    // The clone comes back as a raw pointer owned by the caller, hence the delete below. It takes
    // over the changed rate and not the 8000 given at construction.
    Resampler *copy = mono.clone();
    copy->GetRates(r_in, r_out);
    EXPECT_EQ(32000u, r_out);
    delete copy;

    // An input rate of 0 leaves the object without state. Its processing calls must then log an
    // assertion and return without touching a resampler: three calls, three log entries, and -1
    // from the two whose result is checked.
    Resampler none(0, 8000, 1, 3);
    EXPECT_FALSE(none.HasState());
    HalynTest::LogCapture log;
    uint32_t a = 10, b = 10;
    none.process(in.data(), a, out.data(), b);
    EXPECT_EQ(-1, none.process_mono(in.data(), 20, out.data(), 20));
    EXPECT_EQ(-1, none.process_interleaved(in.data(), 20, out.data(), 20));
    EXPECT_EQ(3u, log.CountContaining("Assertion Failure - 'm_speexResampler'"));
}
