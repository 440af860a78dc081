#include "halyn.client/EchoProtocol.h"

#include <cstring>

using HalynSystem::String;

namespace HalynClient {

const char kEchoLoginRequest[] = "Method: Login\r\nSIP-Mode: Echo\r\n";
static_assert(sizeof kEchoLoginRequest - 1 == kEchoLoginRequestLength, "the login is 31 bytes");

// Sample values only: the echo server treats the samples as opaque bytes.
const char kSampleCallId[] = "5f3c9a1e7b2d4c608e1f2a3b4c5d6e7f";

const char kSipSampleRegister[] =
    "REGISTER sip:example.net SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:diag@example.net>;tag=8a6c4e2f0b1d3c5e7f9a0b2c4d6e8f01;epid=3f9c1a7e5b\r\n"
    "To: <sip:diag@example.net>\r\n"
    "Call-ID: 5f3c9a1e7b2d4c608e1f2a3b4c5d6e7f\r\n"
    "CSeq: 1 REGISTER\r\n"
    "Contact: <sip:192.168.1.10:5060>;methods=\"INVITE, MESSAGE, INFO, SUBSCRIBE, OPTIONS, BYE, CANCEL, NOTIFY, ACK, "
    "REFER, BENOTIFY\"\r\n"
    "User-Agent: SampleClient/1.0\r\n"
    "Supported: ms-forking\r\n"
    "Event: registration\r\n"
    "Allow-Events: presence\r\n"
    "Content-Length: 0\r\n";

const char kSipSampleRegisterOk[] =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060\r\n"
    "From: <sip:diag@example.net>;tag=8a6c4e2f0b1d3c5e7f9a0b2c4d6e8f01;epid=3f9c1a7e5b\r\n"
    "To: <sip:diag@example.net>;tag=4d2e6f8a\r\n"
    "Call-ID: 5f3c9a1e7b2d4c608e1f2a3b4c5d6e7f\r\n"
    "CSeq: 2 REGISTER\r\n"
    "Date: Tue, 29 Aug 2006 13:50:02 GMT\r\n"
    "Contact: <sip:192.168.1.10:5060>;q=0.1;expires=1200\r\n"
    "Content-Length: 0\r\n";

const char kSipSampleInvite[] =
    "INVITE sip:confctl-64@example.net SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Diagnostic User\" <sip:diag@example.net>;tag=1b3d5f7a9c0e2f4a6b8d0c2e4f6a8b9d;epid=3f9c1a7e5b\r\n"
    "To: <sip:confctl-64@example.net>\r\n"
    "Call-ID: 5f3c9a1e7b2d4c608e1f2a3b4c5d6e7f\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:192.168.1.10:5060>\r\n"
    "User-Agent: SampleClient/1.0\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 537\r\n"
    "\r\n"
    "v=0\r\n"
    "o=- 0 0 IN IP4 192.168.1.10\r\n"
    "s=session\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "b=CT:1000\r\n"
    "t=0 0\r\n"
    "m=audio 21084 RTP/AVP 97 111 112 6 0 8 4 5 3 101\r\n"
    "k=base64:c2FtcGxlIG1lZGlhIGtleSB2YWx1ZTogMzIgYnl0ZXM\r\n"
    "a=rtcp:15367\r\n"
    "a=rtpmap:97 red/8000\r\n"
    "a=rtpmap:111 SIREN/16000\r\n"
    "a=fmtp:111 bitrate=16000\r\n"
    "a=rtpmap:112 G7221/16000\r\n"
    "a=fmtp:112 bitrate=24000\r\n"
    "a=rtpmap:6 DVI4/16000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:4 G723/8000\r\n"
    "a=rtpmap:5 DVI4/8000\r\n"
    "a=rtpmap:3 GSM/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-16\r\n"
    "a=encryption:optional\r\n";

const char kSipSampleInviteOk[] =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060\r\n"
    "Call-ID: 5f3c9a1e7b2d4c608e1f2a3b4c5d6e7f\r\n"
    "CSeq: 1 INVITE\r\n"
    "From: \"Diagnostic User\" <sip:diag@example.net>;tag=1b3d5f7a9c0e2f4a6b8d0c2e4f6a8b9d;epid=3f9c1a7e5b\r\n"
    "To: <sip:confctl-64@example.net>;tag=6021938475610293847\r\n"
    "Contact: sip:203.0.113.20:5060\r\n"
    "Record-Route: <sip:203.0.113.21:5060;ftag=1b3d5f7a9c0e2f4a6b8d0c2e4f6a8b9d;lr=on> \r\n"
    "User-Agent: SampleServer/1.0\r\n"
    "Allow: ACK,BYE,CANCEL,INFO,REFER,MESSAGE,INVITE,NOTIFY\r\n"
    "Content-Length: 199\r\n"
    "Content-type: application/sdp\r\n"
    "\r\n"
    "v=0\r\n"
    "o=mediaserver 4183 4184 IN IP4 203.0.113.20\r\n"
    "s=phone-call\r\n"
    "c=IN IP4 203.0.113.20\r\n"
    "t=0 0\r\n"
    "m=audio 12000 RTP/AVP 0 101\r\n"
    "a=rtpmap:0 PCMU/8000/1\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n";

namespace {

const char *Find(const char *data, size_t length, const char *pattern, size_t from = 0) {
    if (from > length) return nullptr;
    return static_cast<const char *>(memmem(data + from, length - from, pattern, std::strlen(pattern)));
}

// atol over a bounded text: blanks, a sign, digits up to the first other
// byte. Wraps instead of overflowing; the callers keep the low bits.
long ReadDecimal(const char *text, size_t length) {
    size_t at = 0;
    while (at < length && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    unsigned long value = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
    return static_cast<long>(negative ? 0 - value : value);
}

}  // namespace

bool GetValue(const String &text, const char *name, String &value) {
    String key(name);
    key += ':';
    const char *found = Find(text.data(), text.length(), key.c_str());
    if (found == nullptr) return false;
    const char *start = found + key.length();
    const char *end = Find(text.data(), text.length(), "\r\n", static_cast<size_t>(start - text.data()));
    if (end == nullptr) end = text.data() + text.length();
    value = String(start, static_cast<size_t>(end - start));
    return true;
}

bool GetValue(const String &text, const char *name, unsigned short &value) {
    String digits;
    if (!GetValue(text, name, digits)) return false;
    value = static_cast<unsigned short>(ReadDecimal(digits.data(), digits.length()) & 0xFFFF);
    return true;
}

String Replace(const char *text, const char *replacement, const char *) {
    String copy(text);
    size_t at = copy.find(kSampleCallId);
    if (at != String::npos) copy.replace(at, std::strlen(kSampleCallId), replacement);
    return copy;
}

ND_ERROR ParseLoginReply(const char *reply, size_t length, EchoLogin &login) {
    const String text(reply, length);
    unsigned short status = 0;
    if (!GetValue(text, "Status", status)) return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS;
    if (status != 200) return ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS;
    // An id the media datagram cannot hold, or one that would end early as
    // text, is no id.
    if (!GetValue(text, "Session-Id", login.sessionId) || login.sessionId.length() > kMaxSessionIdLength ||
        std::memchr(login.sessionId.data(), 0, login.sessionId.length()) != nullptr)
        return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID;
    if (!GetValue(text, "SIP-Port", login.sipPort) || !GetValue(text, "SIP-Port-2", login.sipPort2))
        return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT;
    if (!GetValue(text, "Audio-RTP-Port", login.audioRtpPort)) return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTP;
    if (!GetValue(text, "Audio-RTCP-Port", login.audioRtcpPort))
        return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTCP;
    unsigned short video = 0;
    if (!GetValue(text, "Video-RTP-Port", video)) return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTP;
    if (!GetValue(text, "Video-RTCP-Port", video)) return ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTCP;
    return ND_E_NO_ERROR;
}

bool BuildMediaDatagram(const String &sessionId, char *out, size_t capacity) {
    static const char kHead[] = "Call-ID: ";
    const size_t head = sizeof kHead - 1;
    if (out == nullptr || capacity < kMediaDatagramSize || head + sessionId.length() + 2 > kMediaDatagramSize)
        return false;
    std::memcpy(out, kHead, head);
    std::memcpy(out + head, sessionId.data(), sessionId.length());
    size_t at = head + sessionId.length();
    out[at++] = '\r';
    out[at++] = '\n';
    for (; at < kMediaDatagramSize; ++at) out[at] = static_cast<char>((at & 0xFF) | 1);
    return true;
}

bool ParseEchoReportHead(const char *report, size_t length, long &count, size_t &bodyOffset) {
    static const char kField[] = "Content-Length: ";
    const char *field = Find(report, length, kField);
    if (field == nullptr) return false;
    const size_t digits = static_cast<size_t>(field - report) + sizeof kField - 1;
    const char *lineEnd = Find(report, length, "\r\n", digits);
    const char *blank = Find(report, length, "\r\n\r\n", digits);
    if (lineEnd == nullptr || blank == nullptr) return false;
    count = ReadDecimal(report + digits, static_cast<size_t>(lineEnd - report) - digits);
    bodyOffset = static_cast<size_t>(blank - report) + 4;
    return true;
}

}  // namespace HalynClient
