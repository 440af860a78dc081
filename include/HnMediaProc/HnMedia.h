// Field codecs of the voice wire format: the media header that names a
// talker, positions, roster-update records, strings and big-endian integers.
// Plain functions over caller buffers: none allocates, none keeps state, any
// thread may call them. Encoders write a fixed number of bytes that the
// caller has made room for; decoders are told how many bytes are available
// and return the bytes they consumed, 0 meaning too short or malformed.
#pragma once

#include <cstdint>

// The media header that follows each block's sub-header (16 bytes on the wire).
struct HnMediaV2Header_t {
    uint32_t user_hash;
    uint32_t session_hash;
    uint32_t word;  // energy, voice-font id or 0, depending on flags
    uint32_t flags;
};

// The head of one roster-update record (16 bytes on the wire).
struct HnMediaV2RosterUpdateHeader_t {
    uint32_t length;  // body bytes after the head
    uint32_t flags;
    uint32_t session_hash;
    uint32_t user_hash;
};

// Codec description of the media plane, kept for the recording files.
struct HnMediaMediaPlaneInfo_t {
    char codec[64];
    uint32_t f;
    uint16_t m;
    uint16_t fl;
    uint16_t rate;
    uint8_t pt;
};

enum : uint32_t {
    kHnMediaV2HeaderSize = 16,
    kHnMediaV1HeaderSize = 20,
    kHnMediaRosterHeadSize = 16,
    kHnMediaPositionSize = 12,
    // Texts taken from roster records keep at most this many characters.
    kHnMediaRosterTextMax = 64,
    // A wire coordinate that was never set (all three, or any one of them).
    kHnMediaUnsetCoordinate = 0x80000000u,
};

// Optional fields of a roster record's body, in the order they follow the URI.
enum : uint32_t {
    HN_MEDIA_ROSTER_STATE = 0x10000,
    HN_MEDIA_ROSTER_DISPLAY_NAME = 0x20000,
    HN_MEDIA_ROSTER_ALIAS_NAME = 0x40000,
    HN_MEDIA_ROSTER_TAG_NAME = 0x1000000,
    HN_MEDIA_ROSTER_AVAILABLE_CODECS = 0x2000000,
    HN_MEDIA_ROSTER_OPTIONAL_FIELDS = 0x10000 | 0x20000 | 0x40000 | 0x1000000 | 0x2000000,
};

uint32_t HnMediaEncodeUint16(uint16_t value, uint8_t *out);
uint32_t HnMediaDecodeUint16(const uint8_t *in, uint32_t available, uint16_t *out);
uint32_t HnMediaEncodeInt32(int32_t value, uint8_t *out);
uint32_t HnMediaDecodeInt32(const uint8_t *in, uint32_t available, int32_t *out);
uint32_t HnMediaEncodeUint32(uint32_t value, uint8_t *out);
uint32_t HnMediaDecodeUint32(const uint8_t *in, uint32_t available, uint32_t *out);

uint32_t HnMediaEncodeV2Header(const HnMediaV2Header_t *header, uint8_t *out);
uint32_t HnMediaDecodeV2Header(const uint8_t *in, uint32_t available, HnMediaV2Header_t *out);
uint32_t HnMediaEncodeV2RosterUpdateHeader(const HnMediaV2RosterUpdateHeader_t *head, uint8_t *out);

// The caller checks that 12 bytes are there.
uint32_t HnMediaEncodePosition(const int32_t position[3], uint8_t *out);
uint32_t HnMediaDecodePosition(const uint8_t *in, int32_t out[3]);
// Three unset integers give three coordinates of -2147483648.0; otherwise
// every integer is scaled by 1/8, an unset one included (-268435456.0).
void HnMediaPositionConvertToFloat(const int32_t in[3], float out[3]);
// The sender's form: coordinate x 8 truncated toward zero and held within
// int32; an unset (-2147483648.0) or NaN coordinate is written unset.
void HnMediaPositionConvertToWire(const float in[3], int32_t out[3]);

// One record: head, URI (at most 64 characters kept), then the optional
// fields its flags name. Returns 16 + length, or 0 for a record that is cut
// short anywhere. Outputs of absent fields are 0 or empty; any buffer may be
// null (capacity 0) to skip it.
uint32_t HnMediaDecodeV2RosterUpdate(const uint8_t *in, uint32_t available, HnMediaV2RosterUpdateHeader_t *head,
                                     char *uri, uint32_t uriCapacity, uint32_t *state, char *displayName,
                                     uint32_t displayNameCapacity, char *aliasName, uint32_t aliasNameCapacity,
                                     char *tagName, uint32_t tagNameCapacity, uint32_t *availableCodecs);

// Short strings: a length byte and up to 255 bytes. Decoding copies at most
// capacity - 1 bytes and a NUL, and returns length + 1.
uint32_t HnMediaDecodeSString(const uint8_t *in, uint32_t available, char *out, uint32_t capacity);
uint32_t HnMediaSStringSpace(uint32_t n);
uint8_t *HnMediaEncodeSString(const char *text, uint32_t n, uint8_t *out);
// Long strings: a 16-bit length and up to 65535 bytes.
uint32_t HnMediaDecodeMString(const uint8_t *in, uint32_t available, char *out, uint32_t capacity);
uint32_t HnMediaMStringSpace(uint32_t n);
uint8_t *HnMediaEncodeMString(const char *text, uint32_t n, uint8_t *out);

// The earlier media header: five words.
uint32_t HnMediaEncodeV1Header(const uint32_t header[5], uint8_t *out);
uint32_t HnMediaDecodeV1Header(const uint8_t *in, uint32_t available, uint32_t out[5]);
// An 8-byte head (length, flags) and length bytes of text. 0 when the head or
// the text is cut short.
uint32_t HnMediaDecodeV1RosterUpdate(const uint8_t *in, uint32_t available, uint32_t head[2], char *text,
                                     uint32_t capacity);

uint32_t HnMediaMediaPlaneInfoSpace(const HnMediaMediaPlaneInfo_t *info);
uint8_t *HnMediaEncodeMediaPlaneInfo(const HnMediaMediaPlaneInfo_t *info, uint8_t *out);
uint32_t HnMediaDecodeMediaPlaneInfo(const uint8_t *in, uint32_t available, HnMediaMediaPlaneInfo_t *out);
int HnMediaMediaPlaneInfoCmp(const HnMediaMediaPlaneInfo_t *a, const HnMediaMediaPlaneInfo_t *b);
void HnMediaDumpMediaPlaneInfo(const HnMediaMediaPlaneInfo_t *info);

// sample x gain, held within int16 and truncated toward zero.
void HnMediaApplyGain(int16_t *samples, int count, double gain);
