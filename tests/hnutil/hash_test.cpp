#include "halyn/hn_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const char kFourScore[] = "Four score and seven years ago";

TEST(Lookup3, PublishedVectors) {
    struct Case {
        const char *text;
        size_t length;
        uint32_t seed;
        uint32_t hash;
    } cases[] = {
        {"", 0, 0, 0xdeadbeef},
        {"", 0, 0xdeadbeef, 0xbd5b7dde},
        {kFourScore, 30, 0, 0x17770551},
        {kFourScore, 30, 1, 0xcd628161},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.hash, hashlittle(c.text, c.length, c.seed));
        uint32_t pc = c.seed, pb = 0;
        hashlittle2(c.text, c.length, &pc, &pb);
        EXPECT_EQ(c.hash, pc);  // the primary result of hashlittle2 is hashlittle's
    }
}

TEST(Lookup3, ResultDoesNotDependOnAlignment) {
    std::vector<unsigned char> bytes(80);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t length : {1u, 3u, 4u, 11u, 12u, 13u, 24u, 25u, 64u}) {
        uint32_t reference = hashlittle(bytes.data(), length, 7);
        for (size_t offset = 1; offset < 8; ++offset) {
            std::vector<unsigned char> shifted(length + offset);
            std::memcpy(shifted.data() + offset, bytes.data(), length);
            ASSERT_EQ(reference, hashlittle(shifted.data() + offset, length, 7)) << length << " " << offset;
        }
    }
}

TEST(Lookup3, WordAndBigEndianFormsAgreeWithHashlittle) {
    uint32_t words[9];
    for (int i = 0; i < 9; ++i) words[i] = 0x01020304u * (i + 1) + 0x9e3779b9u;
    for (size_t n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        // Words are their little-endian bytes on this machine.
        EXPECT_EQ(hashlittle(words, 4 * n, 3), hashword(words, n, 3));
        uint32_t pc = 3, pb = 5, qc = 3, qb = 5;
        hashword2(words, n, &pc, &pb);
        hashlittle2(words, 4 * n, &qc, &qb);
        EXPECT_EQ(qc, pc);
        EXPECT_EQ(qb, pb);
        // hashbig reads each group of four bytes most significant first.
        uint32_t swapped[9];
        for (size_t i = 0; i < n; ++i) swapped[i] = __builtin_bswap32(words[i]);
        EXPECT_EQ(hashlittle(words, 4 * n, 3), hashbig(swapped, 4 * n, 3));
    }
}

TEST(IdentityHash, IsHashlittleWithSeedZero) {
    EXPECT_EQ(0xdeadbeefu, hn_str_hash(""));
    EXPECT_EQ(0xdeadbeefu, hn_str_hash(nullptr));
    EXPECT_EQ(0x17770551u, hn_str_hash(kFourScore));
    EXPECT_EQ(hn_str_hash("sip:alice@example.com"), hn_hash("sip:alice@example.com", 21));
    // hn_hash takes every byte, 0 bytes included; hn_str_hash stops at the first.
    const char withZero[] = {'a', '\0', 'b'};
    EXPECT_NE(hn_str_hash(withZero), hn_hash(withZero, 3));
    EXPECT_EQ(hn_str_hash(withZero), hn_hash(withZero, 1));
}

TEST(BoundedCopy, TruncatesPadsAndTerminates) {
    char d[8];
    std::memset(d, 'x', sizeof d);
    hn_strncpy(d, "abcdef", 4);
    EXPECT_EQ(0, std::memcmp(d, "abc\0xxxx", 8));

    std::memset(d, 'x', sizeof d);
    hn_strncpy(d, "ab", 6);
    EXPECT_EQ(0, std::memcmp(d, "ab\0\0\0\0xx", 8));  // zero-padded like strncpy

    std::memset(d, 'x', sizeof d);
    hn_strncpy(d, "abc", 1);
    EXPECT_EQ(0, std::memcmp(d, "\0xxxxxxx", 8));

    std::memset(d, 'x', sizeof d);
    hn_strncpy(d, "abc", 0);  // nothing written
    hn_strncpy(d, "abc", -5);
    hn_strncpy(nullptr, "abc", 4);
    EXPECT_EQ(0, std::memcmp(d, "xxxxxxxx", 8));
    hn_strncpy(d, nullptr, 3);
    EXPECT_EQ(0, std::memcmp(d, "\0\0\0xxxxx", 8));
}

TEST(BoundedFormat, TruncatesAndTerminates) {
    char d[8];
    std::memset(d, 'x', sizeof d);
    EXPECT_EQ(5, hn_snprintf(d, 4, "%s%c", "hell", 'o'));
    EXPECT_EQ(0, std::memcmp(d, "hel\0xxxx", 8));
    EXPECT_EQ(2, hn_snprintf(d, 8, "%d", 42));
    EXPECT_STREQ("42", d);

    std::memset(d, 'x', sizeof d);
    EXPECT_EQ(-1, hn_snprintf(d, 0, "%d", 1));
    EXPECT_EQ(-1, hn_snprintf(d, -1, "%d", 1));
    EXPECT_EQ(-1, hn_snprintf(nullptr, 4, "%d", 1));
    EXPECT_EQ(0, std::memcmp(d, "xxxxxxxx", 8));
}

}  // namespace
