// The voice payload carried in RTP: a 2-byte payload header, then blocks of
// a 2-byte sub-header, a media header, at most one position and one 20 ms
// frame of codec bytes; a roster block is followed by roster-update records
// to the end of the payload. All fields are big-endian.
//
// VevavOzudPayloadWalker is the one reader of that layout; the decoder and
// the tests use it. It reads from the caller's buffer, fills the caller's
// records and never allocates; one walker serves one thread.
#pragma once

#include <cstdint>

#include "HnMediaProc/HnMedia.h"
#include "HnMediaProc/HnMsOpenalHeader.h"

// Block subtypes; as a frame's encoding type they name its codec.
enum : uint32_t {
    VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000 = 1,
    VEVAVOZUD_V2_AUDIO_DATA_MONO_SPEEX_WB = 3,
    VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU = 5,
    VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000 = 8,
    VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000 = 9,
};

// Flags of the media header.
enum : uint32_t {
    VEVAVOZUD_FLAG_SPEECH = 0x1,
    VEVAVOZUD_FLAG_MOUTH_POSITION = 0x2,
    VEVAVOZUD_FLAG_EARS_POSITION = 0x4,
    VEVAVOZUD_FLAG_FONT_ID = 0x20,
    VEVAVOZUD_FLAG_ROSTER = 0x40,  // only when it is the whole flags word
    VEVAVOZUD_FLAG_INJECTED_LEGACY = 0x80,
    VEVAVOZUD_FLAG_SILENCE = 0x100,
    VEVAVOZUD_FLAG_DTX_OFF = 0x400,
    VEVAVOZUD_FLAG_INJECTED = 0x800,
};

enum : uint32_t {
    kVevavOzudVersion = 3,
    kVevavOzudMode = 1,
    kVevavOzudHeaderSize = 2,
    kVevavOzudSubHeaderSize = 2,
    // Sub-header and media header: the smallest block.
    kVevavOzudBlockHeadSize = 18,
    // Media header, position and codec bytes of one written block.
    kVevavOzudMaxBody = 360,
    kVevavOzudMaxPacket = 364,
    // Codec bytes a block may carry before it counts as malformed.
    kVevavOzudMaxCodecBytes = 364,
    kVevavOzudMaxOctets = 1023,
};

struct VevavOzudPair {
    uint16_t first;   // version, or octets
    uint16_t second;  // mode, or subtype
};

void VevavOzudSetPayloadHeaderVersion(uint8_t header[2], uint16_t version);
uint16_t VevavOzudGetPayloadHeaderVersion(const uint8_t header[2]);
void VevavOzudSetPayloadHeaderMode(uint8_t header[2], uint16_t mode);
uint16_t VevavOzudGetPayloadHeaderMode(const uint8_t header[2]);
void VevavOzudSetPayloadSubHeaderOctets(uint8_t subHeader[2], uint16_t octets);
uint16_t VevavOzudGetPayloadSubHeaderOctets(const uint8_t subHeader[2]);
void VevavOzudSetPayloadSubHeaderSubType(uint8_t subHeader[2], uint16_t subType);
uint16_t VevavOzudGetPayloadSubHeaderSubType(const uint8_t subHeader[2]);

// Write two bytes from {version, mode} / {octets, subtype}; return 2.
uint32_t VevavOzudEncodeHeader(uint8_t *out, const VevavOzudPair &header);
uint32_t VevavOzudEncodeSubHeader(uint8_t *out, const VevavOzudPair &subHeader);
// 0 when fewer than 2 bytes are given, else 2.
uint32_t VevavOzudDecodeHeader(const uint8_t *in, uint32_t length, VevavOzudPair *out);
uint32_t VevavOzudDecodeSubHeader(const uint8_t *in, uint32_t length, VevavOzudPair *out);

// One audio block as read or to be written.
struct VevavOzudBlock {
    uint32_t subType;
    HnMediaV2Header_t header;
    // Read: set when the flags carry a position; it is the mouth position
    // when flag 0x2 is set, else the ears position. Written when the flags
    // have 0x2 or 0x4.
    bool hasPosition;
    int32_t position[3];
    const uint8_t *codec;  // into the payload when read
    uint32_t codecSize;
};

// One roster-update record; texts keep at most 64 characters.
struct VevavOzudRosterRecord {
    HnMediaV2RosterUpdateHeader_t head;
    char uri[kHnMediaRosterTextMax + 1];
    uint32_t state;
    char displayName[kHnMediaRosterTextMax + 1];
    char aliasName[kHnMediaRosterTextMax + 1];
    char tagName[kHnMediaRosterTextMax + 1];
    uint32_t availableCodecs;
};

enum VevavOzudReadStatus : uint32_t {
    VevavOzudReadOk = 0,  // the payload was read to its end
    VevavOzudReadBadHeader = 1,
    VevavOzudReadMalformed = 2,
    VevavOzudReadBadSubType = 3,
};

enum VevavOzudItem : uint32_t {
    VevavOzudItemEnd = 0,
    VevavOzudItemBlock = 1,
    VevavOzudItemRoster = 2,
};

// Reads a payload item by item. Blocks flagged as font announcements or
// silence are stepped over, so are records of user hash 0. Once reading
// stops (the end, or a fault), everything handed out before stays valid and
// GetStatus says why it stopped.
class VevavOzudPayloadWalker {
public:
    VevavOzudPayloadWalker(const uint8_t *payload, uint32_t size);

    // Fills block or record and says which; End when nothing more is read.
    VevavOzudItem Next(VevavOzudBlock *block, VevavOzudRosterRecord *record);
    VevavOzudReadStatus GetStatus() const { return m_status; }
    // Bytes read so far.
    uint32_t GetOffset() const { return m_offset; }

private:
    VevavOzudItem Stop(VevavOzudReadStatus status);

    const uint8_t *m_payload;
    uint32_t m_size;
    uint32_t m_offset;
    bool m_inRoster;
    bool m_done;
    VevavOzudReadStatus m_status;
};

// A client packet: payload header (version 3, mode 1) and one block. Returns
// the packet size, or 0 when the body would exceed 360 bytes or the packet
// does not fit capacity.
uint32_t VevavOzudWritePacket(const VevavOzudBlock &block, uint8_t *out, uint32_t capacity);

// Copies a roster record into the frame header the mixer reads and marks it
// updated; empty display and alias names keep what the header had.
void VevavOzudApplyRoster(const VevavOzudRosterRecord &record, HnMsOpenalHeader_t *header);
