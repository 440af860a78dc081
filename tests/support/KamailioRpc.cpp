/*
 * Sends one RPC to Kamailio over its Unix control socket and reports whether it was accepted.
 * KamailioCall packs the method and arguments as string records, puts a header with a random
 * cookie in front, and writes the packet through SendAll. ReadAll then fetches the reply in three
 * steps, because each part gives the size of the next. SendAll and ReadAll wait in Wait against
 * one shared deadline. A fault reply is turned into readable text by FaultText.
 */
#include "support/KamailioRpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

namespace HalynTest {
namespace {

// BINRPC (kamailio's src/modules/ctl/binrpc.h): a header of magic and
// version, then type, the sizes of the length and cookie fields, the body
// length and the cookie, all big-endian; the body is a list of records,
// each a byte of (long-size flag, size, type) and the value.
const uint8_t kMagicVersion = 0xA1;
const int kTypeRequest = 0, kTypeReply = 1, kTypeFault = 3;
const int kRecordInt = 0, kRecordString = 1;
const size_t kMostReplyBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

// Big-endian in the fewest bytes (at least one).
std::string Number(uint32_t n) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>(n & 0xff));
        n >>= 8;
    } while (n != 0);
    return out;
}

// A size under 8 fits the head byte's three size bits; a larger one sets the top bit, and those
// bits then count the length bytes that follow. "ping" has size 5 and gets head 0x51; a
// 12-character name has size 13 and gets 0x91 0x0D.
void AddString(std::string &body, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size() + 1);  // with its NUL
    if (size < 8) {
        body += static_cast<char>(size << 4 | kRecordString);
    } else {
        const std::string length = Number(size);
        body += static_cast<char>(0x80 | length.size() << 4 | kRecordString);
        body += length;
    }
    body += text;
    body += '\0';
}

bool Wait(int fd, short events, Clock::time_point until) {
    for (;;) {
        // Recomputed on each pass, so a poll interrupted by a signal doesn't extend the deadline.
        // The cast truncates, so less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool SendAll(int fd, const std::string &data, Clock::time_point until) {
    size_t sent = 0;
    while (sent < data.size()) {
        if (!Wait(fd, POLLOUT, until)) return false;
        // Without MSG_NOSIGNAL, a peer that has closed the socket would raise SIGPIPE and by
        // default end the test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t *out, size_t size, Clock::time_point until) {
    size_t got = 0;
    while (got < size) {
        if (!Wait(fd, POLLIN, until)) return false;
        const ssize_t n = recv(fd, out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed before all the bytes came, which is a failure here, unlike a
        // size of 0, which succeeds without reading.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t BigEndian(const uint8_t *bytes, size_t size) {
    uint32_t n = 0;
    for (size_t i = 0; i < size; ++i) n = n << 8 | bytes[i];
    return n;
}

// A fault's body: its code (an int record) and its text (a string record).
std::string FaultText(const std::vector<uint8_t> &body) {
    std::string text;
    size_t at = 0;
    while (at < body.size()) {
        const uint8_t head = body[at++];
        size_t size = (head >> 4) & 7;
        if (head & 0x80) {
            // A truncated record ends the loop, and the text gathered so far is still returned.
            if (size == 0 || at + size > body.size()) break;
            const size_t bytes = size;
            size = BigEndian(&body[at], bytes);
            at += bytes;
        }
        if (at + size > body.size()) break;
        const int type = head & 0x0f;
        if (type == kRecordInt) {
            text += std::to_string(static_cast<int32_t>(BigEndian(&body[at], size > 4 ? 4 : size)));
        } else if (type == kRecordString && size > 0) {
            // The size includes the closing NUL, hence size - 1. Code 500 followed by "Internal"
            // gives "500 Internal".
            text += (text.empty() ? "" : " ") + std::string(reinterpret_cast<const char *>(&body[at]), size - 1);
        }
        at += size;
    }
    return text.empty() ? "a fault" : text;
}

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Returns true only for a normal reply, whose body is read but not handed back. On failure the
// reason goes to error, which may be null; on success error is left untouched.
bool KamailioCall(const std::string &ctl, const std::string &method, const std::vector<std::string> &args,
                  int timeoutMs, std::string *error) {
    const std::string path = ctl.compare(0, 5, "unix:") == 0 ? ctl.substr(5) : ctl;
    sockaddr_un address{};
    // The path must be shorter than sun_path, so that the zeroed address keeps a closing NUL after
    // the copy.
    if (path.empty() || path.size() >= sizeof address.sun_path) return Fail(error, "bad control socket " + ctl);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    std::string body;
    AddString(body, method);
    for (const std::string &a : args) AddString(body, a);
    const uint32_t cookie = std::random_device()();
    const std::string length = Number(static_cast<uint32_t>(body.size()));
    std::string packet;
    packet += static_cast<char>(kMagicVersion);
    // Both sizes are stored less one, so the final 3 means a four-byte cookie. A 300-byte body
    // needs two length bytes (01 2C), which makes this byte 0x07.
    packet += static_cast<char>(kTypeRequest << 4 | (length.size() - 1) << 2 | 3);
    packet += length;
    for (int shift = 24; shift >= 0; shift -= 8) packet += static_cast<char>(cookie >> shift & 0xff);
    packet += body;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Two fixed bytes, then at most four of length and four of cookie, the most that the two-bit
    // size fields can announce.
    uint8_t head[2 + 4 + 4];
    std::string why;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        why = "cannot connect to " + path + ": " + std::strerror(errno);
    } else if (!SendAll(fd, packet, until)) {
        why = "cannot send to " + path;
    } else if (!ReadAll(fd, head, 2, until) || head[0] != kMagicVersion) {
        why = "no reply from " + path;
    } else {
        const size_t lengthSize = ((head[1] >> 2) & 3) + 1, cookieSize = (head[1] & 3) + 1;
        const int type = head[1] >> 4;
        std::vector<uint8_t> reply;
        if (!ReadAll(fd, head + 2, lengthSize + cookieSize, until)) {
            why = "short reply from " + path;
        } else if (BigEndian(head + 2 + lengthSize, cookieSize) != cookie) {
            why = "a reply to another call";
        } else {
            const uint32_t size = BigEndian(head + 2, lengthSize);
            reply.resize(size);
            if (size > kMostReplyBytes || !ReadAll(fd, reply.data(), size, until))
                why = "short reply from " + path;
            else if (type == kTypeFault)
                why = method + ": " + FaultText(reply);
            else if (type != kTypeReply)
                why = "not a reply";
        }
    }
    // The branches above only set why, so each outcome after the socket opens closes it here.
    close(fd);
    return why.empty() ? true : Fail(error, why);
}

}  // namespace HalynTest
