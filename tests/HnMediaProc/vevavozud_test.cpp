// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HnMediaProc/VevavOzud.h"

namespace {

// Checks the packet parser and writer against fixture files, then feeds the parser damaged
// payloads. The parse test turns what the walker returns into one line of JSON text and compares
// it as a string with the line stored for that fixture, so key order and spacing count. The writer
// test goes the other way, from text columns to bytes. The names in expected.json serve both the
// parse test and the mutation test, which loads the same payloads as its seeds.
typedef std::vector<uint8_t> Bytes;

const std::string kDir = std::string(HALYN_TEST_FIXTURES) + "/packets/";

// A file that cannot be opened gives an empty vector, not an error, just as an empty file does.
Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// name -> canonical JSON text of the expected parse.
std::map<std::string, std::string> ReadExpected() {
    // Line-based, not a JSON parser: each entry must fill one line and begin with its quote in
    // column 0. Other lines, such as the outer braces, are skipped.
    std::map<std::string, std::string> expected;
    std::ifstream in(kDir + "expected.json");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '"') continue;
        // Finds the closing quote of the name. For "ab": {}, it is at index 3, so the name is the
        // 2 characters from index 1 and the text starts at index 6, with the trailing comma
        // dropped below.
        size_t colon = line.find("\": ");
        std::string text = line.substr(colon + 3);
        if (!text.empty() && text.back() == ',') text.pop_back();
        expected[line.substr(1, colon - 1)] = text;
    }
    return expected;
}

std::string Hex(const uint8_t *p, uint32_t n) {
    std::string s;
    char b[3];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string Json(const char *text) {
    std::string s = "\"";
    for (const char *p = text; *p; ++p) {
        // Through a signed char a byte such as 0xC3 would be sign-extended and print as ffffffc3
        // instead of 00c3.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            s += b;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

const char *StatusName(VevavOzudReadStatus status) {
    switch (status) {
    case VevavOzudReadOk:
        return "ok";
    case VevavOzudReadBadHeader:
        return "bad_header";
    case VevavOzudReadMalformed:
        return "malformed";
    case VevavOzudReadBadSubType:
        return "bad_subtype";
    }
    return "?";
}

// Our parse in the fixture's canonical form (keys sorted, no blanks).
std::string Parse(const Bytes &payload) {
    VevavOzudPayloadWalker walker(payload.data(), uint32_t(payload.size()));
    VevavOzudBlock b;
    VevavOzudRosterRecord r;
    std::ostringstream items;
    bool first = true;
    // Next fills b or r according to the kind it returns, so only the matching one is read in each
    // pass. The comma flag is cleared in the loop step, after the first item is written.
    for (VevavOzudItem kind; (kind = walker.Next(&b, &r)) != VevavOzudItemEnd; first = false) {
        if (!first) items << ",";
        if (kind == VevavOzudItemBlock) {
            items << "{\"codec\":\"" << Hex(b.codec, b.codecSize) << "\",\"flags\":" << b.header.flags
                  << ",\"kind\":\"block\",\"position\":";
            if (b.hasPosition)
                items << "[" << b.position[0] << "," << b.position[1] << "," << b.position[2] << "]";
            else
                items << "null";
            items << ",\"session_hash\":" << b.header.session_hash << ",\"subtype\":" << b.subType
                  << ",\"user_hash\":" << b.header.user_hash << ",\"word\":" << b.header.word << "}";
        } else {
            items << "{\"alias_name\":" << Json(r.aliasName) << ",\"available_codecs\":" << r.availableCodecs
                  << ",\"display_name\":" << Json(r.displayName) << ",\"flags\":" << r.head.flags
                  << ",\"kind\":\"roster\",\"length\":" << r.head.length << ",\"session_hash\":" << r.head.session_hash
                  << ",\"state\":" << r.state << ",\"tag_name\":" << Json(r.tagName) << ",\"uri\":" << Json(r.uri)
                  << ",\"user_hash\":" << r.head.user_hash << "}";
        }
    }
    // The status is read once the walk has ended. Items found before an error stay in the text, so
    // a fixture fixes both how far the parser gets and why it stops.
    return "{\"items\":[" + items.str() + "],\"status\":\"" + StatusName(walker.GetStatus()) + "\"}";
}

TEST(VevavOzudVectors, ParseEqualsTheExpectedParse) {
    std::map<std::string, std::string> expected = ReadExpected();
    // Without a lower bound, an unreadable expected.json would give an empty map and the loop
    // would pass with nothing compared.
    ASSERT_GE(expected.size(), 40u);
    for (const auto &e : expected) {
        SCOPED_TRACE(e.first);
        Bytes payload = ReadFile(kDir + e.first + ".bin");
        EXPECT_EQ(e.second, Parse(payload));
    }
}

// A lone "-" means no codec bytes, because stream extraction skips blanks and could not read an
// empty column. Otherwise two digits make a byte: "0aff" gives 0x0a, 0xff.
Bytes FromHex(const std::string &hex) {
    Bytes out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(VevavOzudVectors, WriterEqualsTheClientVectors) {
    std::ifstream in(kDir + "client_blocks.txt");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, hex;
        uint32_t subType, user, session, word, flags;
        int32_t x, y, z;
        // All ten columns must be present and the numbers are read as decimal, so a blank line or
        // a heading in the file fails the test.
        ASSERT_TRUE(fields >> name >> subType >> user >> session >> word >> flags >> x >> y >> z >> hex) << line;
        SCOPED_TRACE(name);
        Bytes codec = FromHex(hex);
        // The block only points at the codec bytes, so the vector must outlive the write.
        // hasPosition stays false even for vectors with a position; the flags word decides whether
        // one is written.
        VevavOzudBlock block = {subType,      {user, session, word, flags}, false, {x, y, z},
                                codec.data(), uint32_t(codec.size())};
        uint8_t out[kVevavOzudMaxPacket];
        uint32_t n = VevavOzudWritePacket(block, out, sizeof out);
        EXPECT_EQ(ReadFile(kDir + name + ".bin"), Bytes(out, out + n));
        ++count;
    }
    EXPECT_GE(count, 8);
}

TEST(VevavOzudWriter, RefusesOversizedBodyAndSmallBuffer) {
    uint8_t codec[400] = {};
    // The largest block without a position: 2 bytes of payload header, 2 of sub-header, 16 of
    // block header and 344 of codec make 364. A buffer of 363 is refused, and so are 345 codec
    // bytes, although out has room for them.
    VevavOzudBlock block = {9, {1, 2, 3, 0x1}, false, {0, 0, 0}, codec, 344};
    uint8_t out[400];
    EXPECT_EQ(364u, VevavOzudWritePacket(block, out, sizeof out));
    EXPECT_EQ(0u, VevavOzudWritePacket(block, out, 363));
    block.codecSize = 345;
    EXPECT_EQ(0u, VevavOzudWritePacket(block, out, sizeof out));
    // This flag adds a position of three 32-bit values, 12 bytes, which come out of the codec's
    // share: 344 - 12 = 332.
    block.header.flags = 0x2;
    block.codecSize = 332;
    EXPECT_EQ(364u, VevavOzudWritePacket(block, out, sizeof out));
    block.codecSize = 333;
    EXPECT_EQ(0u, VevavOzudWritePacket(block, out, sizeof out));
}

// Mutated vectors, each in a buffer of its exact size so the sanitizer sees
// any read past it. Bounded by count and by time.
TEST(VevavOzudFuzz, MutatedVectorsNeverReadPastThePayload) {
    std::vector<Bytes> seeds;
    for (const auto &e : ReadExpected()) seeds.push_back(ReadFile(kDir + e.first + ".bin"));
    ASSERT_FALSE(seeds.empty());
    // A fixed seed repeats the same stream of random numbers, so a failing input can be met again.
    std::mt19937 rng(20261228);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 60000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        Bytes data = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 8);
        for (int i = 0; i < edits; ++i) {
            // Edits pile up on one payload: flip a bit, replace a byte, cut, append up to 31
            // random bytes, or append another seed. An earlier cut may have emptied the data,
            // hence the checks before each modulo by its size.
            switch (rng() % 5) {
            case 0:
                if (!data.empty()) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (!data.empty()) data[rng() % data.size()] = uint8_t(rng());
                break;
            case 2:
                if (!data.empty()) data.resize(rng() % data.size());
                break;
            case 3:
                for (int k = int(rng() % 32); k > 0; --k) data.push_back(uint8_t(rng()));
                break;
            default: {
                const Bytes &other = seeds[rng() % seeds.size()];
                // Leaves out the other seed's two-byte payload header, so its blocks follow as
                // further blocks of this payload.
                if (other.size() > 2) data.insert(data.end(), other.begin() + 2, other.end());
            }
            }
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size()]);
        if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
        const uint8_t *begin = exact.get();
        const uint32_t size = uint32_t(data.size());
        VevavOzudPayloadWalker walker(begin, size);
        VevavOzudBlock b;
        VevavOzudRosterRecord r;
        uint32_t items = 0;
        for (VevavOzudItem kind; (kind = walker.Next(&b, &r)) != VevavOzudItemEnd;) {
            // An item takes at least 16 bytes, so a 40-byte payload may give at most 3. The count
            // also ends the loop if the walker stops moving forward.
            ASSERT_LE(++items, size / 16 + 1);
            if (kind == VevavOzudItemBlock) {
                // The codec pointer refers into the payload itself, so start and end are both
                // checked against it. An empty codec may point just past the last byte.
                ASSERT_GE(b.codec, begin);
                ASSERT_LE(b.codec + b.codecSize, begin + size);
                ASSERT_LE(b.codecSize, uint32_t(kVevavOzudMaxCodecBytes));
            } else {
                // strlen also needs a terminator, so these lines check that each name is ended as
                // well as its length.
                ASSERT_LE(std::strlen(r.uri), 64u);
                ASSERT_LE(std::strlen(r.displayName), 64u);
                ASSERT_LE(std::strlen(r.aliasName), 64u);
                ASSERT_LE(std::strlen(r.tagName), 64u);
            }
        }
        ASSERT_LE(walker.GetOffset(), size);
    }
    // Guards against a time limit that ends the loop after too few inputs to mean much.
    EXPECT_GT(runs, 1000);
}

}  // namespace
