// The echo server's protocol as the connectivity diagnostic speaks it: the
// TCP login and the fields of its reply, the four SIP samples and the media
// datagram sent over UDP, and the reports that say over TCP what the server
// received. Pure functions over caller-owned bytes; every read is bounded
// by the length given. No state, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halyn.system/String.h"
#include "halyn/hn_api_entities.h"

namespace HalynClient {

// "Method: Login\r\nSIP-Mode: Echo\r\n": 31 bytes, no blank line.
extern const char kEchoLoginRequest[];
constexpr size_t kEchoLoginRequestLength = 31;
// Replies and reports are read into buffers of this size; more is cut.
constexpr size_t kEchoBufferSize = 4096;
constexpr size_t kMediaDatagramSize = 1398;
// A longer Session-Id counts as missing: the media datagram must hold it.
constexpr size_t kMaxSessionIdLength = 256;

// The samples, in the order they are sent: REGISTER, its 200 OK, INVITE, its
// 200 OK. Each carries kSampleCallId, which Replace swaps for the session id.
extern const char kSipSampleRegister[];
extern const char kSipSampleRegisterOk[];
extern const char kSipSampleInvite[];
extern const char kSipSampleInviteOk[];
extern const char kSampleCallId[];

// The value of the first "name:" in text, up to the next CR LF or the end,
// untrimmed. False when the name does not occur.
bool GetValue(const HalynSystem::String &text, const char *name, HalynSystem::String &value);
// The same read as atol reads it (blanks skipped, digits to the first other
// byte, 0 without digits) and cut to its low 16 bits.
bool GetValue(const HalynSystem::String &text, const char *name, unsigned short &value);

// text with its first kSampleCallId replaced by replacement (unchanged when
// it does not occur). The third argument is not consulted.
HalynSystem::String Replace(const char *text, const char *replacement, const char *);

// The fields of a login reply.
struct EchoLogin {
    HalynSystem::String sessionId;
    unsigned short sipPort = 0;
    unsigned short sipPort2 = 0;
    unsigned short audioRtpPort = 0;
    unsigned short audioRtcpPort = 0;
};
// 0 for a usable reply, else the login's error code (17-24): the fields are
// checked in the order of the codes. A Session-Id over 256 bytes or holding a
// NUL counts as missing.
ND_ERROR ParseLoginReply(const char *reply, size_t length, EchoLogin &login);

// The media datagram: "Call-ID: ", the id, CR LF, then at each later offset
// k the byte (k & 0xFF) | 1, 1398 bytes in all. False when the id does not
// leave room (never for an id ParseLoginReply accepted).
bool BuildMediaDatagram(const HalynSystem::String &sessionId, char *out, size_t capacity);

// The head of a report: "Content-Length: ", its decimal count, CR LF, any
// lines, an empty line. On true, count is the stated count and bodyOffset
// where the body starts; false when a part is missing (error 34).
bool ParseEchoReportHead(const char *report, size_t length, long &count, size_t &bodyOffset);

}  // namespace HalynClient
