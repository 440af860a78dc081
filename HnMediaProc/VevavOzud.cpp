/*
 * Packs and parses the voice payload: a two-byte header, then blocks that each start with a
 * two-byte subheader and a media header, and optionally roster records up to the end. The walker
 * checks the payload header when constructed, then Next hands out one voice block or roster record
 * per call until it returns the end item, and the stored status tells why it stopped. The writer
 * builds a payload with a single block from the same field helpers.
 */
#include "HnMediaProc/VevavOzud.h"

#include <cstring>

namespace {

// The 16-bit words are big-endian on the wire, whatever the host order.
uint16_t Get16(const uint8_t b[2]) { return uint16_t((b[0] << 8) | b[1]); }

void Put16(uint8_t b[2], uint16_t v) {
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}

// 3 and 7 are accepted although this client neither writes nor decodes them.
bool IsKnownSubType(uint32_t subType) {
    return subType == 1 || subType == 3 || subType == 5 || subType == 7 || subType == 8 || subType == 9;
}

}  // namespace

// The version fills the top 3 bits and the mode the low 13. Version 1 with mode 3 makes 0x2003.
// The setters keep the other field and cut values that are too wide.
void VevavOzudSetPayloadHeaderVersion(uint8_t header[2], uint16_t version) {
    Put16(header, uint16_t((Get16(header) & 0x1FFF) | ((version & 0x7) << 13)));
}

uint16_t VevavOzudGetPayloadHeaderVersion(const uint8_t header[2]) { return Get16(header) >> 13; }

void VevavOzudSetPayloadHeaderMode(uint8_t header[2], uint16_t mode) {
    Put16(header, uint16_t((Get16(header) & 0xE000) | (mode & 0x1FFF)));
}

uint16_t VevavOzudGetPayloadHeaderMode(const uint8_t header[2]) { return Get16(header) & 0x1FFF; }

// The length fills the top 10 bits, so it can reach 1023, and the subtype the low 6. 100 octets
// with subtype 9 make 0x1909.
void VevavOzudSetPayloadSubHeaderOctets(uint8_t subHeader[2], uint16_t octets) {
    Put16(subHeader, uint16_t((Get16(subHeader) & 0x3F) | ((octets & 0x3FF) << 6)));
}

uint16_t VevavOzudGetPayloadSubHeaderOctets(const uint8_t subHeader[2]) { return Get16(subHeader) >> 6; }

void VevavOzudSetPayloadSubHeaderSubType(uint8_t subHeader[2], uint16_t subType) {
    Put16(subHeader, uint16_t((Get16(subHeader) & 0xFFC0) | (subType & 0x3F)));
}

uint16_t VevavOzudGetPayloadSubHeaderSubType(const uint8_t subHeader[2]) { return Get16(subHeader) & 0x3F; }

uint32_t VevavOzudEncodeHeader(uint8_t *out, const VevavOzudPair &header) {
    // The setters merge into what is already there, so the bytes must be cleared first.
    out[0] = out[1] = 0;
    VevavOzudSetPayloadHeaderVersion(out, header.first);
    VevavOzudSetPayloadHeaderMode(out, header.second);
    return 2;
}

uint32_t VevavOzudEncodeSubHeader(uint8_t *out, const VevavOzudPair &subHeader) {
    out[0] = out[1] = 0;
    VevavOzudSetPayloadSubHeaderOctets(out, subHeader.first);
    VevavOzudSetPayloadSubHeaderSubType(out, subHeader.second);
    return 2;
}

uint32_t VevavOzudDecodeHeader(const uint8_t *in, uint32_t length, VevavOzudPair *out) {
    // Zero means too short, and leaves `out` untouched; otherwise the result is the number of
    // bytes consumed.
    if (length < 2) return 0;
    out->first = VevavOzudGetPayloadHeaderVersion(in);
    out->second = VevavOzudGetPayloadHeaderMode(in);
    return 2;
}

uint32_t VevavOzudDecodeSubHeader(const uint8_t *in, uint32_t length, VevavOzudPair *out) {
    if (length < 2) return 0;
    out->first = VevavOzudGetPayloadSubHeaderOctets(in);
    out->second = VevavOzudGetPayloadSubHeaderSubType(in);
    return 2;
}

// A null payload is given size 0, so it fails the header decode and the walk ends before the
// pointer is read.
VevavOzudPayloadWalker::VevavOzudPayloadWalker(const uint8_t *payload, uint32_t size)
    : m_payload(payload),
      m_size(payload ? size : 0),
      m_offset(0),
      m_inRoster(false),
      m_done(false),
      m_status(VevavOzudReadOk) {
    VevavOzudPair header;
    if (!VevavOzudDecodeHeader(m_payload, m_size, &header)) {
        Stop(VevavOzudReadMalformed);
    } else if (header.first != kVevavOzudVersion || (header.second != 1 && header.second != 3)) {
        Stop(VevavOzudReadBadHeader);
    } else {
        m_offset = kVevavOzudHeaderSize;
    }
}

// Ends the walk for good: later calls to Next skip the loop and return the end item, while the
// status stays.
VevavOzudItem VevavOzudPayloadWalker::Stop(VevavOzudReadStatus status) {
    m_done = true;
    m_status = status;
    return VevavOzudItemEnd;
}

// Fills either `block` or `record`, as the returned item says. A block may be half written when
// the end item comes back, so read it only after a block item. Skipped entries go round the loop
// and are not reported.
VevavOzudItem VevavOzudPayloadWalker::Next(VevavOzudBlock *block, VevavOzudRosterRecord *record) {
    while (!m_done) {
        // Only a walk that lands exactly on the end counts as a good read.
        if (m_offset == m_size) return Stop(VevavOzudReadOk);
        const uint8_t *at = m_payload + m_offset;
        const uint32_t remain = m_size - m_offset;

        if (m_inRoster) {
            VevavOzudRosterRecord &r = *record;
            uint32_t n = HnMediaDecodeV2RosterUpdate(at, remain, &r.head, r.uri, sizeof r.uri, &r.state, r.displayName,
                                                     sizeof r.displayName, r.aliasName, sizeof r.aliasName, r.tagName,
                                                     sizeof r.tagName, &r.availableCodecs);
            if (n == 0) return Stop(VevavOzudReadMalformed);
            m_offset += n;
            // A record without a user hash is stepped over, but its bytes still count.
            if (r.head.user_hash == 0) continue;
            return VevavOzudItemRoster;
        }

        VevavOzudPair sub;
        if (!VevavOzudDecodeSubHeader(at, remain, &sub)) return Stop(VevavOzudReadMalformed);
        if (!IsKnownSubType(sub.second)) return Stop(VevavOzudReadBadSubType);
        // The length covers the subheader's own two bytes as well.
        const uint32_t octets = sub.first;
        if (octets < kVevavOzudSubHeaderSize) return Stop(VevavOzudReadMalformed);
        HnMediaV2Header_t header;
        if (!HnMediaDecodeV2Header(at + 2, remain - 2, &header)) return Stop(VevavOzudReadMalformed);

        // These blocks are skipped whole, so a caller sees neither silence nor font changes.
        if (header.flags & (VEVAVOZUD_FLAG_FONT_ID | VEVAVOZUD_FLAG_SILENCE)) {
            if (octets < kVevavOzudBlockHeadSize || octets > remain) return Stop(VevavOzudReadMalformed);
            m_offset += octets;
            continue;
        }
        // An exact comparison: the roster flag combined with other bits is handled as a voice
        // block.
        if (header.flags == VEVAVOZUD_FLAG_ROSTER) {
            // The records run to the end of the payload, whatever octets says.
            m_inRoster = true;
            m_offset += kVevavOzudBlockHeadSize;
            continue;
        }

        VevavOzudBlock &b = *block;
        b.subType = sub.second;
        b.header = header;
        b.hasPosition = (header.flags & (VEVAVOZUD_FLAG_MOUTH_POSITION | VEVAVOZUD_FLAG_EARS_POSITION)) != 0;
        uint32_t need = kVevavOzudBlockHeadSize;
        if (b.hasPosition) {
            // The position is read before `octets` is fully checked, so this bounds it by the
            // payload; the test below then makes sure it also lies within the block.
            if (remain - need < kHnMediaPositionSize) return Stop(VevavOzudReadMalformed);
            HnMediaDecodePosition(at + need, b.position);
            need += kHnMediaPositionSize;
        } else {
            b.position[0] = b.position[1] = b.position[2] = 0;
        }
        // `octets < need` has to come first, as the unsigned subtraction would wrap otherwise.
        if (octets < need || octets > remain || octets - need > kVevavOzudMaxCodecBytes)
            return Stop(VevavOzudReadMalformed);
        // Points into the payload without copying, so the block is usable only while the payload
        // lives.
        b.codec = at + need;
        b.codecSize = octets - need;
        m_offset += octets;
        return VevavOzudItemBlock;
    }
    return VevavOzudItemEnd;
}

uint32_t VevavOzudWritePacket(const VevavOzudBlock &block, uint8_t *out, uint32_t capacity) {
    const bool position = (block.header.flags & (VEVAVOZUD_FLAG_MOUTH_POSITION | VEVAVOZUD_FLAG_EARS_POSITION)) != 0;
    // Summed in 64 bits so that a huge codecSize cannot wrap past the limit check.
    const uint64_t body =
        uint64_t(kHnMediaV2HeaderSize) + (position ? uint32_t(kHnMediaPositionSize) : 0u) + block.codecSize;
    if (body > kVevavOzudMaxBody) return 0;
    const uint32_t total = kVevavOzudHeaderSize + kVevavOzudSubHeaderSize + uint32_t(body);
    if (out == nullptr || total > capacity) return 0;
    uint8_t *p = out;
    p += VevavOzudEncodeHeader(p, {kVevavOzudVersion, kVevavOzudMode});
    // The length field counts the subheader too, hence the extra 2.
    p += VevavOzudEncodeSubHeader(p, {uint16_t(body + 2), uint16_t(block.subType)});
    p += HnMediaEncodeV2Header(&block.header, p);
    if (position) p += HnMediaEncodePosition(block.position, p);
    if (block.codecSize) std::memcpy(p, block.codec, block.codecSize);
    return total;
}

void VevavOzudApplyRoster(const VevavOzudRosterRecord &record, HnMsOpenalHeader_t *header) {
    HnMsOpenalHeader_t &h = *header;
    h.roster_update = 1;
    // Flags add up over records, so the caller has to clear them between packets, as HandlePacket
    // does.
    h.roster_flags |= record.head.flags;
    h.roster_session_hash = record.head.session_hash;
    h.roster_user_hash = record.head.user_hash;
    h.roster_state = record.state;
    h.roster_available_codecs = record.availableCodecs;
    std::memcpy(h.roster_uri, record.uri, sizeof h.roster_uri);
    std::memcpy(h.roster_tag_name, record.tagName, sizeof h.roster_tag_name);
    // An empty display name or alias keeps the one already in the header, while the URI and tag
    // are replaced even by empty text.
    if (record.displayName[0] != '\0') std::memcpy(h.display_name, record.displayName, sizeof h.display_name);
    if (record.aliasName[0] != '\0') std::memcpy(h.roster_alias_name, record.aliasName, sizeof h.roster_alias_name);
}
