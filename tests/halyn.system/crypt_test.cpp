/*
 * Checks Base64, SHA-1 and HMAC-SHA256 against known answers, mostly kept as tables that a loop
 * walks through. The helpers carry data between std::string and String by explicit length, so zero
 * bytes and bytes above 127 survive in both directions. Where a test calls both the free functions
 * and the static members of Crypt, the two must give the same answer. SCOPED_TRACE names the table
 * row in a failure message, since the rows share the same EXPECT lines.
 */
#include "halyn.system/Crypt.h"

#include <gtest/gtest.h>

#include <string>

using HalynSystem::Crypt;
using HalynSystem::String;

namespace {

// Hands over the size as well, because a conversion from a plain C string would stop at the first
// zero byte; the 256-byte round trip depends on this.
String Bytes(const std::string &s) { return String(s.data(), s.size()); }
std::string Std(const String &s) { return std::string(s.data(), s.length()); }

std::string Hex(const String &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < s.length(); ++i) {
        // Without the cast a byte such as 0xaa may be a negative char, and the shift would then
        // give a negative index into digits. As unsigned it gives 10 and 10, hence "aa".
        unsigned char b = static_cast<unsigned char>(s.data()[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Base64, Rfc4648VectorsBothWays) {
    struct Case {
        const char *plain, *encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"abc", "YWJj"},
                 {"ab", "YWI="}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(c.encoded, Std(HalynSystem::Base64Encode(c.plain)));
        EXPECT_EQ(c.plain, Std(HalynSystem::Base64Decode(c.encoded)));
        EXPECT_EQ(c.encoded, Std(Crypt::Base64Encode(c.plain)));
        EXPECT_EQ(c.plain, Std(Crypt::Base64Decode(c.encoded)));
    }
}

TEST(Base64, LongDataIsOneLineAndBinaryRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    String encoded = HalynSystem::Base64Encode(Bytes(all));
    // 256 bytes make 86 groups of three, the last one padded, and 86 * 4 is 344. Line breaks in
    // the output would raise this count.
    EXPECT_EQ(344u, encoded.length());
    EXPECT_EQ(std::string::npos, Std(encoded).find('\n'));
    EXPECT_EQ(all, Std(HalynSystem::Base64Decode(encoded)));
    // 100 bytes need 34 groups, so 34 * 4 = 136.
    EXPECT_EQ(136u, HalynSystem::Base64Encode(Bytes(std::string(100, 'x'))).length());
}

// Characters outside the alphabet are passed over, and the others add 6 bits apiece. Two of them
// give 12 bits, enough for one byte; a single one gives 6, so "A===" decodes to nothing.
TEST(Base64, DecodeSkipsForeignCharactersAndKeepsWholeBytes) {
    struct Case {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"YW Jj", "abc"}, {"YWJj\n", "abc"}, {"Y\r\nW*J!j", "abc"},
        {"YWI=", "ab"},   {"YW", "a"},  // two characters carry one whole byte
        {"Y", ""},                      // one character carries none
        {"====", ""},     {"A===", ""},      {"AAAA", std::string(3, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Compared as std::string so that the three zero bytes from "AAAA" count; as C strings
        // they would look equal to an empty result.
        EXPECT_EQ(c.bytes, Std(HalynSystem::Base64Decode(c.text)));
    }
}

TEST(Sha1Base64, KnownDigests) {
    EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", Std(HalynSystem::ComputeSha1Base64("abc")));
    EXPECT_EQ("2jmj7l5rSw0yVb/vlWAYkK/YBwk=", Std(HalynSystem::ComputeSha1Base64("")));
    EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", Std(Crypt::ComputeSha1Base64("abc")));
    // Bytes after a 0 byte count.
    EXPECT_NE(Std(HalynSystem::ComputeSha1Base64("a")),
              Std(HalynSystem::ComputeSha1Base64(Bytes(std::string("a\0", 2)))));
}

TEST(HmacSha256, Rfc4231Cases) {
    // Longer than the 64-byte block of SHA-256, so HMAC has to hash this key before using it;
    // cases 6 and 7 take that path.
    const std::string aa131(131, '\xaa');
    std::string key4;
    for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
    struct Case {
        const char *name;
        std::string key, data;
        const char *mac;
    } cases[] = {
        {"1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", aa131, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", aa131,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The message comes first, the key second.
        String mac = HalynSystem::ComputeSha256HMAC(Bytes(c.data), Bytes(c.key));
        // The result is the raw digest of 32 bytes, not text; Hex turns it into the 64 digits of
        // the table.
        EXPECT_EQ(32u, mac.length());
        EXPECT_EQ(c.mac, Hex(mac));
        EXPECT_EQ(c.mac, Hex(Crypt::ComputeSha256HMAC(Bytes(c.data), Bytes(c.key))));
    }
}

}  // namespace
