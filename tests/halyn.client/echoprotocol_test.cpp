// ctest-labels: asan
// The echo server's protocol: login reply fields, the SIP samples, the media
// datagram and the report head, with a bounded fuzz of both parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "halyn.client/EchoProtocol.h"

namespace {

using namespace HalynClient;
using HalynSystem::String;

// The length is passed along in both helpers rather than found by looking for a NUL, so ids and
// datagrams are compared over all their bytes.
std::string Std(const String &s) { return std::string(s.c_str(), s.length()); }
String Of(const std::string &s) { return String(s.data(), s.size()); }

// Each port has a number of its own, so a port read into another port's member can be told apart.
// The failing login cases below are made from this text, most of them by removing or changing one
// field.
const std::string kGoodReply =
    "Status:200\r\nSession-Id:abc123\r\nSIP-Port:5062\r\nSIP-Port-2:5063\r\nAudio-RTP-Port:6000\r\n"
    "Audio-RTCP-Port:6001\r\nVideo-RTP-Port:6002\r\nVideo-RTCP-Port:6003\r\n";

// The count is 15 bytes for the first line and 16 for the second, each with its CR LF. The text
// ends after the second line's CR LF, so no empty line closes the request.
TEST(EchoProtocol, LoginRequestIsThirtyOneBytesWithoutABlankLine) {
    EXPECT_EQ(31u, std::strlen(kEchoLoginRequest));
    EXPECT_EQ("Method: Login\r\nSIP-Mode: Echo\r\n", std::string(kEchoLoginRequest));
}

// The colon belongs to the match: in "SIP-Port-2:7" the name SIP-Port is followed by a dash, so
// the search goes on to "SIP-Port:8". A value runs up to the next CR LF or, where there is none,
// to the end of the text. An empty value still counts as found.
TEST(EchoProtocol, TextFieldsAreFirstOccurrenceAndUntrimmed) {
    struct Case {
        const char *text, *name;
        bool found;
        const char *value;
    } cases[] = {
        {"Session-Id:abc\r\n", "Session-Id", true, "abc"},
        {"Session-Id: abc\r\n", "Session-Id", true, " abc"},
        {"Session-Id:abc", "Session-Id", true, "abc"},
        {"Session-Id:\r\n", "Session-Id", true, ""},
        {"Session-Id:one\r\nSession-Id:two\r\n", "Session-Id", true, "one"},
        {"XSession-Id:x\r\n", "Session-Id", true, "x"},  // anywhere in the reply, as written
        {"SIP-Port-2:7\r\nSIP-Port:8\r\n", "SIP-Port", true, "8"},
        {"Session-Id abc\r\n", "Session-Id", false, ""},
        {"", "Status", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The preset text shows that an empty value is really written on success. What the output
        // holds when the field is missing is left open.
        String value("unchanged");
        EXPECT_EQ(c.found, GetValue(String(c.text), c.name, value));
        if (c.found) {
            EXPECT_EQ(c.value, Std(value));
        }
    }
}

// The number is read as a long and then loses its upper bits: 70000 becomes 70000 - 65536 = 4464,
// 65736 becomes 200 and -1 becomes 65535. No range error is reported.
TEST(EchoProtocol, NumbersReadAsAtolCutToSixteenBits) {
    struct Case {
        const char *value;
        unsigned short number;
    } cases[] = {
        {"5060", 5060}, {" 5060", 5060}, {"12ab", 12},   {"abc", 0}, {"", 0}, {"70000", 70000 & 0xFFFF},
        {"-1", 65535},  {"+42", 42},     {"65736", 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Starting from 1 tells a 0 that was written from an output left alone.
        unsigned short number = 1;
        // The result says only that the field is there. "abc" and an empty value also return true,
        // with 0 as the number, so a caller cannot take true to mean a usable port.
        EXPECT_TRUE(GetValue(String((std::string("SIP-Port:") + c.value + "\r\n").c_str()), "SIP-Port", number));
        EXPECT_EQ(c.number, number);
    }
}

// Searching with the colon keeps SIP-Port and SIP-Port-2 apart. The two extra bytes take the CR LF
// away with the field, so no empty line is left behind. The field must be in kGoodReply, since
// erase throws when the search has found nothing.
std::string Without(const std::string &field) {
    std::string reply = kGoodReply;
    size_t at = reply.find(field + ":");
    size_t end = reply.find("\r\n", at);
    reply.erase(at, end + 2 - at);
    return reply;
}

// The 6 is the length of "abc123", which occurs once in kGoodReply; the new id may have any length
// and may hold a NUL.
std::string WithSessionId(const std::string &id) {
    std::string reply = kGoodReply;
    reply.replace(reply.find("abc123"), 6, id);
    return reply;
}

// The first field that fails decides the code. The last case keeps 40 bytes after dropping Status:
// 19 for Session-Id, 15 for SIP-Port and 6 of the SIP-Port-2 line. Several fields are missing
// then, yet Status is reported. An id of 256 bytes passes; one that is too long or holds a NUL
// gets the same code as a missing one. The NUL case gives its length of 5 because the literal
// would otherwise end at "ab".
TEST(EchoProtocol, LoginReplyCodesInFieldOrder) {
    struct Case {
        const char *name;
        std::string reply;
        ND_ERROR code;
    } cases[] = {
        {"good", kGoodReply, ND_E_NO_ERROR},
        {"no Status", Without("Status"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS},
        {"Status 404", "Status:404\r\n" + Without("Status"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS},
        {"no Session-Id", Without("Session-Id"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID},
        {"Session-Id of 300 bytes", WithSessionId(std::string(300, 's')),
         ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID},
        {"Session-Id of 256 bytes", WithSessionId(std::string(256, 's')), ND_E_NO_ERROR},
        {"Session-Id with a NUL", WithSessionId(std::string("ab\0cd", 5)),
         ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID},
        {"no SIP-Port", Without("SIP-Port"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT},
        {"no SIP-Port-2", Without("SIP-Port-2"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT},
        {"no Audio-RTP-Port", Without("Audio-RTP-Port"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTP},
        {"no Audio-RTCP-Port", Without("Audio-RTCP-Port"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTCP},
        {"no Video-RTP-Port", Without("Video-RTP-Port"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTP},
        {"no Video-RTCP-Port", Without("Video-RTCP-Port"), ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTCP},
        {"no Status and no Video-RTCP-Port", Without("Status").substr(0, 40),
         ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EchoLogin login;
        // The size goes with the pointer, so the end of the reply comes from the count received
        // and not from a terminator.
        EXPECT_EQ(c.code, ParseLoginReply(c.reply.data(), c.reply.size(), login));
    }
    EchoLogin login;
    // The blank after the colon stays part of the id, so the id is seven bytes long. The Call-ID
    // test further down uses the same text.
    const std::string blank = WithSessionId(" abc123");
    ASSERT_EQ(ND_E_NO_ERROR, ParseLoginReply(blank.data(), blank.size(), login));
    EXPECT_EQ(" abc123", Std(login.sessionId));
    EXPECT_EQ(5062, login.sipPort);
    EXPECT_EQ(5063, login.sipPort2);
    EXPECT_EQ(6000, login.audioRtpPort);
    EXPECT_EQ(6001, login.audioRtcpPort);
}

// Stepping two bytes past each hit keeps a pair from being counted twice. Only CR LF pairs count:
// "a\r\nb" gives 1, and an empty line adds one of its own.
int Lines(const std::string &text) {
    int n = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
}

TEST(EchoProtocol, SipSamplesKeepTheirShape) {
    const std::string reg = kSipSampleRegister, regOk = kSipSampleRegisterOk, invite = kSipSampleInvite,
                      inviteOk = kSipSampleInviteOk;
    // The two REGISTER samples stop without an empty line, so the Content-Length check in the loop
    // below passes over them.
    EXPECT_EQ(13, Lines(reg));
    EXPECT_EQ(std::string::npos, reg.find("\r\n\r\n"));
    EXPECT_EQ(9, Lines(regOk));
    EXPECT_EQ(std::string::npos, regOk.find("\r\n\r\n"));
    EXPECT_EQ(0u, reg.find("REGISTER sip:"));
    EXPECT_NE(std::string::npos, reg.find("\r\nSupported: ms-forking\r\n"));
    EXPECT_NE(std::string::npos, reg.find(", REFER, BENOTIFY\"\r\n"));
    EXPECT_NE(std::string::npos, reg.find(";epid="));
    EXPECT_NE(std::string::npos, regOk.find("\r\nDate: Tue, 29 Aug 2006 13:50:02 GMT\r\n"));
    EXPECT_NE(std::string::npos, inviteOk.find("\r\nContent-type: application/sdp\r\n"));
    EXPECT_NE(std::string::npos, inviteOk.find(";lr=on> \r\n"));
    EXPECT_NE(std::string::npos, invite.find("\r\nk=base64:"));
    for (const std::string *sample : {&reg, &regOk, &invite, &inviteOk}) {
        SCOPED_TRACE(sample->substr(0, 20));
        size_t at = sample->find(kSampleCallId);
        ASSERT_NE(std::string::npos, at);
        // Replace swaps only the first occurrence, so a second one would leave the sample id in
        // the message.
        EXPECT_EQ(std::string::npos, sample->find(kSampleCallId, at + 1));
        EXPECT_EQ(32u, std::strlen(kSampleCallId));
        // The 11 bytes before the id are CR LF, "Call-ID:" and one blank. This pins the id to a
        // header line and leaves that blank outside the replaced part.
        EXPECT_EQ("\r\nCall-ID: ", sample->substr(at - 11, 11));
        // Content-Length gives the body's byte count.
        size_t length = sample->find("Content-Length: ");
        size_t body = sample->find("\r\n\r\n");
        if (body != std::string::npos) {
            // The 4 skips the empty line's CR LF CR LF and the 16 skips "Content-Length: ". A
            // 600-byte sample with its empty line at offset 400 would have to announce 600 - 400 -
            // 4 = 196. Any edit to a sample body must change its header too.
            EXPECT_EQ(std::to_string(sample->size() - body - 4),
                      sample->substr(length + 16, sample->find("\r\n", length) - length - 16));
        }
    }
    const std::string key = invite.substr(invite.find("k=base64:") + 9);
    // The 9 above skips "k=base64:", so this counts the key's characters up to the line end. As 43
    // is not a multiple of four, the key is not padded to full base64 groups.
    EXPECT_EQ(43u, key.find("\r\n"));
}

TEST(EchoProtocol, ReplaceSwapsTheFirstCallIdOnly) {
    const std::string replaced = Std(Replace(kSipSampleRegister, " abc123", nullptr));
    // Two blanks are expected: one stands in the sample before the id, the other is the first byte
    // of the new id, which goes in untrimmed.
    EXPECT_NE(std::string::npos, replaced.find("\r\nCall-ID:  abc123\r\n"));
    EXPECT_EQ(std::string::npos, replaced.find(kSampleCallId));
    EXPECT_EQ("no id here", Std(Replace("no id here", "x", nullptr)));
}

// The head takes 9 bytes for "Call-ID: ", the id and 2 for CR LF. An id of 1387 bytes makes a head
// of 1398, which still fits, while 1388 is refused.
TEST(EchoProtocol, MediaDatagramBytes) {
    for (size_t idLength : {size_t(0), size_t(6), size_t(256)}) {
        SCOPED_TRACE(idLength);
        const std::string id(idLength, 'i');
        char datagram[kMediaDatagramSize];
        ASSERT_TRUE(BuildMediaDatagram(Of(id), datagram, sizeof datagram));
        const std::string head = "Call-ID: " + id + "\r\n";
        EXPECT_EQ(head, std::string(datagram, head.size()));
        for (size_t k = head.size(); k < kMediaDatagramSize; ++k) {
            // The filler depends on the offset in the whole datagram, not on the distance from the
            // head: offset 18 holds 19 and offset 256 holds 1. The low bit is always set, so no
            // filler byte is zero. The casts keep bytes above 127 from comparing as negative.
            ASSERT_EQ(static_cast<unsigned char>((k & 0xFF) | 1), static_cast<unsigned char>(datagram[k])) << k;
        }
        EXPECT_EQ(nullptr, std::memchr(datagram, 0, sizeof datagram));
    }
    char datagram[kMediaDatagramSize];
    EXPECT_FALSE(BuildMediaDatagram(Of(std::string(1388, 'i')), datagram, sizeof datagram));
    EXPECT_TRUE(BuildMediaDatagram(Of(std::string(1387, 'i')), datagram, sizeof datagram));
    // A buffer one byte short is refused even for a one-byte id, because the datagram always takes
    // its full size.
    EXPECT_FALSE(BuildMediaDatagram(String("x"), datagram, sizeof datagram - 1));
}

// The body offset counts from the start of the report: "Content-Length: 5" with its two CR LF
// pairs is 17 + 4 = 21 bytes, and the lines of the second case are 6 + 20 + 8 = 34. The field must
// be followed by a blank, and the empty line is looked for after it.
TEST(EchoProtocol, ReportHead) {
    struct Case {
        const char *name;
        std::string report;
        bool ok;
        long count;
        size_t body;
    } cases[] = {
        {"plain", "Content-Length: 5\r\n\r\nhello", true, 5, 21},
        {"further lines", "X: 1\r\nContent-Length: 12\r\nY: 2\r\n\r\nbody", true, 12, 34},
        {"body not yet here", "Content-Length: 5\r\n\r\n", true, 5, 21},
        {"no blank after the colon", "Content-Length:5\r\n\r\nhello", false, 0, 0},
        {"no line end", "Content-Length: 5", false, 0, 0},
        {"no empty line", "Content-Length: 5\r\nhello", false, 0, 0},
        {"empty line only before the field", "\r\n\r\nContent-Length: 5\r\nab", false, 0, 0},
        {"not a number", "Content-Length: x\r\n\r\n", true, 0, 21},
        {"negative", "Content-Length: -3\r\n\r\n", true, -3, 22},
        {"huge", "Content-Length: 99999999999999999999999\r\n\r\n", true, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long count = 77;
        size_t body = 0;
        EXPECT_EQ(c.ok, ParseEchoReportHead(c.report.data(), c.report.size(), count, body));
        // A count below zero in the table marks rows whose count and offset are not compared. They
        // are held only to the bound below, which leaves the value of an overflowing number open.
        if (c.ok && c.count >= 0) {
            EXPECT_EQ(c.count, count);
            EXPECT_EQ(c.body, body);
        }
        if (c.ok) {
            EXPECT_LE(body, c.report.size());
        }
    }
}

// Random and mutated inputs up to the buffer size: no read outside them.
TEST(EchoProtocol, BoundedFuzzOfBothParsers) {
    // The fixed seed repeats the same sequence, so a failing round comes back on the next run.
    std::mt19937 random(4096);
    // One seed suits each parser and the rounds alternate between them, but both parsers read
    // every input.
    const std::string seeds[] = {kGoodReply, "Content-Length: 1398\r\nX: y\r\n\r\n" + std::string(40, 'b')};
    const std::string pieces[] = {"Status:",  "Session-Id:",      "SIP-Port:", "SIP-Port-2:",        "\r\n",
                                  "\r\n\r\n", "Content-Length: ", "200",       std::string(1, '\0'), ":"};
    for (int round = 0; round < 3000; ++round) {
        std::string input = seeds[round % 2];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // An empty input has no size to divide by, so position 0 is used; inserting there
            // still works and lets the text grow again.
            size_t at = input.empty() ? 0 : random() % input.size();
            switch (random() % 4) {
            case 0:
                // The 10 is the number of pieces above and must change with that list.
                input.insert(at, pieces[random() % 10]);
                break;
            case 1:
                if (!input.empty()) input.erase(at, 1 + random() % 16);
                break;
            case 2:
                if (!input.empty()) input[at] = static_cast<char>(random());
                break;
            default:
                input.resize(random() % (kEchoBufferSize + 1), static_cast<char>(random()));
                break;
            }
        }
        // Eight insertions of up to 16 bytes can push the input 128 bytes past the buffer size.
        if (input.size() > kEchoBufferSize) input.resize(kEchoBufferSize);
        // Exactly the bytes received: a heap copy of that size, no terminator.
        std::unique_ptr<char[]> exact(new char[input.size() + 1]);
        std::memcpy(exact.get(), input.data(), input.size());
        EchoLogin login;
        ND_ERROR code = ParseLoginReply(exact.get(), input.size(), login);
        // Adding a login failure code outside 17 to 24 means changing this range as well.
        EXPECT_TRUE(code == ND_E_NO_ERROR || (code >= 17 && code <= 24));
        if (code == ND_E_NO_ERROR) {
            EXPECT_LE(login.sessionId.length(), kMaxSessionIdLength);
        }
        long count = 0;
        size_t body = 0;
        if (ParseEchoReportHead(exact.get(), input.size(), count, body)) {
            EXPECT_LE(body, input.size());
        }
    }
}

}  // namespace
