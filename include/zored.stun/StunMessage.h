// One STUN message (RFC 3489 classic and RFC 5389 headers): the header and one
// slot per attribute this system reads. Plain value type with no locks; each
// caller keeps its own. Addresses and ports in the slots are in host order;
// only the wire bytes are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

struct STUN_TRANSACTION_ID {
    uint8_t bytes[16];
    bool operator==(const STUN_TRANSACTION_ID &other) const;
    bool operator!=(const STUN_TRANSACTION_ID &other) const { return !(*this == other); }
};

struct STUN_HEADER {
    uint16_t type;
    uint16_t length;  // attribute bytes after the 20-byte header
    STUN_TRANSACTION_ID id;
};

struct STUN_ADDRESS_ATTRIBUTE {
    uint16_t type;  // the slot's own code when present, else 0
    uint16_t length;
    uint8_t reserved;
    uint8_t family;  // 1: IPv4 (the only family a slot holds)
    uint16_t port;
    uint32_t address;
};

struct STUN_CHANGE_REQUEST_ATTRIBUTE {
    uint16_t type;
    uint16_t length;
    uint32_t flags;  // 4 change IP, 2 change port
};

enum : uint16_t {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_RESPONSE_ADDRESS = 0x0002,
    STUN_ATTR_CHANGE_REQUEST = 0x0003,
    STUN_ATTR_SOURCE_ADDRESS = 0x0004,
    STUN_ATTR_CHANGED_ADDRESS = 0x0005,
    STUN_ATTR_REFLECTED_FROM = 0x000B,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_XOR_MAPPED_ADDRESS_OLD = 0x8020,  // pre-5389 servers; kept in the 0x0020 slot
    STUN_ATTR_RESPONSE_ORIGIN = 0x802B,
    STUN_ATTR_OTHER_ADDRESS = 0x802C,
};

constexpr uint32_t STUN_MAGIC_COOKIE = 0x2112A442;
constexpr size_t STUN_HEADER_SIZE = 20;
// Largest datagram RecvFrom reads; a longer one fails the length check.
constexpr size_t STUN_MAX_DATAGRAM = 1024;

class CSTUNMessage {
public:
    explicit CSTUNMessage(unsigned short type);

    // Type and length 0, a new random transaction ID, every slot absent.
    void Reset();

    void SetChangeRequestAttribute(bool changeIp, bool changePort);
    void SetResponseAddressAttribute(unsigned int address, unsigned short port);
    void RecalcLengthInHeader();
    // RFC 5389 form: the first four ID bytes become the magic cookie.
    void SetMagicCookie();
    void SetTransactionId(const STUN_TRANSACTION_ID &id) { m_header.id = id; }

    // The request's wire form: header, CHANGE-REQUEST when present, then
    // RESPONSE-ADDRESS when present. Bytes written, or 0 when cap is short.
    size_t Encode(uint8_t *out, size_t cap) const;
    // Decodes a received datagram (false for anything malformed); every read
    // is bounded by size. Slots of a failed decode are unspecified.
    bool Decode(const uint8_t *data, size_t size);

    // Whole message to address:port; true when every byte went.
    bool SendTo(int socket, unsigned int address, unsigned short port) const;
    // Waits up to timeoutMs (-1: no limit) for one datagram and decodes it;
    // the sender is written only when a datagram arrived.
    bool RecvFrom(int socket, unsigned int *address, unsigned short *port, int timeoutMs);

    const STUN_HEADER &GetSTUNHeader() const { return m_header; }
    bool HasMagicCookie() const;

    const STUN_ADDRESS_ATTRIBUTE &GetMappedAddressAttribute() const { return m_mapped; }
    const STUN_ADDRESS_ATTRIBUTE &GetResponseAddressAttribute() const { return m_response; }
    const STUN_CHANGE_REQUEST_ATTRIBUTE &GetChangeRequestAttribute() const { return m_change; }
    const STUN_ADDRESS_ATTRIBUTE &GetSourceAddressAttribute() const { return m_source; }
    const STUN_ADDRESS_ATTRIBUTE &GetChangedAddressAttribute() const { return m_changed; }
    const STUN_ADDRESS_ATTRIBUTE &GetReflectedFromAttribute() const { return m_reflected; }
    // XOR-MAPPED-ADDRESS with the XOR already undone.
    const STUN_ADDRESS_ATTRIBUTE &GetXorMappedAddressAttribute() const { return m_xorMapped; }
    const STUN_ADDRESS_ATTRIBUTE &GetOtherAddressAttribute() const { return m_other; }
    const STUN_ADDRESS_ATTRIBUTE &GetResponseOriginAttribute() const { return m_origin; }

    bool HasMappedAddressAttribute() const { return m_mapped.type == STUN_ATTR_MAPPED_ADDRESS; }
    bool HasResponseAddressAttribute() const { return m_response.type == STUN_ATTR_RESPONSE_ADDRESS; }
    bool HasChangeRequestAttribute() const { return m_change.type == STUN_ATTR_CHANGE_REQUEST; }
    bool HasSourceAddressAttribute() const { return m_source.type == STUN_ATTR_SOURCE_ADDRESS; }
    bool HasChangedAddressAttribute() const { return m_changed.type == STUN_ATTR_CHANGED_ADDRESS; }
    bool HasReflectedFromAttribute() const { return m_reflected.type == STUN_ATTR_REFLECTED_FROM; }
    bool HasXorMappedAddressAttribute() const { return m_xorMapped.type == STUN_ATTR_XOR_MAPPED_ADDRESS; }
    bool HasOtherAddressAttribute() const { return m_other.type == STUN_ATTR_OTHER_ADDRESS; }
    bool HasResponseOriginAttribute() const { return m_origin.type == STUN_ATTR_RESPONSE_ORIGIN; }

    // Mapped, source and changed addresses all present (classic reply).
    bool CheckMandatoryResponseAttributes() const;

private:
    void ClearSlots();

    STUN_HEADER m_header;
    STUN_ADDRESS_ATTRIBUTE m_mapped;
    STUN_ADDRESS_ATTRIBUTE m_response;
    STUN_CHANGE_REQUEST_ATTRIBUTE m_change;
    STUN_ADDRESS_ATTRIBUTE m_source;
    STUN_ADDRESS_ATTRIBUTE m_changed;
    STUN_ADDRESS_ATTRIBUTE m_reflected;
    STUN_ADDRESS_ATTRIBUTE m_xorMapped;
    STUN_ADDRESS_ATTRIBUTE m_other;
    STUN_ADDRESS_ATTRIBUTE m_origin;
};

// Fills buf with random bytes from the kernel (getrandom, retried on EINTR
// and short reads); false when the kernel gives none.
bool StunRandomBytes(void *buf, size_t len);
