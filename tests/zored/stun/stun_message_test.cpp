// ctest-labels: asan
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "zored.stun/StunMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// RFC 5769 section 2.1: request with SOFTWARE, PRIORITY, ICE-CONTROLLED,
// USERNAME, MESSAGE-INTEGRITY, FINGERPRINT.
const Bytes kRfcRequest = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
    0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f,
    0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
    0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf};

// Section 2.2: IPv4 response, SOFTWARE of length 11 (padded), XOR-MAPPED-ADDRESS.
const Bytes kRfcResponse4 = {0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34,
                             0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74,
                             0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01,
                             0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99,
                             0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b,
                             0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};

// Section 2.3: the same with an IPv6 XOR-MAPPED-ADDRESS (length 20).
const Bytes kRfcResponse6 = {
    0x01, 0x01, 0x00, 0x48, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf,
    0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20,
    0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe,
    0xd2, 0xb9, 0xd9, 0x00, 0x08, 0x00, 0x14, 0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1, 0x17, 0x84, 0xc9, 0x7c,
    0x82, 0x92, 0xc2, 0x75, 0xbf, 0xe3, 0xed, 0x41, 0x80, 0x28, 0x00, 0x04, 0xc8, 0xfb, 0x0b, 0x4c};

// Section 2.4: request with long-term credentials (USERNAME 18, NONCE, REALM 11).
const Bytes kRfcRequestLongTerm = {
    0x00, 0x01, 0x00, 0x60, 0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72, 0xc0, 0x29,
    0xda, 0x41, 0x2e, 0x00, 0x06, 0x00, 0x12, 0xe3, 0x83, 0x9e, 0xe3, 0x83, 0x88, 0xe3, 0x83, 0xaa, 0xe3,
    0x83, 0x83, 0xe3, 0x82, 0xaf, 0xe3, 0x82, 0xb9, 0x00, 0x00, 0x00, 0x15, 0x00, 0x1c, 0x66, 0x2f, 0x2f,
    0x34, 0x39, 0x39, 0x6b, 0x39, 0x35, 0x34, 0x64, 0x36, 0x4f, 0x4c, 0x33, 0x34, 0x6f, 0x4c, 0x39, 0x46,
    0x53, 0x54, 0x76, 0x79, 0x36, 0x34, 0x73, 0x41, 0x00, 0x14, 0x00, 0x0b, 0x65, 0x78, 0x61, 0x6d, 0x70,
    0x6c, 0x65, 0x2e, 0x6f, 0x72, 0x67, 0x00, 0x00, 0x08, 0x00, 0x14, 0xf6, 0x70, 0x24, 0x65, 0x6d, 0xd6,
    0x4a, 0x3e, 0x02, 0xb8, 0xe0, 0x71, 0x2e, 0x85, 0xc9, 0xa2, 0x8c, 0xa8, 0x96, 0x66};

const uint8_t kRfcId[16] = {0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01,
                            0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
const uint8_t kRfcIdLongTerm[16] = {0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33,
                                    0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda, 0x41, 0x2e};

uint32_t Ip(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// A classic reply: header with a fixed ID, then the given attributes; the
// length field is set from them unless told otherwise.
Bytes Reply(const Bytes &attributes, int lengthOverride = -1, uint16_t type = 0x0101) {
    Bytes b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 0};
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
    b.insert(b.end(), attributes.begin(), attributes.end());
    size_t len = lengthOverride >= 0 ? static_cast<size_t>(lengthOverride) : attributes.size();
    b[2] = static_cast<uint8_t>(len >> 8);
    b[3] = static_cast<uint8_t>(len);
    return b;
}

Bytes Address(uint16_t type, uint32_t ip, uint16_t port) {
    return {static_cast<uint8_t>(type >> 8),
            static_cast<uint8_t>(type),
            0,
            8,
            0,
            1,
            static_cast<uint8_t>(port >> 8),
            static_cast<uint8_t>(port),
            static_cast<uint8_t>(ip >> 24),
            static_cast<uint8_t>(ip >> 16),
            static_cast<uint8_t>(ip >> 8),
            static_cast<uint8_t>(ip)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kMapped = Address(0x0001, 0x0A000001, 5000);
const Bytes kSource = Address(0x0004, 0x7F000001, 3478);
const Bytes kChanged = Address(0x0005, 0x7F000002, 3479);

TEST(StunMessage, RfcVectorsDecode) {
    struct Case {
        const char *name;
        const Bytes *data;
        const uint8_t *id;
        bool xorMapped;
    } cases[] = {
        {"2.1 request", &kRfcRequest, kRfcId, false},
        {"2.2 IPv4 response", &kRfcResponse4, kRfcId, true},
        {"2.3 IPv6 response", &kRfcResponse6, kRfcId, false},
        {"2.4 long-term request", &kRfcRequestLongTerm, kRfcIdLongTerm, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSTUNMessage m(0);
        ASSERT_TRUE(m.Decode(c.data->data(), c.data->size()));
        EXPECT_EQ(0, std::memcmp(m.GetSTUNHeader().id.bytes, c.id, 16));
        EXPECT_TRUE(m.HasMagicCookie());
        EXPECT_EQ(c.xorMapped, m.HasXorMappedAddressAttribute());
        // None of them carries a classic address; no slot may be filled.
        EXPECT_FALSE(m.HasMappedAddressAttribute());
        EXPECT_FALSE(m.HasSourceAddressAttribute());
        EXPECT_FALSE(m.HasChangedAddressAttribute());
        EXPECT_FALSE(m.HasReflectedFromAttribute());
        EXPECT_FALSE(m.HasOtherAddressAttribute());
        EXPECT_FALSE(m.HasResponseOriginAttribute());
        if (c.xorMapped) {
            EXPECT_EQ(Ip("192.0.2.1"), m.GetXorMappedAddressAttribute().address);
            EXPECT_EQ(32853, m.GetXorMappedAddressAttribute().port);
        }
    }
}

TEST(StunMessage, EdgeReplies) {
    const Bytes unknown = {0x80, 0x99, 0x00, 0x03, 'a', 'b', 'c', 0};
    const Bytes shortAddress = {0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x13, 0x88};
    // A MAPPED-ADDRESS of length 20 (IPv6 shape), then a CHANGED-ADDRESS.
    Bytes longAddress = {0x00, 0x01, 0x00, 0x14, 0x00, 0x02, 0x13, 0x88};
    longAddress.resize(24, 0x11);
    const Bytes other = Address(0x802C, 0x7F000002, 3479);
    const Bytes origin = Address(0x802B, 0x7F000001, 3478);
    const Bytes responseInReply = Address(0x0002, 0x01020304, 9);
    const Bytes changeInReply = {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 6};
    struct Case {
        const char *name;
        Bytes data;
        bool decodes;
        bool mapped, source, changed, other, origin;
    } cases[] = {
        {"header only (20 bytes)", Reply({}), false, false, false, false, false, false},
        {"classic reply", Reply(Cat({kMapped, kSource, kChanged})), true, true, true, true, false, false},
        {"length above size", Reply(Cat({kMapped}), 16), false, false, false, false, false, false},
        {"length below size", Reply(Cat({kMapped, kSource}), 12), false, false, false, false, false, false},
        {"attribute overruns", Reply(Cat({kMapped, Bytes{0x00, 0x04, 0x00, 0x09, 0, 1, 0, 0, 0, 0, 0, 0}})), false,
         false, false, false, false, false},
        {"truncated attribute header", Reply(Cat({kMapped, Bytes{0x00, 0x04}})), false, false, false, false, false,
         false},
        {"address of length 4", Reply(Cat({shortAddress, kChanged})), true, false, false, true, false, false},
        {"address of length 20", Reply(Cat({longAddress, kChanged})), true, false, false, true, false, false},
        {"unknown type, padded", Reply(Cat({unknown, kMapped})), true, true, false, false, false, false},
        {"unknown type last, unpadded", Reply(Cat({kMapped, Bytes{0x80, 0x22, 0x00, 0x01, 'x'}})), true, true, false,
         false, false, false},
        {"RESPONSE-ADDRESS and CHANGE-REQUEST skipped", Reply(Cat({responseInReply, changeInReply, kMapped})), true,
         true, false, false, false, false},
        {"RFC 5780 addresses", Reply(Cat({kMapped, other, origin})), true, true, false, false, true, true},
        {"error type 0x0111 accepted", Reply(Cat({kMapped}), -1, 0x0111), true, true, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSTUNMessage m(0);
        ASSERT_EQ(c.decodes, m.Decode(c.data.data(), c.data.size()));
        if (!c.decodes) continue;
        EXPECT_EQ(c.mapped, m.HasMappedAddressAttribute());
        EXPECT_EQ(c.source, m.HasSourceAddressAttribute());
        EXPECT_EQ(c.changed, m.HasChangedAddressAttribute());
        EXPECT_EQ(c.other, m.HasOtherAddressAttribute());
        EXPECT_EQ(c.origin, m.HasResponseOriginAttribute());
        EXPECT_FALSE(m.HasResponseAddressAttribute());
        EXPECT_FALSE(m.HasChangeRequestAttribute());
        if (c.mapped) {
            EXPECT_EQ(0x0A000001u, m.GetMappedAddressAttribute().address);
            EXPECT_EQ(5000, m.GetMappedAddressAttribute().port);
        }
        if (c.changed) {
            EXPECT_EQ(0x7F000002u, m.GetChangedAddressAttribute().address);
            EXPECT_EQ(3479, m.GetChangedAddressAttribute().port);
        }
        EXPECT_EQ(c.mapped && c.source && c.changed, m.CheckMandatoryResponseAttributes());
    }
}

TEST(StunMessage, RequestLayouts) {
    struct Case {
        const char *name;
        bool change, changeIp, changePort, response;
        Bytes attributes;
    } cases[] = {
        {"no attribute", false, false, false, false, {}},
        {"change IP and port", true, true, true, false, {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 6}},
        {"change port only", true, false, true, false, {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 2}},
        {"response address",
         false,
         false,
         false,
         true,
         {0x00, 0x02, 0x00, 0x08, 0x00, 0x01, 0x1f, 0x90, 0xc0, 0x00, 0x02, 0x07}},
        {"both", true, true, true, true, {0x00, 0x03, 0x00, 0x04, 0,    0,    0,    6,    0x00, 0x02,
                                          0x00, 0x08, 0x00, 0x01, 0x1f, 0x90, 0xc0, 0x00, 0x02, 0x07}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSTUNMessage m(STUN_BINDING_REQUEST);
        if (c.response) m.SetResponseAddressAttribute(Ip("192.0.2.7"), 8080);
        if (c.change) m.SetChangeRequestAttribute(c.changeIp, c.changePort);
        EXPECT_EQ(c.attributes.size(), m.GetSTUNHeader().length);
        uint8_t out[64];
        size_t n = m.Encode(out, sizeof out);
        ASSERT_EQ(20 + c.attributes.size(), n);
        EXPECT_EQ(Bytes({0x00, 0x01, 0x00, static_cast<uint8_t>(c.attributes.size())}), Bytes(out, out + 4));
        EXPECT_EQ(0, std::memcmp(out + 4, m.GetSTUNHeader().id.bytes, 16));
        EXPECT_EQ(c.attributes, Bytes(out + 20, out + n));
        EXPECT_EQ(0u, m.Encode(out, n - 1));  // never past the buffer
    }
    // IDs come from the kernel: two resets differ.
    CSTUNMessage a(1), b(1);
    EXPECT_NE(a.GetSTUNHeader().id, b.GetSTUNHeader().id);
}

// Random damage to real and hand-built messages: no read outside the
// datagram (the sanitizer run watches), and any filled slot is IPv4.
TEST(StunMessage, BoundedFuzz) {
    const Bytes seeds[] = {kRfcRequest, kRfcResponse4, kRfcResponse6, kRfcRequestLongTerm,
                           Reply(Cat({kMapped, kSource, kChanged}))};
    std::mt19937 rng(20101);
    CSTUNMessage m(0);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes b = seeds[i % 5];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                b[rng() % b.size()] = static_cast<uint8_t>(rng());
                break;
            case 1:
                b.resize(rng() % (b.size() + 1));
                break;
            default:
                b.push_back(static_cast<uint8_t>(rng()));
                break;
            }
            if (b.empty()) b.push_back(0);
        }
        // Keep the length field honest half of the time so the walk runs.
        if ((i & 1) && b.size() >= 20) {
            b[2] = static_cast<uint8_t>((b.size() - 20) >> 8);
            b[3] = static_cast<uint8_t>(b.size() - 20);
        }
        Bytes exact(b);  // the datagram alone in its own allocation
        if (m.Decode(exact.data(), exact.size())) {
            ++decoded;
            if (m.HasMappedAddressAttribute()) {
                EXPECT_EQ(1, m.GetMappedAddressAttribute().family);
            }
            if (m.HasXorMappedAddressAttribute()) {
                EXPECT_GE(m.GetXorMappedAddressAttribute().length, 8);
            }
        }
    }
    EXPECT_GT(decoded, 1000);
}

TEST(StunMessage, SendAndReceiveOnLoopback) {
    int a = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int b = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    ASSERT_EQ(0, bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    socklen_t len = sizeof addr;
    getsockname(a, reinterpret_cast<sockaddr *>(&addr), &len);
    uint16_t portA = ntohs(addr.sin_port);
    getsockname(b, reinterpret_cast<sockaddr *>(&addr), &len);
    uint16_t portB = ntohs(addr.sin_port);

    CSTUNMessage request(STUN_BINDING_REQUEST);
    request.SetChangeRequestAttribute(true, false);
    ASSERT_TRUE(request.SendTo(a, INADDR_LOOPBACK, portB));
    CSTUNMessage got(0);
    unsigned int from = 0;
    unsigned short fromPort = 0;
    ASSERT_TRUE(got.RecvFrom(b, &from, &fromPort, 1000));
    EXPECT_EQ(request.GetSTUNHeader().id, got.GetSTUNHeader().id);
    EXPECT_EQ(static_cast<unsigned int>(INADDR_LOOPBACK), from);
    EXPECT_EQ(portA, fromPort);

    // Nothing arrives: false after the wait, sender untouched.
    from = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(got.RecvFrom(b, &from, &fromPort, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(7u, from);
    close(a);
    close(b);
}

}  // namespace
