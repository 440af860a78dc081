// ctest-labels: asan
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "halyn.media/BufferDevices.h"
#include "halyn.media/WavFile.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Version.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"

using namespace HalynMedia;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;

namespace {

std::vector<uint8_t> Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Le32At(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string WriteTone640(const std::string &tag) {
    std::string path = HalynTest::TempPath(tag);
    WavFileWriter w(path.c_str(), MediaFormat(0, 32000, 16, 1));
    std::vector<short> samples(640);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = short(i * 10);
    EXPECT_EQ(640u, w.write(samples.data(), 640));
    w.Close();
    return path;
}

class CraftedWavs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = HalynTest::TempPath("crafted");
        ASSERT_EQ(0, HalynTest::RunCommand({"python3", HALYN_TEST_FIXTURES "/crafted_wavs.py", dir_}));
    }
    static std::string Path(const char *name) { return dir_ + "/" + name; }
    static std::string dir_;
};
std::string CraftedWavs::dir_;

TEST(WavFileWriter, HeaderOf640MonoFramesAt32k) {
    std::string path = WriteTone640("w640");
    std::vector<uint8_t> b = Slurp(path);
    ASSERT_EQ(1324u, b.size());
    EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
    EXPECT_EQ(1316u, Le32At(b, 4));
    EXPECT_EQ(16u, Le32At(b, 16));
    EXPECT_EQ(32000u, Le32At(b, 24));
    EXPECT_EQ(64000u, Le32At(b, 28));
    EXPECT_EQ(2u, b[32]);
    EXPECT_EQ(16u, b[34]);
    EXPECT_EQ(1280u, Le32At(b, 40));

    WavFileReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(MediaFormat(0, 32000, 16, 1), r.GetMediaFormat());
    EXPECT_EQ(640u, r.GetFrameCount());
    std::vector<short> got(1000);
    EXPECT_EQ(640u, r.read(got.data(), 1000));
    EXPECT_EQ(630, got[63]);
    EXPECT_EQ(0u, r.read(got.data(), 1000));
    std::remove(path.c_str());
}

TEST(WavFileWriter, TagChunksAfterTheData) {
    std::string path = HalynTest::TempPath("tags");
    {
        WavFileWriter w(path.c_str(), MediaFormat(0, 16000, 16, 1));
        MediaPayloadPtr p(new MediaPayload(MediaFormat(0, 16000, 16, 1), 640));
        EXPECT_EQ(320u, w.Write(p));
        w.AddTag("INAM", "ab");
        w.AddTag("IART", "xyz");
        w.AddID3Tag("TIT2", "xy");
    }
    std::vector<uint8_t> b = Slurp(path);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 28, 0, 0,   0,   'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4,   0,
                            0,   0,   'a', 'b', 0,  0, 'I', 'A', 'R', 'T', 4,   0,   0,   0,   'x', 'y', 'z', 0};
    const uint8_t id3[] = {'i', 'd', '3', ' ', 24,  0,   0, 0, 'I', 'D', '3', 3, 0, 0,   0,   0,
                           0,   14,  'T', 'I', 'T', '2', 0, 0, 0,   3,   0,   0, 0, 'x', 'y', 0};
    ASSERT_EQ(44u + 640 + sizeof list + sizeof id3, b.size());
    EXPECT_EQ(0, std::memcmp(b.data() + 684, list, sizeof list));
    EXPECT_EQ(0, std::memcmp(b.data() + 684 + sizeof list, id3, sizeof id3));
    EXPECT_EQ(b.size() - 8, Le32At(b, 4));
    EXPECT_EQ(640u, Le32At(b, 40));

    WavFileReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    ASSERT_EQ(2u, r.GetInfoTags().size());
    EXPECT_STREQ("ab", r.GetInfoTags()[0].GetValue().c_str());
    // The three-character value has one NUL; the reader drops only the last byte.
    EXPECT_STREQ("xyz", r.GetInfoTags()[1].GetValue().c_str());
    ASSERT_EQ(1u, r.GetId3Tags().size());
    EXPECT_STREQ("TIT2", r.GetId3Tags()[0].GetId().c_str());
    EXPECT_STREQ("xy", r.GetId3Tags()[0].GetValue().c_str());
    std::remove(path.c_str());
}

TEST(WavFileWriter, StandardTagsReadBack) {
    std::string path = HalynTest::TempPath("stdtags");
    {
        WavFileWriter w(path.c_str(), MediaFormat(0, 16000, 16, 1));
        short s[320] = {};
        w.write(s, 320);
        w.AddStandardTags("render test");
    }
    WavFileReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(320u, r.GetFrameCount());
    const char *id3[] = {"TALB", "TCOM", "TIT1", "TIT2"}, *info[] = {"INAM", "IPRD", "IART", "ICMT"};
    ASSERT_EQ(4u, r.GetId3Tags().size());
    ASSERT_EQ(4u, r.GetInfoTags().size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(id3[i], r.GetId3Tags()[i].GetId().c_str());
        EXPECT_STREQ(info[i], r.GetInfoTags()[i].GetId().c_str());
    }
    EXPECT_STREQ("render test", r.GetId3Tags()[2].GetValue().c_str());
    EXPECT_STREQ(HALYN_VERSION_TEXT, r.GetId3Tags()[3].GetValue().c_str());
    EXPECT_STREQ("render test " HALYN_VERSION_TEXT, r.GetInfoTags()[2].GetValue().c_str());
    EXPECT_STREQ(r.GetId3Tags()[0].GetValue().c_str(), r.GetInfoTags()[1].GetValue().c_str());
    std::remove(path.c_str());
}

TEST(WavFileWriter, NoTagsNoChunksAndSoxAgrees) {
    if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
    std::string path = WriteTone640("soxi");
    EXPECT_EQ(1324u, Slurp(path).size());
    std::string out = HalynTest::TempPath("soxi.txt");
    ASSERT_EQ(0,
              HalynTest::RunCommand(
                  {"sh", "-c", "soxi -r '" + path + "' > '" + out + "' && soxi -s '" + path + "' >> '" + out + "'"}));
    std::vector<uint8_t> t = Slurp(out);
    EXPECT_EQ("32000\n640\n", std::string(t.begin(), t.end()));
    std::remove(path.c_str());
    std::remove(out.c_str());
}

TEST(WavFileWriter, ContractChecks) {
    HalynTest::LogCapture log;
    WavFileWriter w;
    EXPECT_EQ(0u, w.Write(MediaPayloadPtr(new MediaPayload(MediaFormat(0, 16000, 16, 1), 640))));
    EXPECT_TRUE(log.SawAssert("m_sndFile != 0"));
    std::string path = HalynTest::TempPath("contract");
    ASSERT_TRUE(w.Open(path.c_str(), MediaFormat(0, 16000, 16, 1)));
    EXPECT_FALSE(w.Open(path.c_str(), MediaFormat(0, 16000, 16, 1)));
    EXPECT_TRUE(log.SawAssert("m_sndFile == 0"));
    EXPECT_EQ(0u, w.Write(MediaPayloadPtr(new MediaPayload(MediaFormat(0, 32000, 16, 1), 640))));
    EXPECT_TRUE(log.SawAssert("payload->GetMediaFormat() == m_mediaFormat"));
    w.Close();
    EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", MediaFormat(0, 16000, 16, 1)));
    EXPECT_EQ(ENOENT, w.error());
    std::remove(path.c_str());
}

TEST(WavFileReader, ReadsExactFramesAndChecks) {
    HalynTest::LogCapture log;
    std::string path = WriteTone640("r640");
    WavFileReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    EXPECT_FALSE(r.Open(path.c_str()));
    EXPECT_TRUE(r.Read(0).IsNull());
    EXPECT_TRUE(log.SawAssert("frameCount != 0"));
    MediaPayloadPtr p = r.Read();  // 20 ms at 32 kHz
    ASSERT_FALSE(p.IsNull());
    EXPECT_EQ(1280u, p->GetPayloadDataSize());
    EXPECT_TRUE(r.Read(1).IsNull());  // the file is used up
    EXPECT_TRUE(log.SawAssert("read == 1"));
    r.Close();
    EXPECT_EQ(0u, r.GetFrameCount());
    EXPECT_TRUE(log.SawAssert("m_sndFile != 0"));
    EXPECT_FALSE(r.Open("/nonexistent.wav"));
    EXPECT_EQ(ENOENT, r.error());
    EXPECT_STREQ("undefined error", r.strError());
    std::remove(path.c_str());
}

TEST_F(CraftedWavs, RefusedOrBounded) {
    struct Case {
        const char *name;
        bool opens;
        uint64_t frames;
        size_t info;
        size_t id3;
    } cases[] = {
        {"fmt18.wav", false, 0, 0, 0},
        {"fact_before_data.wav", true, 640, 0, 0},
        {"pcm8.wav", false, 0, 0, 0},
        {"float32.wav", false, 0, 0, 0},
        {"chunk_before_data_huge.wav", false, 0, 0, 0},
        {"list_before_data.wav", true, 640, 1, 0},
        {"odd_chunk_before_data.wav", true, 640, 0, 0},
        {"rate0.wav", false, 0, 0, 0},
        {"rate_huge.wav", false, 0, 0, 0},
        {"channels0.wav", false, 0, 0, 0},
        {"channels_negative.wav", false, 0, 0, 0},
        {"data_2g.wav", false, 0, 0, 0},
        {"not_wave.wav", false, 0, 0, 0},
        {"short_header.wav", false, 0, 0, 0},
        {"fact_after_data.wav", true, 640, 0, 0},
        {"list_after_data.wav", true, 640, 2, 0},
        {"id3_after_data.wav", true, 640, 0, 1},
        {"data_huge.wav", true, 640, 0, 0},
        {"list_huge.wav", true, 640, 0, 0},
        {"id3_entry_huge.wav", true, 640, 0, 0},
        {"info_entry_huge.wav", true, 640, 0, 0},
        {"empty_data.wav", true, 0, 0, 0},
        {"rate20.wav", true, 640, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WavFileReader r;
        ASSERT_EQ(c.opens, r.Open(Path(c.name).c_str()));
        if (!c.opens) continue;
        EXPECT_EQ(c.frames, r.GetFrameCount());
        EXPECT_EQ(c.info, r.GetInfoTags().size());
        EXPECT_EQ(c.id3, r.GetId3Tags().size());
        std::vector<short> all(700);
        EXPECT_EQ(c.frames, c.frames ? r.read(all.data(), 700) : 0u);
        if (c.frames) {
            EXPECT_EQ(-1000 + 37, all[1]);
        }
    }
}

// Files as other tools write them: ffmpeg puts a LIST chunk before "data";
// 8-bit and float files are refused with a clear error, never read as 16-bit.
TEST(WavFileReader, FilesOfOtherTools) {
    const std::string raw = HalynTest::TempPath("tools.raw");
    ASSERT_EQ(0, HalynTest::RunCommand({"sox",    "-R", "-n",  "-r", "16000", "-b",  "16",   "-c",  "1",   "-e",
                                        "signed", "-t", "raw", raw,  "synth", "0.5", "sine", "440", "vol", "-6dB"}));
    const std::vector<uint8_t> pcm = Slurp(raw);
    ASSERT_EQ(16000u, pcm.size());
    struct Case {
        const char *name;
        std::vector<std::string> command;  // writes the file named last
        bool opens;
    } cases[] = {
        {"ffmpeg 16-bit",
         {"ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", raw, "-c:a", "pcm_s16le"},
         true},
        {"sox 16-bit",
         {"sox", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed", "-t", "raw", raw, "-b", "16"},
         true},
        {"sox 8-bit",
         {"sox", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed", "-t", "raw", raw, "-b", "8"},
         false},
        {"ffmpeg float",
         {"ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", raw, "-c:a", "pcm_f32le"},
         false},
        {"ffmpeg 24-bit",
         {"ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", raw, "-c:a", "pcm_s24le"},
         false},
    };
    const std::string wav = HalynTest::TempPath("tools.wav");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = c.command;
        command.push_back(wav);
        ASSERT_EQ(0, HalynTest::RunCommand(command));
        HalynTest::LogCapture log;
        WavFileReader r;
        ASSERT_EQ(c.opens, r.Open(wav.c_str()));
        if (!c.opens) {
            EXPECT_EQ(ENOTSUP, r.error());
            EXPECT_TRUE(log.Contains("only 16-bit PCM can be read"));
            // A WAV file of the wrong format, not one that cannot be opened.
            EXPECT_EQ(HalynSystem::kErrorNotParsed,
                      LoadFile(HalynSystem::FilePath(HalynSystem::String(wav.c_str()))).GetError());
            continue;
        }
        ASSERT_EQ(8000u, r.GetFrameCount());
        std::vector<short> got(8000);
        ASSERT_EQ(8000u, r.read(got.data(), 8000));
        EXPECT_EQ(0, std::memcmp(got.data(), pcm.data(), pcm.size()));
    }
    std::remove(raw.c_str());
    std::remove(wav.c_str());
}

// Random mutations of a tagged file: nothing may read outside the file or
// allocate beyond it (the sanitizer build watches).
TEST(WavFileReader, BoundedFuzz) {
    std::string seedPath = HalynTest::TempPath("fuzzseed");
    {
        WavFileWriter w(seedPath.c_str(), MediaFormat(0, 8000, 16, 2));
        std::vector<short> s(320);
        w.write(s.data(), 160);
        w.AddTag("INAM", "name");
        w.AddID3Tag("TIT2", "title");
    }
    const std::vector<uint8_t> seed = Slurp(seedPath);
    std::string path = HalynTest::TempPath("fuzz");
    std::mt19937 rng(20261228);
    HalynTest::LogCapture log;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> b = seed;
        int flips = 1 + int(rng() % 6);
        for (int k = 0; k < flips; ++k) b[rng() % b.size()] = uint8_t(rng());
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        Spit(path, b);
        WavFileReader r;
        if (!r.Open(path.c_str())) continue;
        std::vector<short> out(4096);
        uint64_t frames = r.GetFrameCount();
        uint64_t got = 0;
        while (uint64_t n = r.read(out.data(), 4096 / r.GetMediaFormat().GetChannelsPerSample())) got += n;
        EXPECT_LE(got, frames);
        EXPECT_LE(got * r.GetMediaFormat().GetChannelsPerSample() * 2, b.size());
        r.Read();
    }
    std::remove(seedPath.c_str());
    std::remove(path.c_str());
}

}  // namespace
