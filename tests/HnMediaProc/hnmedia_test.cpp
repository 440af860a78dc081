// ctest-labels: asan
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "HnMediaProc/HnMedia.h"
#include "HnMediaProc/HnVADMeter.h"
#include "HnMediaProc/VevavOzud.h"
#include "HnMediaProc/VoiceActivityDetector.h"

namespace {

// Checks the HnMediaProc wire encoders and decoders, gain and level metering against literal bytes
// and numbers worked out by hand. Most tests walk a table of cases, or encode into a local buffer
// and decode the same bytes again. The decoders share one contract that the tests lean on: they
// return the number of bytes consumed, or 0 when the input is too short. Nothing is shared between
// tests, so they can run alone or in any order.
typedef std::vector<uint8_t> Bytes;

// Each case names a setter, its getter and the getter of the other field packed in the same 16
// bits. The value written is wider than the field, so the stored value shows the mask: version
// keeps 3 bits (0xF becomes 7), mode 13, octets 10 and subtype 6.
TEST(VevavOzudBitFields, EachSetterLeavesItsNeighbour) {
    struct Case {
        const char *name;
        void (*set)(uint8_t *, uint16_t);
        uint16_t (*get)(const uint8_t *);
        uint16_t (*neighbour)(const uint8_t *);
        uint16_t value, stored;
    } cases[] = {
        {"version", VevavOzudSetPayloadHeaderVersion, VevavOzudGetPayloadHeaderVersion, VevavOzudGetPayloadHeaderMode,
         0xF, 0x7},
        {"mode", VevavOzudSetPayloadHeaderMode, VevavOzudGetPayloadHeaderMode, VevavOzudGetPayloadHeaderVersion, 0xFFFF,
         0x1FFF},
        {"octets", VevavOzudSetPayloadSubHeaderOctets, VevavOzudGetPayloadSubHeaderOctets,
         VevavOzudGetPayloadSubHeaderSubType, 0xFFFF, 0x3FF},
        {"subtype", VevavOzudSetPayloadSubHeaderSubType, VevavOzudGetPayloadSubHeaderSubType,
         VevavOzudGetPayloadSubHeaderOctets, 0xFF, 0x3F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The starting patterns are all clear, all set and mixed, so a setter that only ORs or
        // only clears bits fails on at least one. 0xA5C3, for instance, holds version 5 and mode
        // 0x05C3, or octets 0x297 and subtype 3.
        for (uint16_t start : {uint16_t(0x0000), uint16_t(0xFFFF), uint16_t(0xA5C3)}) {
            uint8_t field[2] = {uint8_t(start >> 8), uint8_t(start)};
            uint16_t before = c.neighbour(field);
            c.set(field, c.value);
            EXPECT_EQ(c.stored, c.get(field));
            EXPECT_EQ(before, c.neighbour(field));
            // Writing 0 over a field that is all ones proves that the setter clears the old bits
            // before it stores new ones.
            c.set(field, 0);
            EXPECT_EQ(0, c.get(field));
            EXPECT_EQ(before, c.neighbour(field));
        }
    }
}

TEST(VevavOzudBitFields, PairsEncodeAndDecode) {
    uint8_t out[2];
    // Version 3 goes into the top three bits, so 3 << 13 | 1 is 0x6001, sent high byte first.
    EXPECT_EQ(2u, VevavOzudEncodeHeader(out, {3, 1}));
    EXPECT_EQ(0x60, out[0]);
    EXPECT_EQ(0x01, out[1]);
    EXPECT_EQ(2u, VevavOzudEncodeSubHeader(out, {98, 9}));
    EXPECT_EQ((98 << 6 | 9) >> 8, out[0]);
    EXPECT_EQ((98 << 6 | 9) & 0xFF, out[1]);
    VevavOzudPair pair = {0, 0};
    // One byte cannot hold the two-byte sub-header, so the decoder consumes nothing. The same
    // bytes then decode in full once the length is 2.
    EXPECT_EQ(0u, VevavOzudDecodeSubHeader(out, 1, &pair));
    EXPECT_EQ(2u, VevavOzudDecodeSubHeader(out, 2, &pair));
    EXPECT_EQ(98, pair.first);
    EXPECT_EQ(9, pair.second);
    EXPECT_EQ(0u, VevavOzudDecodeHeader(out, 0, &pair));
}

TEST(HnMediaPosition, WireAndFloatForms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The marker is the lowest int32, which the byte check further down sees as 0x80 0 0 0.
    const int32_t unset = int32_t(kHnMediaUnsetCoordinate);
    struct Case {
        float in[3];
        int32_t wire[3];
    } toWire[] = {
        {{1.0f, -2.5f, 0.124f}, {8, -20, 0}},
        {{-0.124f, 0.125f, -0.126f}, {0, 1, -1}},
        {{-2147483648.0f, -2147483648.0f, -2147483648.0f}, {unset, unset, unset}},
        {{nan, 3.0f, -2147483648.0f}, {unset, 24, unset}},
        {{1e12f, -1e12f, 1e8f}, {2147483647, unset, 800000000}},
    };
    for (const Case &c : toWire) {
        SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2]);
        int32_t out[3];
        // The wire unit is an eighth and the fraction is cut toward zero: -2.5 becomes -20, 0.124
        // becomes 0 (0.992) and -0.126 becomes -1 (-1.008). NaN turns into the unset marker, and
        // values too large for int32 saturate, so 1e12 gives 2147483647 and -1e12 ends on the
        // marker itself.
        HnMediaPositionConvertToWire(c.in, out);
        EXPECT_EQ(c.wire[0], out[0]);
        EXPECT_EQ(c.wire[1], out[1]);
        EXPECT_EQ(c.wire[2], out[2]);
    }

    struct Back {
        int32_t wire[3];
        float out[3];
    } toFloat[] = {
        {{unset, 5, unset}, {-268435456.0f, 0.625f, -268435456.0f}},
        {{unset, unset, unset}, {-2147483648.0f, -2147483648.0f, -2147483648.0f}},
        {{8, -20, 0}, {1.0f, -2.5f, 0.0f}},
        {{2147483647, -1, 1}, {268435456.0f, -0.125f, 0.125f}},
    };
    for (const Back &c : toFloat) {
        SCOPED_TRACE(testing::Message() << c.wire[0] << "," << c.wire[1] << "," << c.wire[2]);
        float out[3];
        // The marker is special only when all three coordinates carry it, and then each comes back
        // as -2147483648. On its own it is divided by 8 like any number, giving -268435456.
        // 2147483647 / 8 is not exact in a float and rounds to 268435456.
        HnMediaPositionConvertToFloat(c.wire, out);
        EXPECT_FLOAT_EQ(c.out[0], out[0]);
        EXPECT_FLOAT_EQ(c.out[1], out[1]);
        EXPECT_FLOAT_EQ(c.out[2], out[2]);
    }

    uint8_t bytes[12];
    const int32_t pos[3] = {-20, unset, 0x01020304};
    EXPECT_EQ(12u, HnMediaEncodePosition(pos, bytes));
    // Coordinates travel as big-endian two's complement, so -20 is FF FF FF EC.
    const uint8_t expected[12] = {0xFF, 0xFF, 0xFF, 0xEC, 0x80, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 12));
    int32_t back[3];
    EXPECT_EQ(12u, HnMediaDecodePosition(bytes, back));
    EXPECT_EQ(pos[2], back[2]);
    EXPECT_EQ(unset, back[1]);
}

TEST(HnMediaStrings, ShortAndLongStringBounds) {
    std::string text(300, 'a');
    for (int i = 0; i < 300; ++i) text[i] = char('a' + i % 26);
    // The filler byte reveals a write past the end: after the encoder has used 256 bytes, out[256]
    // must still be 0xEE.
    Bytes out(400, 0xEE);
    // The length prefix is a single byte, so a 300 character string is cut to 255 characters plus
    // the prefix.
    EXPECT_EQ(256u, HnMediaSStringSpace(300));
    EXPECT_EQ(out.data() + 256, HnMediaEncodeSString(text.c_str(), 300, out.data()));
    EXPECT_EQ(255, out[0]);
    EXPECT_EQ(0, std::memcmp(text.data(), out.data() + 1, 255));
    EXPECT_EQ(0xEE, out[256]);

    struct Case {
        const char *name;
        Bytes in;
        uint32_t capacity;
        uint32_t consumed;
        const char *copied;
    } cases[] = {
        {"nothing available", {}, 10, 0, ""},
        {"length past available", {3, 'a', 'b'}, 10, 0, ""},
        {"fits", {3, 'a', 'b', 'c', 'z'}, 10, 4, "abc"},
        {"capacity cuts", {3, 'a', 'b', 'c'}, 3, 4, "ab"},
        {"capacity 1", {3, 'a', 'b', 'c'}, 1, 4, ""},
        {"empty", {0}, 10, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        // The buffer starts as an empty string so that the rejected inputs, which expect an empty
        // result, have something terminated to compare.
        std::strcpy(buf, "");
        // Capacity includes the terminating zero, so 3 leaves room for "ab". The return value
        // still covers the whole string, 4 bytes here, which lets a caller step to the next field
        // after a truncated copy.
        EXPECT_EQ(c.consumed, HnMediaDecodeSString(c.in.data(), uint32_t(c.in.size()), buf, c.capacity));
        EXPECT_STREQ(c.copied, buf);
    }
    const uint8_t two[] = {2, 'h', 'i'};
    // A null destination of capacity 0 skips the string and still reports its length.
    EXPECT_EQ(3u, HnMediaDecodeSString(two, 3, nullptr, 0));

    // This form has a two-byte prefix, so the text is cut at 65535 and the space needed peaks at
    // 65537.
    EXPECT_EQ(65537u, HnMediaMStringSpace(70000));
    EXPECT_EQ(7u, HnMediaMStringSpace(5));
    Bytes m(10);
    EXPECT_EQ(m.data() + 7, HnMediaEncodeMString("hello", 5, m.data()));
    char buf[8];
    EXPECT_EQ(7u, HnMediaDecodeMString(m.data(), 7, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);
    // Six bytes hold the prefix but not all of "hello", and one byte does not even hold the
    // prefix. Both count as truncated.
    EXPECT_EQ(0u, HnMediaDecodeMString(m.data(), 6, buf, sizeof buf));
    EXPECT_EQ(0u, HnMediaDecodeMString(m.data(), 1, buf, sizeof buf));
    EXPECT_EQ(7u, HnMediaDecodeMString(m.data(), 7, buf, 3));
    EXPECT_STREQ("he", buf);
}

TEST(HnMediaRoster, CapacitiesAndAbsentBuffers) {
    const char uri[] = "sip:someone@example.org";
    // sizeof keeps the terminating zero, which is part of the record: the address is
    // zero-terminated on the wire, while the display name after it has a length byte.
    std::string body(uri, sizeof uri);
    body += char(20);
    body += std::string(20, 'N');
    body += std::string("\0\0\0\x17", 4);
    // The body holds only two optional fields, the display name and the codec word, and two flag
    // bits are set for them. The header adds 16 bytes to a 49-byte body, giving a 65-byte record.
    HnMediaV2RosterUpdateHeader_t head = {uint32_t(body.size()), 0x20000 | 0x2000000, 7, 9};
    Bytes record(16 + body.size());
    HnMediaEncodeV2RosterUpdateHeader(&head, record.data());
    std::memcpy(record.data() + 16, body.data(), body.size());

    char small[10], display[65];
    // State starts at 5 because the record carries none: reading 0 afterwards shows that the
    // decoder resets the output of an absent field instead of leaving the old value.
    uint32_t state = 5, codecs = 0;
    HnMediaV2RosterUpdateHeader_t read;
    EXPECT_EQ(record.size(),
              HnMediaDecodeV2RosterUpdate(record.data(), uint32_t(record.size()), &read, small, sizeof small, &state,
                                          display, sizeof display, nullptr, 0, nullptr, 0, &codecs));
    // Ten bytes of room keep nine characters and the terminator, and the fields after the cut
    // address must still be found.
    EXPECT_STREQ("sip:someo", small);
    EXPECT_EQ(std::string(20, 'N'), display);
    EXPECT_EQ(0u, state);
    EXPECT_EQ(0x17u, codecs);
    EXPECT_EQ(9u, read.user_hash);
    EXPECT_EQ(7u, read.session_hash);
    // Every output may be null. The record is then only measured, and the length returned is the
    // same.
    EXPECT_EQ(record.size(), HnMediaDecodeV2RosterUpdate(record.data(), uint32_t(record.size()), nullptr, nullptr, 0,
                                                         nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr));
    // Cutting the record at each possible length puts the end inside the header and inside every
    // field in turn. None of these may be accepted as a shorter record.
    for (uint32_t cut = 0; cut < record.size(); ++cut) {
        EXPECT_EQ(0u, HnMediaDecodeV2RosterUpdate(record.data(), cut, &read, small, sizeof small, &state, display,
                                                  sizeof display, nullptr, 0, nullptr, 0, &codecs))
            << cut;
    }
}

TEST(HnMediaIntegers, DecodersNeedTheirWidth) {
    uint8_t b[4];
    EXPECT_EQ(4u, HnMediaEncodeInt32(-2, b));
    int32_t i = 0;
    EXPECT_EQ(0u, HnMediaDecodeInt32(b, 3, &i));
    EXPECT_EQ(4u, HnMediaDecodeInt32(b, 4, &i));
    EXPECT_EQ(-2, i);
    EXPECT_EQ(2u, HnMediaEncodeUint16(0xBEEF, b));
    uint16_t s = 0;
    EXPECT_EQ(0u, HnMediaDecodeUint16(b, 1, &s));
    EXPECT_EQ(2u, HnMediaDecodeUint16(b, 2, &s));
    EXPECT_EQ(0xBEEF, s);
    HnMediaEncodeUint32(0x01020304, b);
    EXPECT_EQ(1, b[0]);
    EXPECT_EQ(4, b[3]);
}

TEST(HnMediaLegacy, V1HeaderRosterAndMediaPlaneInfo) {
    const uint32_t header[5] = {1, 2, 3, 0xFFFFFFFF, 5};
    uint8_t b[32];
    EXPECT_EQ(20u, HnMediaEncodeV1Header(header, b));
    uint32_t back[5];
    // Five 32-bit words need 20 bytes, so 19 is refused outright rather than decoded in part.
    EXPECT_EQ(0u, HnMediaDecodeV1Header(b, 19, back));
    EXPECT_EQ(20u, HnMediaDecodeV1Header(b, 20, back));
    EXPECT_EQ(0xFFFFFFFFu, back[3]);

    const uint8_t record[] = {0, 0, 0, 5, 0, 0, 0, 9, 'h', 'e', 'l', 'l', 'o'};
    uint32_t head[2];
    char text[4];
    // The first word is the text length and the text follows the two words, so 8 + 5 gives 13
    // bytes consumed even though only "hel" fits in the output.
    EXPECT_EQ(13u, HnMediaDecodeV1RosterUpdate(record, sizeof record, head, text, sizeof text));
    EXPECT_EQ(5u, head[0]);
    EXPECT_EQ(9u, head[1]);
    EXPECT_STREQ("hel", text);
    EXPECT_EQ(0u, HnMediaDecodeV1RosterUpdate(record, sizeof record - 1, head, text, sizeof text));

    HnMediaMediaPlaneInfo_t info = {};
    std::strcpy(info.codec, "opus");
    info.f = 7;
    info.m = 2;
    info.fl = 3;
    info.rate = 48000;
    info.pt = 121;
    EXPECT_EQ(17u, HnMediaMediaPlaneInfoSpace(&info));
    Bytes out(HnMediaMediaPlaneInfoSpace(&info));
    EXPECT_EQ(out.data() + out.size(), HnMediaEncodeMediaPlaneInfo(&info, out.data()));
    HnMediaMediaPlaneInfo_t read;
    EXPECT_EQ(17u, HnMediaDecodeMediaPlaneInfo(out.data(), 17, &read));
    EXPECT_EQ(0, HnMediaMediaPlaneInfoCmp(&info, &read));
    for (uint32_t cut = 0; cut < 17; ++cut) EXPECT_EQ(0u, HnMediaDecodeMediaPlaneInfo(out.data(), cut, &read));
    HnMediaMediaPlaneInfo_t other = info;
    other.pt = 122;
    EXPECT_EQ(-1, HnMediaMediaPlaneInfoCmp(&info, &other));
    std::strcpy(other.codec, "alaw");
    // The codec name outweighs the payload type: "opus" sorts after "alaw" although 121 is still
    // below 122.
    EXPECT_EQ(1, HnMediaMediaPlaneInfoCmp(&info, &other));
}

TEST(HnMediaGain, LimitsAndTruncates) {
    int16_t s[] = {1000, -1000, 30000, -30000, 3, -3};
    HnMediaApplyGain(s, 6, 1.5);
    // 30000 x 1.5 would be 45000 and is held at 32767, while 4.5 and -4.5 lose their fraction
    // toward zero.
    const int16_t expected[] = {1500, -1500, 32767, -32768, 4, -4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], s[i]) << i;
    // With a count of 0 a gain of 0.0 must not touch the sample, which would otherwise become 0.
    HnMediaApplyGain(s, 0, 0.0);
    EXPECT_EQ(1500, s[0]);
    // A gain that is not a number yields silence.
    HnMediaApplyGain(s, 1, std::nan(""));
    EXPECT_EQ(0, s[0]);
}

TEST(HnVADMeter, MeterLevels) {
    struct Case {
        double energy;
        int decision;
        double level;
    } cases[] = {
        {1.0, 0, 0.75},
        {1e-5, 0, 0.325},
        {1e-5, 1, 0.4 + 8 * 0.2 / 30},
        {1e-5, 2, 0.4 + 8 * 0.2 / 30},
        {1e-5, 3, 0.0},
        {1e-6, 1, 0.1 + 8 * 0.03},
        {1e-8, 1, 20 * 0.003125},
        {1e-11, 0, 0.0},
        {0.0, 1, 0.0},
        {-1.0, 1, 0.0},
    };
    // Energy is a fraction of full scale, so 1e-5 is -50 dB. The decision picks the curve: at that
    // energy 0 gives 0.325, 1 and 2 give about 0.453, and 3 gives nothing. Zero and negative
    // energies have no logarithm and must read 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.energy << " " << c.decision);
        EXPECT_NEAR(c.level, HnVADNormalizedEnergyToVuMeterLevel(c.energy, c.decision), 1e-12);
    }
    EXPECT_NEAR(0.75, HalynMedia::VoiceActivityDetector::ConvertEnergy(1u << 30, false), 1e-12);
    // 10737 / 2^30 is only close to 1e-5, hence the wider tolerance than for the exact full scale
    // 1 << 30 above.
    EXPECT_NEAR(0.4 + 8 * 0.2 / 30, HalynMedia::VoiceActivityDetector::ConvertEnergy(10737, true), 1e-4);
    EXPECT_EQ(0.0, HalynMedia::VoiceActivityDetector::ConvertEnergy(0, true));
}

}  // namespace
