// G.711: the known vectors, every input, and sox's companders byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"
#include "support/PeerProcess.h"

namespace {

// A file that cannot be opened gives an empty vector, which the callers notice as a wrong size.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        // An int, not a byte, so that a data byte of 0xFF is not mistaken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

void WriteFile(const std::string &path, const void *data, size_t n) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // ASSERT macros need a function returning void, and a failure leaves only this function, not
    // the caller.
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data, 1, n, f), n);
    std::fclose(f);
}

// sox from one raw format to another; the output bytes.
std::vector<uint8_t> SoxConvert(const std::vector<std::string> &in, const void *data, size_t n,
                                const std::vector<std::string> &out) {
    const std::string a = HalynTest::TempPath("g711in") + ".raw";
    const std::string b = HalynTest::TempPath("g711out") + ".raw";
    WriteFile(a, data, n);
    // -D turns dither off, which would otherwise change low bits. sox applies format options to
    // the file named after them, so those in `in` must stand before a and those in `out` before b.
    std::vector<std::string> args = {"sox", "-D", "-t", "raw", "-r", "8000", "-c", "1"};
    args.insert(args.end(), in.begin(), in.end());
    args.push_back(a);
    args.insert(args.end(), {"-t", "raw"});
    args.insert(args.end(), out.begin(), out.end());
    args.push_back(b);
    EXPECT_EQ(HalynTest::RunCommand(args, 30000), 0);
    std::vector<uint8_t> r = ReadFile(b);
    unlink(a.c_str());
    unlink(b.c_str());
    return r;
}

}  // namespace

TEST(G711, KnownVectors) {
    // Mu-law codes are stored inverted, so silence is 0xFF.
    EXPECT_EQ(Snack_Lin2Mulaw(0), 0xFF);
    EXPECT_EQ(Snack_Mulaw2Lin(0xFF), 0);
    // The most negative input is clipped to the largest level of the law and comes back as -32124.
    EXPECT_EQ(Snack_Lin2Mulaw(-32768), 0x00);
    EXPECT_EQ(Snack_Mulaw2Lin(0x00), -32124);
}

TEST(G711, EveryInputIsMonotoneAndWithinItsSegmentError) {
    struct Law {
        const char *name;
        uint8_t (*enc)(int16_t);
        int16_t (*dec)(uint8_t);
    } laws[] = {{"mu-law", Snack_Lin2Mulaw, Snack_Mulaw2Lin}, {"A-law", Snack_Lin2Alaw, Snack_Alaw2Lin}};
    for (const Law &law : laws) {
        SCOPED_TRACE(law.name);
        // Below the lowest decoded value, so the first comparison holds. It is set anew for each
        // law.
        int previous = -40000;
        // x is an int because an int16_t could never pass 32767 and the loop would not end.
        for (int x = -32768; x <= 32767; ++x) {
            const int y = law.dec(law.enc(static_cast<int16_t>(x)));
            ASSERT_GE(y, previous) << x;
            previous = y;
            // The step of the segment grows with the magnitude: 1/16 of it
            // plus the quantum at the smallest levels.
            const int bound = std::abs(x) / 16 + 64;
            // From 32124 up, the largest level mu-law can decode to, only the order of the outputs
            // is checked.
            if (std::abs(x) < 32124) {
                ASSERT_LE(std::abs(y - x), bound) << x;
            }
        }
    }
}

TEST(G711, EqualsSoxByteForByte) {
    if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char *law;
        // Steps of 4 and 8 leave the lowest two and three bits clear, the ones mu-law and A-law
        // drop.
        int step;
        uint8_t (*enc)(int16_t);
        int16_t (*dec)(uint8_t);
    } cases[] = {{"u-law", 4, Snack_Lin2Mulaw, Snack_Mulaw2Lin}, {"a-law", 8, Snack_Lin2Alaw, Snack_Alaw2Lin}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.law);
        // sox rounds the bits it drops, so only inputs without them agree.
        std::vector<int16_t> lin;
        for (int x = -32768; x <= 32767; x += k.step) lin.push_back(static_cast<int16_t>(x));
        const std::vector<uint8_t> coded =
            SoxConvert({"-e", "signed-integer", "-b", "16"}, lin.data(), lin.size() * 2, {"-e", k.law, "-b", "8"});
        // Guards the indexing below if sox fails or returns too little.
        ASSERT_EQ(coded.size(), lin.size());
        int mismatches = 0;
        for (size_t i = 0; i < lin.size(); ++i)
            if (k.enc(lin[i]) != coded[i] && mismatches++ < 5)
                ADD_FAILURE() << "input " << lin[i] << ": ours " << int(k.enc(lin[i])) << ", sox " << int(coded[i]);
        EXPECT_EQ(mismatches, 0);

        // There are only 256 codes, so decoding is compared in full.
        std::vector<uint8_t> codes(256);
        for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
        const std::vector<uint8_t> decoded =
            SoxConvert({"-e", k.law, "-b", "8"}, codes.data(), codes.size(), {"-e", "signed-integer", "-b", "16"});
        ASSERT_EQ(decoded.size(), 512u);
        for (int i = 0; i < 256; ++i) {
            // The bytes are joined low one first, and the cast restores the sign: 0x84 and 0x82
            // make 0x8284, or -32124.
            const int16_t sox = static_cast<int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
            EXPECT_EQ(k.dec(static_cast<uint8_t>(i)), sox) << "code " << i;
        }
    }
}
