#include "zored.stun/StunMessage.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace {

uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint8_t *Put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}
uint8_t *Put32(uint8_t *p, uint32_t v) {
    p = Put16(p, static_cast<uint16_t>(v >> 16));
    return Put16(p, static_cast<uint16_t>(v));
}

}  // namespace

bool StunRandomBytes(void *buf, size_t len) {
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool STUN_TRANSACTION_ID::operator==(const STUN_TRANSACTION_ID &other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

CSTUNMessage::CSTUNMessage(unsigned short type) {
    Reset();
    m_header.type = type;
}

void CSTUNMessage::ClearSlots() {
    m_mapped = {};
    m_response = {};
    m_change = {};
    m_source = {};
    m_changed = {};
    m_reflected = {};
    m_xorMapped = {};
    m_other = {};
    m_origin = {};
}

void CSTUNMessage::Reset() {
    m_header.type = 0;
    m_header.length = 0;
    if (!StunRandomBytes(m_header.id.bytes, sizeof m_header.id.bytes)) {
        // getrandom cannot fail on a kernel that has it once the pool is up;
        // a zero ID still works, it only matches more easily.
        std::memset(m_header.id.bytes, 0, sizeof m_header.id.bytes);
    }
    ClearSlots();
}

void CSTUNMessage::SetChangeRequestAttribute(bool changeIp, bool changePort) {
    m_change.type = STUN_ATTR_CHANGE_REQUEST;
    m_change.length = 4;
    m_change.flags = (changeIp ? 4u : 0u) | (changePort ? 2u : 0u);
    RecalcLengthInHeader();
}

void CSTUNMessage::SetResponseAddressAttribute(unsigned int address, unsigned short port) {
    m_response.type = STUN_ATTR_RESPONSE_ADDRESS;
    m_response.length = 8;
    m_response.reserved = 0;
    m_response.family = 1;
    m_response.port = port;
    m_response.address = address;
    RecalcLengthInHeader();
}

void CSTUNMessage::RecalcLengthInHeader() {
    m_header.length =
        static_cast<uint16_t>((HasChangeRequestAttribute() ? 8 : 0) + (HasResponseAddressAttribute() ? 12 : 0));
}

void CSTUNMessage::SetMagicCookie() { Put32(m_header.id.bytes, STUN_MAGIC_COOKIE); }

bool CSTUNMessage::HasMagicCookie() const { return Get32(m_header.id.bytes) == STUN_MAGIC_COOKIE; }

bool CSTUNMessage::CheckMandatoryResponseAttributes() const {
    return HasMappedAddressAttribute() && HasSourceAddressAttribute() && HasChangedAddressAttribute();
}

size_t CSTUNMessage::Encode(uint8_t *out, size_t cap) const {
    size_t need = STUN_HEADER_SIZE + (HasChangeRequestAttribute() ? 8 : 0) + (HasResponseAddressAttribute() ? 12 : 0);
    if (out == nullptr || cap < need) return 0;
    uint8_t *p = Put16(out, m_header.type);
    p = Put16(p, static_cast<uint16_t>(need - STUN_HEADER_SIZE));
    std::memcpy(p, m_header.id.bytes, sizeof m_header.id.bytes);
    p += sizeof m_header.id.bytes;
    if (HasChangeRequestAttribute()) {
        p = Put16(p, STUN_ATTR_CHANGE_REQUEST);
        p = Put16(p, 4);
        p = Put32(p, m_change.flags);
    }
    if (HasResponseAddressAttribute()) {
        p = Put16(p, STUN_ATTR_RESPONSE_ADDRESS);
        p = Put16(p, 8);
        *p++ = 0;
        *p++ = 1;
        p = Put16(p, m_response.port);
        p = Put32(p, m_response.address);
    }
    return need;
}

bool CSTUNMessage::Decode(const uint8_t *data, size_t size) {
    ClearSlots();
    // A bare header carries nothing we could use.
    if (data == nullptr || size <= STUN_HEADER_SIZE || size > 0xFFFF + STUN_HEADER_SIZE) return false;
    m_header.type = Get16(data);
    m_header.length = Get16(data + 2);
    std::memcpy(m_header.id.bytes, data + 4, sizeof m_header.id.bytes);
    if (m_header.length != size - STUN_HEADER_SIZE) return false;
    const uint32_t xorWord = Get32(data + 4);  // the magic cookie in RFC 5389 replies

    size_t pos = STUN_HEADER_SIZE;
    while (pos < size) {
        if (size - pos < 4) return false;
        const uint16_t type = Get16(data + pos);
        const uint16_t length = Get16(data + pos + 2);
        const uint8_t *value = data + pos + 4;
        if (length > size - pos - 4) return false;

        STUN_ADDRESS_ATTRIBUTE *slot = nullptr;
        uint16_t slotType = type;
        bool xored = false;
        switch (type) {
        case STUN_ATTR_MAPPED_ADDRESS:
            slot = &m_mapped;
            break;
        case STUN_ATTR_SOURCE_ADDRESS:
            slot = &m_source;
            break;
        case STUN_ATTR_CHANGED_ADDRESS:
            slot = &m_changed;
            break;
        case STUN_ATTR_REFLECTED_FROM:
            slot = &m_reflected;
            break;
        case STUN_ATTR_OTHER_ADDRESS:
            slot = &m_other;
            break;
        case STUN_ATTR_RESPONSE_ORIGIN:
            slot = &m_origin;
            break;
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
        case STUN_ATTR_XOR_MAPPED_ADDRESS_OLD:
            slot = &m_xorMapped;
            slotType = STUN_ATTR_XOR_MAPPED_ADDRESS;
            xored = true;
            break;
        default:
            break;  // RESPONSE-ADDRESS and CHANGE-REQUEST in a reply are skipped too
        }
        // Only an IPv4 value of full length fills a slot; IPv6 and short values are skipped.
        if (slot != nullptr && length >= 8 && value[1] == 1) {
            slot->type = slotType;
            slot->length = length;
            slot->reserved = value[0];
            slot->family = value[1];
            slot->port = Get16(value + 2);
            slot->address = Get32(value + 4);
            if (xored) {
                slot->port = static_cast<uint16_t>(slot->port ^ (xorWord >> 16));
                slot->address ^= xorWord;
            }
        }
        // Values are padded to four bytes on the wire; a walk that ends past
        // the last (unpadded) value still decodes.
        pos += 4 + ((static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3));
    }
    return true;
}

bool CSTUNMessage::SendTo(int socket, unsigned int address, unsigned short port) const {
    uint8_t buf[64];
    size_t len = Encode(buf, sizeof buf);
    if (len == 0 || socket < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ssize_t n;
    do {
        n = sendto(socket, buf, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(len);
}

bool CSTUNMessage::RecvFrom(int socket, unsigned int *address, unsigned short *port, int timeoutMs) {
    Reset();
    if (socket < 0) return false;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd pfd{socket, POLLIN | POLLPRI, 0};
        int r = poll(&pfd, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        break;
    }
    uint8_t buf[STUN_MAX_DATAGRAM];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    do {
        n = recvfrom(socket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    if (address != nullptr) *address = ntohl(from.sin_addr.s_addr);
    if (port != nullptr) *port = ntohs(from.sin_port);
    // A datagram longer than the buffer arrives cut and fails the length check.
    return Decode(buf, static_cast<size_t>(n));
}
